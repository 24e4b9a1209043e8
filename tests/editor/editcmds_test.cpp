// The edit commands on the selection: moves, rotations, flips, the grid snap and relaxing with
// the edit-mode follow-ups; each command's refusals and its one undo step.

#include <gtest/gtest.h>

#include <cmath>

#include "editor/builders.h"
#include "editor/edit.h"
#include "editor/editcmds.h"
#include "editor_harness.h"
#include "engine/reset.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

using V = std::vector<int32_t>;

// Starts each test in edit mode with a grid step of 10 and the beep count at zero, so a test that
// expects a refusal can compare builders.beeps with a plain number.
class EditCmdsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        shell.states.edit = 1;
        shell.states.snapsize = 10;
        builders.beeps = 0;
    }
    // Hands out a reference into the store, so a test can shift a vert directly, without a
    // command, an undo step or a follow-up.
    static PointVertex& P(int32_t v) { return store.verts.rec[v]; }
    // Velocity is not stored by itself: it is the gap between the position and tu/tv. Changing x
    // alone therefore adds speed, while shifting x and tu together keeps it.
    static float VelX(int32_t v) { return P(v).x - P(v).tu; }
    static float VelY(int32_t v) { return P(v).y - P(v).tv; }
};

// [SECTION] Moving and the edit-mode follow-up

// Two verts a (0, 0) and b (100, 0) on a rod, with an anchor, a fixed-y hslot, a fixed-x hslot, a
// vslot on a, an hslot carried by a and b, and a linked and an unlinked spring between them.
struct Rig {
    // Each field is an index into its own array of the store, not a pointer.
    int32_t a, b, c, rod, spring, linked, anchor, hy, hx, carried, vslot;
};

class FollowUpTest : public EditCmdsTest {
protected:
    // Creates a, b and c first, so after ResetScene they are verts 0, 1 and 2. The case table
    // below relies on this when it selects {0} or {0, 1}.
    Rig Build() {
        Rig r{};
        int32_t o = Obj();
        r.a = Vert(o, 0, 0);
        r.b = Vert(o, 100, 0);
        r.c = Vert(o, 50, 50);
        r.rod = Rod(r.a, r.b);
        r.spring = Spring(r.a, r.b);
        r.linked = Spring(r.a, r.b);
        // Holding the index of another spring is what makes this one linked; its own len must then
        // stay at 100 through each re-measure.
        store.springs.spring[r.linked] = r.spring;
        r.anchor = Anchor(r.a);
        r.hy = HSlot(r.a);
        r.hx = HSlot(r.a);
        // A V1 of -2 marks the slot as fixed in x, and V2 then holds that x. The slot in hy keeps
        // what HSlot gave it, and its V2 follows the vert's y.
        store.hslots.V1[r.hx] = -2;
        store.hslots.V2[r.hx] = 0;
        r.carried = HSlot(r.c);
        // For a carried slot V1 and V2 are vert indices stored as floats. A follow-up that wrote a
        // coordinate into V2 would make the slot point at another vert.
        store.hslots.V1[r.carried] = static_cast<float>(r.a);
        store.hslots.V2[r.carried] = static_cast<float>(r.b);
        r.vslot = VSlot(r.a);
        return r;
    }
};

