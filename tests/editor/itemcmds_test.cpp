// The item commands on the selection (objs, heats, charges, anchors, conversions, groups) and the
// Delete command: what they make, select and leave, their limits and refusals, and one undo step
// each that restores the scene.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "editor/builders.h"
#include "editor/edit.h"
#include "editor/editcmds.h"
#include "editor/join.h"
#include "editor_harness.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "main/filecmds.h"
#include "model/commands.h"
#include "model/hooks.h"
#include "model/messages.h"
#include "model/opcodes.h"
#include "model/shell.h"
#include "model/store.h"
#include "reference_deleters.h"
#include "save/undo.h"

namespace {

using V = std::vector<int32_t>;

// Tests build a small scene with the inherited helpers, select items, call the commands directly
// or through the menu, and read the results straight from the store. Many end on UndoPos(), so a
// command added to a test body shifts that final count.
class ItemCmdsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // Zeroed after the base set-up because tests compare absolute numbers: a beep count of 1
        // means this test's one refusal, and the first group made must get id 0.
        builders.beeps = 0;
        editor.nextgroup = 0;
    }
};

// [SECTION] Heats, charges, anchors

TEST_F(ItemCmdsTest, OneVertItemsGoOnlyWhereTheKindIsMissingAndAreSelected) {
    int32_t o = Obj();
    V v;
    for (int32_t i = 0; i < 4; ++i) v.push_back(Vert(o, i * 10.f, 5));
    // One selected vert already has a heat and another already has an anchor, so each of those
    // commands finds two places to fill. v[3] is never selected and must gain nothing, which is
    // why the totals stop at 3.
    int32_t h = Heat(v[1]);
    Anchor(v[2]);
    Select(KIND_VERT, {v[0], v[1], v[2]});
    HeatVertsCommand();
    EXPECT_EQ(store.nof_heats, 3);
    // Heat 0 was there before, so only the new indices 1 and 2 are selected, not the heat that
    // made the command pass over v[1].
    EXPECT_EQ(Selected(KIND_HEAT), V({1, 2}));
    EXPECT_EQ(store.heats.V[1], v[0]);
    EXPECT_EQ(store.verts.heatidx[v[0]], 1);
    EXPECT_EQ(store.verts.heatidx[v[1]], h);
    HeatVertsCommand();  // again: nothing new
    EXPECT_EQ(store.nof_heats, 3);
    AnchorVertsCommand();
    EXPECT_EQ(store.nof_anchors, 3);
    EXPECT_EQ(Selected(KIND_ANCHOR), V({1, 2}));
    // Anchor 0 is the earlier one on v[2]; the new ones follow the selection order, so anchor 1 is
    // on v[0] and anchor 2 on v[1], which stands at (10, 5).
    EXPECT_FLOAT_EQ(store.anchors.x[2], 10);
    EXPECT_FLOAT_EQ(store.anchors.y[2], 5);
    ChargeVertsCommand();
    EXPECT_EQ(store.nof_charges, 3);
    // No vert had a charge yet, so all three get one, starting at charge 0 and in no group (-1).
    EXPECT_FLOAT_EQ(store.charges.charge[0], 0);
    EXPECT_EQ(store.charges.group[0], -1);
    // Two heat calls, one anchor call and one charge call: the repeated heat command made nothing
    // new and still counts as a step.
    EXPECT_EQ(UndoPos(), 4);
}

TEST_F(ItemCmdsTest, ChargesStopAtTheirLimit) {
    int32_t o = Obj();
    V v;
    for (int32_t i = 0; i < 1030; ++i) v.push_back(Vert(o, static_cast<float>(i), 0));
    // Charging the first 1020 of 1030 verts leaves ten without a charge but only four places:
    // verts 1020 to 1023 get the last ones and 1024 to 1029 go without.
    for (int32_t i = 0; i < 1020; ++i) Charge(v[static_cast<size_t>(i)]);
    Select(KIND_VERT, v);
    ChargeVertsCommand();
    EXPECT_EQ(store.nof_charges, kChargeLimit);
    EXPECT_EQ(Selected(KIND_CHARGE).size(), 4u);
    EXPECT_EQ(store.charges.V[1023], v[1023]);
    // With the limit reached, six selected verts still lack a charge; a second call must not push
    // the count past it.
    ChargeVertsCommand();
    EXPECT_EQ(store.nof_charges, kChargeLimit);
}

