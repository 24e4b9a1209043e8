// Another program talks to the running program through its message socket, with revaruz-msg.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "e2e/program.h"
#include "e2e/scene_program.h"

namespace {

using namespace e2e;

class MessageClientTest : public SceneProgramTest {
protected:
    void SetUp() override {
        SceneProgramTest::SetUp();
        if (IsSkipped()) return;
        program_ = Start({}, {"XDG_RUNTIME_DIR=" + folder_});
        ASSERT_NE(WaitForProgram(program_, "Rev Aruz", kStartMs), 0u)
            << "waited for the window and for its socket to answer; " << ErrorOutput(program_);
        struct stat st {};
        ASSERT_EQ(stat(socket_.c_str(), &st), 0) << "no socket at " << socket_;
        EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is this user's alone";
    }

    // revaruz-msg's output and exit status.
    std::string Client(const std::string& args, int* status = nullptr) { return MessageClient(socket_, args, status); }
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