// Moves by (10, 5). With only a selected, the rod runs from (10, 5) to (100, 0), so its new length
// is hypot(90, 5), about 90.14. With both ends selected the distance stays 100. A rod that is
// itself selected keeps its length, while the unselected spring beside it is still re-measured.
// Outside edit mode the vert moves but the lengths and the one-vert items stay as built.
TEST_F(FollowUpTest, MovesReMeasureOneEndedItemsAndCarryTheOneVertItemsInEditModeOnly) {
    struct Case {
        const char* name;
        int32_t edit;
        V verts;      // selected verts
        bool rodsel;  // the rod selected too
        float rodlen, springlen, anchorx, hyV2, hxV2, vslotx;
    } cases[] = {
        {"both ends, edit", 1, {0, 1}, false, 100, 100, 10, 5, 10, 10},
        {"one end, edit", 1, {0}, false, std::hypot(90.f, 5.f), std::hypot(90.f, 5.f), 10, 5, 10, 10},
        {"one end, rod selected", 1, {0}, true, 100, std::hypot(90.f, 5.f), 10, 5, 10, 10},
        {"one end, no edit", 0, {0}, false, 100, 100, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetScene();
        Rig r = Build();
        shell.states.edit = c.edit;
        Select(KIND_VERT, c.verts);
        if (c.rodsel) Select(KIND_ROD, {r.rod});
        MoveSelection(10, 5, c.edit, 0);
        EXPECT_FLOAT_EQ(P(r.a).x, 10);
        EXPECT_FLOAT_EQ(store.rods.len[r.rod], c.rodlen);
        EXPECT_FLOAT_EQ(store.springs.len[r.spring], c.springlen);
        EXPECT_FLOAT_EQ(store.springs.len[r.linked], 100);  // linked springs keep theirs
        EXPECT_FLOAT_EQ(store.anchors.x[r.anchor], c.anchorx);
        EXPECT_FLOAT_EQ(store.hslots.V2[r.hy], c.hyV2);
        EXPECT_FLOAT_EQ(store.hslots.V2[r.hx], c.hxV2);
        EXPECT_FLOAT_EQ(store.vslots.x[r.vslot], c.vslotx);
        EXPECT_FLOAT_EQ(store.hslots.V1[r.carried], static_cast<float>(r.a));  // carriers untouched
        EXPECT_FLOAT_EQ(store.hslots.V2[r.carried], static_cast<float>(r.b));
        ClearSelection(0);
        UpdateSelectionSummary();
    }
}

// With 0, a rod counts only when exactly one end is selected; with 1, either or both ends will do,
// and a rod that is itself selected is measured as well. The second vert is moved directly, so the
// lengths go stale until a re-measure is called.
TEST_F(FollowUpTest, StandaloneReMeasuresWithAnyEndTakeSelectedItemsToo) {
    Rig r = Build();
    Select(KIND_VERT, {r.a, r.b});
    Select(KIND_ROD, {r.rod});
    P(r.b).x = 200;
    RemeasureRods(0);  // both ends selected: not one-ended
    EXPECT_FLOAT_EQ(store.rods.len[r.rod], 100);
    RemeasureRods(1);
    EXPECT_FLOAT_EQ(store.rods.len[r.rod], 200);
    RemeasureSprings(1);
    EXPECT_FLOAT_EQ(store.springs.len[r.spring], 200);
    EXPECT_FLOAT_EQ(store.springs.len[r.linked], 100);
    ClearSelection(0);
    UpdateSelectionSummary();
    RemeasureSticks(1);  // nothing without selected verts
    RemeasureRods(1);
    // The distance is now 300, but with no vert selected the stored length must stay at the 200
    // measured before.
    P(r.b).x = 300;
    RemeasureRods(1);
    EXPECT_FLOAT_EQ(store.rods.len[r.rod], 200);
}

// Keys 37 to 40 are left, up, right and down, and y grows upwards. The return value tells the
// caller whether the key was used: 0 with nothing selected or for a key that is no arrow, such as
// 41.
TEST_F(EditCmdsTest, ArrowKeysMoveOrTurnTheSelectionAndKeepOrAddVelocity) {
    int32_t v = LoneVert(0, 0), w = LoneVert(10, 0);
    EXPECT_EQ(EditArrowKey(39, 0), 0);  // nothing selected: the caller pans
    EXPECT_EQ(UndoPos(), 0);
    Select(KIND_VERT, {v});
    shell.states.edit = 0;
    EXPECT_EQ(EditArrowKey(39, 0), 1);
    EXPECT_EQ(EditArrowKey(38, 0), 1);
    EXPECT_FLOAT_EQ(P(v).x, 1);
    EXPECT_FLOAT_EQ(P(v).y, 1);
    EXPECT_FLOAT_EQ(VelX(v), 1);  // the displacement became velocity
    EXPECT_FLOAT_EQ(VelY(v), 1);
    shell.states.edit = 1;
    // In edit mode tu moves along with x: x goes from 1 to 0 and tu from 0 to -1, so the velocity
    // of 1 gained earlier stays.
    EXPECT_EQ(EditArrowKey(37, 0), 1);
    EXPECT_EQ(EditArrowKey(40, 0), 1);
    EXPECT_FLOAT_EQ(P(v).x, 0);
    EXPECT_FLOAT_EQ(VelX(v), 1);  // kept
    // Four presses that moved something gave four steps; the refused first press gave none.
    EXPECT_EQ(UndoPos(), 4);
    EXPECT_FLOAT_EQ(P(w).x, 10);
    EXPECT_EQ(EditArrowKey(41, 1), 0);
}

// [SECTION] Rotating, flipping, snapping

TEST_F(EditCmdsTest, TwelveFifteenDegreeTurnsSwapAVertAndALogic) {
    // The mean of (-30, 20) and (50, -40) is (10, -10). Twelve turns of 15 degrees make 180, which
    // takes (-30, 20) to (2 * 10 + 30, 2 * -10 - 20) = (50, -40), so the two items trade places.
    // This also shows that a logic counts towards the centre. The tolerance leaves room for
    // rounding that adds up over twelve turns.
    int32_t v = LoneVert(-30, 20);
    int32_t l = Logic(50, -40);
    Select(KIND_VERT, {v});
    Select(KIND_LOGIC, {l});
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(EditArrowKey(38, 1), 1);
    EXPECT_NEAR(P(v).x, 50, 1e-3);
    EXPECT_NEAR(P(v).y, -40, 1e-3);
    EXPECT_NEAR(store.logics.rec[l].x, -30, 1e-3);
    EXPECT_NEAR(store.logics.rec[l].y, 20, 1e-3);
    EXPECT_EQ(UndoPos(), 12);
}

// The two verts lie opposite each other, so their centre is the origin and the expected values
// need no offset. Ninety small steps or six large ones make a quarter turn, and a positive angle
// runs counter-clockwise: (10, 0) goes to (0, 10).
TEST_F(EditCmdsTest, TurnsAboutTheCentreAndLeaveACentredItemAlone) {
    struct Case {
        float angle;
        float x, y;  // the first vert, the second at (-x, -y) about the origin
        float ex, ey;
    } cases[] = {
        {kRotateSmall * 90, 10, 0, 0, 10},
        {-kRotateSmall * 90, 10, 0, 0, -10},
        {kRotateLarge * 6, 0, 7, -7, 0},
        {kRotateSmall, 0, 0, 0, 0},  // both at the centre
    };
    for (const Case& c : cases) {
        ResetScene();
        int32_t a = LoneVert(c.x, c.y), b = LoneVert(-c.x, -c.y);
        Select(KIND_VERT, {a, b});
        RotateSelection(c.angle, 1, 0);
        EXPECT_NEAR(P(a).x, c.ex, 1e-4) << c.angle;
        EXPECT_NEAR(P(a).y, c.ey, 1e-4) << c.angle;
        EXPECT_NEAR(P(b).x, -c.ex, 1e-4) << c.angle;
        // Matters most for the last case, where both verts have distance zero from the centre and
        // so no direction of their own.
        EXPECT_FALSE(std::isnan(P(a).x));
        ClearSelection(0);
    }
    ResetScene();
    int32_t one = LoneVert(13, 17);
    Select(KIND_VERT, {one});
    // A single vert is its own centre. The comparison is exact, because a centred item must be
    // left alone and not merely return to nearly the same place.
    RotateSelection(1, 0, 0);
    EXPECT_EQ(P(one).x, 13);
    EXPECT_EQ(P(one).y, 17);
}

TEST_F(EditCmdsTest, FlipsMirrorAboutTheMeanAndTwiceRestore) {
    int32_t o = Obj();
    int32_t a = Vert(o, 0, 0), b = Vert(o, 30, 60), c = Vert(o, 3000.5f, -7000.25f);
    int32_t l = Logic(10, 10);
    Select(KIND_VERT, {a, b, c});
    Select(KIND_LOGIC, {l});
    // The logic weighs as much as a vert, so the sums are divided by 4: mx = 760.125 and my =
    // -1732.5625. Flipping y takes b from 60 to 2 * my - 60 = -3525.125.
    float mx = (0 + 30 + 3000.5f + 10) / 4, my = (0 + 60 - 7000.25f + 10) / 4;
    FlipCommand(1);
    EXPECT_NEAR(P(b).y, 2 * my - 60, 1e-2);
    EXPECT_FLOAT_EQ(P(b).x, 30);
    EXPECT_NEAR(store.logics.rec[l].y, 2 * my - 10, 1e-2);
    EXPECT_NEAR(VelY(b), 0, 1e-3);  // edit mode keeps the velocity
    // Mirroring about the mean leaves the mean where it was, so the second flip uses the same axis
    // and restores y before the x flips start.
    FlipCommand(1);
    FlipCommand(0);
    EXPECT_NEAR(P(a).x, 2 * mx, 1e-2);
    FlipCommand(0);
    for (int32_t v : {a, b, c}) {
        EXPECT_NEAR(P(v).x, (v == a ? 0 : v == b ? 30 : 3000.5f), 1e-2);
        EXPECT_NEAR(P(v).y, (v == a ? 0 : v == b ? 60 : -7000.25f), 1e-2);
    }
    EXPECT_EQ(UndoPos(), 4);
    ClearSelection(0);
    UpdateSelectionSummary();
    Select(KIND_ROD, {Rod(a, b)});
    FlipCommand(1);  // no vert or logic: nothing, no undo step
    EXPECT_EQ(UndoPos(), 4);
}

// A coordinate is divided by the step, rounded with halves away from zero, and multiplied back:
// -15 / 10 = -1.5 gives -20, and 10.5 / 7 = 1.5 gives 14, while -3.4 / 7 is about -0.49 and gives
// 0.
TEST_F(EditCmdsTest, RasterizeSnapsHalvesAwayFromZeroAndKeepsTheVelocity) {
    struct Case {
        int32_t step;
        float x, y, ex, ey;
    } cases[] = {
        {10, 14.9f, -15, 10, -20}, {10, 15, -14.9f, 20, -10}, {10, -5, 5, -10, 10},
        {10, 4.99f, -4.99f, 0, 0}, {1, 2.5f, -0.4f, 3, 0},    {7, 10.5f, -3.4f, 14, 0},
    };
    for (const Case& c : cases) {
        ResetScene();
        shell.states.snapsize = c.step;
        int32_t v = LoneVert(c.x, c.y);
        // The snap must shift tu and tv by the same amount as the position: x 14.9 with tu 12.9
        // becomes 10 with 8, still a velocity of 2.
        P(v).tu = c.x - 2;  // moving by (2, -1) per step
        P(v).tv = c.y + 1;
        int32_t l = Logic(c.x, c.y);
        Select(KIND_VERT, {v});
        Select(KIND_LOGIC, {l});
        RasterizeCommand();
        EXPECT_FLOAT_EQ(P(v).x, c.ex) << c.x;
        EXPECT_FLOAT_EQ(P(v).y, c.ey) << c.y;
        EXPECT_NEAR(VelX(v), 2, 1e-4);
        EXPECT_NEAR(VelY(v), -1, 1e-4);
        EXPECT_FLOAT_EQ(store.logics.rec[l].x, c.ex);
        EXPECT_FLOAT_EQ(store.logics.rec[l].y, c.ey);
        ClearSelection(0);
    }
    EXPECT_EQ(builders.beeps, 0);
}

TEST_F(EditCmdsTest, RasterizeRefusesAnEmptySelectionAndAGridStepBelowOne) {
    int32_t v = LoneVert(14.9f, 3);
    RasterizeCommand();
    EXPECT_EQ(builders.beeps, 1);
    Select(KIND_VERT, {v});
    shell.states.snapsize = 0;  // a scene file can hold it
    // At a valid step of 10 this vert would go to (10, 0), so unchanged bytes show that the
    // command refused before touching the scene.
    std::vector<uint8_t> before = SceneBytes();
    RasterizeCommand();
    EXPECT_EQ(builders.beeps, 2);
    EXPECT_EQ(SceneBytes(), before);
    EXPECT_EQ(UndoPos(), 0);
}

TEST_F(FollowUpTest, RasterizeFollowsUpOnlyInEditMode) {
    Rig r = Build();
    P(r.a).x = 4;
    Select(KIND_VERT, {r.a});
    shell.states.edit = 0;
    RasterizeVerts();
    EXPECT_FLOAT_EQ(P(r.a).x, 0);
    EXPECT_FLOAT_EQ(store.anchors.x[r.anchor], 0);
    // The snap from 4 to 0 put the vert back where the rig had it, so lengths and anchor would
    // match either way. From 6 it lands on 10, where a follow-up would show as a rod of 90 and an
    // anchor at 10.
    P(r.a).x = 6;
    RasterizeVerts();
    EXPECT_FLOAT_EQ(store.rods.len[r.rod], 100);  // no re-measure outside edit mode
    EXPECT_FLOAT_EQ(store.anchors.x[r.anchor], 0);
    shell.states.edit = 1;
    // Off the grid again, so the same snap from 6 to 10 now runs with the follow-up: the rod
    // becomes 100 - 10 = 90.
    P(r.a).x = 6;
    RasterizeVerts();
    EXPECT_FLOAT_EQ(store.rods.len[r.rod], 90);
    EXPECT_FLOAT_EQ(store.anchors.x[r.anchor], 10);
    EXPECT_FLOAT_EQ(store.vslots.x[r.vslot], 10);
}

// [SECTION] Relaxing

TEST_F(FollowUpTest, RelaxAdoptsTheGeometryOfTheSelectedConstraintsOnly) {
    Rig r = Build();
    int32_t stick = Stick(r.a, r.c), pin = Pin(r.a, r.c);
    // Written directly, so the stored lengths and positions are stale when relaxing starts. From
    // (-20, 5) the distance is hypot(120, 5) to b and hypot(70, 45) to c.
    P(r.a).x = -20;
    P(r.a).y = 5;
    Select(KIND_VERT, {r.a, r.b});
    RelaxCommand();  // only verts: nothing
    EXPECT_EQ(UndoPos(), 0);
    Select(KIND_ROD, {r.rod});
    Select(KIND_SPRING, {r.spring, r.linked});
    Select(KIND_STICK, {stick});
    Select(KIND_PIN, {pin});
    Select(KIND_ANCHOR, {r.anchor});
    // The three kinds of slot act differently: hy takes the vert's y, hx its x, and the carried
    // slot must keep its vert index in V2.
    Select(KIND_HSLOT, {r.hy, r.hx, r.carried});
    RelaxCommand();
    EXPECT_EQ(UndoPos(), 1);
    EXPECT_FLOAT_EQ(store.rods.len[r.rod], std::hypot(120.f, 5.f));
    EXPECT_FLOAT_EQ(store.springs.len[r.spring], std::hypot(120.f, 5.f));
    EXPECT_FLOAT_EQ(store.springs.len[r.linked], 100);
    EXPECT_FLOAT_EQ(store.sticks.len[stick], std::hypot(70.f, 45.f));
    EXPECT_FLOAT_EQ(store.anchors.x[r.anchor], -20);
    EXPECT_FLOAT_EQ(store.anchors.y[r.anchor], 5);
    EXPECT_FLOAT_EQ(store.hslots.V2[r.hy], 5);
    EXPECT_FLOAT_EQ(store.hslots.V2[r.hx], -20);
    EXPECT_FLOAT_EQ(store.hslots.V2[r.carried], static_cast<float>(r.b));
    EXPECT_FLOAT_EQ(store.vslots.x[r.vslot], 0);  // not selected
}

// Covers a turn, a move, a flip, a snap and a relax in a row, each adding one step. Comparing the
// whole scene as bytes also catches a changed field that no single check names.
TEST_F(EditCmdsTest, EachPositionCommandIsOneUndoStepThatRestoresTheScene) {
    int32_t o = Obj();
    int32_t a = Vert(o, 3, 4), b = Vert(o, 40, -7);
    int32_t r = Rod(a, b);
    Anchor(a);
    Select(KIND_VERT, {a});
    Select(KIND_ROD, {r});
    Select(KIND_LOGIC, {Logic(5, 5)});
    std::vector<uint8_t> start = SceneBytes();
    EditArrowKey(37, 1);
    EditArrowKey(40, 0);
    FlipCommand(0);
    RasterizeCommand();
    // Makes the rod's length stale so that relaxing has something to change. The direct write adds
    // no step, hence five and not six, yet undoing must still bring b back to 40.
    P(b).x = 90;
    RelaxCommand();
    EXPECT_EQ(UndoPos(), 5);
    UndoAll();
    EXPECT_EQ(SceneBytes(), start);
}

}  // namespace