TEST_F(ItemCmdsTest, NothingSelectedBeepsAndLeavesNoUndoStep) {
    // The scene holds a vert that is not selected, so the refusals come from the empty selection
    // and not from an empty scene.
    LoneVert(0, 0);
    void (*commands[])() = {ObjectifyCommand,     HeatVertsCommand,     ChargeVertsCommand, AnchorVertsCommand,
                            SticksToRodsCommand,  SpringsToRodsCommand, RodsToSticksCommand, RodsToSpringsCommand,
                            GroupCommand,         UngroupCommand,       DeleteCommand};
    std::vector<uint8_t> before = SceneBytes();
    for (auto c : commands) c();
    // One beep per command in the table. Comparing with the table's size keeps the check right
    // when a command is added to it.
    EXPECT_EQ(builders.beeps, static_cast<int32_t>(std::size(commands)));
    EXPECT_EQ(UndoPos(), 0);
    EXPECT_EQ(SceneBytes(), before);
}

// [SECTION] Conversions

TEST_F(ItemCmdsTest, RodsToSpringsAndBackKeepTheFirstRestLengths) {
    int32_t o = Obj();
    // a to b is a 30-40-50 triangle, which gives r0 a rest length of exactly 50.
    int32_t a = Vert(o, 0, 0), b = Vert(o, 30, 40), c = Vert(o, 100, 0);
    int32_t r0 = Rod(a, b, 7), r1 = Rod(c, b), keep = Rod(a, c);
    // The ends of r1 lie about 80.6 apart, so 55 can only turn up later if the stored rest length
    // is carried over and not measured again.
    store.rods.len[r1] = 55;
    // A logic whose l1 names a rod, pointed at one that is about to be replaced. The index must be
    // cleared, or it would name whichever rod is renumbered into that place.
    int32_t l = Logic(0, 0, OpcodeWithFirstLetter('r'));
    store.logics.l1[l] = r1;
    Select(KIND_ROD, {r1, r0});
    RodsToSpringsCommand();
    EXPECT_EQ(store.nof_rods, 1);
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(a, c));  // the unselected rod, renumbered
    EXPECT_EQ(store.logics.l1[l], -1);               // the replaced rod is named no more
    ASSERT_EQ(store.nof_springs, 2);
    EXPECT_EQ(Selected(KIND_ROD), V{});
    EXPECT_EQ(Selected(KIND_SPRING), V({0, 1}));
    // highest rod first: r1 (c-b, 55) then r0 (a-b, 50)
    EXPECT_EQ(store.springs.V1V2[0], PackV1V2(b, c));
    EXPECT_FLOAT_EQ(store.springs.len[0], 55);
    EXPECT_FLOAT_EQ(store.springs.k[0], 0.0064f);
    EXPECT_EQ(store.springs.spring[0], -1);
    EXPECT_EQ(store.springs.group[1], -1);
    EXPECT_FLOAT_EQ(store.springs.len[1], 50);
    // Both rods on b were converted, so its rod counter has to fall by two; springs do not count
    // there.
    EXPECT_EQ(store.verts.nrods[b], 0u);
    // Works on the springs that the previous command left selected, as does each later conversion
    // here. Going from the highest index down turns the order round again: spring 1 (50) becomes
    // rod 1 and spring 0 (55) becomes rod 2.
    SpringsToRodsCommand();
    EXPECT_EQ(store.nof_springs, 0);
    ASSERT_EQ(store.nof_rods, 3);
    EXPECT_EQ(Selected(KIND_ROD), V({1, 2}));
    EXPECT_FLOAT_EQ(store.rods.len[1], 50);
    EXPECT_FLOAT_EQ(store.rods.len[2], 55);
    EXPECT_EQ(store.rods.group[1], -1);
    EXPECT_EQ(store.verts.nrods[b], 2u);
    RodsToSticksCommand();
    ASSERT_EQ(store.nof_sticks, 2);
    EXPECT_FLOAT_EQ(store.sticks.strength[0], kNewStickStrength);
    EXPECT_FLOAT_EQ(store.sticks.explosiveness[0], 0);
    // Rod 2, with length 55, is converted first and so becomes stick 0.
    EXPECT_FLOAT_EQ(store.sticks.len[0], 55);
    SticksToRodsCommand();
    EXPECT_EQ(store.nof_rods, 3);
    EXPECT_FLOAT_EQ(store.rods.len[1], 50);
    EXPECT_FLOAT_EQ(store.rods.len[2], 55);
    // This is the index the rod had when it was made. It has been rod 0 since the first
    // conversion, so the variable must not be used to look it up by now.
    EXPECT_EQ(keep, 2);
    EXPECT_EQ(UndoPos(), 4);
}

