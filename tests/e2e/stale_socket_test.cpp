// Programs that ended without closing their message socket leave its file behind; the next program
// to start removes the files of programs that are gone, and only those.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/program.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

// A socket file that nobody listens on, as a program killed outright leaves it.
bool LeaveSocketFile(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    const bool made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    if (fd >= 0) close(fd);
    return made;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The number of a process that has ended.
pid_t EndedPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

class StaleSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        runtime_ = NewTempFolder("stale");
        ASSERT_FALSE(runtime_.empty());
        ASSERT_EQ(mkdir((runtime_ + "/revaruz").c_str(), 0700), 0);
    }
    void TearDown() override {
        EndProgram(program_, SIGTERM, 15000);
        if (!runtime_.empty()) std::system(("rm -rf " + runtime_).c_str());
    }
    std::string SocketOf(pid_t pid) const {
        return runtime_ + "/revaruz/RevAruzParent." + std::to_string(pid) + ".sock";
    }

    std::string runtime_;
    Child program_;
};

TEST_F(StaleSocketTest, TheFilesOfEndedProgramsGoAndThoseOfLiveOnesStay) {
    const std::string gone = SocketOf(EndedPid());
    const std::string alsogone = SocketOf(EndedPid());
    const std::string live = SocketOf(getpid());  // this test runs: its file is not stale
    const std::string notasocket = runtime_ + "/revaruz/RevAruzParent." + std::to_string(EndedPid()) + ".sock";
    ASSERT_TRUE(LeaveSocketFile(gone));
    ASSERT_TRUE(LeaveSocketFile(alsogone));
    ASSERT_TRUE(LeaveSocketFile(live));
    if (FILE* f = std::fopen(notasocket.c_str(), "w")) std::fclose(f);
    program_ = Start({}, {"XDG_RUNTIME_DIR=" + runtime_});
    const std::string own = runtime_ + "/revaruz/RevAruzParent.sock";
    std::string answer;
    for (int i = 0; i < 400 && answer != "1\n"; ++i) {
        if (Exists(own)) answer = MessageClient(own, "app+403");
        if (answer != "1\n") plat::SleepMs(50);
    }
    ASSERT_EQ(answer, "1\n") << "waited for the program to serve its socket; " << ErrorOutput(program_);
    EXPECT_FALSE(Exists(gone));
    EXPECT_FALSE(Exists(alsogone));
    EXPECT_TRUE(Exists(live));
    EXPECT_TRUE(Exists(notasocket)) << "only socket files are the program's to remove";
    EXPECT_TRUE(Exists(own));
}

}  // namespace
