// The drawn-path builders, arcs, mitres and the wide-stroke outline: golden paths worked out by
// hand, the lattice's memory cap, and the outline's shape through fixing and taking back.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "editor/builders.h"
#include "editor/paths.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "model/shell.h"
#include "model/store.h"
#include "shape_fixture.h"

namespace {

// Checks the path code from drawn entries to finished verts and rods, mostly against results
// worked out by hand. Builder tests fill editor.drawpath, run Build and look only at what that
// call added to the store. Stroke tests go through StartStrokeOutline, FollowStrokeOutline,
// FixStrokeHead and TakeBackStrokePiece in the order a gesture would, and check that the outline
// stays a closed loop of four entries per piece. Path, joints and beep count live in the globals
// editor and builders, so the steps within a test depend on the ones before.
class PathsTest : public ShapeTest {
protected:
    // A polyline through the points, as the path tools record it.
    static void SetPath(std::initializer_list<Point> points) {
        editor.nof_drawpath = 0;
        const Point* p = points.begin();
        for (size_t k = 1; k < points.size(); ++k) {
            editor.drawpath[editor.nof_drawpath++] = PathSegment{p[k - 1].x, p[k - 1].y, p[k].x, p[k].y};
        }
        // A single point becomes one entry of zero length, the form a click without movement
        // takes.
        if (points.size() == 1) editor.drawpath[editor.nof_drawpath++] = PathSegment{p[0].x, p[0].y, p[0].x, p[0].y};
    }

    struct Made {
        std::vector<Point> verts;
        std::vector<Segment> rods;
    };

    static Made Build(bool full) {
        // The counts are taken before building, so a second Build in the same test returns only
        // its own items and not those of the first.
        int32_t firstvert = store.nof_verts, firstrod = store.nof_rods;
        int32_t obj = NextObj();
        if (full) BuildFullDraw(obj);
        else BuildDraw(obj);
        return {VertsFrom(firstvert), RodsFrom(firstrod)};
    }