TEST_F(ItemCmdsTest, AConversionAtTheNewKindsLimitKeepsWhatItCannotReplace) {
    int32_t o = Obj();
    int32_t a = Vert(o, 0, 0), b = Vert(o, 10, 0);
    int32_t grew = 0;
    // Fills the springs to one below their limit, so that just one of the three selected rods can
    // be converted.
    for (int32_t i = 0; i < kItemLimit - 1; ++i) NewSpring(a, b, &grew);  // one place left
    int32_t r0 = Rod(a, b), r1 = Rod(a, b), r2 = Rod(a, b);
    // A length of its own marks r2, so the last spring shows which rod was converted.
    store.rods.len[r2] = 3;
    Select(KIND_ROD, {r0, r1, r2});
    RodsToSpringsCommand();
    EXPECT_EQ(store.nof_springs, kItemLimit);
    EXPECT_FLOAT_EQ(store.springs.len[kItemLimit - 1], 3);  // the highest rod went
    EXPECT_EQ(store.nof_rods, 2);
    // r2 was the last rod, so removing it renumbers nothing: r0 and r1 keep their indices and stay
    // selected for another try.
    EXPECT_EQ(Selected(KIND_ROD), V({0, 1}));
}

// [SECTION] Groups

TEST_F(ItemCmdsTest, GroupsTakeFreshIdsWholeObjsAndEndAtTheLastId) {
    int32_t o = Obj();
    int32_t a = Vert(o, 0, 0), b = Vert(o, 10, 0);
    // The pin joins the same verts but is not selected. It must stay out of the group, since
    // grouping does not spread along connections.
    int32_t r = Rod(a, b), l = Logic(5, 5), p = Pin(a, b);
    Select(KIND_VERT, {a});
    Select(KIND_ROD, {r});
    Select(KIND_LOGIC, {l});
    GroupCommand();
    // Selecting the single vert a is enough to put its whole obj in the group, because the id is
    // kept on the obj and not on the vert.
    EXPECT_EQ(store.objs.rec[o].group, 0);
    EXPECT_EQ(store.rods.group[r], 0);
    EXPECT_EQ(store.logics.group[l], 0);
    EXPECT_EQ(store.pins.group[p], -1);
    EXPECT_EQ(editor.selgroup, -1);  // b's obj is in it too, b not selected
    // Grouping the same items again does not reuse their id 0; it takes the next one, 1, and moves
    // the counter to 2.
    GroupCommand();
    EXPECT_EQ(store.rods.group[r], 1);
    EXPECT_EQ(editor.nextgroup, 2);
    UngroupCommand();
    EXPECT_EQ(store.rods.group[r], -1);
    EXPECT_EQ(store.objs.rec[o].group, -1);
    // Ungrouping does not give the id back, so a later group cannot be mistaken for an earlier
    // one.
    EXPECT_EQ(editor.nextgroup, 2);
    // With the counter at 0x10000 the last id, 0xFFFF, has been used. The command then writes -1
    // over the rod's group 5 and leaves the counter where it is.
    editor.nextgroup = 0x10000;
    store.rods.group[r] = 5;
    GroupCommand();
    EXPECT_EQ(store.rods.group[r], -1);
    EXPECT_EQ(editor.nextgroup, 0x10000);
    // Group, group, ungroup, and the group call that found no id left: that last one changed the
    // rod's group as well and is a step of its own.
    EXPECT_EQ(UndoPos(), 4);
}

