// Lasso selection: what a drawn path encloses, the show states, and the grid's memory cap on
// world-sized paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "editor/builders.h"
#include "editor/lasso.h"
#include "editor/paths.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "model/shell.h"
#include "model/store.h"
#include "shape_fixture.h"

namespace {

// Runs LassoSelect over hand-written and random paths and checks which items end up in the
// selection lists. A test puts items in the store, writes a path into editor.drawpath or has the
// stroke builder draw one, calls LassoSelect, then reads editor.sel back by kind. Path, selection
// and show states are shared globals, so a path is started by setting nof_drawpath to zero. For
// random paths the expected verts come from ReferenceLassoVerts, which works out the same path in
// a slow, plain way.
class LassoTest : public ShapeTest {
protected:
    static void SetPath(std::initializer_list<Point> points) {
        editor.nof_drawpath = 0;
        const Point* p = points.begin();
        // Neighbouring points share an entry, so n points give n - 1 entries; one point or none
        // leaves the path empty.
        for (size_t k = 1; k < points.size(); ++k)
            editor.drawpath[editor.nof_drawpath++] = PathSegment{p[k - 1].x, p[k - 1].y, p[k].x, p[k].y};
    }
    // The first corner is listed again at the end. Without it the path would have three sides and
    // enclose nothing.
    static void Square(float x0, float y0, float x1, float y1) {
        SetPath({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    }
    // Copies the list in its stored order, so comparing it with a vector checks the order as well
    // as the members. A count of zero gives an empty vector.
    static std::vector<int32_t> Selected(Kind kind) {
        const SelectionList& l = editor.sel[kind];
        return std::vector<int32_t>(&l.items[0], &l.items[0] + l.count);
    }
};

TEST_F(LassoTest, ClosedPathSelectsWhatItEnclosesInKindAndIndexOrder) {
    int32_t o = NewObj(nullptr);
    // Only c lies outside the square. Rod bc has one end there and the anchor far sits on c, so
    // neither may be selected.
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
    // The total runs over all four kinds: 3 verts, 2 rods, 1 anchor and 1 logic.
    EXPECT_EQ(store.nof_selected, 7);
}

TEST_F(LassoTest, OpenPathsAndTheLineItselfEncloseNothing) {
    int32_t o = NewObj(nullptr);
    NewVert(o, 50, 50, nullptr);
    int32_t online = NewVert(o, 100, 50, nullptr);    // on the traced line
    // The lasso grid has cells of 4 units: 98.5 rounds to 100, the column of the right side, while
    // 92 for the next vert stays two cells inside.
    int32_t near = NewVert(o, 98.5f, 60, nullptr);    // snaps into the line's cell
    int32_t inside = NewVert(o, 92, 40, nullptr);
    // The left side is left open, so the outside reaches the vert at (50, 50) through it.
    SetPath({{0, 0}, {100, 0}, {100, 100}, {0, 100}});  // never comes back
    LassoSelect();
    EXPECT_EQ(store.nof_selected, 0);
    Square(0, 0, 100, 100);
    LassoSelect();
    // Counts are checked one vert at a time because the vert at (50, 50) is selected too.
    std::vector<int32_t> sel = Selected(KIND_VERT);
    EXPECT_EQ(std::count(sel.begin(), sel.end(), online), 0);
    EXPECT_EQ(std::count(sel.begin(), sel.end(), near), 0);
    EXPECT_EQ(std::count(sel.begin(), sel.end(), inside), 1);
}

TEST_F(LassoTest, HiddenKindsAreClearedAndNotSelected) {
    int32_t o = NewObj(nullptr);
    int32_t a = NewVert(o, 10, 10, nullptr), b = NewVert(o, 20, 20, nullptr);
    int32_t r = NewRod(a, b, nullptr);
    // The rod is selected by hand, and both its ends are about to be enclosed. It can only be
    // missing afterwards if the lasso clears a hidden kind and also declines to select it again.
    editor.sel[KIND_ROD].items[0] = r;
    editor.sel[KIND_ROD].count = 1;
    UpdateSelectionSummary();
    shell.states.showrods = 0;
    // A spacing unlike the lasso's own 4 units, to show that the call leaves the user's snapsize
    // as it was.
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
    // The band reaches 20 units to each side of the line y = 0, so the first vert is on its axis
    // and the second is 20 units beyond its edge.
    int32_t in = NewVert(o, 50, 0, nullptr), out = NewVert(o, 50, 40, nullptr);
    shell.states.linewidth = 5;  // a band 40 wide
    StartStrokeOutline(0, 0);
    // The last argument is 0, so the head follows the cursor without being fixed; the outline is
    // already a closed loop of four entries.
    FollowStrokeOutline(100, 0, 0);
    LassoSelect();
    EXPECT_EQ(Selected(KIND_VERT), (std::vector<int32_t>{in}));
    (void)out;
}

TEST_F(LassoTest, WorldSizedPathsStayUnderTheCap) {
    int32_t o = NewObj(nullptr);
    int32_t v = NewVert(o, 1234, -4321, nullptr);
    NewVert(o, 1e30f, 0, nullptr);  // far away: no cell index may overflow
    // 16000 / 4 + 8 gives 4008 cells a side, about 16.1 million in all. The byte limit below
    // therefore holds only if a cell takes about one byte; with four-byte cells it would be 64
    // million.
    Square(-8000, -8000, 8000, 8000);
    ASSERT_TRUE(LassoFits());
    LassoSelect();
    EXPECT_EQ(Selected(KIND_VERT), (std::vector<int32_t>{v}));
    EXPECT_LE(builders.lastlatticebytes, 20'000'000);

    // Across 300000 units the grid would take gigabytes: refused, the selection stays.
    Square(-150000, -150000, 150000, 150000);
    // The refusal must come before the old selection is cleared, so v is still selected after the
    // beep.
    EXPECT_FALSE(LassoFits());
    LassoSelect();
    EXPECT_EQ(builders.beeps, 1);
    EXPECT_EQ(Selected(KIND_VERT), (std::vector<int32_t>{v}));
}

}  // namespace

namespace {

// The lasso as plainly written: a grid of i32 cells, the trace, a breadth-first fill through a
// queue of every cell, and the enclosed test; the verts it selects.
std::vector<int32_t> ReferenceLassoVerts() {
    // Rounds to the nearest multiple of 4, halves away from zero: 98 gives 100 and -2 gives -4.
    auto s4 = [](double v) { return v >= 0 ? 4 * std::trunc((v + 2) / 4) : 4 * std::trunc((v - 2) / 4); };
    const PathSegment* path = &editor.drawpath[0];
    // Only the first start and the ends are looked at, which is enough because every entry starts
    // where the one before it ended.
    double minx = path[0].x1, maxx = minx, miny = path[0].y1, maxy = miny;
    for (int32_t k = 0; k < editor.nof_drawpath; ++k) {
        minx = std::min(minx, double{path[k].x2}), maxx = std::max(maxx, double{path[k].x2});
        miny = std::min(miny, double{path[k].y2}), maxy = std::max(maxy, double{path[k].y2});
    }
    // The origin lies four cells before the path's smallest cell. For a path from 0 to 100, w is
    // 25 + 8 = 33 and the path covers columns 4 to 29, which leaves a free ring for the fill to
    // run round it.
    double ox = s4(minx) - 16, oy = s4(miny) - 16;
    int32_t w = static_cast<int32_t>((s4(maxx) - s4(minx)) / 4 + 8), h = static_cast<int32_t>((s4(maxy) - s4(miny)) / 4 + 8);
    // -1 means not reached yet; -2 marks the traced line, the border and whatever the fill has
    // visited.
    std::vector<int32_t> grid(static_cast<size_t>(w) * h, -1);
    auto cell = [&](double px, double py) -> int32_t& {
        return grid[static_cast<size_t>((py - oy) / 4) * w + static_cast<size_t>((px - ox) / 4)];
    };
    // The traced cell carries over from one entry to the next, so the line has no gaps at the
    // joints.
    double cx = s4(path[0].x1), cy = s4(path[0].y1);
    cell(cx, cy) = -2;
    // Step 0 is standing still. It comes first and a later step must be strictly nearer, so a tie
    // never moves the cell and the trace cannot swing between two cells.
    const int dx[9] = {0, -4, -4, 0, 4, 4, 4, 0, -4}, dy[9] = {0, 0, 4, 4, 4, 0, -4, -4, -4};
    for (int32_t k = 0; k < editor.nof_drawpath; ++k) {
        double ax = path[k].x1, ay = path[k].y1, bx = path[k].x2, by = path[k].y2, Dx = bx - ax, Dy = by - ay;
        for (;;) {
            double len2 = Dx * Dx + Dy * Dy, tx = bx, ty = by;
            if (len2 > 0) {
                // Aims 6 units ahead of the cell's nearest point on the segment, or at the end
                // once that is within 6. On (0, 0) to (100, 0), cell 0 aims at 6 and steps to 4;
                // cell 96 aims at 100, steps there and stops.
                double t = std::clamp(((cx - ax) * Dx + (cy - ay) * Dy) / len2, 0.0, 1.0);
                double qx = ax + t * Dx, qy = ay + t * Dy, d2 = (bx - qx) * (bx - qx) + (by - qy) * (by - qy);
                if (d2 > 36) tx = qx + 6 * (bx - qx) / std::sqrt(d2), ty = qy + 6 * (by - qy) / std::sqrt(d2);
            }
            int best = 0;
            double bestd = (cx - tx) * (cx - tx) + (cy - ty) * (cy - ty);
            for (int n = 1; n < 9; ++n) {
                double d = (cx + dx[n] - tx) * (cx + dx[n] - tx) + (cy + dy[n] - ty) * (cy + dy[n] - ty);
                if (d < bestd) best = n, bestd = d;
            }
            if (best == 0) break;
            cx += dx[best], cy += dy[best];
            cell(cx, cy) = -2;
        }
    }
    // The marked border keeps the fill's neighbour lookups inside the grid without any range
    // checks.
    for (int32_t i = 0; i < w; ++i) grid[i] = grid[static_cast<size_t>(h - 1) * w + i] = -2;
    for (int32_t j = 0; j < h; ++j) grid[static_cast<size_t>(j) * w] = grid[static_cast<size_t>(j) * w + w - 1] = -2;
    // A cell is marked when it is queued, so it enters at most once and w x h places are enough.
    // The 16-bit indices suit these test paths, at most 108 cells a side.
    std::vector<uint16_t> qc(static_cast<size_t>(w) * h), qr(static_cast<size_t>(w) * h);
    size_t head = 0, tail = 0;
    grid[static_cast<size_t>(w) + 1] = -2;
    qc[tail] = 1, qr[tail++] = 1;
    while (head != tail) {
        int32_t c = qc[head], r = qr[head++];
        // Only the four side neighbours: the trace also steps diagonally, and a fill that did the
        // same would slip through between two such cells.
        const int nc[4] = {c - 1, c + 1, c, c}, nr[4] = {r, r, r + 1, r - 1};
        for (int n = 0; n < 4; ++n) {
            int32_t& g = grid[static_cast<size_t>(nr[n]) * w + nc[n]];
            if (g != -1) continue;
            g = -2;
            qc[tail] = static_cast<uint16_t>(nc[n]), qr[tail++] = static_cast<uint16_t>(nr[n]);
        }
    }
    std::vector<int32_t> out;
    for (int32_t v = 0; v < store.nof_verts; ++v) {
        // Kept as doubles until the range test has passed, so a vert far from the path is never
        // turned into an index.
        double col = (s4(store.verts.rec[v].x) - ox) / 4, row = (s4(store.verts.rec[v].y) - oy) / 4;
        // A cell still at -1 was never reached from the corner, so the line encloses it.
        if (col >= 2 && col < w - 2 && row >= 2 && row < h - 2 &&
            grid[static_cast<size_t>(row) * w + static_cast<size_t>(col)] == -1)
            out.push_back(v);
    }
    return out;
}

TEST_F(LassoTest, SelectsWhatThePlainLassoSelectsOnRandomPaths) {
    // A fixed seed gives the same verts and paths in every run, so the iteration printed on
    // failure can be reproduced.
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> coord(-150, 150), step(-60, 60);
    int32_t o = NewObj(nullptr);
    for (int i = 0; i < 1500; ++i) NewVert(o, coord(rng), coord(rng), nullptr);
    size_t total = 0;
    for (int iter = 0; iter < 60; ++iter) {
        // A random walk, closed back to its start for most paths, crossing itself often.
        std::vector<Point> pts{{coord(rng), coord(rng)}};
        int n = 3 + static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) pts.push_back({std::clamp(pts.back().x + step(rng), -200.f, 200.f),
                                                   std::clamp(pts.back().y + step(rng), -200.f, 200.f)});
        // Every fourth path stays open; it can still enclose verts where it crosses itself.
        if (iter % 4) pts.push_back(pts.front());
        editor.nof_drawpath = 0;
        for (size_t k = 1; k < pts.size(); ++k)
            editor.drawpath[editor.nof_drawpath++] = PathSegment{pts[k - 1].x, pts[k - 1].y, pts[k].x, pts[k].y};
        LassoSelect();
        ASSERT_EQ(Selected(KIND_VERT), ReferenceLassoVerts()) << iter;
        total += Selected(KIND_VERT).size();
    }
    // Guards against the comparison passing because both sides were empty each time.
    EXPECT_GT(total, 1000u);  // the paths did enclose verts
}

}  // namespace
