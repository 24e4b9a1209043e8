// The real program on the virtual display: it opens its window, answers the desktop, and ends
// cleanly when closed or told to end; without a display it says so and fails.
#include <gtest/gtest.h>

#include <csignal>

#include "e2e/program.h"
#include "platform/desktop.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
    }
};

TEST_F(ProgramTest, OpensItsWindowFollowsAResizeAndEndsWhenClosed) {
    Child r = Start({});
    uint32_t w = WaitForProgram(r, "Rev Aruz", kStartMs);
    ASSERT_NE(w, 0u) << ErrorOutput(r);
    // Started without a scene the window fills the screen.
    int32_t width = 0, height = 0;
    ASSERT_TRUE(plat::DesktopWindowSize(w, &width, &height));
    EXPECT_GT(width, 1000);
    // The end of start-up may lay the window out once more: a resize that arrives before it is
    // asked for again, as a user would drag the frame again.
    for (int attempt = 0; attempt < 10 && !(width == 800 && height == 600); ++attempt) {
        ASSERT_TRUE(plat::ResizeDesktopWindow(w, 800, 600));
        for (int i = 0; i < 25 && !(width == 800 && height == 600); ++i) {
            plat::SleepMs(20);
            plat::DesktopWindowSize(w, &width, &height);
        }
    }
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    // The program still answers the desktop after the resize: it closes on request.
    EXPECT_EQ(CloseAndWaitExit(r, w), 0) << ErrorOutput(r);
}

TEST_F(ProgramTest, ATerminationSignalEndsItCleanly) {
    Child r = Start({});
    ASSERT_NE(WaitForWindow(r, "Rev Aruz", kStartMs), 0u) << ErrorOutput(r);
    kill(r.pid, SIGTERM);
    EXPECT_EQ(WaitExit(r, 15000), 0) << ErrorOutput(r);
}

// Server mode draws no frames: the view shows why in place of the last frame it drew, until a
// frame rate is chosen again. The view's drawing surface covers the window that paints the text.
TEST_F(ProgramTest, ServerModeShowsWhyThereAreNoFramesUntilAFrameRateIsChosen) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    Child r = Start({});
    const uint32_t w = WaitForProgram(r, "Rev Aruz", kStartMs);
    ASSERT_NE(w, 0u) << ErrorOutput(r);
    constexpr int64_t kMessageGround = 0xE8E8F8;
    const int32_t x = 620, y = 100;  // the empty scene's sky in the view
    auto Shows = [&](auto wanted, int32_t tries) {
        for (int i = 0; i < tries; ++i, plat::SleepMs(50))
            if (wanted(plat::DesktopPixel(x, y))) return true;
        return false;
    };
    // The sky once the start-up has settled: the same for a second.
    int64_t sky = -1;
    for (int i = 0, same = 0; i < 200 && same < 20; ++i, plat::SleepMs(50)) {
        const int64_t p = plat::DesktopPixel(x, y);
        same = p == sky ? same + 1 : 0;
        sky = p;
    }
    ASSERT_GE(sky, 0);
    ASSERT_NE(sky, kMessageGround) << "no frame drawn";
    // The frame-rate items are a group: choosing one again changes nothing, so a choice whose
    // keys a loaded machine's menu missed is made again, as a user would, after Esc closes what
    // is open.
    auto Choose = [&](const std::string& keys, auto wanted) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (ChooseFromMenu(w, r.pid, "alt+w", keys) && Shows(wanted, 300)) return true;
            Keys(w, "Escape Escape");
        }
        return false;
    };

    // The Window menu's last item is "Server mode (graphics off)"; four above it, "Frame rate 30 fps".
    EXPECT_TRUE(Choose("Up Return", [](int64_t p) { return p == kMessageGround; }))
        << "shows " << plat::DesktopPixel(x, y);
    EXPECT_TRUE(Choose("Up Up Up Up Return", [&](int64_t p) { return p == sky; }))
        << "shows " << plat::DesktopPixel(x, y);
    EXPECT_EQ(CloseAndWaitExit(r, w), 0) << ErrorOutput(r);
}

TEST(ProgramWithoutDisplay, SaysSoAndFails) {
    Child r = Start({}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    int code = WaitExit(r, 15000);
    std::string err = ErrorOutput(r);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
}

TEST(ProgramWithoutDisplay, RefusesAnUnknownOption) {
    Child r = Start({"--frobnicate"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(WaitExit(r, 15000), 1);
    EXPECT_NE(ErrorOutput(r).find("unknown option --frobnicate"), std::string::npos);
}

}  // namespace
