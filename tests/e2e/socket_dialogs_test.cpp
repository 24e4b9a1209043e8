// Requests of the message socket that open a dialog: one dialog at a time, however many requests
// come while it is up (the others are refused, the socket answers on), and a connection whose
// request waits on its dialog longer than the idle limit stays open for its next request.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "e2e/program.h"
#include "e2e/scene_program.h"
#include "platform/desktop.h"
#include "platform/msgsocket.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

constexpr uint32_t kPrint = 0x8000 + 305;
constexpr uint32_t kGetGravity = 0x8000 + 403;

// A bare connection to the socket, to see when the program lets it go.
class RawConnection {
public:
    explicit RawConnection(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path)) return;
        path.copy(address.sun_path, path.size());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection() {
        if (fd_ >= 0) close(fd_);
    }
    bool Open() const { return fd_ >= 0; }
    bool Send(uint32_t message, int64_t wparam) {
        uint8_t frame[plat::kMessageRequestBytes];
        plat::EncodeMessageRequest(plat::MessageRequest{message, 0, wparam, 0}, frame);
        return send(fd_, frame, sizeof frame, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof frame);
    }
    // The reply to the request sent last; false when none came within `ms` or the program closed.
    bool Reply(int64_t* result, int32_t ms) {
        uint8_t reply[plat::kMessageReplyBytes];
        size_t got = 0;
        const uint32_t due = plat::NowMs() + static_cast<uint32_t>(ms);
        while (got < sizeof reply) {
            pollfd p{fd_, POLLIN, 0};
            const int32_t left = static_cast<int32_t>(due - plat::NowMs());
            if (left <= 0 || poll(&p, 1, left) <= 0) return false;
            const ssize_t n = recv(fd_, reply + got, sizeof reply - got, 0);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        *result = plat::DecodeMessageReply(reply);
        return true;
    }
    // Whether the program closed the connection within `ms`.
    bool ClosedWithin(int32_t ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char byte = 0;
        return recv(fd_, &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    int fd_ = -1;
};

class SocketDialogsTest : public SceneProgramTest {
protected:
    void SetUp() override {
        SceneProgramTest::SetUp();
        if (IsSkipped()) return;
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        StartOn(scene_, "grid - Rev Aruz");
    }
    uint32_t PrintDialog() { return plat::FindDesktopWindow("Print", program_.pid); }
    // Esc until the print dialog is gone (a key pressed while it takes the keyboard can be lost).
    bool EscapePrintDialog(uint32_t dialog) {
        for (int i = 0; i < 5 && PrintDialog(); ++i) {
            PressKeys(dialog, "Escape");
            WaitFor([&] { return PrintDialog() == 0; }, 2000);
        }
        return PrintDialog() == 0;
    }
};

TEST_F(SocketDialogsTest, ThousandsOfPostedPrintsOpenOneDialogAndTheProgramAnswersAndEnds) {
    // Each on a connection of its own that sends and closes, as a script in a loop would.
    constexpr int32_t kRequests = 3000;
    int32_t sent = 0;
    const uint32_t due = plat::NowMs() + 120000;
    for (int32_t i = 0; i < kRequests && !plat::MsReached(plat::NowMs(), due); ++i) {
        std::string error;
        int64_t ignored = 0;
        if (plat::SendSocketMessage(socket_, plat::MessageRequest{kPrint, plat::kMessagePosted, 0, 0}, &ignored, 5000, &error))
            ++sent;
    }
    EXPECT_GT(sent, kRequests / 2) << "the program took few of the requests";
    EXPECT_TRUE(WaitFor([&] { return PrintDialog() != 0; }, 20000)) << "no print dialog; " << ErrorOutput(program_);
    EXPECT_EQ(Ask("app+403"), 1) << "the program does not answer while the dialog is up; " << ErrorOutput(program_);
    // One dialog, however many asked: the titles of the program's windows hold one "Print".
    const std::string titles =
        CommandOutput("for w in $(xdotool search --onlyvisible --pid " + std::to_string(program_.pid) +
                      " 2>/dev/null); do xdotool getwindowname $w; done 2>/dev/null | grep -cx Print");
    EXPECT_EQ(std::atoi(titles.c_str()), 1) << "print dialogs shown";
    kill(program_.pid, SIGTERM);
    const int code = WaitExit(program_, 15000);
    program_.pid = -1;  // reaped, or killed and reaped
    EXPECT_EQ(code, 0) << "not ended within 15 s of SIGTERM (-1), or ended badly; " << ErrorOutput(program_);
}

TEST_F(SocketDialogsTest, AConnectionWhoseRequestOutlastsTheIdleLimitStaysOpen) {
    // The idle one shows when the idle limit has passed: the program lets it go then.
    RawConnection idle(socket_), asking(socket_);
    ASSERT_TRUE(idle.Open() && asking.Open());
    // The print dialog waits for the user, who takes longer than the idle limit.
    ASSERT_TRUE(asking.Send(kPrint, 0));
    uint32_t dialog = 0;
    ASSERT_TRUE(WaitFor([&] { return (dialog = PrintDialog()) != 0; }, 20000)) << "no print dialog; " << ErrorOutput(program_);
    ASSERT_TRUE(idle.ClosedWithin(30000)) << "the idle connection stayed open";
    ASSERT_TRUE(EscapePrintDialog(dialog)) << "the dialog stayed after Esc";
    int64_t result = 0;
    ASSERT_TRUE(asking.Reply(&result, 10000)) << "no reply to the print request; " << ErrorOutput(program_);
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(asking.Send(kGetGravity, 0)) << "the program closed the connection";
    ASSERT_TRUE(asking.Reply(&result, 10000)) << "no reply to the next request on the connection";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(CloseAndWaitExit(program_, window_), 0) << ErrorOutput(program_);
}

}  // namespace
