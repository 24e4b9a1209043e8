// The selection model, the hit test and picks, and the operations that grow, invert and fill the
// selection.

#include <gtest/gtest.h>

#include <random>

#include "editor/pick.h"
#include "editor/selection.h"
#include "editor_harness.h"
#include "engine/reset.h"
#include "model/kinds.h"
#include "model/shell.h"

namespace {

using V = std::vector<int32_t>;

// Checks selection state through the global store, editor and shell: each test builds a small
// scene with harness helpers, runs a selection, hit-test or growth call, then reads the resulting
// lists, flags and hover fields. Items are named by index, which follows creation order, so the
// order of the building calls is part of each expectation. Selection lists keep the order in which
// items were added, and several tests depend on that. The later tests share a fixture of two
// linked objs and follow how a selection spreads from an item to what it names or belongs to.
class SelectionTest : public EditorTest {};

// [SECTION] Summary, flags and clearing

TEST_F(SelectionTest, ObjAndGroupOfTheSelection) {
    // With nothing in the scene, zero selected equals zero present, yet this must not pass for a
    // whole obj or group: both summaries have to be -1.
    UpdateSelectionSummary();
    EXPECT_EQ(store.nof_items, 0);
    EXPECT_EQ(editor.selobj, -1);
    EXPECT_EQ(editor.selgroup, -1);

    // obj 0 ungrouped with three verts and a rod; obj 1 alone in group 4; obj 2 in group 7 with a rod of group 7.
    int32_t a = Obj();
    int32_t v0 = Vert(a, 0, 0), v1 = Vert(a, 10, 0), v2 = Vert(a, 20, 0);
    int32_t r = Rod(v0, v1);
    int32_t b = Obj(4);
    int32_t w = Vert(b, 50, 50);
    int32_t c = Obj(7);
    int32_t u0 = Vert(c, 80, 0), u1 = Vert(c, 90, 0);
    int32_t gr = Rod(u0, u1, 7);
    // The obj and the group are judged separately. An obj is named when the selection is exactly
    // its verts, in whatever order, so one extra rod gives -1. A group needs its rods as well as
    // its verts: the two verts of group 7 name obj c but no group, and adding gr names the group
    // but no obj. Group 4 holds nothing but obj b, so there both are named.
    struct Case {
        const char* name;
        std::vector<std::pair<Kind, V>> sel;
        int32_t obj, group;
    } cases[] = {
        {"whole ungrouped obj", {{KIND_VERT, {v2, v0, v1}}}, a, -1},
        {"whole obj and a rod", {{KIND_VERT, {v0, v1, v2}}, {KIND_ROD, {r}}}, -1, -1},
        {"part of an obj", {{KIND_VERT, {v0, v1}}}, -1, -1},
        {"only member of group 4", {{KIND_VERT, {w}}}, b, 4},
        {"group 7 without its rod", {{KIND_VERT, {u0, u1}}}, c, -1},
        {"group 7 with its rod", {{KIND_VERT, {u0, u1}}, {KIND_ROD, {gr}}}, -1, 7},
        {"group 7 and an ungrouped rod", {{KIND_VERT, {u0, u1}}, {KIND_ROD, {gr, r}}}, -1, -1},
    };
    // The summary is read straight after Select, with no call to UpdateSelectionSummary here, so
    // selecting has to leave it up to date.
    for (const Case& k : cases) {
        ClearSelection(0);
        for (auto& [kind, items] : k.sel) Select(kind, items);
        EXPECT_EQ(editor.selobj, k.obj) << k.name;
        EXPECT_EQ(editor.selgroup, k.group) << k.name;
        EXPECT_EQ(CheckEditorInvariants(), "") << k.name;
    }
}

// Mode 0 empties the selection, mode 1 keeps the verts in their order and drops the other kinds,
// and mode 2 keeps just the vert selected last. From 7, 3, 9 mode 2 leaves 9, which is the last
// added and not merely the highest by rule.
TEST_F(SelectionTest, ClearSelectionModes) {
    int32_t o = Obj();
    for (int32_t i = 0; i < 10; ++i) Vert(o, i * 10.f, 0);
    for (int32_t i = 0; i < 4; ++i) Rod(i, i + 1);
    auto fill = [] {
        ClearSelection(0);
        Select(KIND_VERT, {7, 3, 9});
        Select(KIND_ROD, {1, 2});
    };
    fill();
    ClearSelection(2);
    EXPECT_EQ(Selected(KIND_VERT), V{9});
    EXPECT_EQ(Selected(KIND_ROD), V{});
    fill();
    ClearSelection(1);
    EXPECT_EQ(Selected(KIND_VERT), (V{7, 3, 9}));
    EXPECT_EQ(Selected(KIND_ROD), V{});
    ClearSelection(0);
    // With no vert selected, mode 2 has nothing to keep and must empty the selection like mode 0.
    Select(KIND_ROD, {0});
    ClearSelection(2);
    EXPECT_EQ(store.nof_selected, 0);
    // The selection is already empty here, and clearing it still has to raise selchanged.
    editor.selchanged = 0;
    ClearSelection(0);
    EXPECT_EQ(editor.selchanged, 1);
}

// A flag means something only while its kind has a non-empty list. Code that reads selflags alone
// could take rod 0 for selected after the clear, so it must look at the list too or rebuild the
// flags with argument 1 first.
TEST_F(SelectionTest, StaleFlagsOfEmptyKindsAreClearedOnlyOnRequest) {
    int32_t o = Obj();
    Vert(o, 0, 0), Vert(o, 10, 0);
    Rod(0, 1);
    Select(KIND_ROD, {0});
    ClearSelection(0);
    Select(KIND_VERT, {1});
    EXPECT_EQ(editor.selflags[KIND_ROD][0], 1);  // left as it was: the rod list is empty
    EXPECT_EQ(editor.selflags[KIND_VERT][0], 0);
    RebuildSelectionFlags(1);
    EXPECT_EQ(editor.selflags[KIND_ROD][0], 0);
}

TEST_F(SelectionTest, GhostTintFollowsTheCursorMode) {
    int32_t o = Obj();
    Vert(o, 0, 0);
    editor.nof_ghosts = 2;
    editor.ghosts[0].colour = editor.ghosts[1].colour = 0xFF123456u;
    // Cursor mode 2 leaves the ghosts' own colours alone; mode 1 recolours them on each summary
    // update checked below.
    editor.cursormode = 2;
    UpdateSelectionSummary();
    EXPECT_EQ(editor.ghosts[1].colour, 0xFF123456u);
    editor.cursormode = 1;
    editor.paletteidx = 8;
    UpdateSelectionSummary();
    EXPECT_EQ(editor.ghosts[1].colour, 0x64A0F0A0u);  // the next obj's colour, palette entry 16
    // Once a vert is selected the ghosts take its obj's colour instead of the next palette colour.
    // The low 24 bits come from the obj and the top byte stays 0x64, so the ghosts remain
    // translucent.
    Select(KIND_VERT, {0});
    EXPECT_EQ(editor.ghosts[0].colour, (store.objs.rec[o].colour & 0xFFFFFFu) | 0x64000000u);
}

// [SECTION] Hit test

TEST_F(SelectionTest, ReachOfEveryKindAtZoomOneAndAQuarter) {
    // One item of a kind at a time, tested at its reach and just beyond it.
    struct Case {
        const char* name;
        float zoom;
        float at;      // distance from the item's point, along y
        // The reach is inclusive and grows as the view zooms out, though not in proportion: 4 at
        // zoom 1 and 8 at zoom 0.25, which fits 4 divided by the square root of the zoom.
        bool hit;
    } vertcases[] = {{"vert at reach", 1, 4, true},  {"vert beyond", 1, 4.01f, false},
                     {"vert zoom 0.25", 0.25f, 8, true}, {"vert zoom 0.25 beyond", 0.25f, 8.02f, false}};
    int32_t v = LoneVert(100, 100);
    for (const Case& c : vertcases) {
        shell.states.zoom = c.zoom;
        HitTest(100, 100 + c.at);
        EXPECT_EQ(editor.hover_vert, c.hit ? v : -1) << c.name;
    }
    shell.states.zoom = 1;
    // The anchor lies on the vert, so the verts are hidden to let it be tested alone. Its reach at
    // zoom 1 is 1, a quarter of the vert's.
    shell.states.showverts = 0;
    int32_t an = Anchor(v);
    HitTest(100, 101);
    EXPECT_EQ(editor.hover_anchor, an);
    HitTest(100, 101.01f);
    EXPECT_EQ(editor.hover_anchor, -1);
    shell.states.showconstraints = 0;
    HitTest(100, 100);
    EXPECT_EQ(editor.nof_pickcands, 0);
    shell.states.showconstraints = 1;
    shell.states.showverts = 1;
}

// A rod reaches 8/6, about 1.333, and a spring 8/3, about 2.667, measured across the segment. The
// point must also fall strictly between the ends: (99.9, 0.1) hits, while (0, 0) and (100, 0.5)
// project onto an end and miss. Verts are hidden so that they do not compete there.
TEST_F(SelectionTest, SegmentsAreHitInsideTheirEndsWithinTheirReach) {
    int32_t o = Obj();
    int32_t a = Vert(o, 0, 0), b = Vert(o, 100, 0), c = Vert(o, 0, 50), d = Vert(o, 100, 50);
    int32_t rod = Rod(a, b);
    int32_t spring = Spring(c, d);
    shell.states.showverts = 0;
    struct Case {
        float x, y;
        int32_t rod, spring;
    } cases[] = {
        {50, 8.0f / 6 - 0.001f, rod, -1},  {50, 8.0f / 6 + 0.01f, -1, -1}, {0, 0, -1, -1},  {100, 0.5f, -1, -1},
        {-0.01f, 0, -1, -1},      {50, 50 - 8.0f / 3 + 0.001f, -1, spring}, {50, 47.3f, -1, -1}, {99.9f, 0.1f, rod, -1},
    };
    for (const Case& k : cases) {
        HitTest(k.x, k.y);
        EXPECT_EQ(editor.hover_rod, k.rod) << k.x << "," << k.y;
        EXPECT_EQ(editor.hover_spring, k.spring) << k.x << "," << k.y;
    }
    // Coinciding ends hit nothing.
    int32_t e = Vert(o, 300, 300), f = Vert(o, 300, 300);
    // A rod of no length has no inside for the point to fall in, so it must miss even at distance
    // 0.
    Rod(e, f);
    HitTest(300, 300);
    EXPECT_EQ(editor.hover_rod, -1);
}

// The logic wins although the point is exactly on the vert and 0.5 from the logic's centre, so
// nearness alone does not settle the order between kinds. Raising pickcycle to 1 reaches the vert
// behind it.
TEST_F(SelectionTest, CandidateOrderAmongOverlappingItems) {
    int32_t l = Logic(0, 0);
    int32_t v = LoneVert(0, 0.5f);
    HitTest(0, 0.5f);
    ASSERT_GE(editor.nof_pickcands, 2);
    EXPECT_EQ(editor.hover_logic, l);
    EXPECT_EQ(editor.hover_vert, -1);
    editor.pickcycle = 1;
    HitTest(0, 0.5f);
    EXPECT_EQ(editor.hover_vert, v);
    // A connector within its reach comes before the logic.
    editor.pickcycle = 0;
    HitTest(0, 2.5f);
    EXPECT_EQ(editor.hover_l1, l);
    EXPECT_EQ(editor.pickcands[0].kind, kHitL1);
    EXPECT_EQ(editor.pickcands[1].kind, kHitLogic);

    // Equal distances: the smaller depth first, then the higher index.
    ResetScene();
    int32_t p = Obj(), q = Obj();
    store.objs.rec[q].depth = 0.25f;
    // Both verts are 1 away from the tested point, so distance cannot separate them.
    int32_t a = Vert(p, -1, 0);
    int32_t b = Vert(q, 1, 0);
    store.verts.rec[b].z = 0.25f;
    HitTest(0, 0);
    EXPECT_EQ(editor.hover_vert, b);
    store.verts.rec[b].z = store.verts.rec[a].z;
    HitTest(0, 0);
    EXPECT_EQ(editor.hover_vert, std::max(a, b));
}

// All three verts lie within 4 of (0, 1), so cycle 2 is valid and picks the third candidate. At y
// 4.5 the distances are 4.5, 3.5 and 2.5; the first vert drops out, 2 is past the end, and the hit
// test writes 0 back to pickcycle.
TEST_F(SelectionTest, PickCycleKeptInRangeOnly) {
    LoneVert(0, 0), LoneVert(0, 1), LoneVert(0, 2);
    editor.pickcycle = 2;
    HitTest(0, 1);
    EXPECT_EQ(editor.nof_pickcands, 3);
    EXPECT_EQ(editor.hover_vert, editor.pickcands[2].index);
    HitTest(0, 4.5f);  // two candidates
    EXPECT_EQ(editor.pickcycle, 0);
    EXPECT_EQ(editor.hover_vert, editor.pickcands[0].index);
}

// The 3000 verts sit at seven offsets from 0 to 0.006, all in reach, which is far more than the
// list can hold. Vert 2996 is 7 times 428, so it lies at offset 0 and is among the last verts
// made. A list that simply stopped when full, filling in index order, would lose it; better
// candidates must displace worse ones.
TEST_F(SelectionTest, StackedItemsKeepTheBestThousandCandidates) {
    int32_t o = Obj();
    for (int32_t i = 0; i < 3000; ++i) Vert(o, 0.001f * static_cast<float>(i % 7), 0);
    shell.states.zoom = 0.125f;
    HitTest(0, 0);
    EXPECT_EQ(editor.nof_pickcands, kPickCandidateLimit);
    for (int32_t i = 1; i < editor.nof_pickcands; ++i)
        EXPECT_LE(CompareHitCandidates(&editor.pickcands[i - 1], &editor.pickcands[i]), 0);
    EXPECT_EQ(editor.pickcands[0].dist2, 0.0f);
    EXPECT_EQ(editor.hover_vert, 2996);  // the highest index at distance 0
}

// [SECTION] Picks

TEST_F(SelectionTest, PicksOfTheItemItsObjAndItsGroup) {
    // The first argument of a pick chooses between the item alone (0) and what it belongs to (1).
    // A vert of an ungrouped obj brings the obj's verts but not the rods between them, and an
    // ungrouped rod brings just itself.
    int32_t loose = Obj();
    int32_t a = Vert(loose, 0, 0), b = Vert(loose, 10, 0);
    int32_t r = Rod(a, b);
    int32_t g1 = Obj(5), g2 = Obj(5);
    int32_t c = Vert(g1, 0, 50), d = Vert(g2, 0, 60), e = Vert(g2, 0, 70);
    int32_t gr = Rod(c, d, 5), gs = Stick(d, e, 5), ga = Anchor(e, 5);
    int32_t gl = Logic(30, 30, 0, 5);
    Rod(c, e);  // ungrouped rod between members

    ClearPicks();
    PickVert(1, b);
    EXPECT_EQ(Picked(KIND_VERT), (V{a, b}));
    EXPECT_EQ(Picked(KIND_ROD), V{});
    ClearPicks();
    PickVert(0, b);
    EXPECT_EQ(Picked(KIND_VERT), V{b});
    ClearPicks();
    PickRod(1, r);
    EXPECT_EQ(Picked(KIND_ROD), V{r});
    EXPECT_EQ(Picked(KIND_VERT), V{});
    // Whichever member the pick starts from, the whole of group 5 comes, across both objs.
    // Membership is read from each item's own group, so the ungrouped rod c-e stays out although
    // both its ends are picked.
    for (Kind start : {KIND_VERT, KIND_ROD, KIND_ANCHOR}) {
        ClearPicks();
        PickItem(start, 1, start == KIND_VERT ? d : start == KIND_ROD ? gr : ga);
        EXPECT_EQ(Picked(KIND_VERT), (V{c, d, e}));
        EXPECT_EQ(Picked(KIND_ROD), V{gr});
        EXPECT_EQ(Picked(KIND_STICK), V{gs});
        EXPECT_EQ(Picked(KIND_ANCHOR), V{ga});
        EXPECT_EQ(Picked(KIND_LOGIC), V{gl});
    }
}

// [SECTION] Growing, inverting, filling

class GrowTest : public SelectionTest {
protected:
    // Two objs: a (verts 0..2, rods 0-1, 1-2) and b (verts 3, 4, rod 3-4), a rod 2-3 between them,
    // an anchor on 1 and a logic whose l1 names vert 4.
    void SetUp() override {
        SelectionTest::SetUp();
        int32_t a = Obj(), b = Obj();
        // The tests below use these indices as literals, so verts and rods must keep this order:
        // rod 2 is 3-4 and rod 3 is the link 2-3.
        Vert(a, 0, 0), Vert(a, 10, 0), Vert(a, 20, 0);
        Vert(b, 30, 0), Vert(b, 40, 0);
        Rod(0, 1), Rod(1, 2), Rod(3, 4), Rod(2, 3);
        Anchor(1);
        // The opcode's first letter decides what l1 names; with V the 4 stored next is read as a
        // vert.
        vlogic = Logic(0, 50, OpcodeWithFirstLetter('V'));
        store.logics.l1[vlogic] = 4;
    }
    int32_t vlogic = -1;
};

// The result tells whether anything was added, not how many: two verts join and it is 1. A repeat
// finds both ends already selected and gives 0, which lets callers loop until nothing grows.
TEST_F(GrowTest, ReferencedItemsOneStepAndAll) {
    EXPECT_EQ(SelectReferencedItems(0, 0, 1), 0);  // empty selection
    Select(KIND_ROD, {3});
    EXPECT_EQ(SelectReferencedItems(0, 0, 1), 1);
    EXPECT_EQ(Selected(KIND_VERT), (V{2, 3}));
    EXPECT_EQ(SelectReferencedItems(0, 0, 1), 0);
}

// The two calls differ in the first argument alone. With 1 the half-selected rod 0 is held back;
// with 0 it joins on the strength of vert 0.
TEST_F(GrowTest, RodWithOneEndJoinsOnlyWithoutWholeObjs) {
    Select(KIND_VERT, {0});
    EXPECT_EQ(ExtendSelection(1, 0, 1, 0), 0);
    EXPECT_EQ(ExtendSelection(0, 0, 1, 0), 1);
    EXPECT_EQ(Selected(KIND_ROD), V{0});
}

// Each press takes the smallest step that still adds something, and the lists are copied after it
// because the next press changes them. Eight presses is just a bound on the loop. By the fourth
// step the verts read 0 to 4 although 3 and 4 were selected first, so the list is not in order of
// joining there.
TEST_F(GrowTest, ExtendLadderGrowsBySmallestSteps) {
    Select(KIND_VERT, {4});
    std::vector<std::vector<V>> steps;
    for (int32_t press = 0; press < 8; ++press) {
        int32_t grew = ExtendSelectionCommand();
        if (!grew) break;
        steps.push_back({Selected(KIND_VERT), Selected(KIND_ROD), Selected(KIND_ANCHOR), Selected(KIND_LOGIC)});
    }
    ASSERT_GE(steps.size(), 4u);
    // 1: the whole obj b and the logic naming vert 4.
    EXPECT_EQ(steps[0][0], (V{3, 4}));
    EXPECT_EQ(steps[0][1], V{});
    EXPECT_EQ(steps[0][3], V{vlogic});
    // 2: rods with both ends selected.
    EXPECT_EQ(steps[1][1], V{2});
    // 3: rods with one end selected.
    EXPECT_EQ(steps[2][1], (V{2, 3}));
    // 4: their verts, which bring their whole objs, the obj of the lowest first.
    EXPECT_EQ(steps[3][0], (V{0, 1, 2, 3, 4}));
    // At the end everything is selected and a further press adds nothing.
    EXPECT_EQ(Selected(KIND_ROD).size(), 4u);
    EXPECT_EQ(Selected(KIND_ANCHOR), V{0});
    EXPECT_EQ(store.nof_selected, store.nof_items);
    EXPECT_EQ(ExtendSelectionCommand(), 0);
}

// Vert 1 brings in the rest of obj a. The logic stays out because it names vert 4, which belongs
// to obj b. A lone vert is already its whole obj, so nothing grows and the result is 0.
TEST_F(GrowTest, WholeObjOfOneVertAndTheLogicsNamingIt) {
    Select(KIND_VERT, {1});
    EXPECT_EQ(ExtendSelection(1, 0, 0, 1), 1);
    EXPECT_EQ(Selected(KIND_VERT), (V{0, 1, 2}));
    EXPECT_EQ(Selected(KIND_LOGIC), V{});
    ClearSelection(0);
    int32_t lone = LoneVert(500, 500);
    Select(KIND_VERT, {lone});
    EXPECT_EQ(ExtendSelection(1, 0, 0, 1), 0);
}

TEST_F(GrowTest, SpringChainsFollowedByStepOrWhole) {
    int32_t o = Obj();
    int32_t p[6];
    for (int32_t i = 0; i < 6; ++i) p[i] = Vert(o, 100.f + 10 * i, 100);
    int32_t s1 = Spring(p[0], p[1]), s2 = Spring(p[2], p[3]), s3 = Spring(p[4], p[5]);
    store.springs.spring[s1] = s2;
    store.springs.spring[s2] = s3;
    Select(KIND_SPRING, {s1});
    // The last argument 1 takes a single step: s1 brings its own verts and s2, but not the verts
    // of s2. With 0, as below, the walk goes on until the chain ends, giving three springs and six
    // verts.
    EXPECT_EQ(SelectReferencedItems(0, 1, 1), 1);
    EXPECT_EQ(Selected(KIND_SPRING), (V{s1, s2}));
    EXPECT_EQ(Selected(KIND_VERT), (V{p[0], p[1]}));
    ClearSelection(0);
    Select(KIND_SPRING, {s1});
    EXPECT_EQ(SelectReferencedItems(0, 1, 0), 1);
    EXPECT_EQ(Selected(KIND_SPRING), (V{s1, s2, s3}));
    EXPECT_EQ(Selected(KIND_VERT).size(), 6u);
}

TEST_F(GrowTest, LogicOperandsByTheSignatureLetter) {
    int32_t olog = OpcodeWithFirstLetter('O');
    // The opcode lookup can give a negative value when no opcode starts with the letter; 0 then
    // stands in so that the logic still gets a valid opcode.
    int32_t other = Logic(50, 50, olog >= 0 ? olog : 0);
    store.logics.l1[other] = 0;
    store.logics.l2[other] = vlogic;
    int32_t alog = Logic(60, 60, OpcodeWithFirstLetter('A'));
    store.logics.l1[alog] = 0;
    // The anchor was selected once: its stale flag must not hide it.
    Select(KIND_ANCHOR, {0});
    ClearSelection(0);
    Select(KIND_LOGIC, {other, alog});
    // One step reaches the anchor through alog and vlogic through l2 of other. It stops there, so
    // vert 4, which vlogic names, is not selected either.
    EXPECT_EQ(SelectReferencedItems(0, 1, 1), 1);
    EXPECT_EQ(Selected(KIND_LOGIC), (V{other, alog, vlogic}));
    EXPECT_EQ(Selected(KIND_ANCHOR), V{0});
    EXPECT_EQ(Selected(KIND_VERT), V{});  // the obj letter is not followed
}

// The vert the slot sits on is followed in every call here; V1 and V2 count as links and need the
// second argument to be 1.
TEST_F(GrowTest, HSlotCarriersOnlyWithLinksAndValid) {
    int32_t h = HSlot(0);
    Select(KIND_HSLOT, {h});
    EXPECT_EQ(SelectReferencedItems(0, 1, 0), 1);
    EXPECT_EQ(Selected(KIND_VERT), V{0});
    ClearSelection(0);
    store.hslots.V1[h] = 3;
    store.hslots.V2[h] = 4;
    Select(KIND_HSLOT, {h});
    EXPECT_EQ(SelectReferencedItems(0, 0, 0), 1);
    EXPECT_EQ(Selected(KIND_VERT), V{0});
    EXPECT_EQ(SelectReferencedItems(0, 1, 0), 1);
    EXPECT_EQ(Selected(KIND_VERT), (V{0, 3, 4}));
    // A carrier that names no vert is not followed.
    ClearSelection(0);
    // V2 still names the valid vert 4, yet that is not selected: a bad V1 rules out both carriers,
    // not just itself.
    store.hslots.V1[h] = 40000;
    Select(KIND_HSLOT, {h});
    SelectReferencedItems(0, 1, 0);
    EXPECT_EQ(Selected(KIND_VERT), V{0});
    store.hslots.V1[h] = -1;
}

TEST_F(GrowTest, InvertAndSelectAllUnderShowStates) {
    Select(KIND_VERT, {4, 1});
    Select(KIND_ROD, {2});
    // Inverting rebuilds the lists in index order, so inverting twice restores the set but not the
    // order: 4, 1 comes back as 1, 4.
    InvertSelection();
    EXPECT_EQ(Selected(KIND_VERT), (V{0, 2, 3}));
    EXPECT_EQ(Selected(KIND_ROD), (V{0, 1, 3}));
    InvertSelection();
    EXPECT_EQ(Selected(KIND_VERT), (V{1, 4}));
    EXPECT_EQ(Selected(KIND_ROD), V{2});
    // Hidden kinds are emptied rather than inverted or left alone: rod 2 was selected and is
    // dropped, and SelectAll does not bring rods back while they are hidden.
    shell.states.showrods = 0;
    InvertSelection();
    EXPECT_EQ(Selected(KIND_ROD), V{});
    SelectAll();
    EXPECT_EQ(Selected(KIND_ROD), V{});
    EXPECT_EQ(Selected(KIND_VERT).size(), 5u);
    shell.states.showrods = 1;
    // The five verts selected above must go as well, so SelectAll replaces the selection instead
    // of adding to it. The anchor follows showconstraints, while rods and logics remain
    // selectable.
    shell.states.showverts = 0;
    shell.states.showconstraints = 0;
    SelectAll();
    EXPECT_EQ(Selected(KIND_VERT), V{});
    EXPECT_EQ(Selected(KIND_ANCHOR), V{});
    EXPECT_EQ(Selected(KIND_ROD), (V{0, 1, 2, 3}));
    EXPECT_EQ(Selected(KIND_LOGIC), V{vlogic});
}

}  // namespace
