// The message socket end to end: the server on this thread's event loop, clients on others, the
// messages going through the allow-list into the main window's headless procedure.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "model/messages.h"
#include "model/shell.h"
#include "platform/msgsocket.h"
#include "platform/qt_bridge.h"

namespace {

using plat::MessageRequest;

class MessageSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!plat::EnsureGuiApplication()) GTEST_SKIP() << "no display";
        // A runtime folder of this test's own: programs and tests beside it have their sockets.
        char folder[] = "/tmp/revaruz_sock_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        runtime_ = folder;
        setenv("XDG_RUNTIME_DIR", folder, 1);
        socket_ = plat::OpenMessageSocket(ServeOutsideMessage);
        ASSERT_TRUE(socket_);
        path_ = plat::MessageSocketPathOf(*socket_);
        shell.states = SceneStates{};
        mainwnd.calls.clear();
        mainwnd.recording = true;
    }
    void TearDown() override {
        mainwnd.recording = false;
        socket_.reset();
        if (!runtime_.empty()) std::system(("rm -rf " + runtime_).c_str());
    }

    // Runs `client` on a thread of its own while this thread serves, as the program's loop would.
    void WhileServing(const std::function<void()>& client) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            client();
            done = true;
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < limit) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        t.join();
    }
    // Serves for a while without a client of ours, for posted requests to arrive.
    void Serve(int32_t ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    bool Send(uint32_t msg, int64_t w, int64_t l, int64_t* result, uint32_t flags = 0) {
        MessageRequest r;
        r.message = msg, r.wparam = w, r.lparam = l, r.flags = flags;
        std::string error;
        return plat::SendSocketMessage(path_, r, result, 5000, &error);
    }
    int RawConnect() {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path_.c_str(), sizeof(a.sun_path) - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    plat::MessageSocketHandle socket_;
    std::string path_, runtime_;
};

TEST(MessageFrames, RequestsAndRepliesAreLittleEndianWithSignedParameters) {
    MessageRequest r;
    r.message = 0x8000 + 503, r.flags = 1, r.wparam = -2, r.lparam = 0x0102030405060708;
    uint8_t frame[plat::kMessageRequestBytes];
    plat::EncodeMessageRequest(r, frame);
    EXPECT_EQ(frame[0], 0xF7);
    EXPECT_EQ(frame[1], 0x81);
    EXPECT_EQ(frame[4], 1);
    EXPECT_EQ(frame[8], 0xFE);
    EXPECT_EQ(frame[15], 0xFF);
    EXPECT_EQ(frame[16], 0x08);
    EXPECT_EQ(frame[23], 0x01);
    MessageRequest back = plat::DecodeMessageRequest(frame);
    EXPECT_EQ(back.message, r.message);
    EXPECT_EQ(back.flags, r.flags);
    EXPECT_EQ(back.wparam, r.wparam);
    EXPECT_EQ(back.lparam, r.lparam);
    uint8_t reply[plat::kMessageReplyBytes];
    plat::EncodeMessageReply(INT32_MIN, reply);
    EXPECT_EQ(plat::DecodeMessageReply(reply), INT32_MIN);
}

TEST(MessageFrames, APeerOfTheSameUserIsKnownAsSuch) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(plat::PeerIsSameUser(pair[0]));
    close(pair[0]), close(pair[1]);
    EXPECT_FALSE(plat::PeerIsSameUser(-1));
}

TEST_F(MessageSocketTest, AllowedMessagesReachTheMainWindowAndOthersDoNot) {
    shell.states.gravity = 1;
    int64_t set = -1, got = -1, open = -1, close_ = -1, command = -1, pdf = -1;
    WhileServing([&] {
        EXPECT_TRUE(Send(UM_SET_GRAVITY, 0, 0, &set));
        EXPECT_TRUE(Send(UM_OPEN, 0x1000, 0, &open));
        EXPECT_TRUE(Send(0x0010 /* close */, 0, 0, &close_));
        EXPECT_TRUE(Send(0x0111 /* command: exit */, 209, 0, &command));
        EXPECT_TRUE(Send(UM_PRINT, 2, 0x1000, &pdf));
        EXPECT_TRUE(Send(UM_GET_REG_VERT, -5, 0, &got));
    });
    EXPECT_EQ(set, 0);
    EXPECT_EQ(shell.states.gravity, 0);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(close_, 0);
    EXPECT_EQ(command, 0);
    EXPECT_EQ(pdf, 0);
    EXPECT_EQ(got, INT32_MIN);
    // Only the two allowed ones were delivered.
    ASSERT_EQ(mainwnd.calls.size(), 2u);
    EXPECT_EQ(mainwnd.calls[0].msg, UM_SET_GRAVITY);
    EXPECT_EQ(mainwnd.calls[1].msg, UM_GET_REG_VERT);
}

