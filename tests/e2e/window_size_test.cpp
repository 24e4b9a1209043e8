// The window size message lays the window out as it stands on the screen: asked for the largest
// window (-1, -1), the window fills the work area and the view, the option column and the status
// bar keep their places inside it, whatever size it had before, also after the window system made
// a maximised window smaller itself. The display has no window manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "e2e/view_program.h"

namespace {

using namespace e2e;

struct Box {
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t Right() const { return left + width; }
    int32_t Bottom() const { return top + height; }
};

class WindowSizeTest : public ViewProgramTest {
protected:
    // The main window on the screen, as the display has it.
    Box WindowBox() const {
        Box b;
        const std::string info = CommandOutput("xwininfo -id " + std::to_string(window_) + " 2>/dev/null");
        const auto field = [&](const char* name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
        };
        b.left = field("Absolute upper-left X:"), b.top = field("Absolute upper-left Y:");
        b.width = field("Width:"), b.height = field("Height:");
        return b;
    }
    // What lies right of and below the view inside the window: the option column and the status
    // bar. Both are as wide and high as at the start when the layout follows the window.
    void Margins(int32_t* right, int32_t* bottom) {
        ASSERT_TRUE(WaitViewSettled());
        const Box w = WindowBox();
        *right = w.Right() - (left_ + width_);
        *bottom = w.Bottom() - (top_ + height_);
    }
};

struct SizeCase {
    const char* name;
    const char* first;  // a message sent before the largest size is asked for; empty: none
    bool outside;       // then the window system makes the window 900 x 700 (a dragged edge)
};

TEST_F(WindowSizeTest, TheLargestSizeKeepsTheLayoutInsideTheWindow) {
    const SizeCase cases[] = {
        {"at the start's size", "", false},
        {"from 900 x 700", "app+553 900 700", false},
        {"maximised, then made 900 x 700 from outside", "app+553 -1 -1", true},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartNew());
        int32_t right0 = 0, bottom0 = 0;
        ASSERT_NO_FATAL_FAILURE(Margins(&right0, &bottom0));
        ASSERT_GT(bottom0, 0) << "no status bar below the view at the start";
        if (*c.first) Client(c.first);
        if (c.outside) {
            ASSERT_TRUE(WaitViewSettled());
            Xdo("windowsize " + std::to_string(window_) + " 900 700");
        }
        if (*c.first || c.outside) {
            ASSERT_TRUE(WaitFor([&] { return WindowBox().width == 900; }, 10000)) << WindowBox().width;
            // The program has taken the size in: its view lies inside the window.
            ASSERT_TRUE(WaitFor([&] { return FindView() && left_ + width_ < 900; }, 10000)) << left_ + width_;
        }
        Client("app+553 -1 -1");
        int32_t right = 0, bottom = 0;
        ASSERT_NO_FATAL_FAILURE(Margins(&right, &bottom));
        const Box w = WindowBox();
        EXPECT_EQ(right, right0) << "window " << w.width << "x" << w.height << ", view " << width_ << "x" << height_;
        EXPECT_EQ(bottom, bottom0) << "window " << w.width << "x" << w.height << ", view " << width_ << "x" << height_;
        EXPECT_EQ(w.width, 1280) << "the largest window fills the screen's width";
    }
}

}  // namespace
