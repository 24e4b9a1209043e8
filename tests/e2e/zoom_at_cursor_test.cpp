// The zoom keys zoom about the pointer where it is now, also when it has left the view: the world
// point under it stays under it. Read from the status bar's view part ("zoom  x,y").
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/view_program.h"

namespace {

using namespace e2e;

class ZoomAtCursorTest : public ViewProgramTest {};

// The view part's zoom and centre; false until it shows the zoom wanted.
bool ViewPart(const std::string& text, float zoom, float* x, float* y) {
    float z = 0;
    return std::sscanf(text.c_str(), "%f %f,%f", &z, x, y) == 3 && z > zoom - 0.0005f && z < zoom + 0.0005f;
}

TEST_F(ZoomAtCursorTest, PageUpZoomsAboutThePointerOverTheToolColumn) {
    ASSERT_NO_FATAL_FAILURE(StartOn("empty"));
    // The view last saw the pointer at its middle; now the pointer stands over the tool column,
    // 40 pixels left of the view, level with the view's middle.
    const int32_t sx = left_ - 40, sy = top_ + height_ / 2;
    MoveTo(sx, sy);
    float x = 0, y = 0;
    const std::string key = "status0";
    ASSERT_NO_FATAL_FAILURE(Focus());
    Xdo("key Prior");
    const std::string shown = WaitShownWhen(key, [&](const std::string& t) { return ViewPart(t, 1.1f, &x, &y); });
    ASSERT_TRUE(ViewPart(shown, 1.1f, &x, &y)) << "waited for the view part to show zoom 1.1; it shows " << shown;
    // The point under the pointer at zoom 1 (its offset from the view's middle) stays under the
    // pointer at 1.1, measured on the view as it stood for the zoom.
    ASSERT_TRUE(FindView());
    const float ox = static_cast<float>(sx - left_) - static_cast<float>(width_) * 0.5f;
    const float oy = static_cast<float>(height_) * 0.5f - static_cast<float>(sy - top_);
    EXPECT_LT(ox, -static_cast<float>(width_) * 0.5f) << "the pointer was not left of the view";
    EXPECT_NEAR(x, ox - ox / 1.1f, 1.0f) << Shown()[key];
    EXPECT_NEAR(y, oy - oy / 1.1f, 1.0f) << Shown()[key];
}

}  // namespace