// [SECTION] Objectify

TEST_F(ItemCmdsTest, ObjectifyMovesTheVertsIntoANewObjInReverseOrder) {
    int32_t o1 = Obj(), o2 = Obj();
    // The new obj takes its depth from the obj of the first selected vert and its colour from that
    // vert. Here that is a, so 0.25 and 0xFF112233 are expected below.
    store.objs.rec[o1].depth = 0.25f;
    int32_t a = Vert(o1, 0, 0), b = Vert(o1, 10, 0), c = Vert(o2, 20, 0), d = Vert(o2, 30, 0);
    store.verts.rec[a].colour = 0xFF112233;
    store.verts.rec[c].tu = 15;  // moving: the moved vert comes to rest
    std::strcpy(store.verts.ctfn[c].bytes, "host=db");
    int32_t r1 = Rod(a, b), r2 = Rod(b, c), r3 = Rod(c, d);
    int32_t h1 = Heat(c), h2 = Heat(c);  // a second heat on c goes with the old vert
    // The slot sits on d, which is not moved, but its V1 and V2 name b and c, stored as floats.
    // They have to follow those verts to their new indices.
    int32_t hs = HSlot(d);
    store.hslots.V1[hs] = static_cast<float>(b);
    store.hslots.V2[hs] = static_cast<float>(c);
    int32_t lg = Logic(0, 0, OpcodeWithFirstLetter('V'));
    store.logics.l1[lg] = c;
    (void)h1;
    (void)h2;
    // Selected out of index order on purpose: the result b, c, a shows that the reverse selection
    // order counts, not the vert order.
    Select(KIND_VERT, {a, c, b});
    Select(KIND_ROD, {r3});
    ObjectifyCommand();
    ASSERT_EQ(store.nof_objs, 3);
    ASSERT_EQ(store.nof_verts, 4);
    EXPECT_EQ(Selected(KIND_VERT), V{});
    EXPECT_EQ(Selected(KIND_ROD), V({r3}));
    // d stays (index 0), then the new obj: b, c, a (last selected first).
    EXPECT_EQ(store.objs.rec[o1].nverts, 0);
    // o1 has lost both its verts but remains as an empty obj, which is why there are three objs in
    // the end.
    EXPECT_EQ(store.objs.rec[o2].nverts, 1);
    const ObjRecord& n = store.objs.rec[2];
    EXPECT_EQ(n.firstvert, 1);
    EXPECT_EQ(n.nverts, 3);
    EXPECT_EQ(n.colour, 0xFF112233u);
    EXPECT_FLOAT_EQ(n.depth, 0.25f);
    // The x values as made identify the verts after renumbering: 30 is d, 10 is b, 20 is c and 0
    // is a.
    const float xs[] = {30, 10, 20, 0};
    for (int32_t v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(store.verts.rec[v].x, xs[v]) << v;
        EXPECT_FLOAT_EQ(store.verts.rec[v].tu, xs[v]) << v;  // at rest
    }
    // c came from o2, whose depth was not set here; as part of the new obj it takes that obj's
    // depth.
    EXPECT_FLOAT_EQ(store.verts.rec[2].z, 0.25f);
    EXPECT_STREQ(store.verts.ctfn[2].bytes, "host=db");
    EXPECT_EQ(store.verts.rec[3].colour, 0xFF112233u);
    // the rods join the same places: a-b, b-c, c-d
    auto ends = [](int32_t r) { return std::pair{store.verts.rec[V1Of(store.rods.V1V2[r])].x, store.verts.rec[V2Of(store.rods.V1V2[r])].x}; };
    auto joins = [&](int32_t r, float x1, float x2) {
        auto [p, q] = ends(r);
        return (p == x1 && q == x2) || (p == x2 && q == x1);
    };
    EXPECT_TRUE(joins(r1, 0, 10));
    EXPECT_TRUE(joins(r2, 10, 20));
    EXPECT_TRUE(joins(r3, 20, 30));
    // New vert 1 is b, where r1 and r2 meet.
    EXPECT_EQ(store.verts.nrods[1], 2u);
    EXPECT_EQ(store.nof_heats, 1);
    EXPECT_EQ(store.heats.V[0], 2);
    EXPECT_EQ(store.verts.heatidx[2], 0);
    EXPECT_FLOAT_EQ(store.hslots.V1[hs], 1);
    EXPECT_FLOAT_EQ(store.hslots.V2[hs], 2);
    EXPECT_EQ(store.logics.l1[lg], 2);
    EXPECT_EQ(UndoPos(), 1);
}

