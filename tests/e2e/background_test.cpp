// The view's background follows bit 1 of `showgrid` with the real program: a new scene has it
// set and shows white, a scene opened with it clear shows the dark sky, and the setter (as the
// menu item "White background") switches the view with the state.
#include <gtest/gtest.h>

#include <string>

#include "e2e/view_program.h"
#include "model/shell.h"
#include "platform/desktop.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

constexpr int64_t kWhite = 0xFFFFFF;

class BackgroundTest : public ViewProgramTest {
protected:
    // An empty scene whose states hold `showgrid` (the grid itself off, no earth), opened.
    void OpenSky(int32_t showgrid) {
        shell.states.showgrid = showgrid;
        shell.states.earth = 0;
        ASSERT_NO_FATAL_FAILURE(StartOn("sky" + std::to_string(showgrid)));
    }
    // The pixel of a world point off the grid's lines (40 units apart), once the view shows what
    // `ok` accepts (frames are drawn all the time); the last one seen otherwise.
    template <class Ok>
    int64_t SkyWhen(Ok ok) {
        int64_t p = -1;
        for (int i = 0; i < 100; ++i, plat::SleepMs(50))
            if (ok(p = plat::DesktopPixel(ScreenX(37), ScreenY(103)))) break;
        return p;
    }
    int64_t WhiteSky() { return SkyWhen([](int64_t p) { return p == kWhite; }); }
    int64_t DarkSky() { return SkyWhen([](int64_t p) { return p >= 0 && p != kWhite; }); }
};

TEST_F(BackgroundTest, ANewSceneHasTheWhiteBackgroundBitAndShowsWhite) {
    ASSERT_NO_FATAL_FAILURE(StartNew());
    EXPECT_EQ(Client("app+407"), "2\n");
    EXPECT_EQ(WhiteSky(), kWhite);
}

TEST_F(BackgroundTest, AnOpenedSceneShowsTheBackgroundItsStateSays) {
    for (const int32_t showgrid : {0, 3}) {
        SCOPED_TRACE("showgrid " + std::to_string(showgrid));
        ASSERT_NO_FATAL_FAILURE(OpenSky(showgrid));
        EXPECT_EQ(Client("app+407"), std::to_string(showgrid) + "\n");
        if (showgrid & 2) EXPECT_EQ(WhiteSky(), kWhite);
        else EXPECT_NE(DarkSky(), kWhite) << "bit 1 clear is the dark sky";
    }
}

// The setter sends the menu item's command: the state and the view change together, each way.
TEST_F(BackgroundTest, TheSetterSwitchesTheViewWithTheState) {
    ASSERT_NO_FATAL_FAILURE(OpenSky(0));
    EXPECT_NE(DarkSky(), kWhite);
    EXPECT_EQ(Client("app+507 2"), "2\n");
    EXPECT_EQ(WhiteSky(), kWhite);
    EXPECT_EQ(Client("app+507 0"), "0\n");
    EXPECT_NE(DarkSky(), kWhite);
}

}  // namespace
