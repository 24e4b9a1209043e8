// The window layer's update lock on the display, as the busy state uses it: a held window's
// controls keep showing what they showed, whatever they are given meanwhile, until the hold ends;
// the window left out of the hold (the view) and the windows around it still paint.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/sys.h"
#include "platform/ui.h"

namespace {

using namespace plat;

class WindowUpdateLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InstallToolkitUi()) GTEST_SKIP() << "no display";
        WindowClassInfo c;
        c.name = "LockSample";
        c.proc = DefaultWindowProc;
        c.background = 0xFFFFFF;
        RegisterWindowClass(c);
        top_ = CreateUiWindow(0, "LockSample", "Update lock", 0, 40, 40, 400, 300, 0, 0);
        ASSERT_NE(top_, 0u);
        held_ = CreateUiWindow(0, kClassStatic, "one", kWsChild | kWsVisible, 10, 10, 150, 24, top_, 1);
        middle_ = CreateUiWindow(0, "LockSample", "", kWsChild | kWsVisible, 10, 60, 200, 100, top_, 0);
        painting_ = CreateUiWindow(0, kClassStatic, "one", kWsChild | kWsVisible, 5, 5, 150, 24, middle_, 2);
        ShowUiWindow(top_, kSwShowNormal);
        Pump(300);
    }
    void TearDown() override {
        LockUiWindowUpdate(0);
        if (top_) DestroyUiWindow(top_);
        UnregisterWindowClass("LockSample");
        Pump(50);
        HeadlessReset();
    }
    static void Pump(uint32_t ms) {
        const uint32_t end = NowMs() + ms;
        do {
            UiMessage m;
            while (PeekUiMessage(m, true)) DispatchUiMessage(m);
            SleepMs(10);
        } while (static_cast<int32_t>(end - NowMs()) > 0);
    }
    // What the screen shows of a control.
    std::vector<uint32_t> Shown(UiWindow control) const {
        int32_t x = 0, y = 0;
        ClientToParentPoint(control, &x, &y);
        const UiRect r = WindowRectOf(top_), m = FrameMargins(top_), c = ClientRectOf(control);
        return DesktopPixels(r.left + m.left + x, r.top + m.top + y, c.Width(), c.Height());
    }
    // Pumps until the control shows something else than `before`, at most `ms`.
    bool ChangesFrom(UiWindow control, const std::vector<uint32_t>& before, uint32_t ms) {
        for (uint32_t waited = 0; waited < ms; waited += 50) {
            if (Shown(control) != before) return true;
            Pump(50);
        }
        return false;
    }

    UiWindow top_ = 0, held_ = 0, middle_ = 0, painting_ = 0;
};

TEST_F(WindowUpdateLockTest, AHeldWindowShowsWhatItShowedUntilTheHoldEnds) {
    const std::vector<uint32_t> heldbefore = Shown(held_), paintingbefore = Shown(painting_);
    ASSERT_FALSE(heldbefore.empty()) << "the window is not on the screen";
    ASSERT_TRUE(LockUiWindowUpdate(top_, painting_));
    EXPECT_FALSE(LockUiWindowUpdate(middle_)) << "a second window was held beside the first";
    SetUiWindowText(held_, "two two two");
    SetUiWindowText(painting_, "two two two");
    EXPECT_TRUE(ChangesFrom(painting_, paintingbefore, 5000)) << "the window left out of the hold did not paint";
    Pump(300);
    EXPECT_EQ(Shown(held_), heldbefore) << "the held control painted its new text";
    ASSERT_TRUE(LockUiWindowUpdate(0));
    EXPECT_TRUE(ChangesFrom(held_, heldbefore, 5000)) << "the control did not paint once the hold ended";
}

}  // namespace