TEST_F(ItemCmdsTest, ObjectifyWithoutVertsAddsAnEmptyObjAndAtTheObjLimitBeeps) {
    // Each lone vert brings an obj of its own, so the new obj gets index 2.
    int32_t a = LoneVert(0, 0), b = LoneVert(10, 0);
    // A rod alone is a selection, so the command goes ahead, but it has no verts to move. The
    // single beep counted at the end belongs to the later call, refused at the limit.
    Select(KIND_ROD, {Rod(a, b)});
    ObjectifyCommand();
    EXPECT_EQ(store.nof_objs, 3);
    EXPECT_EQ(store.objs.rec[2].nverts, 0);
    EXPECT_EQ(store.nof_verts, 2);
    while (store.nof_objs < kObjLimit) Obj();
    std::vector<uint8_t> before = SceneBytes();
    ObjectifyCommand();
    EXPECT_EQ(builders.beeps, 1);
    EXPECT_EQ(SceneBytes(), before);
}

// One vert at a time with the primitives, as the plain description of the command goes.
void ObjectifyStepwise(int32_t obj) {
    SelectionList& sel = editor.sel[KIND_VERT];
    // Colour and depth are read before the loop, because the first selected vert is the last to be
    // moved and is deleted on the way.
    int32_t first = sel.items[0];
    store.objs.rec[obj].colour = store.verts.rec[first].colour;
    store.objs.rec[obj].depth = store.objs.rec[store.verts.obj[first]].depth;
    int32_t grew = 0;
    // The body does not lower sel.count itself: the loop ends only because deleting a vert takes
    // it out of the selection.
    while (sel.count > 0) {
        int32_t v = sel.items[sel.count - 1];
        int32_t n = NewVert(obj, store.verts.rec[v].x, store.verts.rec[v].y, &grew);
        if (n < 0) break;
        // References move before the old vert is deleted, since DeleteVert takes along what still
        // hangs on it. A second heat on one vert stays behind and goes that way.
        RedirectVertRefs(v, n);
        std::memcpy(store.verts.ctfn[n].bytes, store.verts.ctfn[v].bytes, kVertTextBytes);
        DeleteVert(v, &grew, 0);
    }
    RefreshAfterBatch(grew, true, true);
}

