// The rectangle, grid, ellipse and line builders: golden builds worked out by hand, the preview
// that must predict the build point for point, and the item limits.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "editor/builders.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "model/hooks.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "shape_fixture.h"
#include "support.h"

namespace {

using Builder = std::function<void(int32_t obj, int32_t preview)>;

class BuildersTest : public ShapeTest {
protected:
    // The preview's ghosts, then the build into a new obj: both lists of points, in order.
    struct Run {
        std::vector<Point> ghosts, verts;
        uint32_t ghostcolour = 0;
        int32_t obj = -1, firstrod = 0;
    };

    static Run PreviewThenBuild(const Builder& builder) {
        Run run;
        editor.nof_ghosts = 0;
        builder(-1, 1);
        run.ghosts = Ghosts();
        run.ghostcolour = editor.nof_ghosts ? editor.ghosts[0].colour : 0;
        int32_t first = store.nof_verts;
        run.firstrod = store.nof_rods;
        run.obj = NextObj();
        builder(run.obj, 0);
        run.verts = VertsFrom(first);
        return run;
    }

    static Builder Rect(float x1, float y1, float x2, float y2) {
        return [=](int32_t o, int32_t p) { BuildRect(o, x1, y1, x2, y2, p); };
    }
    static Builder FullRect(float x1, float y1, float x2, float y2) {
        return [=](int32_t o, int32_t p) { BuildFullRect(o, x1, y1, x2, y2, p); };
    }
    static Builder Ellipse(float x1, float y1, float x2, float y2) {
        return [=](int32_t o, int32_t p) { BuildEllipse(o, x1, y1, x2, y2, p); };
    }
    static Builder Line(float x1, float y1, float x2, float y2, int32_t r) {
        return [=](int32_t o, int32_t p) { BuildLine(o, x1, y1, x2, y2, r, p); };
    }
};

// [SECTION] Rectangle frame

TEST_F(BuildersTest, FrameOf105By40IsTheHundredBy40FrameWithItsChords) {
    Run run = PreviewThenBuild(Rect(0, 0, 105, 40));
    std::vector<Point> expected;
    for (int i = 0; i <= 10; ++i) expected.push_back({i * 10.0f, 0});
    for (int i = 0; i <= 10; ++i) expected.push_back({i * 10.0f, 40});
    for (int j = 1; j <= 3; ++j) expected.push_back({0, j * 10.0f});
    for (int j = 1; j <= 3; ++j) expected.push_back({100, j * 10.0f});
    EXPECT_EQ(run.verts, expected);
    EXPECT_EQ(run.ghosts, expected);

    std::vector<Segment> rods = RodsFrom(run.firstrod);
    // 13 sum chords, 13 difference chords, 28 edges, column cross rods at i = 1..9, none along rows.
    EXPECT_EQ(rods.size(), 13u + 13u + 28u + 9u);
    EXPECT_EQ(rods[0], Seg(0, 10, 10, 0));       // sum chord c = 1
    EXPECT_EQ(rods[3], Seg(0, 40, 40, 0));       // c = 4
    EXPECT_EQ(rods[4], Seg(10, 40, 50, 0));      // c = 5
    EXPECT_EQ(rods[12], Seg(90, 40, 100, 30));   // c = 13
    EXPECT_EQ(rods[13], Seg(100, 10, 90, 0));    // difference chord k = 1
    EXPECT_EQ(rods[25], Seg(10, 40, 0, 30));     // k = 13
    EXPECT_EQ(rods[26], Seg(0, 0, 10, 0));       // first edge of the first row
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(Has(rods, Seg(i * 10.0f, 0, i * 10.0f, 40))) << i;
    for (int j = 1; j <= 3; ++j) EXPECT_FALSE(Has(rods, Seg(0, j * 10.0f, 100, j * 10.0f))) << j;
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(BuildersTest, EverySecondChordCountsOnFromTheSumChordsIntoTheDifferenceChords) {
    shell.states.autorod = 2;
    Run run = PreviewThenBuild(Rect(0, 0, 105, 40));
    std::vector<Segment> rods = RodsFrom(run.firstrod);
    // Sum chords at counters 0, 2, .. 12 (7); difference chords at 14 .. 24 (6), so k = 1 (counter
    // 13) is skipped; 28 edges; cross rods at i = 2, 4, 6, 8.
    EXPECT_EQ(rods.size(), 7u + 6u + 28u + 4u);
    EXPECT_FALSE(Has(rods, Seg(100, 10, 90, 0)));
    EXPECT_TRUE(Has(rods, Seg(100, 20, 80, 0)));
    EXPECT_FALSE(Has(rods, Seg(10, 0, 10, 40)));
    EXPECT_TRUE(Has(rods, Seg(20, 0, 20, 40)));
}

TEST_F(BuildersTest, FrameSizeEdges) {
    struct Case {
        float w, h;
        size_t verts;
        int32_t beeps;
    } cases[] = {
        {20, 200, 2 * (2 + 20), 0},    // cols 3: the smallest frame
        {10, 200, 2 * 21, 0},          // cols 2: two full columns
        {10230, 20, 2 * (1023 + 2), 0},  // 1024 points on a side
        {10240, 20, 0, 1},             // 1025: a beep, nothing
    };
    for (const Case& c : cases) {
        builders = BuilderState{};
        Run run = PreviewThenBuild(Rect(c.w, c.h, 0, 0));
        EXPECT_EQ(run.verts.size(), c.verts) << c.w;
        EXPECT_EQ(run.ghosts.size(), c.verts) << c.w;
        EXPECT_EQ(builders.beeps, 2 * c.beeps) << c.w;  // the preview and the build
    }
}

TEST_F(BuildersTest, CornersInAnyOrderGiveTheSameShape) {
    Run a = PreviewThenBuild(Rect(3, 7, 83.5f, 61));
    Run b = PreviewThenBuild(Rect(83.5f, 7, 3, 61));
    Run c = PreviewThenBuild(Rect(83.5f, 61, 3, 7));
    EXPECT_EQ(a.verts, b.verts);
    EXPECT_EQ(a.verts, c.verts);
}

// [SECTION] Filled grid

TEST_F(BuildersTest, FilledGridOf105By40) {
    Run run = PreviewThenBuild(FullRect(0, 0, 105, 40));
    ASSERT_EQ(run.verts.size(), 55u);
    for (int j = 0, k = 0; j < 5; ++j)
        for (int i = 0; i < 11; ++i, ++k) EXPECT_EQ(run.verts[k], (Point{i * 10.0f, j * 10.0f})) << k;
    EXPECT_EQ(run.ghosts, run.verts);
    // Rows 5 x 10, columns 11 x 4, both diagonals in each of the 40 cells.
    EXPECT_EQ(store.nof_rods - run.firstrod, 50 + 44 + 80);
}

TEST_F(BuildersTest, FilledGridWithEverySecondRodKeepsTheEdgesWhole) {
    shell.states.autorod = 2;
    Run run = PreviewThenBuild(FullRect(0, 0, 105, 40));
    std::vector<Segment> rods = RodsFrom(run.firstrod);
    // Row rods in rows 0, 2 and 4 (4 is the top edge, 40 = ymax); x = 100 is no edge (xmax is
    // 105). Column rods in the even columns, and the top edge's odd columns; one diagonal a cell.
    EXPECT_EQ(rods.size(), 30u + (24u + 5u) + 40u);
    EXPECT_TRUE(Has(rods, Seg(0, 0, 10, 10)));    // i + j even: the first diagonal
    EXPECT_TRUE(Has(rods, Seg(20, 0, 10, 10)));   // i + j odd: the other
    EXPECT_FALSE(Has(rods, Seg(0, 10, 10, 10)));  // row 1
    EXPECT_FALSE(Has(rods, Seg(90, 0, 90, 10)));    // column 9, below the top
    EXPECT_TRUE(Has(rods, Seg(90, 30, 90, 40)));
}

TEST_F(BuildersTest, FilledGridLastColumnIsNoEdgeWhenTheSpacingMissesTheSide) {
    shell.states.autorod = 2;
    shell.states.snapsize = 7;
    Run run = PreviewThenBuild(FullRect(0, 0, 100, 14));
    ASSERT_EQ(run.verts.size(), 15u * 3u);
    EXPECT_EQ(run.verts[14].x, 98);
    std::vector<Segment> rods = RodsFrom(run.firstrod);
    EXPECT_TRUE(Has(rods, Seg(91, 14, 98, 14)));   // the top row is an edge
    EXPECT_FALSE(Has(rods, Seg(91, 7, 98, 7)));    // row 1, and x = 98 is no edge
    EXPECT_FALSE(Has(rods, Seg(91, 0, 91, 7)));    // column 13, odd, below the top
    EXPECT_TRUE(Has(rods, Seg(98, 0, 98, 7)));     // column 14, even
}

TEST_F(BuildersTest, FilledGridHasNoSizeLimitOfItsOwn) {
    Run run = PreviewThenBuild(FullRect(0, 0, 10, 29990));
    EXPECT_EQ(run.verts.size(), 6000u);
    EXPECT_EQ(run.ghosts.size(), 6000u);
}

TEST_F(BuildersTest, AutorodZeroMakesVertsOnly) {
    shell.states.autorod = 0;
    Run frame = PreviewThenBuild(Rect(0, 0, 100, 100));
    Run grid = PreviewThenBuild(FullRect(0, 0, 100, 100));
    EXPECT_EQ(frame.verts.size(), 40u);
    EXPECT_EQ(grid.verts.size(), 121u);
    EXPECT_EQ(store.nof_rods, 0);
}

TEST_F(BuildersTest, SpacingBelowOneIsRefused) {
    shell.states.snapsize = 0;
    Run run = PreviewThenBuild(FullRect(0, 0, 100, 100));
    EXPECT_TRUE(run.verts.empty());
    EXPECT_EQ(builders.beeps, 2);
}

// [SECTION] The preview predicts the build

TEST_F(BuildersTest, PreviewEqualsBuildOverRandomRectangles) {
    std::mt19937 rng(12345);
    // Sizes that stay below the rod limit, where a build would end before its preview does.
    std::uniform_real_distribution<float> coord(-150, 150);
    std::uniform_int_distribution<int> snap(3, 40), rod(0, 2), kind(0, 1), raw(0, 1);
    for (int iter = 0; iter < 300; ++iter) {
        shell.states.snapsize = snap(rng);
        shell.states.autorod = rod(rng);
        float x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        if (!raw(rng)) x1 = std::round(x1), y1 = std::round(y1), x2 = std::round(x2), y2 = std::round(y2);
        bool frame = kind(rng);
        Run run = PreviewThenBuild(frame ? Rect(x1, y1, x2, y2) : FullRect(x1, y1, x2, y2));
        ASSERT_EQ(run.ghosts, run.verts) << iter;
        if (!run.ghosts.empty()) {
            EXPECT_EQ(run.ghostcolour, (store.objs.rec[run.obj].colour & 0xFFFFFFu) | 0x64000000u);
        }
        float s = static_cast<float>(shell.states.snapsize);
        int nx = static_cast<int>(std::fabs(x2 - x1) / s), ny = static_cast<int>(std::fabs(y2 - y1) / s);
        if (frame && nx >= 2 && ny >= 2) {
            EXPECT_EQ(run.verts.size(), size_t(2 * (nx + ny))) << iter;
        }
        ASSERT_EQ(CheckStoreInvariants(), "") << iter;
        if (store.nof_verts > 20000 || store.nof_rods > 20000) ResetScene();
    }
}

TEST_F(BuildersTest, GhostsTakeTheColourOfTheLastSelectedVertsObj) {
    int32_t o = NextObj();
    int32_t v = NewVert(o, 500, 500, nullptr);
    editor.sel[KIND_VERT].items[0] = v;
    editor.sel[KIND_VERT].count = 1;
    UpdateSelectionSummary();
    BuildFullRect(-1, 0, 0, 20, 20, 1);
    ASSERT_EQ(editor.nof_ghosts, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(editor.ghosts[i].colour, (store.objs.rec[o].colour & 0xFFFFFFu) | 0x64000000u);
        EXPECT_EQ(editor.ghosts[i].z, -0.005f);
        EXPECT_EQ(editor.ghosts[i].psize, 8.0f);
    }
}

// [SECTION] Item limits

// Fills the scene with `n` verts in one obj (and `rods` rods among them). The vert columns take
// their full size at once: growing them step by step to the limit costs seconds.
void FillScene(int32_t n, int32_t rods) {
    if (store.cap_verts < kItemLimit && ReallocateKind(KIND_VERT, kItemLimit, store.nof_verts))
        store.cap_verts = kItemLimit;
    int32_t o = NewObj(nullptr), g = 0;
    for (int32_t i = 0; i < n; ++i) NewVert(o, static_cast<float>(i % 256) * 10, -1000 - static_cast<float>(i / 256) * 10, &g);
    for (int32_t i = 0; i < rods; ++i) NewRod(i % n, (i + 1) % n, &g);
    RefreshAfterBatch(1, true, true);
}

TEST_F(BuildersTest, PreviewShowsNoMoreGhostsThanTheSceneCanTake) {
    FillScene(kItemLimit - 6, 0);
    BuildFullRect(-1, 0, 0, 100, 100, 1);
    EXPECT_EQ(editor.nof_ghosts, 6);
}

TEST_F(BuildersTest, BuildsAtTheVertLimitStopAndMakeNoRodToAMissingVert) {
    for (int frame = 0; frame < 2; ++frame) {
        ResetScene();
        FillScene(kItemLimit - 25, 0);
        int32_t first = store.nof_verts;
        int32_t obj = NextObj();
        if (frame) BuildRect(obj, 0, 0, 100, 100, 0);
        else BuildFullRect(obj, 0, 0, 100, 100, 0);
        EXPECT_EQ(store.nof_verts, kItemLimit);
        EXPECT_EQ(store.objs.rec[obj].nverts, 25);
        for (int32_t r = 0; r < store.nof_rods; ++r) EXPECT_GE(V1Of(store.rods.V1V2[r]), first);
        EXPECT_EQ(CheckStoreInvariants(), "");
    }
}

TEST_F(BuildersTest, BuildsAtTheRodLimitKeepWhatTheyMade) {
    FillScene(1000, kItemLimit - 30);
    int32_t obj = NextObj();
    BuildRect(obj, 0, 0, 100, 100, 0);
    EXPECT_EQ(store.objs.rec[obj].nverts, 40);
    EXPECT_EQ(store.nof_rods, kItemLimit);
    EXPECT_EQ(CheckStoreInvariants(), "");

    obj = NextObj();
    int32_t before = store.nof_verts;
    BuildFullRect(obj, 0, 0, 100, 100, 0);
    EXPECT_EQ(store.nof_verts, before + 2);  // the first rod is refused: the grid ends there
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(BuildersTest, GraphicsAreResynchronisedOnceWhenABuildGrewTheColumns) {
    static int resets = 0;
    resets = 0;
    modelhooks.devicereset = [] { return ++resets, 0; };
    BuildFullRect(NextObj(), 0, 0, 400, 400, 0);  // 1681 verts: the vert columns grow
    EXPECT_EQ(resets, 1);
    resets = 0;
    BuildFullRect(NextObj(), 0, 0, 20, 20, 0);
    EXPECT_EQ(resets, 0);
    modelhooks.devicereset = nullptr;
}

// [SECTION] Ellipse

// The rods made since `firstrod` as vert index pairs relative to `firstvert`, smaller first.
std::vector<std::pair<int32_t, int32_t>> RodPairsFrom(int32_t firstrod, int32_t firstvert) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t r = firstrod; r < store.nof_rods; ++r)
        out.push_back({V1Of(store.rods.V1V2[r]) - firstvert, V2Of(store.rods.V1V2[r]) - firstvert});
    return out;
}

TEST_F(BuildersTest, CircleOf100By100IsARingOf31WithQuarterAndHalfChords) {
    int32_t firstvert = store.nof_verts;
    Run run = PreviewThenBuild(Ellipse(0, 0, 100, 100));
    ASSERT_EQ(run.verts.size(), 31u);
    EXPECT_EQ(run.ghosts, run.verts);
    EXPECT_EQ(run.verts[0], (Point{100, 50}));
    EXPECT_GT(run.verts[1].y, 50);  // towards cy + B first
    for (size_t i = 0; i < run.verts.size(); ++i) {
        float dx = (run.verts[i].x - 50) / 50, dy = (run.verts[i].y - 50) / 50;
        EXPECT_NEAR(dx * dx + dy * dy, 1, 1e-4) << i;
        if (i > 0) {
            Point p = run.verts[i - 1], q = run.verts[i];
            EXPECT_NEAR(std::hypot(q.x - p.x, q.y - p.y), 10.13, 0.05) << i;  // step = 100 pi / 31
        }
    }
    auto rods = RodPairsFrom(run.firstrod, firstvert);
    ASSERT_EQ(rods.size(), 30u + 31u * 2u);
    for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(rods[i], std::make_pair(i, i + 1)) << i;
    EXPECT_EQ(std::count(rods.begin(), rods.end(), std::make_pair(0, 30)), 0);  // the ring stays open
    // Point i: a chord 7 ahead (Q1), then one 15 ahead (Q2); Q3 only with every second rod.
    EXPECT_EQ(rods[30], std::make_pair(0, 7));
    EXPECT_EQ(rods[31], std::make_pair(0, 15));
    EXPECT_EQ(rods[32], std::make_pair(1, 8));
    EXPECT_EQ(rods[90], std::make_pair(6, 30));   // 30 + 7 wraps to 6
    EXPECT_EQ(rods[91], std::make_pair(14, 30));
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(BuildersTest, EllipseWithEverySecondRodAddsTheChordAQuarterBack) {
    shell.states.autorod = 2;
    int32_t firstvert = store.nof_verts;
    Run run = PreviewThenBuild(Ellipse(0, 0, 100, 100));
    auto rods = RodPairsFrom(run.firstrod, firstvert);
    // 30 ring rods, then for i = 0, 2, .. 30 (16 points) three chords each.
    ASSERT_EQ(rods.size(), 30u + 16u * 3u);
    EXPECT_EQ(rods[30], std::make_pair(0, 7));
    EXPECT_EQ(rods[31], std::make_pair(0, 15));
    EXPECT_EQ(rods[32], std::make_pair(0, 23));
    EXPECT_EQ(rods[33], std::make_pair(2, 9));
}

TEST_F(BuildersTest, SmallEllipsesJoinTheLastPointToTheFirstThroughTheirQuarterChords) {
    for (float d : {20.0f, 22.0f}) {
        int32_t firstvert = store.nof_verts;
        Run run = PreviewThenBuild(Ellipse(0, 0, d, d));
        int32_t n = static_cast<int32_t>(run.verts.size());
        ASSERT_TRUE(n == 6 || n == 7) << d;
        auto rods = RodPairsFrom(run.firstrod, firstvert);
        EXPECT_EQ(std::count(rods.begin(), rods.end(), std::make_pair(0, n - 1)), 1) << d;
    }
}

TEST_F(BuildersTest, EllipseSizeEdges) {
    Run small = PreviewThenBuild(Ellipse(0, 0, 100, 19));  // B = 9.5 < s: nothing, no beep
    EXPECT_TRUE(small.verts.empty());
    EXPECT_EQ(builders.beeps, 0);
    // 4096 points at most: P / 10 for A = B = 6600 is about 4147.
    Run big = PreviewThenBuild(Ellipse(0, 0, 13200, 13200));
    EXPECT_TRUE(big.verts.empty());
    EXPECT_TRUE(big.ghosts.empty());
    EXPECT_EQ(builders.beeps, 2);
    Run fits = PreviewThenBuild(Ellipse(0, 0, 13000, 13000));  // about 4084 points
    EXPECT_EQ(fits.verts.size(), 4084u);
    EXPECT_EQ(fits.ghosts, fits.verts);
}

// [SECTION] Thick line

TEST_F(BuildersTest, LineOf95IsTenVertsFromTheStart) {
    int32_t firstvert = store.nof_verts;
    Run run = PreviewThenBuild(Line(0, 0, 95, 0, 0));
    std::vector<Point> expected;
    for (int i = 0; i <= 9; ++i) expected.push_back({i * 10.0f, 0});
    EXPECT_EQ(run.verts, expected);
    EXPECT_EQ(run.ghosts, expected);
    auto rods = RodPairsFrom(run.firstrod, firstvert);
    ASSERT_EQ(rods.size(), 9u);
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(rods[i], std::make_pair(i, i + 1));
}

TEST_F(BuildersTest, LineTwoWideIsALadderWithBothDiagonalsInEveryCell) {
    Run run = PreviewThenBuild(Line(0, 0, 40, 0, 1));
    // Row 0 on the side of the normal (sn, -cs) = (0, -1): y = -5; row 1 at y = +5.
    std::vector<Point> expected;
    for (int i = 0; i <= 4; ++i) expected.push_back({i * 10.0f, -5}), expected.push_back({i * 10.0f, 5});
    EXPECT_EQ(run.verts, expected);
    std::vector<Segment> rods = RodsFrom(run.firstrod);
    EXPECT_EQ(rods.size(), 5u + 8u + 8u);
    for (int i = 0; i <= 4; ++i) EXPECT_TRUE(Has(rods, Seg(i * 10.0f, -5, i * 10.0f, 5))) << i;
    for (int c = 1; c <= 4; ++c) {
        EXPECT_TRUE(Has(rods, Seg((c - 1) * 10.0f, -5, c * 10.0f, 5))) << c;
        EXPECT_TRUE(Has(rods, Seg((c - 1) * 10.0f, 5, c * 10.0f, -5))) << c;
    }
    // Every second rod: cross rods at even columns; the first and last chords of a family always.
    shell.states.autorod = 2;
    Run spaced = PreviewThenBuild(Line(0, 100, 40, 100, 1));
    std::vector<Segment> r2 = RodsFrom(spaced.firstrod);
    EXPECT_FALSE(Has(r2, Seg(10, 95, 10, 105)));
    EXPECT_TRUE(Has(r2, Seg(20, 95, 20, 105)));
    EXPECT_TRUE(Has(r2, Seg(0, 95, 10, 105)));    // c = 1
    EXPECT_TRUE(Has(r2, Seg(30, 95, 40, 105)));   // c = m = 4
    EXPECT_FALSE(Has(r2, Seg(20, 95, 30, 105)));  // c = 3
}

TEST_F(BuildersTest, LineThreeWideIsHollowWithOneCapVertAtEachEnd) {
    Run run = PreviewThenBuild(Line(0, 0, 40, 0, 2));
    ASSERT_EQ(run.verts.size(), 12u);
    EXPECT_EQ(run.ghosts, run.verts);
    // Column 0: row 0, row 2, then the cap's middle row; column 1: rows 0 and 2.
    EXPECT_EQ(run.verts[0], (Point{0, -10}));
    EXPECT_EQ(run.verts[1], (Point{0, 10}));
    EXPECT_EQ(run.verts[2], (Point{0, 0}));
    EXPECT_EQ(run.verts[3], (Point{10, -10}));
    EXPECT_EQ(run.verts[11], (Point{40, 0}));
    std::vector<Segment> rods = RodsFrom(run.firstrod);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(Has(rods, Seg(i * 10.0f, -10, i * 10.0f, 10))) << i;
    EXPECT_FALSE(Has(rods, Seg(0, -10, 0, 10)));
    EXPECT_TRUE(Has(rods, Seg(0, -10, 0, 0)));  // the cap
    EXPECT_TRUE(Has(rods, Seg(0, 0, 0, 10)));
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(BuildersTest, LineFourWideDifferenceChordsTakeTheShiftedWalk) {
    Run run = PreviewThenBuild(Line(0, 0, 40, 0, 3));
    std::vector<Segment> rods = RodsFrom(run.firstrod);
    // Grid (column, row) at (10 column, 10 (row - 1.5)); the six difference chords come right
    // after the rods of the columns, before the six sum chords.
    auto at = [](int c, int r) { return Point{c * 10.0f, (r - 1.5f) * 10.0f}; };
    auto seg = [&](int c1, int r1, int c2, int r2) { Point a = at(c1, r1), b = at(c2, r2); return a < b ? Segment{a, b} : Segment{b, a}; };
    ASSERT_GE(rods.size(), 12u);
    std::vector<Segment> diff(rods.end() - 12, rods.end() - 6);
    std::vector<Segment> expected = {seg(0, 2, 1, 3), seg(0, 0, 2, 3), seg(1, 0, 3, 3),
                                     seg(2, 0, 4, 3), seg(3, 0, 4, 2), seg(3, 0, 4, 1)};
    EXPECT_EQ(diff, expected);
}

TEST_F(BuildersTest, LineSizeEdges) {
    EXPECT_TRUE(PreviewThenBuild(Line(0, 0, 9.9f, 0, 0)).verts.empty());  // shorter than s
    EXPECT_EQ(builders.beeps, 0);
    EXPECT_EQ(PreviewThenBuild(Line(0, 0, 10230, 0, 0)).verts.size(), 1024u);
    EXPECT_TRUE(PreviewThenBuild(Line(0, 0, 10240, 0, 0)).verts.empty());
    EXPECT_EQ(builders.beeps, 2);
    EXPECT_TRUE(PreviewThenBuild(Line(0, 0, 100, 0, 1024)).verts.empty());
    EXPECT_TRUE(PreviewThenBuild(Line(0, 0, 100, 0, -1)).verts.empty());  // line width 0
    EXPECT_EQ(builders.beeps, 6);
}

TEST_F(BuildersTest, LineOutlineLiesOnTheRowSides) {
    shell.states.snapsize = 10;
    float out[8];
    MakeLineOutline(0, 0, 100, 0, 4, out);  // line width 5: 20 units each side
    EXPECT_FLOAT_EQ(out[0], 0);
    EXPECT_FLOAT_EQ(out[1], -20);  // c0, the row-0 side
    EXPECT_FLOAT_EQ(out[2], 100);
    EXPECT_FLOAT_EQ(out[3], -20);
    EXPECT_FLOAT_EQ(out[5], 20);   // c2
    EXPECT_FLOAT_EQ(out[6], 100);  // c3 runs to the end point itself
    EXPECT_FLOAT_EQ(out[7], 20);
    Run run = PreviewThenBuild(Line(0, 0, 100, 0, 4));
    EXPECT_EQ(run.verts[0], (Point{0, -20}));
    MakeLineOutline(5, 5, 50, 80, 0, out);
    EXPECT_EQ(std::vector<float>(out, out + 8), (std::vector<float>{5, 5, 50, 80, 5, 5, 50, 80}));
}

// [SECTION] Every builder's preview predicts its build

TEST_F(BuildersTest, PreviewEqualsBuildOverRandomEllipsesAndLines) {
    std::mt19937 rng(777);
    std::uniform_real_distribution<float> coord(-300, 300);
    std::uniform_int_distribution<int> snap(2, 30), rod(0, 2), kind(0, 1), width(0, 6);
    for (int iter = 0; iter < 300; ++iter) {
        shell.states.snapsize = snap(rng);
        shell.states.autorod = rod(rng);
        float x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        bool ellipse = kind(rng);
        Run run = PreviewThenBuild(ellipse ? Ellipse(x1, y1, x2, y2) : Line(x1, y1, x2, y2, width(rng)));
        ASSERT_EQ(run.ghosts, run.verts) << iter;
        if (!run.ghosts.empty()) {
            EXPECT_EQ(run.ghostcolour, (store.objs.rec[run.obj].colour & 0xFFFFFFu) | 0x64000000u);
        }
        ASSERT_EQ(CheckStoreInvariants(), "") << iter;
        for (int32_t r = run.firstrod; r < store.nof_rods; ++r)
            ASSERT_NE(V1Of(store.rods.V1V2[r]), V2Of(store.rods.V1V2[r])) << iter;
        if (store.nof_verts > 20000 || store.nof_rods > 20000) ResetScene();
    }
}

TEST_F(BuildersTest, EllipsesAndLinesAtTheLimitsMakeNoRodToAMissingVert) {
    for (int shape = 0; shape < 2; ++shape) {
        ResetScene();
        FillScene(kItemLimit - 13, 0);
        int32_t first = store.nof_verts;
        int32_t obj = NextObj();
        if (shape) BuildEllipse(obj, 0, 0, 100, 100, 0);
        else BuildLine(obj, 0, 0, 100, 0, 3, 0);
        EXPECT_EQ(store.nof_verts, kItemLimit);
        EXPECT_EQ(store.objs.rec[obj].nverts, 13);
        for (int32_t r = 0; r < store.nof_rods; ++r) EXPECT_GE(V1Of(store.rods.V1V2[r]), first);
        EXPECT_EQ(CheckStoreInvariants(), "");
    }
    ResetScene();
    FillScene(1000, kItemLimit - 10);
    int32_t obj = NextObj();
    BuildEllipse(obj, 0, 0, 100, 100, 0);
    EXPECT_EQ(store.nof_rods, kItemLimit);
    EXPECT_LT(store.objs.rec[obj].nverts, 31);  // the refused rod ended the ring
    EXPECT_EQ(CheckStoreInvariants(), "");
}

}  // namespace
