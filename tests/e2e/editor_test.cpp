// The editor with real mouse and key events on the program's window: the Vertex tool and a click
// make a vert; a box dragged with the Select tool selects it, and Delete takes it away.

#include <gtest/gtest.h>

#include <string>

#include "e2e/program.h"
#include "e2e/scene_program.h"

namespace {

using namespace e2e;

class EditorWindowTest : public SceneProgramTest {
protected:
    void SetUp() override {
        SceneProgramTest::SetUp();
        if (IsSkipped()) return;
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        program_ = Start({}, {"XDG_RUNTIME_DIR=" + folder_});
        window_ = WaitForProgram(program_, "Rev Aruz", kStartMs);
        ASSERT_NE(window_, 0u) << "waited for the window and for its socket to answer; " << ErrorOutput(program_);
    }

    std::string Client(const std::string& args) { return MessageClient(socket_, args); }
    static void Xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
    static void Move(int32_t x, int32_t y) { ASSERT_TRUE(MovePointer(x, y)) << "the pointer did not move to " << x << "," << y; }
    // Ours goes on top before the pointer acts.
    void Raise() { Xdo("windowraise " + std::to_string(window_)); }

    // Whether the scene has a vert with file id 0, after the registry is set to the identity.
    bool HasFirstVert() {
        Client("app+613");
        return Client("app+101 0") != "-2147483648\n";
    }
    // Waits for the program to have handled what was sent: a round trip through its socket.
    bool WaitFirstVert(bool want) {
        return WaitFor([&] { return HasFirstVert() == want; }, 20000);
    }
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
    Move(cx, cy);
    Xdo("click 1");
    EXPECT_TRUE(WaitFirstVert(true)) << "the click made no vert";
    EXPECT_EQ(Client("app+542 110"), "110\n");  // the Select tool
    Raise();
    Move(cx - 150, cy - 150);
    Xdo("mousedown 1");
    Move(cx - 50, cy - 50);
    Move(cx + 150, cy + 150);
    Xdo("mouseup 1");
    // What the box selected goes with Delete.
    Raise();
    Xdo("key Delete");
    EXPECT_TRUE(WaitFirstVert(false)) << "the box did not select the vert";
}

}  // namespace
