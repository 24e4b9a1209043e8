// The side panel's headline of several selected items as it shows on the screen: a count of every
// kind is longer than the headline is wide, and the rest of it goes on in the headline's second
// line instead of being cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/view_program.h"
#include "engine/create.h"

namespace {

using namespace e2e;

class PanelHeadlineTest : public ViewProgramTest {
protected:
    // Rows of the headline (140 x 28 pixels at 158 in the option column) that hold a pixel of
    // text: darker than the panel around it. The main window's client starts 122 pixels left of
    // the view and 12 above it; the column 10 pixels right of the view's 120-pixel left panel.
    std::vector<bool> InkedRows() {
        const int32_t x = left_ - 122 + 120 + width_ + 10, y = top_ - 12 + 158;
        const std::vector<uint32_t> pixels = plat::DesktopPixels(x, y, 140, 28);
        std::vector<bool> rows(28, false);
        if (pixels.size() != 140u * 28u) return rows;
        for (int32_t r = 0; r < 28; ++r)
            for (int32_t c = 0; c < 140; ++c) {
                const uint32_t p = pixels[static_cast<size_t>(r) * 140 + c];
                if (((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 96) rows[r] = true;
            }
        return rows;
    }
};

TEST_F(PanelHeadlineTest, SeveralKindsShowInTwoLines) {
    const int32_t obj = NewObj(nullptr);
    for (int32_t k = 0; k < 17; ++k) NewVert(obj, -160.0f + 20.0f * k, 0, nullptr);
    NewLogic(-100, 80, nullptr), NewLogic(100, 80, nullptr);
    NewRod(0, 1, nullptr), NewRod(1, 2, nullptr);
    NewStick(2, 3, nullptr), NewSpring(3, 4, nullptr), NewPin(4, 5, nullptr);
    NewAnchor(6, nullptr), NewCharge(7, nullptr), NewHeat(8, nullptr);
    NewHSlot(9, nullptr), NewVSlot(10, nullptr), NewRocket(11, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartOn("kinds"));
    Keys(window_, "ctrl+a");
    const std::string headline = "17V 2L 2R 1K 1S 1P 1A 1C 1H 1H 1V 1R";
    ASSERT_EQ(WaitShown("160", headline), headline);
    // Drawn by now once the pointer's move after it shows.
    ASSERT_NO_FATAL_FAILURE(WaitUntilHandled());
    std::vector<bool> rows;
    const auto inked = [&](int32_t from, int32_t to) {
        for (int32_t r = from; r < to; ++r)
            if (rows[r]) return true;
        return false;
    };
    // The first line at the top, the second below it: ink in the top rows and in the bottom ones,
    // where a single line in the middle of the headline leaves both empty.
    EXPECT_TRUE(WaitFor([&] { return rows = InkedRows(), inked(0, 6) && inked(20, 28); }, 10000))
        << "ink in rows 0-5: " << inked(0, 6) << ", in rows 20-27: " << inked(20, 28);
}

}  // namespace