    // Each entry ends where the next begins, the last where the first begins.
    static bool PathIsClosedLoop() {
        // Compares exactly, so a joint's coordinates must be copied between entries and not worked
        // out twice. An empty path also passes, which is why the tests check the entry count as
        // well.
        int32_t n = editor.nof_drawpath;
        for (int32_t k = 0; k < n; ++k) {
            const PathSegment& a = editor.drawpath[k];
            const PathSegment& b = editor.drawpath[(k + 1) % n];
            if (a.x2 != b.x1 || a.y2 != b.y1) return false;
        }
        return true;
    }
};

// [SECTION] Path builders

TEST_F(PathsTest, StraightDragMakesElevenVertsAndTenRods) {
    // 100 units at spacing 10 are 10 steps, so both end points are included in the 11 verts.
    SetPath({{0, 0}, {100, 0}});
    Made made = Build(false);
    std::vector<Point> expected;
    for (int i = 0; i <= 10; ++i) expected.push_back({i * 10.0f, 0});
    EXPECT_EQ(made.verts, expected);
    EXPECT_EQ(made.rods.size(), 10u);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(PathsTest, ClosedSquareGetsChordsAcrossItsInside) {
    SetPath({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    Made draw = Build(false);
    // Four sides of 10 steps each; the corners are shared and the closing point falls on the first
    // vert.
    EXPECT_EQ(draw.verts.size(), 40u);
    EXPECT_EQ(draw.verts[0], (Point{0, 0}));
    // 40 outline neighbours, one chord per enclosed row (9) and column (9) and per diagonal line
    // (19 each way).
    EXPECT_EQ(draw.rods.size(), 40u + 9u + 9u + 19u + 19u);
    EXPECT_TRUE(Has(draw.rods, Seg(0, 50, 100, 50)));
    EXPECT_TRUE(Has(draw.rods, Seg(0, 0, 100, 100)));
    EXPECT_TRUE(Has(draw.rods, Seg(100, 0, 0, 100)));

    Made full = Build(true);
    // The 9 x 9 points inside the square now get verts too.
    EXPECT_EQ(full.verts.size(), 40u + 81u);
    // Only neighbours: an 11 x 11 grid's rows, columns and both diagonals of every cell.
    EXPECT_EQ(full.rods.size(), 110u + 110u + 200u);
    for (const Segment& r : full.rods) {
        float dx = std::fabs(r.first.x - r.second.x), dy = std::fabs(r.first.y - r.second.y);
        EXPECT_TRUE(dx <= 10 && dy <= 10);
    }
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(PathsTest, VertsKeepTheStartPointsOffsetFromTheLattice) {
    // The start is off the lattice and the verts follow it: 3.3, 13.3 and so on, rather than being
    // pulled to 0 and 10.
    SetPath({{3.3f, 0}, {103.3f, 0}});
    Made made = Build(false);
    ASSERT_EQ(made.verts.size(), 11u);
    for (size_t i = 0; i < made.verts.size(); ++i) EXPECT_NEAR(made.verts[i].x, 3.3f + 10.0f * i, 1e-3) << i;
}

TEST_F(PathsTest, ACrossingGetsOneVert) {
    // The first and third entries cross at (50, 50), a lattice point both pass through; a vert for
    // each pass would make the set smaller than the list.
    SetPath({{0, 0}, {100, 100}, {100, 0}, {0, 100}});
    Made made = Build(false);
    std::set<Point> distinct(made.verts.begin(), made.verts.end());
    EXPECT_EQ(distinct.size(), made.verts.size());
    EXPECT_TRUE(distinct.count(Point{50, 50}));
}

TEST_F(PathsTest, AutorodZeroAndEverySecondRod) {
    shell.states.autorod = 0;
    SetPath({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    EXPECT_TRUE(Build(true).rods.empty());
    shell.states.autorod = 2;
    Made draw = Build(false);
    // Neighbours all; chords of every second row, column and diagonal.
    EXPECT_TRUE(Has(draw.rods, Seg(0, 20, 100, 20)));
    EXPECT_FALSE(Has(draw.rods, Seg(0, 10, 100, 10)));
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(PathsTest, AClickWithoutMovementMakesOneVert) {
    SetPath({{20, 20}});
    Made made = Build(false);
    EXPECT_EQ(made.verts, (std::vector<Point>{{20, 20}}));
    EXPECT_TRUE(made.rods.empty());
}

TEST_F(PathsTest, LatticesBeyondTheCapAreRefused) {
    SetPath({{-8000, -8000}, {8000, -8000}, {8000, 8000}, {-8000, 8000}, {-8000, -8000}});
    // 1601 points a side, about 2.6 million. At snapsize 1 the same box would need 16001 a side,
    // about 256 million.
    EXPECT_TRUE(DrawPathFits());  // the world box at spacing 10
    shell.states.snapsize = 1;
    EXPECT_FALSE(DrawPathFits());
    int32_t verts = store.nof_verts;
    // Build is called although the path does not fit: the builder has to refuse by itself, leaving
    // the store unchanged.
    Build(false);
    EXPECT_EQ(store.nof_verts, verts);
    EXPECT_EQ(builders.beeps, 1);
    shell.states.snapsize = 10;
    // One diagonal entry passes only about 30000 lattice points, but its bounding box holds 900
    // million, and the lattice covers the box.
    SetPath({{-150000, 0}, {150000, 300000}});
    EXPECT_FALSE(DrawPathFits());
}

TEST_F(PathsTest, PathAtTheVertLimitStopsAndJoinsOnlyMadeVerts) {
    // The capacity field is raised only when the reallocation worked, so it never claims more room
    // than there is.
    if (store.cap_verts < kItemLimit && ReallocateKind(KIND_VERT, kItemLimit, store.nof_verts)) store.cap_verts = kItemLimit;
    int32_t o = NewObj(nullptr), g = 0;
    // Leaves 15 free places where the filled square wants 121 verts. The filler lies at y = -5000,
    // far from the path, so a rod to one of these verts would show up as a wrong index.
    for (int32_t i = 0; i < kItemLimit - 15; ++i) NewVert(o, 0, -5000, &g);
    RefreshAfterBatch(1, true, true);
    int32_t first = store.nof_verts;
    SetPath({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    Build(true);
    EXPECT_EQ(store.nof_verts, kItemLimit);
    // A lattice point that got no vert must not be joined; each rod's first end has to be one of
    // the 15 new verts.
    for (int32_t r = 0; r < store.nof_rods; ++r) EXPECT_GE(V1Of(store.rods.V1V2[r]), first);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// [SECTION] Arcs

TEST_F(PathsTest, ArcRunsFromStartToEndAndBulgesToTheSideOfItsSign) {
    builders.arcpoints = 64;
    builders.arcbulge = 40;
    editor.drawpath[0] = PathSegment{0, 0, 0, 0};
    // Fills 64 entries from index 0 with the arc from (0, 0) to (100, 0).
    PlaceArcPoints(0, 0, 0, 100, 0);
    EXPECT_EQ(editor.drawpath[0].x1, 0);
    // The last end must be exactly 100, not just near it, so that whatever follows the arc joins
    // on without a gap.
    EXPECT_EQ(editor.drawpath[63].x2, 100);
    EXPECT_EQ(editor.drawpath[63].y2, 0);
    for (int k = 1; k < 64; ++k) {
        EXPECT_EQ(editor.drawpath[k].x1, editor.drawpath[k - 1].x2) << k;
        EXPECT_EQ(editor.drawpath[k].y1, editor.drawpath[k - 1].y2) << k;
    }
    // The middle bulges by (1 - 1 / sqrt 2) x 40 to the left of the chord (positive y).
    EXPECT_NEAR(editor.drawpath[31].y2, 40 * (1 - 1 / std::sqrt(2.0)), 0.01);
    EXPECT_NEAR(editor.drawpath[31].x2, 50, 0.01);

    builders.arcbulge = -40;
    PlaceArcPoints(0, 0, 0, 100, 0);
    EXPECT_LT(editor.drawpath[31].y2, -11);
    builders.arcbulge = 0;
    PlaceArcPoints(0, 0, 0, 100, 0);
    for (int k = 0; k < 64; ++k) EXPECT_NEAR(editor.drawpath[k].y2, 0, 1e-4) << k;

    // With two entries the middle point is the only one computed; it still has to be shared, and
    // the end still has to be exact.
    builders.arcpoints = 2;
    builders.arcbulge = 40;
    PlaceArcPoints(0, 0, 0, 100, 0);
    EXPECT_EQ(editor.drawpath[1].x1, editor.drawpath[0].x2);
    EXPECT_EQ(editor.drawpath[1].x2, 100);
}

// [SECTION] Mitres

TEST_F(PathsTest, IntersectionsOfPathEntries) {
    // found tells whether the two lines meet close enough to both pieces; x and y are where they
    // meet, and go unused when it is 0.
    struct Case {
        PathSegment a, b;
        int32_t found;
        float x, y;
    } cases[] = {
        {{0, 0, 100, 100}, {0, 10, 100, 110}, 0, 0, 0},   // parallel
        {{0, 0, 100, 0}, {100.5f, -50, 100.5f, 50}, 1, 100.5f, 0},  // 0.5 beyond an end
        {{0, 0, 0, 100}, {10, 0, 10, 100}, 0, 0, 0},      // both vertical
        {{50, -50, 50, 50}, {0, 0, 100, 0}, 1, 50, 0},    // first vertical
        {{0, 0, 100, 50}, {0, 50, 100, 0}, 1, 50, 25},
        {{0, 0, 0.1f, 100}, {0.5f, 0, 0.4f, 100}, 1, 0.25f, 250},  // only x is held to the pieces
    };
    for (const Case& c : cases) {
        // With eight entries in the path, the offsets -1 and -3 name entries 3 and 1.
        editor.nof_drawpath = 8;
        editor.drawpath[4 - 1] = c.a;
        editor.drawpath[4 - 3] = c.b;
        // -7 is no result of any case, so finding it afterwards shows that a failed search leaves
        // the caller's value alone.
        float x = -7, y = -7;
        EXPECT_EQ(IntersectPathSegments(-1, -3, &x, &y), c.found) << c.a.x1 << " " << c.b.x1;
        if (c.found) {
            EXPECT_NEAR(x, c.x, 1e-3);
            EXPECT_NEAR(y, c.y, 1e-3);
        } else {
            EXPECT_EQ(x, -7);
        }
    }
}

// [SECTION] Wide-stroke outline

// A steep stroke turning by 20 degrees: its outer joint is mitred where the head's side meets the
// fixed piece's (10 units out, 1.76 beyond the piece's end), as the inner one is.
TEST_F(PathsTest, AStrokeGoingUpMitresItsOuterJoint) {
    shell.states.linewidth = 3;
    StartStrokeOutline(0, 0);
    FollowStrokeOutline(0, 100, 0);
    FixStrokeHead();
    // 36.4 across for 100 up is a turn of 20 degrees, and a side 10 units out then meets its
    // neighbour 10 x tan(10) = 1.76 further on.
    FollowStrokeOutline(36.4f, 200, 0);
    ASSERT_EQ(editor.nof_drawpath, 8);
    EXPECT_TRUE(PathIsClosedLoop());
    EXPECT_EQ(builders.jointset[0], 1);
    EXPECT_EQ(builders.jointset[1], 1);
    EXPECT_NEAR(editor.drawpath[1].x2, -10, 1e-3);
    EXPECT_NEAR(editor.drawpath[1].y2, 101.76f, 1e-2);
}

TEST_F(PathsTest, StrokeOutlineFollowsFixesMitresAndTakesBack) {
    shell.states.linewidth = 2;
    StartStrokeOutline(0, 0);
    // The outline has its four entries from the start, even before the cursor has moved.
    EXPECT_EQ(editor.nof_drawpath, 4);
    FollowStrokeOutline(100, 0, 0);
    ASSERT_EQ(editor.nof_drawpath, 4);
    EXPECT_TRUE(PathIsClosedLoop());
    EXPECT_EQ(editor.drawpath[0].x1, 0);
    EXPECT_EQ(editor.drawpath[0].y1, -5);  // the start cap, from the row-0 side
    EXPECT_EQ(editor.drawpath[1].y1, 5);
    EXPECT_EQ(editor.drawpath[1].x2, 100);

    // Fixing adds four entries for a new head at the fixed point, and the loop must be closed
    // before the head has any length.
    FixStrokeHead();
    ASSERT_EQ(editor.nof_drawpath, 8);
    EXPECT_TRUE(PathIsClosedLoop());
    float bx, by;
    StrokeHeadBase(&bx, &by);
    EXPECT_EQ(bx, 100);
    EXPECT_EQ(by, 0);

    // A turn upwards: the inner corner is mitred at (95, 5), the outer one keeps its joint piece.
    FollowStrokeOutline(100, 100, 0);
    // The sides meet at (95, 5) on the inside. On the outside they would meet at (105, -5), 5
    // units beyond the fixed piece's end at x = 100, which is too far, so that joint is not
    // mitred.
    ASSERT_EQ(editor.nof_drawpath, 8);
    EXPECT_TRUE(PathIsClosedLoop());
    EXPECT_NEAR(editor.drawpath[1].x2, 95, 1e-4);
    EXPECT_NEAR(editor.drawpath[1].y2, 5, 1e-4);
    EXPECT_EQ(builders.jointset[0], 1);
    EXPECT_EQ(builders.jointset[1], 0);
    // The mitre has moved one corner to (95, 5). Halfway between it and (100, -5) is (97.5, 0), so
    // the base cannot be read from the path's current corners.
    StrokeHeadBase(&bx, &by);  // still the fixed point, from the joint's saved copy
    EXPECT_EQ(bx, 100);
    EXPECT_EQ(by, 0);
    FollowStrokeOutline(100, 150, 0);  // following again puts the joint back first
    EXPECT_TRUE(PathIsClosedLoop());
    EXPECT_NEAR(editor.drawpath[1].x2, 95, 1e-4);

    // Drops the four entries of the last piece, and the remaining head starts from the stroke's
    // first point again.
    EXPECT_EQ(TakeBackStrokePiece(), 1);
    ASSERT_EQ(editor.nof_drawpath, 4);
    EXPECT_TRUE(PathIsClosedLoop());
    StrokeHeadBase(&bx, &by);
    EXPECT_EQ(bx, 0);
    EXPECT_EQ(by, 0);
    // The only piece left cannot be taken back; the call returns 0 and beeps.
    EXPECT_EQ(TakeBackStrokePiece(), 0);
    EXPECT_EQ(builders.beeps, 1);
    // Covers the entries given up as well as those still in use: none may keep a link to a vert.
    for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(editor.drawpathverts[k], -1);
}

TEST_F(PathsTest, StrokeFixStopsAtThePathsCapacity) {
    shell.states.linewidth = 3;
    StartStrokeOutline(0, 0);
    float x = 0;
    // Each fix adds four entries, and the loop ends only because of that growth. It stops at
    // 16380, with room for exactly one more piece.
    while (editor.nof_drawpath < 16380) {
        x += 10;
        // The y switches between 0 and 10 from piece to piece, so every joint has a turn to deal
        // with.
        FollowStrokeOutline(x, (editor.nof_drawpath / 4) % 2 ? 10.0f : 0.0f, 1);
    }
    EXPECT_EQ(builders.beeps, 0);
    EXPECT_TRUE(PathIsClosedLoop());
    FollowStrokeOutline(x + 10, 0, 1);
    EXPECT_EQ(editor.nof_drawpath, 16384);
    // The path is full: the fix is refused with a beep, yet the outline must still be a closed
    // loop.
    FollowStrokeOutline(x + 20, 0, 1);
    EXPECT_EQ(editor.nof_drawpath, 16384);
    EXPECT_EQ(builders.beeps, 1);
    EXPECT_TRUE(PathIsClosedLoop());
}

TEST_F(PathsTest, WideStrokeOutlineBuildsAClosedBand) {
    shell.states.linewidth = 3;
    StartStrokeOutline(0, 0);
    FollowStrokeOutline(100, 0, 1);
    FollowStrokeOutline(100, 100, 0);
    Made made = Build(false);
    // A thin line along this 200-unit route would have about 21 verts, so more than 40 means both
    // sides of the band were built.
    EXPECT_GT(made.verts.size(), 40u);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// [SECTION] Ghost tint

TEST_F(PathsTest, TintGhostPointsOnlyInTheModesThatPredictANewObj) {
    editor.nof_ghosts = 3;
    for (int32_t mode : {-1, 1, 2, 3, 4, 5}) {
        // Set again for every mode, or the tint from one mode would still be there when the next
        // is checked.
        for (int i = 0; i < 3; ++i) editor.ghosts[i].colour = 0x12345678;
        editor.cursormode = mode;
        TintGhostPoints();
        bool tinted = mode == 1 || mode == 3 || mode == 4;
        EXPECT_EQ(editor.ghosts[2].colour == 0x12345678, !tinted) << mode;
        if (tinted) {
            EXPECT_EQ(editor.ghosts[2].colour, GhostColourForNextObj());
        }
    }
    editor.cursormode = -1;
}

}  // namespace

namespace {

TEST_F(PathsTest, RandomPathsAndStrokesBuildSoundShapes) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> coord(-100, 100), step(-50, 50);
    for (int iter = 0; iter < 80; ++iter) {
        // Starts each round with an empty scene, so item counts and checks concern this round's
        // shape alone. The states are set after it.
        ResetScene();
        shell.states.snapsize = 3 + static_cast<int32_t>(rng() % 15);
        shell.states.autorod = static_cast<int32_t>(rng() % 3);
        shell.states.linewidth = iter % 3 == 0 ? 2 + static_cast<int32_t>(rng() % 3) : 1;
        std::vector<Point> pts{{coord(rng), coord(rng)}};
        // The bound is drawn anew at every check, and those draws belong to the seeded sequence:
        // taking it out of the loop would change all the paths. It is at least 2, so a path has
        // three points or more.
        for (int k = 0; k < 2 + static_cast<int>(rng() % 8); ++k) pts.push_back({pts.back().x + step(rng), pts.back().y + step(rng)});
        if (iter % 2) pts.push_back(pts.front());
        if (shell.states.linewidth >= 2) {
            StartStrokeOutline(pts[0].x, pts[0].y);
            // Every point but the last is fixed; the last one only moves the head.
            for (size_t k = 1; k < pts.size(); ++k) FollowStrokeOutline(pts[k].x, pts[k].y, k + 1 < pts.size());
        } else {
            editor.nof_drawpath = 0;
            for (size_t k = 1; k < pts.size(); ++k)
                editor.drawpath[editor.nof_drawpath++] = PathSegment{pts[k - 1].x, pts[k - 1].y, pts[k].x, pts[k].y};
        }
        // Together with the closing on odd rounds, four rounds in a row cover open and closed
        // paths with both builders.
        Made made = Build(iter % 4 >= 2);
        ASSERT_FALSE(made.verts.empty()) << iter;
        ASSERT_EQ(CheckStoreInvariants(), "") << iter;
        // One vert per lattice point, and rods only to a neighbour or along a lattice line.
        std::set<Point> distinct(made.verts.begin(), made.verts.end());
        ASSERT_EQ(distinct.size(), made.verts.size()) << iter;
        // Differences are measured in lattice steps, so the tolerance of 0.01 means the same at
        // every spacing from 3 to 17.
        float s = static_cast<float>(shell.states.snapsize);
        for (const Segment& r : made.rods) {
            float dx = std::fabs(r.first.x - r.second.x) / s, dy = std::fabs(r.first.y - r.second.y) / s;
            bool lattice = std::fabs(dx - std::round(dx)) < 1e-2 && std::fabs(dy - std::round(dy)) < 1e-2;
            // Same row, same column, or equal steps both ways for a diagonal. The last part of the
            // assertion rules out a rod of no length, which would pass the other tests.
            bool line = std::round(dx) == 0 || std::round(dy) == 0 || std::round(dx) == std::round(dy);
            ASSERT_TRUE(lattice && line && (dx > 0.5f || dy > 0.5f)) << iter;
        }
    }
}

}  // namespace