TEST_F(ItemCmdsTest, ObjectifyEqualsTheOneVertAtATimeResultOnRandomScenes) {
    checkeach = false;
    for (int32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<std::vector<uint8_t>> results;
        // Pass 0 runs the real Objectify and pass 1 the stepwise one, each on a freshly built
        // scene.
        for (int32_t pass = 0; pass < 2; ++pass) {
            ResetScene();
            editor.paletteidx = 8;
            // Seeded inside the pass loop, so both passes draw the same numbers. Any draw made in
            // only one of them would give different scenes from there on.
            std::mt19937 rng(static_cast<uint32_t>(seed));
            auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
            for (int32_t o = 0; o < 4; ++o) {
                int32_t obj = Obj();
                // One to six verts per obj, so nv lies between 4 and 24 and is never zero, which
                // pick needs for its remainder.
                for (int32_t i = pick(6) + 1; i > 0; --i) Vert(obj, static_cast<float>(pick(200)), static_cast<float>(pick(200)));
            }
            int32_t nv = store.nof_verts;
            for (int32_t i = 0; i < 12; ++i) {
                // a and b may be the same vert, so items with both ends on one vert are covered
                // too.
                int32_t a = pick(nv), b = pick(nv);
                switch (pick(7)) {
                    case 0: Rod(a, b); break;
                    case 1: Spring(a, b); break;
                    case 2: Heat(a); break;
                    case 3: Rocket(a); store.rockets.Vrot[store.nof_rockets - 1] = b; break;
                    case 4: { int32_t h = HSlot(a); store.hslots.V1[h] = static_cast<float>(std::min(a, b)); store.hslots.V2[h] = static_cast<float>(std::max(a, b)); break; }
                    case 5: { int32_t l = Logic(0, 0, OpcodeWithFirstLetter('V')); store.logics.l1[l] = a; break; }
                    default: Anchor(a); break;
                }
            }
            V sel;
            // The same vert may be drawn more than once, and the order is random, which matters
            // because the moved verts are numbered by selection order.
            for (int32_t i = pick(nv) + 1; i > 0; --i) sel.push_back(pick(nv));
            Select(KIND_VERT, sel);
            int32_t grew = 0;
            // The obj is made here for both passes, because Objectify and its stepwise twin only
            // fill an obj that already exists.
            int32_t obj = NewObj(&grew);
            if (pass == 0) Objectify(obj);
            else ObjectifyStepwise(obj);
            UpdateSelectionSummary();
            EXPECT_GT(store.objs.rec[obj].nverts, 0);
            EXPECT_EQ(CheckEditorInvariants(), "");
            results.push_back(SceneBytes());
        }
        EXPECT_TRUE(results[0] == results[1]);
        if (results[0] != results[1]) {
            // If one result is a prefix of the other, k stops at the shorter size, and the sizes
            // in the message tell that case apart.
            size_t k = 0;
            while (k < std::min(results[0].size(), results[1].size()) && results[0][k] == results[1][k]) ++k;
            ADD_FAILURE() << "sizes " << results[0].size() << " " << results[1].size() << " first difference at " << k;
        }
    }
}

// [SECTION] Deleting

TEST_F(ItemCmdsTest, DeleteTakesWhatHangsOnTheVertsAndIsOneUndoStep) {
    int32_t o = Obj(), empty = Obj();
    // LoneVert adds the third obj. Both rods end on b, so deleting that one vert must take both,
    // along with its heat.
    int32_t a = Vert(o, 0, 0), b = Vert(o, 10, 0), c = LoneVert(20, 0);
    Rod(a, b);
    int32_t bc = Rod(b, c);
    Heat(b);
    int32_t l = Logic(0, 0, OpcodeWithFirstLetter('V'));
    store.logics.l1[l] = b;
    Select(KIND_VERT, {b});
    std::vector<uint8_t> start = SceneBytes();
    // The level is compared with what it was before and not with zero: the command has to undo
    // just its own busy turns.
    int32_t busy = mainwnd.busy;
    intptr_t result = 0;
    EXPECT_TRUE(FileCommand(ID_M_EDIT_DELETE, 0, &result));
    EXPECT_EQ(mainwnd.busy, busy);
    EXPECT_EQ(store.nof_verts, 2);
    EXPECT_EQ(store.nof_rods, 0);
    EXPECT_EQ(store.nof_heats, 0);
    EXPECT_EQ(store.nof_objs, 3);  // o keeps a; the empty obj stays
    // The logic itself survives; only its reference to the deleted vert is cleared.
    EXPECT_EQ(store.logics.l1[l], -1);
    EXPECT_EQ(store.nof_selected, 0);
    (void)bc;
    (void)empty;
    EXPECT_EQ(UndoPos(), 1);
    UndoAll();
    EXPECT_EQ(SceneBytes(), start);
}

// The busy cursor shows from the command's first moment to its end, the undo snapshot before the
// change included, and does not go off in between.
std::vector<std::pair<int32_t, int32_t>> busyturns;  // (on, undo steps taken by then)

