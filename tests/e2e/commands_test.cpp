// The running program's commands reached with real key events: select all and delete marks the
// title, Ctrl+Z takes the mark away, and Ctrl+S saves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/view_program.h"
#include "engine/create.h"

namespace {

using namespace e2e;

class CommandKeysTest : public ViewProgramTest {
protected:
    void SetUp() override {
        ViewProgramTest::SetUp();
        if (IsSkipped()) return;
        int32_t obj = NewObj(nullptr);
        for (int32_t i = 0; i < 4; ++i) NewVert(obj, 20.0f * i, 10, nullptr);
        for (int32_t i = 1; i < 4; ++i) NewRod(i - 1, i, nullptr);
        ASSERT_NO_FATAL_FAILURE(StartOn("bridge"));
        scene_ = folder_ + "/bridge.raz";
    }
    uintmax_t SceneBytes() const { return std::filesystem::file_size(scene_); }

    std::string scene_;
};

TEST_F(CommandKeysTest, DeleteUndoAndSaveFollowTheTitle) {
    const uintmax_t before = SceneBytes();
    Keys(window_, "ctrl+a Delete");
    ASSERT_TRUE(WaitForTitle(window_, "bridge* - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    Keys(window_, "ctrl+z");
    ASSERT_TRUE(WaitForTitle(window_, "bridge - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    EXPECT_EQ(SceneBytes(), before);
    Keys(window_, "ctrl+a Delete");
    ASSERT_TRUE(WaitForTitle(window_, "bridge* - Rev Aruz", 5000));
    Keys(window_, "ctrl+s");
    ASSERT_TRUE(WaitForTitle(window_, "bridge - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    EXPECT_LT(SceneBytes(), before) << "the saved scene holds no items";
}

// A click into the view hands the keyboard to the view's own surface; when the window is then
// activated anew, its keys must still reach the program.
TEST_F(CommandKeysTest, KeysStillWorkAfterAClickIntoTheViewAndTheWindowActivatedAgain) {
    const std::string click = "xdotool mousemove --window " + std::to_string(window_) + " 700 600 click 1";
    ASSERT_EQ(std::system(click.c_str()), 0) << click;
    ASSERT_NO_FATAL_FAILURE(WaitUntilHandled());
    Keys(window_, "ctrl+a Delete");
    EXPECT_TRUE(WaitForTitle(window_, "bridge* - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
}

}  // namespace
