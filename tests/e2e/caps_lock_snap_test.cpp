// The Vertex tool places its vert by the snap rule with the Caps Lock toggle as the display has it
// at the click: snapped to the 10-unit grid with the lock off (and no Shift), raw with it on;
// also after the lock was pressed twice, and after it was changed while another window had the
// keyboard.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/view_program.h"

namespace {

using namespace e2e;

class CapsLockSnapTest : public ViewProgramTest {
protected:
    void TearDown() override {
        // The display outlives the test: its lock goes back off.
        if (lockon_) std::system("xdotool key Caps_Lock > /dev/null 2>&1");
        ViewProgramTest::TearDown();
    }
    void FocusElsewhere() {
        int32_t root = 0;
        ASSERT_EQ(std::sscanf(CommandOutput("xwininfo -root").c_str(), "\nxwininfo: Window id: %i", &root), 1);
        Xdo("windowfocus --sync " + std::to_string(root));
        ASSERT_TRUE(WaitFor([&] { return !plat::DesktopWindowHasFocus(window_); }, 10000));
    }
    bool lockon_ = false;
};

struct LockCase {
    const char* name;
    int32_t presses;     // Caps Lock presses
    bool elsewhere;      // pressed while another window has the keyboard
    const char* x;       // the new vert's x × 1000 after a click at world 13, 7
};

TEST_F(CapsLockSnapTest, TheVertexToolSnapsByTheLockTheDisplayHasNow) {
    const LockCase cases[] = {
        {"pressed twice", 2, false, "10000\n"},
        {"pressed once in another window", 1, true, "13000\n"},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartNew());
        EXPECT_EQ(Client("app+542 112"), "112\n");  // the Vertex tool
        ASSERT_TRUE(PointAt(0, 0));
        if (c.elsewhere) {
            // A smaller window, and the pointer beside it over the desktop, which the keys then reach.
            Client("app+553 900 700");
            ASSERT_TRUE(WaitViewSettled());
            MoveTo(1270, 1015);
            ASSERT_NO_FATAL_FAILURE(FocusElsewhere());
        }
        for (int32_t k = 0; k < c.presses; ++k) {
            Xdo("key --delay 40 Caps_Lock");
            lockon_ = !lockon_;
        }
        ASSERT_NO_FATAL_FAILURE(Focus());
        MoveTo(ScreenX(13), ScreenY(7));
        Xdo("click 1");
        ASSERT_TRUE(WaitFor([&] { return HasVert(0); }, 10000)) << "the click made no vert";
        EXPECT_EQ(Client("app+101 0"), c.x);
        if (lockon_) {
            Xdo("key Caps_Lock");
            lockon_ = false;
        }
    }
}

}  // namespace