TEST_F(ItemCmdsTest, TheBusyCursorCoversTheUndoStepAndTheWholeCommand) {
    const std::pair<const char*, void (*)()> commands[] = {
        {"Delete", DeleteCommand},   {"Heats", HeatVertsCommand},     {"Rods to sticks", RodsToSticksCommand},
        {"Group", GroupCommand},     {"Objectify", ObjectifyCommand},
    };
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        // Every command starts on a new scene with no undo steps, since the checks below use the
        // absolute positions 0 and 1.
        ResetScene();
        ClearUndo();
        int32_t o = Obj();
        int32_t a = Vert(o, 0, 0), b = Vert(o, 10, 0);
        Rod(a, b);
        // Both verts and the rod are selected so that each command in the table has something to
        // work on.
        Select(KIND_VERT, {a, b});
        Select(KIND_ROD, {0});
        busyturns.clear();
        // The lambda captures nothing, as the list is at namespace level, and it notes the undo
        // position at the moment of each turn.
        modelhooks.busycursor = [](int32_t on) { busyturns.emplace_back(on, UndoPos()); };
        command();
        // Taken out before the first ASSERT, which leaves the test at once on failure and would
        // otherwise leave the hook in place for later tests.
        modelhooks.busycursor = nullptr;
        ASSERT_FALSE(busyturns.empty());
        EXPECT_EQ(busyturns.front(), std::make_pair(1, 0)) << "the first turn comes after the undo step";
        int32_t depth = 0;
        for (size_t i = 0; i < busyturns.size(); ++i) {
            // Turns may nest: on, on, off, off runs 1, 2, 1, 0 and passes, while on, off, on, off
            // reaches 0 at turn 1 and fails.
            depth += busyturns[i].first ? 1 : -1;
            if (i + 1 < busyturns.size()) {
                EXPECT_GT(depth, 0) << "the busy cursor went off at turn " << i;
            }
        }
        EXPECT_EQ(depth, 0);
        EXPECT_EQ(UndoPos(), 1);
    }
}

TEST_F(ItemCmdsTest, TheEditMenuReachesEveryCommand) {
    int32_t o = Obj();
    int32_t a = Vert(o, 0, 0), b = Vert(o, 10, 20);
    Rod(a, b);
    Select(KIND_VERT, {a, b});
    Select(KIND_ROD, {0});
    // The cases share one scene and run in this order, each building on the one before: the rod
    // becomes a stick and a rod again, then a spring and a rod again. Moving or removing a case
    // can break the checks of those after it.
    struct Case {
        int32_t id;
        bool (*done)();
    } cases[] = {
        {ID_M_EDIT_FLIPV, [] { return store.verts.rec[0].y == 20; }},
        {ID_M_EDIT_FLIPH, [] { return store.verts.rec[0].x == 10; }},
        {ID_M_EDIT_HEATVERTS, [] { return store.nof_heats == 2; }},
        {ID_M_EDIT_CHARGEVERTS, [] { return store.nof_charges == 2; }},
        {ID_M_EDIT_ANCHORVERTS, [] { return store.nof_anchors == 2; }},
        {ID_M_EDIT_RODSTOSTICKS, [] { return store.nof_sticks == 1 && store.nof_rods == 0; }},
        {ID_M_EDIT_STICKSTORODS, [] { return store.nof_sticks == 0 && store.nof_rods == 1; }},
        {ID_M_EDIT_RODSTOSPRINGS, [] { return store.nof_springs == 1; }},
        {ID_M_EDIT_SPRINGSTORODS, [] { return store.nof_springs == 0 && store.nof_rods == 1; }},
        {ID_M_EDIT_GROUP, [] { return store.objs.rec[0].group == 0; }},
        {ID_M_EDIT_UNGROUP, [] { return store.objs.rec[0].group == -1; }},
        {ID_M_EDIT_RASTERIZE, [] { return store.verts.rec[0].x == 10; }},
        {ID_M_EDIT_RELAX, [] { return store.rods.len[0] > 22; }},
        {ID_M_EDIT_OBJECTIFY, [] { return store.nof_objs == 2 && store.objs.rec[1].nverts == 2; }},
    };
    int32_t steps = 0;
    for (const Case& c : cases) {
        // The verts are pulled apart just before this command, so that the rod's ends no longer
        // lie where its rest length was measured.
        if (c.id == ID_M_EDIT_RELAX) store.verts.rec[1].x = 100;
        intptr_t result = 0;
        EXPECT_TRUE(FileCommand(c.id, 0, &result)) << c.id;
        EXPECT_TRUE(c.done()) << c.id;
        // Every menu command adds exactly one step, also those that only reverse the case before.
        EXPECT_EQ(UndoPos(), ++steps) << c.id;
    }
}

}  // namespace
