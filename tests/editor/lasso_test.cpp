// Lasso selection: what a drawn path encloses, the show states, and the grid's memory cap on
// world-sized paths.

#include <gtest/gtest.h>

#include "editor/builders.h"
#include "editor/lasso.h"
#include "editor/paths.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "engine/state.h"
#include "main/shell.h"
#include "shape_fixture.h"

namespace {

class LassoTest : public ShapeTest {
protected:
    static void SetPath(std::initializer_list<Point> points) {
        editor.nof_drawpath = 0;
        const Point* p = points.begin();
        for (size_t k = 1; k < points.size(); ++k)
            editor.drawpath[editor.nof_drawpath++] = PathSegment{p[k - 1].x, p[k - 1].y, p[k].x, p[k].y};
    }
    static void Square(float x0, float y0, float x1, float y1) {
        SetPath({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    }
    static std::vector<int32_t> Selected(Kind kind) {
        const SelectionList& l = editor.sel[kind];
        return std::vector<int32_t>(&l.items[0], &l.items[0] + l.count);
    }
};

TEST_F(LassoTest, ClosedPathSelectsWhatItEnclosesInKindAndIndexOrder) {
    int32_t o = NewObj(nullptr);
    int32_t a = NewVert(o, 10, 10, nullptr), b = NewVert(o, 50, 50, nullptr), c = NewVert(o, 300, 300, nullptr);
    int32_t d = NewVert(o, 80, 20, nullptr);
    int32_t ab = NewRod(a, b, nullptr), bc = NewRod(b, c, nullptr), ad = NewRod(a, d, nullptr);
    int32_t anchor = NewAnchor(d, nullptr), far = NewAnchor(c, nullptr);
    int32_t logic = NewLogic(40, 60, nullptr);
    (void)bc, (void)far;
    Square(0, 0, 100, 100);
    LassoSelect();
    EXPECT_EQ(Selected(KIND_VERT), (std::vector<int32_t>{a, b, d}));
    EXPECT_EQ(Selected(KIND_ROD), (std::vector<int32_t>{ab, ad}));
    EXPECT_EQ(Selected(KIND_ANCHOR), (std::vector<int32_t>{anchor}));
    EXPECT_EQ(Selected(KIND_LOGIC), (std::vector<int32_t>{logic}));
    EXPECT_EQ(store.nof_selected, 7);
}

TEST_F(LassoTest, OpenPathsAndTheLineItselfEncloseNothing) {
    int32_t o = NewObj(nullptr);
    NewVert(o, 50, 50, nullptr);
    int32_t online = NewVert(o, 100, 50, nullptr);    // on the traced line
    int32_t near = NewVert(o, 98.5f, 60, nullptr);    // snaps into the line's cell
    int32_t inside = NewVert(o, 92, 40, nullptr);
    SetPath({{0, 0}, {100, 0}, {100, 100}, {0, 100}});  // never comes back
    LassoSelect();
    EXPECT_EQ(store.nof_selected, 0);
    Square(0, 0, 100, 100);
    LassoSelect();
    std::vector<int32_t> sel = Selected(KIND_VERT);
    EXPECT_EQ(std::count(sel.begin(), sel.end(), online), 0);
    EXPECT_EQ(std::count(sel.begin(), sel.end(), near), 0);
    EXPECT_EQ(std::count(sel.begin(), sel.end(), inside), 1);
}

TEST_F(LassoTest, HiddenKindsAreClearedAndNotSelected) {
    int32_t o = NewObj(nullptr);
    int32_t a = NewVert(o, 10, 10, nullptr), b = NewVert(o, 20, 20, nullptr);
    int32_t r = NewRod(a, b, nullptr);
    editor.sel[KIND_ROD].items[0] = r;
    editor.sel[KIND_ROD].count = 1;
    UpdateSelectionSummary();
    shell.states.showrods = 0;
    shell.states.snapsize = 50;
    Square(0, 0, 100, 100);
    LassoSelect();
    EXPECT_EQ(Selected(KIND_VERT), (std::vector<int32_t>{a, b}));
    EXPECT_TRUE(Selected(KIND_ROD).empty());
    EXPECT_EQ(shell.states.snapsize, 50);
    shell.states.showrods = 1;
}

TEST_F(LassoTest, WideStrokeOutlineWorksAsALasso) {
    int32_t o = NewObj(nullptr);
    int32_t in = NewVert(o, 50, 0, nullptr), out = NewVert(o, 50, 40, nullptr);
    shell.states.linewidth = 5;  // a band 40 wide
    StartStrokeOutline(0, 0);
    FollowStrokeOutline(100, 0, 0);
    LassoSelect();
    EXPECT_EQ(Selected(KIND_VERT), (std::vector<int32_t>{in}));
    (void)out;
}

TEST_F(LassoTest, WorldSizedPathsStayUnderTheCap) {
    int32_t o = NewObj(nullptr);
    int32_t v = NewVert(o, 1234, -4321, nullptr);
    NewVert(o, 1e30f, 0, nullptr);  // far away: no cell index may overflow
    Square(-8000, -8000, 8000, 8000);
    ASSERT_TRUE(LassoFits());
    LassoSelect();
    EXPECT_EQ(Selected(KIND_VERT), (std::vector<int32_t>{v}));
    EXPECT_LE(builders.lastlatticebytes, 20'000'000);

    // Across 300000 units the grid would take gigabytes: refused, the selection stays.
    Square(-150000, -150000, 150000, 150000);
    EXPECT_FALSE(LassoFits());
    LassoSelect();
    EXPECT_EQ(builders.beeps, 1);
    EXPECT_EQ(Selected(KIND_VERT), (std::vector<int32_t>{v}));
}

}  // namespace
