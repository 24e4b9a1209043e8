// The side panel's values with the real program: the obj colour swatch shows the obj's colour
// and follows a new one. What the program shows is read from its text trace and the screen's
// pixels.
#include <gtest/gtest.h>

#include <string>

#include "e2e/view_program.h"
#include "engine/create.h"
#include "engine/state.h"
#include "platform/desktop.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

class SidePanelValuesTest : public ViewProgramTest {
protected:
    // One obj of colour 80 40 c0: a rod across the middle of the view.
    void SetUp() override {
        ViewProgramTest::SetUp();
        if (IsSkipped()) return;
        const int32_t obj = NewObj(nullptr);
        store.objs.rec[obj].colour = 0xFF8040C0u;
        NewVert(obj, -200, 0, nullptr);
        NewVert(obj, 200, 0, nullptr);
        NewRod(0, 1, nullptr);
        ASSERT_NO_FATAL_FAILURE(StartOn("beam"));
    }

    // A point of the main window's client on the screen: it starts 122 pixels left of the view
    // and 12 above it.
    std::string ClientPoint(int32_t x, int32_t y) const {
        return std::to_string(left_ - 122 + x) + " " + std::to_string(top_ - 12 + y);
    }
    // The option column's left edge in the client: the tool column, the middle window, 10.
    int32_t OptionColumn() const { return 120 + width_ + 10; }

    // The Select tool and a click on the rod's left vert: the panel shows the whole obj.
    void PickTheObj() {
        EXPECT_EQ(Client("app+542 110"), "110\n");
        ASSERT_TRUE(PointAt(-200, 0));
        EXPECT_EQ(WaitShown("status3", "Vert 0, O 0"), "Vert 0, O 0");
        Xdo("click 1");
        ASSERT_EQ(WaitShown("160", "Obj 0 (2 V)"), "Obj 0 (2 V)");
    }
    // Types into the field whose static stands at (x, y) of the client, 70 x 18, and presses Enter.
    void TypeIntoField(int32_t x, int32_t y, int32_t editorid, const std::string& text) {
        Focus();
        Xdo("mousemove --sync " + ClientPoint(x + 35, y + 9));
        Xdo("click 1");
        plat::SleepMs(300);  // the editor opens with its text selected: typing replaces it
        Xdo("type --delay 40 '" + text + "'");
        ASSERT_EQ(WaitShown(std::to_string(editorid), text), text);
        Xdo("key Return");
    }
    // The swatch's middle pixel once it is `want`; the last one seen otherwise.
    int64_t SwatchPixel(int64_t want) {
        int64_t p = -1;
        const int32_t x = left_ - 122 + OptionColumn() + 75 + 35, y = top_ - 12 + 210 + 9;
        for (int i = 0; i < 100 && (p = plat::DesktopPixel(x, y)) != want; ++i) plat::SleepMs(50);
        return p;
    }
};

TEST_F(SidePanelValuesTest, TheSwatchShowsTheObjsColourAndFollowsANewOne) {
    ASSERT_NO_FATAL_FAILURE(PickTheObj());
    EXPECT_EQ(WaitShown("163", "C:8040c0"), "C:8040c0");
    EXPECT_EQ(SwatchPixel(0x8040C0), 0x8040C0) << "the swatch does not show the obj's colour";
    // A colour typed into the colour field: the obj and the swatch take it.
    ASSERT_NO_FATAL_FAILURE(TypeIntoField(OptionColumn() + 75, 190, 164, "C:20a050"));
    EXPECT_EQ(WaitShown("163", "C:20a050"), "C:20a050");
    EXPECT_EQ(SwatchPixel(0x20A050), 0x20A050) << "the swatch does not follow the obj's new colour";
}

}  // namespace
