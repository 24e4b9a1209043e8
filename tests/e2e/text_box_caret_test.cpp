// The caret of a focused text box in the running program's view inverts the box under it: black
// on a white box (whose white the colour key makes clear, so that a white caret would not show
// at all) and light on a dark one. Read from the screen at zoom 8, where a box's picture stands
// one to one.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "e2e/view_program.h"
#include "engine/create.h"
#include "logics/textbox.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/desktop.h"
#include "platform/sys.h"
#include "save/write.h"
#include "support.h"

namespace {

using namespace e2e;

int32_t Brightest(uint32_t c) { return std::max({c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF}); }

// An empty, focused text box of ten columns without a frame, its caret before the first column.
void PutTextBox(int32_t v, const char* back) {
    char head[64];
    std::snprintf(head, sizeof head, "<tb:010 01n0x000 04 000000 %.6s 000 002 00>", back);
    ASSERT_EQ(std::strlen(head), static_cast<size_t>(kTextBoxHeaderLength));
    std::memset(store.verts.ctfn[v].bytes, 0, kVertTextBytes);
    std::memcpy(store.verts.ctfn[v].bytes, head, kTextBoxHeaderLength);
}

class TextBoxCaretTest : public ViewProgramTest {
protected:
    void SetUp() override {
        ViewProgramTest::SetUp();
        if (IsSkipped()) return;
        // A white box 80 pixels left of the view's middle, a dark one 80 pixels right of it, on the
        // plain white ground (the white background without the grid), no earth, the verts' own
        // balls hidden.
        SceneStates& s = shell.states;
        s.zoom = 8;
        s.showgrid = 2, s.earth = 0, s.showverts = 0;
        const int32_t obj = NewObj(nullptr);
        NewVert(obj, -10, 0, nullptr);
        NewVert(obj, 10, 0, nullptr);
        PutTextBox(0, "FFFFFF");
        PutTextBox(1, "202020");
        const std::string scene = folder_ + "/boxes.raz";
        ASSERT_EQ(SaveModelFile(scene.c_str(), 0), 1);
        ASSERT_NO_FATAL_FAILURE(Launch("boxes", {scene}, "boxes - Rev Aruz"));
    }
};

// A rectangle of the screen around one box.
struct Area {
    int32_t x, y, w, h;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t px, int32_t py) const { return pixels[static_cast<size_t>(py) * w + px]; }
};

TEST_F(TextBoxCaretTest, TheCaretShowsBlackOnAWhiteBoxAndLightOnADarkOne) {
    ASSERT_EQ(std::system(("xdotool windowraise " + std::to_string(window_) + " mousemove 0 0").c_str()), 0);
    Area white{}, dark{};
    int32_t darkleft = 0, darkright = -1, darktop = 0, darkbottom = -1;
    int32_t black = 0, light = 0, whites = 0;
    // Read until the boxes show as they should, or for ten seconds: the window may still be moving
    // into place, and the first frames may come before the scene is drawn whole.
    for (int attempt = 0; attempt < 100; ++attempt, plat::SleepMs(100)) {
        if (!FindView()) continue;
        const int32_t cx = left_ + width_ / 2, cy = top_ + height_ / 2;
        white = Area{cx - 80 - 70, cy - 30, 140, 60, {}};
        dark = Area{cx + 80 - 70, cy - 30, 140, 60, {}};
        white.pixels = plat::DesktopPixels(white.x, white.y, white.w, white.h);
        dark.pixels = plat::DesktopPixels(dark.x, dark.y, dark.w, dark.h);
        if (white.pixels.empty() || dark.pixels.empty()) continue;
        // The dark box: its pixels darker than a quarter.
        darkleft = dark.w, darkright = -1, darktop = dark.h, darkbottom = -1;
        for (int32_t y = 0; y < dark.h; ++y)
            for (int32_t x = 0; x < dark.w; ++x)
                if (Brightest(dark.At(x, y)) < 0x40) {
                    darkleft = std::min(darkleft, x), darkright = std::max(darkright, x);
                    darktop = std::min(darktop, y), darkbottom = std::max(darkbottom, y);
                }
        if (darkright - darkleft < 60) continue;  // not yet the whole box
        // On the white box, which shows as the white ground, the caret is a black bar as tall as
        // the box; inside the dark box it is light, the box's inverse, and no white shows through.
        black = 0, light = 0, whites = 0;
        for (uint32_t p : white.pixels) black += Brightest(p) < 0x40;
        for (int32_t y = darktop + 2; y <= darkbottom - 2; ++y)
            for (int32_t x = darkleft + 2; x <= darkright - 2; ++x) {
                const int32_t b = Brightest(dark.At(x, y));
                light += b >= 0xC0 && b <= 0xE8;
                whites += b > 0xF0;
            }
        if (black >= 3 * (darkbottom - darktop) && light >= 2 * (darkbottom - darktop - 4) && whites == 0) break;
    }
    ASSERT_GE(darkright - darkleft, 60) << "no dark box near the view's middle";
    EXPECT_GE(black, 3 * (darkbottom - darktop)) << "no black caret on the white box";
    EXPECT_GE(light, 2 * (darkbottom - darktop - 4)) << "no light caret on the dark box";
    EXPECT_EQ(whites, 0) << "the white ground shows through the dark box's caret";
}

}  // namespace
