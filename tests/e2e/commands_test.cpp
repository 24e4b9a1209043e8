// The running program's commands reached with real key events: select all and delete marks the
// title, Ctrl+Z takes the mark away, and Ctrl+S saves.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/program.h"
#include "engine/create.h"
#include "engine/state.h"
#include "platform/desktop.h"
#include "platform/sys.h"
#include "save/write.h"
#include "support.h"

namespace {

using namespace e2e;

// Waits until the program's window has exactly this title.
bool WaitForTitle(uint32_t window, const std::string& title, uint32_t ms) {
    for (uint32_t waited = 0; waited < ms; waited += 50) {
        if (plat::DesktopWindowTitle(window) == title) return true;
        plat::SleepMs(50);
    }
    return false;
}

class CommandKeysTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        StoreTest::SetUp();
        folder_ = testing::TempDir() + "revaruz_keys_" + std::to_string(getpid());
        std::filesystem::create_directories(folder_);
        scene_ = folder_ + "/bridge.raz";
        int32_t obj = NewObj(nullptr);
        for (int32_t i = 0; i < 4; ++i) NewVert(obj, 20.0f * i, 10, nullptr);
        for (int32_t i = 1; i < 4; ++i) NewRod(i - 1, i, nullptr);
        ASSERT_EQ(SaveModelFile(scene_.c_str(), 0), 1);
        program_ = Start({scene_});
        window_ = WaitForProgram(program_, "bridge - Rev Aruz", 20000);
        ASSERT_NE(window_, 0u) << ErrorOutput(program_);
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    uintmax_t SceneBytes() const { return std::filesystem::file_size(scene_); }

    Child program_;
    uint32_t window_ = 0;
    std::string folder_, scene_;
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
    plat::SleepMs(300);
    Keys(window_, "ctrl+a Delete");
    EXPECT_TRUE(WaitForTitle(window_, "bridge* - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
}

}  // namespace
