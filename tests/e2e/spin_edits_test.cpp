// The three spin edits of the tool column (snap size, autorod, line width) with the real program:
// what a spin shows and the state it stands for are the same at start-up, after a scene was
// opened, after each setter message, after a click on the arrows and after undo, and the saved
// scene keeps them. The shapes drawn with the mouse make rods by the autorod state.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/view_program.h"
#include "engine/create.h"
#include "model/store.h"
#include "save/load.h"

namespace {

using namespace e2e;

class SpinEditTest : public ViewProgramTest {
protected:
    void SetUp() override {
        ViewProgramTest::SetUp();
        if (IsSkipped()) return;
        scene_ = folder_ + "/spins.raz";
    }

    // The window is laid out once its columns show: the view is then narrower than the window.
    void ExpectLaidOut() {
        int32_t w = 0, h = 0;
        ASSERT_TRUE(plat::DesktopWindowSize(window_, &w, &h));
        ASSERT_TRUE(width_ > 200 && width_ <= w - 250) << "the view is " << width_ << " wide in a window " << w
                                                       << " wide: the columns beside it do not show";
    }
    // The program on a new scene.
    void RunNew() {
        ASSERT_NO_FATAL_FAILURE(StartNew());
        ASSERT_NO_FATAL_FAILURE(ExpectLaidOut());
    }
    // The program on a scene of two verts whose states hold autorod 2, snapsize 25 and linewidth 3.
    void RunOnScene() {
        const int32_t obj = NewObj(nullptr);
        NewVert(obj, -100, 0, nullptr);
        NewVert(obj, 100, 0, nullptr);
        shell.states.autorod = 2, shell.states.snapsize = 25, shell.states.linewidth = 3;
        ASSERT_NO_FATAL_FAILURE(StartOn("spins"));
        ASSERT_NO_FATAL_FAILURE(ExpectLaidOut());
    }

    // Keys into the view: a right click gives it the keyboard and leaves the selection as it is.
    void ViewKeys(const std::string& keys) {
        ASSERT_NO_FATAL_FAILURE(Focus());
        MoveTo(left_ + 20, top_ + 20);
        Xdo("click 3");
        ASSERT_NO_FATAL_FAILURE(WaitUntilHandled());  // the click too
        Xdo("key --delay 60 " + keys);
    }

    // The number of rods: with the registry set to the identity, the first file id that names none.
    int32_t RodCount() {
        EXPECT_EQ(Client("app+613"), "0\n");
        int32_t low = 0, high = 4097;  // low <= rods < high
        while (high - low > 1) {
            const int32_t mid = (low + high) / 2;
            if (Client("app+615 " + std::to_string(mid - 1)) != "-2147483648\n") low = mid;
            else high = mid;
        }
        return low;
    }
    int32_t WaitRodCountAbove(int32_t count) {
        int32_t n = 0;
        for (int i = 0; i < 100 && (n = RodCount()) <= count; ++i) plat::SleepMs(100);
        return n;
    }

    // A rectangle dragged with the Rect tool from the view's middle, `w` x `h` pixels (the zoom is 1).
    void DragRect(int32_t w, int32_t h) {
        EXPECT_EQ(Client("app+542 122"), "122\n");
        const int32_t x = left_ + width_ / 2, y = top_ + height_ / 2;
        Focus();
        MoveTo(x, y);
        Xdo("mousedown 1");
        MoveTo(x + w / 2, y + h / 2);
        MoveTo(x + w, y + h);
        Xdo("mouseup 1");
    }

    // Ctrl+S, and the states of the scene it wrote, read back here.
    SceneStates SaveAndRead() {
        std::filesystem::remove(scene_);
        ViewKeys("ctrl+s");
        // The save writes a file beside it and renames it: the scene is there whole or not at all.
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(scene_); }, 10000)) << "Ctrl+S wrote no scene";
        shell.states = SceneStates{};
        shell.states.autorod = -1, shell.states.snapsize = -1, shell.states.linewidth = -1;
        ResetScene();
        EXPECT_EQ(LoadModel(scene_.c_str(), 0, 0, 0, 0, 1), 1);
        return shell.states;
    }

    std::string scene_;
};

// Without a file the Rect spin shows 1, and a rectangle drawn then is braced by rods.
TEST_F(SpinEditTest, WithoutAFileARectangleIsBracedByRods) {
    ASSERT_NO_FATAL_FAILURE(RunNew());
    EXPECT_EQ(RodCount(), 0);
    DragRect(100, 50);
    EXPECT_GT(WaitRodCountAbove(0), 20) << "a 100 x 50 rectangle made no rods";
}

// An opened scene's states show in the spins, and Ctrl+S writes them back as they were.
TEST_F(SpinEditTest, AnOpenedScenesStatesShowAndAreSavedBack) {
    ASSERT_NO_FATAL_FAILURE(RunOnScene());
    EXPECT_EQ(WaitShown("155", "2"), "2");
    EXPECT_EQ(WaitShown("151", "25"), "25");
    EXPECT_EQ(WaitShown("153", "3"), "3");
    const SceneStates saved = SaveAndRead();
    EXPECT_EQ(saved.autorod, 2);
    EXPECT_EQ(saved.snapsize, 25);
    EXPECT_EQ(saved.linewidth, 3);
}

// The setter message, the arrows and undo each change what the spin shows and the state together.
TEST_F(SpinEditTest, TheSetterTheArrowsAndUndoKeepTheSpinAndTheStateTogether) {
    ASSERT_NO_FATAL_FAILURE(RunOnScene());
    EXPECT_EQ(Client("app+523 1"), "1\n");
    EXPECT_EQ(WaitShown("155", "1"), "1");
    EXPECT_EQ(Client("app+523 3"), "1\n") << "3 is no autorod value";
    EXPECT_EQ(Shown()["155"], "1");

    // The autorod arrows stand at (96, 114) in the main window's client, 20 x 28, the up arrow
    // above; the client starts 122 pixels left of the view and 12 above it.
    Focus();
    MoveTo(left_ - 122 + 106, top_ - 12 + 120);
    Xdo("click 1");
    EXPECT_EQ(WaitShown("155", "2"), "2");

    // An edit's undo step holds autorod 2; undone after the setter made it 0, it shows 2 again.
    ViewKeys("ctrl+a Delete");
    ASSERT_TRUE(WaitForTitle(window_, "spins* - Rev Aruz", 5000))
        << "the delete made no undo step: " << plat::DesktopWindowTitle(window_);
    EXPECT_EQ(Client("app+523 0"), "0\n");
    EXPECT_EQ(WaitShown("155", "0"), "0");
    ViewKeys("ctrl+z");
    EXPECT_EQ(WaitShown("155", "2"), "2");
    EXPECT_EQ(SaveAndRead().autorod, 2);
}

}  // namespace