TEST_F(MessageSocketTest, PostedRequestsAreServedWithoutAReply) {
    shell.states.gravity = 1;
    WhileServing([&] { EXPECT_TRUE(Send(UM_SET_GRAVITY, 0, 0, nullptr, plat::kMessagePosted)); });
    Serve(200);
    EXPECT_EQ(shell.states.gravity, 0);
}

TEST_F(MessageSocketTest, BadClientsNeitherBlockNorHarmTheOthers) {
    shell.states.gravity = 1;
    int64_t result = -1;
    WhileServing([&] {
        int silent = RawConnect();  // connects and never sends
        ASSERT_GE(silent, 0);
        int truncated = RawConnect();  // half a request, then gone
        ASSERT_GE(truncated, 0);
        uint8_t half[10] = {};
        EXPECT_EQ(send(truncated, half, sizeof(half), MSG_NOSIGNAL), 10);
        close(truncated);
        int flood = RawConnect();  // far more than anyone could be waiting for
        ASSERT_GE(flood, 0);
        std::vector<uint8_t> junk(256 * 1024, 0xFF);
        for (size_t at = 0; at < junk.size();) {
            ssize_t n = send(flood, junk.data() + at, junk.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        close(flood);
        EXPECT_TRUE(Send(UM_SET_GRAVITY, 0, 0, &result));
        close(silent);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shell.states.gravity, 0);
    // The flood's frames of 0xFF bytes name message 0xFFFFFFFF, which is not allowed.
    for (const MainMessage& m : mainwnd.calls) EXPECT_EQ(m.msg, UM_SET_GRAVITY);
}

std::atomic<int32_t> wakes{0};
void CountWake() { ++wakes; }

// Waits without running the event loop, as the program's loop waits on the physics.
bool WokenWithin(int32_t ms, int32_t past) {
    for (int32_t waited = 0; waited < ms && wakes.load() <= past; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return wakes.load() > past;
}

TEST_F(MessageSocketTest, RequestsInARowOnOneConnectionAreAnsweredAndEachWakesTheLoop) {
    socket_.reset();
    wakes = 0;
    socket_ = plat::OpenMessageSocket(ServeOutsideMessage, CountWake);
    ASSERT_TRUE(socket_);
    path_ = plat::MessageSocketPathOf(*socket_);
    shell.states.gravity = 1;
    plat::MessageConnection c;
    std::string error;
    ASSERT_TRUE(c.Open(path_, &error)) << error;
    EXPECT_TRUE(WokenWithin(5000, 0)) << "a connection coming in wakes the loop";
    auto Ask = [&](uint32_t msg, int64_t w) {
        MessageRequest r;
        r.message = msg, r.wparam = w;
        int64_t result = -1;
        EXPECT_TRUE(c.Send(r, &result, 5000, &error)) << error;
        return result;
    };
    int64_t off = -1, got = -1, on = -1;
    WhileServing([&] {
        off = Ask(UM_SET_GRAVITY, 0);
        got = Ask(UM_GET_GRAVITY, 0);
        on = Ask(UM_SET_GRAVITY, 1);
    });
    EXPECT_EQ(off, 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(on, 1);
    // The connection is watched again once its requests were read: the next one wakes the loop too.
    const int32_t past = wakes.load();
    MessageRequest posted;
    posted.message = UM_SET_GRAVITY, posted.flags = plat::kMessagePosted;
    ASSERT_TRUE(c.Send(posted, nullptr, 5000, &error)) << error;
    EXPECT_TRUE(WokenWithin(5000, past));
    Serve(200);
    EXPECT_EQ(shell.states.gravity, 0);
}

// What a dialog's own event loop may do while a served message waits: the client leaves, and its
// socket is deleted before the served call returns.
std::atomic<int32_t> served{0};
std::atomic<bool> clientgone{false};
int64_t ServeWhileTheClientLeaves(uint32_t, int64_t, int64_t) {
    ++served;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!clientgone && std::chrono::steady_clock::now() < limit) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int32_t i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return 1;
}

TEST_F(MessageSocketTest, AClientThatLeavesWhileItsMessageIsServedGetsNothingMoreServed) {
    socket_.reset();
    socket_ = plat::OpenMessageSocket(ServeWhileTheClientLeaves);
    ASSERT_TRUE(socket_);
    path_ = plat::MessageSocketPathOf(*socket_);
    served = 0;
    clientgone = false;
    WhileServing([&] {
        const int fd = RawConnect();
        ASSERT_GE(fd, 0);
        // Two requests in one write; the client leaves while the first is served.
        uint8_t frames[2 * plat::kMessageRequestBytes];
        MessageRequest r;
        r.message = UM_GET_GRAVITY;
        plat::EncodeMessageRequest(r, frames);
        plat::EncodeMessageRequest(r, frames + plat::kMessageRequestBytes);
        EXPECT_EQ(send(fd, frames, sizeof(frames), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(frames)));
        for (int32_t waited = 0; served == 0 && waited < 5000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        close(fd);
        clientgone = true;
    });
    Serve(100);
    EXPECT_EQ(served, 1);
    // The next client is served as usual.
    int64_t result = -1;
    WhileServing([&] { EXPECT_TRUE(Send(UM_GET_GRAVITY, 0, 0, &result)); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(served, 2);
}

// Sends `count` requests in batches of `batch`, a few milliseconds apart; reads each batch's
// replies when `read` is set. Returns the requests sent before the server dropped the connection.
int32_t AskInBatches(int fd, int32_t count, int32_t batch, bool read) {
    std::vector<uint8_t> frames(static_cast<size_t>(batch) * plat::kMessageRequestBytes);
    MessageRequest r;
    r.message = UM_GET_GRAVITY;
    for (int32_t i = 0; i < batch; ++i) plat::EncodeMessageRequest(r, frames.data() + i * plat::kMessageRequestBytes);
    std::vector<uint8_t> replies(static_cast<size_t>(batch) * plat::kMessageReplyBytes);
    int32_t sent = 0;
    while (sent < count) {
        for (size_t at = 0; at < frames.size();) {
            const ssize_t n = send(fd, frames.data() + at, frames.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return sent;
            at += static_cast<size_t>(n);
        }
        sent += batch;
        if (read) {
            for (size_t at = 0; at < replies.size();) {
                const ssize_t n = recv(fd, replies.data() + at, replies.size() - at, 0);
                if (n <= 0) return sent;
                at += static_cast<size_t>(n);
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }
    return sent;
}

TEST_F(MessageSocketTest, AClientThatNeverReadsItsRepliesIsLetGoAndOnlyThat) {
    shell.states.gravity = 1;
    constexpr int32_t kAsked = 80000;  // 640 kB of replies
    int32_t unread = -1, read = -1;
    WhileServing([&] {
        const int greedy = RawConnect();
        ASSERT_GE(greedy, 0);
        // Slow enough that what it sends never piles up unserved: only the replies do.
        unread = AskInBatches(greedy, kAsked, 128, false);
        close(greedy);
        const int reader = RawConnect();
        ASSERT_GE(reader, 0);
        read = AskInBatches(reader, 50000, 1000, true);
        close(reader);
    });
    EXPECT_LT(unread, kAsked) << "the client that read nothing was served on";
    EXPECT_EQ(read, 50000) << "a client that reads its replies is served whatever it asks";
    int64_t result = -1;
    WhileServing([&] { EXPECT_TRUE(Send(UM_GET_GRAVITY, 0, 0, &result)); });
    EXPECT_EQ(result, 1);
}

TEST_F(MessageSocketTest, ASecondProgramListensOnASocketOfItsOwn) {
    plat::MessageSocketHandle second = plat::OpenMessageSocket(ServeOutsideMessage);
    ASSERT_TRUE(second);
    EXPECT_NE(plat::MessageSocketPathOf(*second), path_);
    EXPECT_NE(plat::MessageSocketPathOf(*second).find(std::to_string(getpid())), std::string::npos);
}

TEST_F(MessageSocketTest, AnotherUserCannotSend) {
    if (getuid() != 0) GTEST_SKIP() << "needs to run as root to act as another user";
    shell.states.gravity = 1;
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        MessageRequest r;
        r.message = UM_SET_GRAVITY;
        int64_t result = 0;
        std::string error;
        // Refused either way: the folder shuts the user out, or the server drops the connection.
        _exit(plat::SendSocketMessage(path_, r, &result, 2000, &error) ? 1 : 0);
    }
    int status = -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(shell.states.gravity, 1);
    EXPECT_TRUE(mainwnd.calls.empty());
}

}  // namespace
