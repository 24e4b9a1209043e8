// The shapes drawn in a new scene of the real program get their rods: the scene starts with
// autorod 1, which the builders read. The program's counts are read from its panel after Ctrl+A
// ("<verts>V <rods>R"); what the same shape has is built here with the same scene states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/view_program.h"
#include "editor/builders.h"
#include "editor/paths.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "model/kinds.h"

namespace {

using namespace e2e;

class ShapeRodsTest : public ViewProgramTest {};

struct Shape {
    int32_t tool;
    const char* name;
    void (*build)(int32_t obj);
};

constexpr float kX1 = -100, kY1 = -40, kX2 = 60, kY2 = 80;  // the drag, on the 10-unit grid

// "<verts>V <rods>R" of what the builder makes here of the drag, with the states of a new scene
// and autorod 1.
std::string Expected(const Shape& shape) {
    ResetScene();
    shell.states = SceneStates{};
    shell.states.autorod = 1;
    editor.nof_ghosts = 0;
    const int32_t obj = NewObj(nullptr);
    shape.build(obj);
    EXPECT_GT(store.nof_rods, 0) << shape.name;
    const std::string text = std::to_string(store.nof_verts) + "V " + std::to_string(store.nof_rods) + "R";
    ResetScene();
    return text;
}

TEST_F(ShapeRodsTest, RectEllipseLineAndDrawGetTheirRodsInANewScene) {
    const Shape shapes[] = {
        {122, "Rect", [](int32_t obj) { BuildRect(obj, kX1, kY1, kX2, kY2, 0); }},
        {123, "Ellipse", [](int32_t obj) { BuildEllipse(obj, kX1, kY1, kX2, kY2, 0); }},
        {124, "Line", [](int32_t obj) { BuildLine(obj, kX1, kY1, kX2, kY2, 0, 0); }},
        {130, "Draw",
         [](int32_t obj) {
             editor.drawpath[0] = PathSegment{kX1, kY1, kX2, kY2};
             editor.nof_drawpath = 1;
             BuildDraw(obj);
             editor.nof_drawpath = 0;
         }},
    };
    std::vector<std::string> expected;
    for (const Shape& s : shapes) expected.push_back(Expected(s));
    ASSERT_NO_FATAL_FAILURE(StartNew());
    for (size_t k = 0; k < std::size(shapes); ++k) {
        const Shape& s = shapes[k];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(Client("app+542 " + std::to_string(s.tool)), std::to_string(s.tool) + "\n");
        ASSERT_TRUE(PointAt(kX1, kY1));
        Xdo("mousedown 1");
        for (int32_t step = 1; step <= 4; ++step)
            MoveTo(ScreenX(kX1 + (kX2 - kX1) * step / 4), ScreenY(kY1 + (kY2 - kY1) * step / 4));
        Xdo("mouseup 1");
        Xdo("key ctrl+a");
        EXPECT_EQ(WaitShown("160", expected[k]), expected[k]);
        // The shape goes before the next one is drawn.
        Xdo("key Delete");
        EXPECT_EQ(WaitShown("160", "Nothing selected"), "Nothing selected");
    }
}

}  // namespace
