// Another program talks to the running program through its message socket, with revaruz-msg.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "e2e/program.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

class MessageClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        char folder[] = "/tmp/revaruz_rt_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        runtime_ = folder;
        socket_ = runtime_ + "/revaruz/RevAruzParent.sock";
        program_ = Start({}, {"XDG_RUNTIME_DIR=" + runtime_});
        ASSERT_NE(WaitForProgram(program_, "Rev Aruz", 20000), 0u) << ErrorOutput(program_);
        struct stat st {};
        for (int i = 0; i < 200 && stat(socket_.c_str(), &st) != 0; ++i) plat::SleepMs(50);
        ASSERT_EQ(stat(socket_.c_str(), &st), 0) << "no socket at " << socket_;
        EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is this user's alone";
    }
    void TearDown() override {
        EndProgram(program_, SIGTERM, 15000);
        if (!runtime_.empty()) std::system(("rm -rf " + runtime_).c_str());
    }

    // revaruz-msg's output and exit status.
    std::string Client(const std::string& args, int* status = nullptr) { return MessageClient(socket_, args, status); }

    std::string runtime_, socket_;
    Child program_;
};

TEST_F(MessageClientTest, ReadsAndSetsAStateAndIsRefusedTheWindowsOwnMessages) {
    EXPECT_EQ(Client("app+403"), "1\n");    // gravity
    EXPECT_EQ(Client("app+503 0"), "0\n");  // off
    EXPECT_EQ(Client("app+403"), "0\n");
    EXPECT_EQ(Client("16"), "0\n");          // close: not for other programs
    EXPECT_EQ(Client("0x0111 209"), "0\n");  // the Exit command
    EXPECT_EQ(Client("app+614 -1"), "-2147483648\n");
    // Still running and serving.
    EXPECT_EQ(Client("app+503 2"), "1\n");
    int status = 0;
    Client("app+403 --post", &status);
    EXPECT_EQ(status, 0);
    Client("frobnicate", &status);
    EXPECT_EQ(status, 2);
}

}  // namespace
