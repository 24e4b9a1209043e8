// The editor with real mouse and key events on the program's window: the Vertex tool and a click
// make a vert; a box dragged with the Select tool selects it, and Delete takes it away.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "program.h"

namespace {

using namespace e2e;

class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (std::system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
        char folder[] = "/tmp/revaruz_ed_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        runtime_ = folder;
        socket_ = runtime_ + "/revaruz/RevAruzParent.sock";
        program_ = Start({}, {"XDG_RUNTIME_DIR=" + runtime_});
        window_ = WaitForProgram(program_, "Rev Aruz", 20000);
        ASSERT_NE(window_, 0u) << ErrorOutput(program_);
        struct stat st {};
        for (int i = 0; i < 200 && stat(socket_.c_str(), &st) != 0; ++i) plat::SleepMs(50);
        ASSERT_EQ(stat(socket_.c_str(), &st), 0) << "no socket at " << socket_;
    }
    void TearDown() override {
        EndProgram(program_, SIGTERM, 15000);
        if (!runtime_.empty()) std::system(("rm -rf " + runtime_).c_str());
    }

    std::string Client(const std::string& args) { return MessageClient(socket_, args); }
    static void Xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
    // Other tests' programs may share the display: ours goes on top before the pointer acts.
    void Raise() { Xdo("windowraise " + std::to_string(window_)); }

    // Whether the scene has a vert with file id 0, after the registry is set to the identity.
    bool HasFirstVert() {
        Client("app+613");
        return Client("app+101 0") != "-2147483648\n";
    }
    // Waits for the program to have handled what was sent: a round trip through its socket.
    bool WaitFor(bool want) {
        for (int i = 0; i < 400; ++i) {
            if (HasFirstVert() == want) return true;
            plat::SleepMs(50);
        }
        return false;
    }

    std::string runtime_, socket_;
    Child program_;
    uint32_t window_ = 0;
};

TEST_F(EditorWindowTest, VertexToolClickMakesAVertAndABoxSelectsIt) {
    // The window fills the screen; the middle of the screen lies well inside the view.
    int32_t width = 0, height = 0;
    ASSERT_TRUE(plat::DesktopWindowSize(window_, &width, &height));
    ASSERT_GT(width, 1000);
    int32_t cx = width / 2, cy = height / 2;
    EXPECT_FALSE(HasFirstVert());
    EXPECT_EQ(Client("app+542 112"), "112\n");  // the Vertex tool
    Raise();
    Xdo("mousemove --sync " + std::to_string(cx) + " " + std::to_string(cy));
    Xdo("click 1");
    EXPECT_TRUE(WaitFor(true)) << "the click made no vert";
    EXPECT_EQ(Client("app+542 110"), "110\n");  // the Select tool
    Raise();
    Xdo("mousemove --sync " + std::to_string(cx - 150) + " " + std::to_string(cy - 150));
    Xdo("mousedown 1");
    Xdo("mousemove --sync " + std::to_string(cx - 50) + " " + std::to_string(cy - 50));
    Xdo("mousemove --sync " + std::to_string(cx + 150) + " " + std::to_string(cy + 150));
    Xdo("mouseup 1");
    // What the box selected goes with Delete.
    Raise();
    Xdo("key Delete");
    EXPECT_TRUE(WaitFor(false)) << "the box did not select the vert";
}

}  // namespace
