// Limits, growth and start values of the scene store and its creation primitives.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "editor/selection.h"
#include "engine/create.h"
#include "engine/delete.h"
#include "model/kinds.h"
#include "model/shell.h"
#include "model/store.h"
#include "support.h"

namespace {

// Counts and capacities of every kind: what "the store is unchanged" compares.
std::vector<int32_t> Sizes() {
    std::vector<int32_t> out;
    // The bound is inclusive: the grab list has a count and a capacity of its own and is compared
    // too.
    for (int32_t k = 0; k <= kGrabList; ++k) {
        KindSizes z = SizesOf(static_cast<Kind>(k));
        out.push_back(*z.count);
        // With the capacity included, a growth that is not undone after a failed creation shows up
        // even though the count is right.
        out.push_back(*z.cap);
    }
    out.push_back(store.nof_items);
    return out;
}

using Creator = int32_t (*)(int32_t* grew);

// One row per kind: the limit is written out as a number, so a changed limit in the store fails
// the test.
struct LimitCase {
    const char* name;
    Kind kind;
    int32_t limit;
    // A plain function pointer, so the lambdas in the table can capture nothing and take their
    // verts from g_a and g_b.
    Creator create;
};

// Set by the test body before the first creator runs, since the table is built long before any
// vert exists.
int32_t g_a, g_b;  // the verts the pair and single-vert creators use

const LimitCase kLimitCases[] = {
    {"verts", KIND_VERT, 65536, [](int32_t* g) { return NewVert(0, 1, 2, g); }},
    {"logics", KIND_LOGIC, 65536, [](int32_t* g) { return NewLogic(1, 2, g); }},
    {"rods", KIND_ROD, 65536, [](int32_t* g) { return NewRod(g_a, g_b, g); }},
    {"sticks", KIND_STICK, 65536, [](int32_t* g) { return NewStick(g_a, g_b, g); }},
    {"springs", KIND_SPRING, 65536, [](int32_t* g) { return NewSpring(g_a, g_b, g); }},
    {"pins", KIND_PIN, 65536, [](int32_t* g) { return NewPin(g_a, g_b, g); }},
    {"anchors", KIND_ANCHOR, 65536, [](int32_t* g) { return NewAnchor(g_a, g); }},
    {"charges", KIND_CHARGE, 1024, [](int32_t* g) { return NewCharge(g_a, g); }},
    {"hslots", KIND_HSLOT, 65536, [](int32_t* g) { return NewHSlot(g_a, g); }},
    {"vslots", KIND_VSLOT, 65536, [](int32_t* g) { return NewVSlot(g_a, g); }},
    {"rockets", KIND_ROCKET, 65536, [](int32_t* g) { return NewRocket(g_a, g); }},
    {"objs", KIND_OBJ, 16384, [](int32_t* g) { return NewObj(g); }},
};

class StoreLimits : public StoreTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(StoreLimits, LastItemSucceedsAndTheNextFailsWithNothingChanged) {
    const LimitCase& c = GetParam();
    int32_t grew = 0;
    // The verts below go into obj 0, so it has to exist first.
    NewObj(&grew);
    g_a = NewVert(0, 0, 0, &grew);
    g_b = NewVert(0, 3, 4, &grew);
    // The setup already counts towards two limits: 1 for objs and 2 for verts, 0 for the other
    // kinds.
    int32_t existing = *SizesOf(c.kind).count;
    // Each creation must return the old count as the new index. ASSERT ends the test at the first
    // wrong one instead of reporting thousands.
    for (int32_t i = existing; i < c.limit; ++i) ASSERT_EQ(c.create(&grew), i) << c.name;
    // Growth ends exactly at the limit, with no room allocated beyond it.
    EXPECT_EQ(*SizesOf(c.kind).cap, c.limit);
    std::vector<int32_t> before = Sizes();
    // Creators report 0 or 1 here, so 77 can only survive if nothing was written.
    grew = 77;
    EXPECT_EQ(c.create(&grew), -1);
    EXPECT_EQ(grew, 77) << "nothing is written to grew at the limit";
    EXPECT_EQ(c.create(nullptr), -1);
    EXPECT_EQ(Sizes(), before);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// The generator ends each test's name with the kind, such as verts, so a failure names its row.
INSTANTIATE_TEST_SUITE_P(EveryKind, StoreLimits, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Heats have no row in the table above: a second NewHeat on the same vert returns the heat it has,
// so each one needs a vert of its own.
TEST_F(StoreTest, HeatsStopAtTheLimitOfOnePerVert) {
    int32_t grew;
    NewObj(&grew);
    for (int32_t i = 0; i < 65536; ++i) NewVert(0, 0, 0, &grew);
    for (int32_t v = 0; v < 65536; ++v) ASSERT_EQ(NewHeat(v, &grew), v);
    // At the limit this still returns 70 and not -1, so the existing heat is looked up before the
    // limit is applied.
    EXPECT_EQ(NewHeat(70, &grew), 70) << "a heated vert keeps its heat";
    EXPECT_EQ(store.nof_heats, 65536);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(StoreTest, GrowthReportsMovedColumnsExactlyWhenTheyMove) {
    // A value no creator reports, so the 0 checked next must have been written by NewObj.
    int32_t grew = -5;
    NewObj(&grew);
    EXPECT_EQ(grew, 0);
    // The first 1024 verts fit the starting capacity. The next one doubles it to 2048, moves the
    // columns and reports 1.
    for (int32_t i = 0; i < 1024; ++i) {
        NewVert(0, 0, 0, &grew);
        ASSERT_EQ(grew, 0) << i;
    }
    NewVert(0, 0, 0, &grew);
    EXPECT_EQ(grew, 1);
    EXPECT_EQ(store.cap_verts, 2048);
    // Starts at 1 because one obj exists already: 255 more fill the capacity of 256 exactly.
    for (int32_t i = 1; i < 256; ++i) NewObj(&grew);
    EXPECT_EQ(store.cap_objs, 256);
    grew = -5;
    NewObj(&grew);
    EXPECT_EQ(store.cap_objs, 512);
    EXPECT_EQ(grew, 0) << "obj columns never need a device reset";
    int32_t before = store.nof_heats;
    grew = -5;
    // The second call finds the first one's heat, so the count goes up by one and not two.
    NewHeat(3, &grew);
    NewHeat(3, &grew);
    EXPECT_EQ(store.nof_heats, before + 1);
}

TEST_F(StoreTest, FailedAllocationLeavesTheKindAsItWas) {
    int32_t grew = 0;
    NewObj(&grew);
    // Fills the starting capacity, so the next vert must grow the columns. Each x is its vert's
    // index, which shows later whether the contents moved intact.
    for (int32_t i = 0; i < 1024; ++i) NewVert(0, static_cast<float>(i), 0, &grew);
    std::vector<int32_t> before = Sizes();
    for (int32_t budget : {0, 3, 9}) {  // fail the first, a middle and the last column of ten
        plat::allocationbudget.store(budget);
        EXPECT_EQ(NewVert(0, 5, 5, &grew), -1) << budget;
        plat::allocationbudget.store(-1);
        // With budgets 3 and 9 some columns had their new memory before one failed; the count and
        // the capacity must still be the old ones.
        EXPECT_EQ(Sizes(), before);
    }
    EXPECT_EQ(store.verts.rec[1023].x, 1023);
    // The failed tries used up no index, so the retry gets 1024.
    EXPECT_EQ(NewVert(0, 5, 5, &grew), 1024);
    EXPECT_EQ(store.verts.rec[1023].x, 1023) << "contents survive the reallocation";
}

// Deleting gives memory back even when the allocator has none to give: a shrink needs no new
// block, and the kept verts stay as they were.
TEST_F(StoreTest, AShrinkNeedsNoNewMemory) {
    int32_t grew = 0;
    NewObj(&grew);
    for (int32_t i = 0; i < 8192; ++i) NewVert(0, static_cast<float>(i), 0, &grew);
    const int32_t before = store.cap_verts;
    DeletionMarks marks;
    // The marks need an entry per item before any can be set, so this comes after the verts are
    // made and before the fill.
    SizeDeletionMarks(marks);
    // Keeps verts 0 to 99 and marks the other 8092.
    std::fill(marks.dead[KIND_VERT].begin() + 100, marks.dead[KIND_VERT].end(), 1);
    // From here any allocation fails, so a shrink that copied into a new block could not succeed.
    plat::allocationbudget.store(0);
    DeleteMarkedItems(marks, VertOrder::Descending);
    plat::allocationbudget.store(-1);
    EXPECT_EQ(store.nof_verts, 100);
    EXPECT_LT(store.cap_verts, before);
    for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(store.verts.rec[i].x, i);
    EXPECT_EQ(NewVert(0, 5, 5, &grew), 100) << "the shrunk columns take new verts";
    // The slot belonged to a deleted vert before; a new vert must still start without a heat.
    EXPECT_EQ(store.verts.heatidx[100], -1);
}

TEST_F(StoreTest, StartValues) {
    shell.states.zoom = 2;
    int32_t grew;
    int32_t o = NewObj(&grew);
    // Set before the verts are made, because a vert takes its z from its obj's depth at creation.
    store.objs.rec[o].depth = 0.25f;
    // The points (0, 0) and (3, 4) are exactly 5 apart, so the stick's length below can be
    // compared without a tolerance.
    int32_t a = NewVert(o, 0, 0, nullptr), b = NewVert(o, 3, 4, nullptr);
    for (int32_t i = 0; i < 5; ++i) NewVert(o, 10, 10, nullptr);
    // The reference points into the vert column and would dangle if it moved; no vert is created
    // after this line.
    const PointVertex& r = store.verts.rec[b];
    EXPECT_EQ(r.z, 0.25f);
    EXPECT_EQ(r.colour, ObjPaletteColour(8));
    EXPECT_EQ(r.psize, 16);
    EXPECT_EQ(r.tu, 3);
    EXPECT_EQ(r.tv, 4);
    EXPECT_EQ(store.verts.heatidx[b], -1);
    EXPECT_EQ(store.verts.awake[0][b], 250);
    EXPECT_EQ(store.verts.awake[1][b], 250);

    // Given the higher vert first on purpose: the pair is stored with the lower index as V1, and
    // both verts count the rod.
    int32_t rod = NewRod(5, 2, nullptr);
    EXPECT_EQ(V1Of(store.rods.V1V2[rod]), 2);
    EXPECT_EQ(V2Of(store.rods.V1V2[rod]), 5);
    EXPECT_EQ(store.verts.nrods[2], 1u);
    EXPECT_EQ(store.verts.nrods[5], 1u);
    int32_t stick = NewStick(a, b, nullptr);
    EXPECT_EQ(store.sticks.len[stick], 5);
    EXPECT_EQ(store.sticks.strength[stick], 4);
    int32_t spring = NewSpring(b, a, nullptr);
    // Compared by bit pattern, so even a difference in the last place of the float fails.
    EXPECT_EQ(std::bit_cast<uint32_t>(store.springs.k[spring]), 0x3BD1B71Au);
    EXPECT_EQ(store.springs.spring[spring], -1);
    // Created as (b, a) but stored as (a, b), ordered like the rod's pair.
    EXPECT_EQ(store.springs.V1V2[spring], PackV1V2(a, b));
    int32_t anchor = NewAnchor(b, nullptr);
    EXPECT_EQ(store.anchors.x[anchor], 3);
    EXPECT_EQ(store.anchors.y[anchor], 4);
    int32_t hslot = NewHSlot(b, nullptr);
    EXPECT_EQ(store.hslots.V1[hslot], -1);
    // The vert's y, as the vslot below takes its x of 3.
    EXPECT_EQ(store.hslots.V2[hslot], 4);
    EXPECT_EQ(store.vslots.x[NewVSlot(b, nullptr)], 3);
    int32_t rocket = NewRocket(b, nullptr);
    // A quarter turn, pi / 2 rounded to float.
    EXPECT_EQ(store.rockets.angle[rocket], 1.5707964f);
    EXPECT_EQ(store.rockets.Vrot[rocket], -1);
    int32_t heat = NewHeat(b, nullptr);
    EXPECT_EQ(store.verts.heatidx[b], heat);
    // Asking again gives the same heat and adds none, as the count below confirms.
    EXPECT_EQ(NewHeat(b, nullptr), heat);
    EXPECT_EQ(store.nof_heats, 1);
    int32_t logic = NewLogic(7, 8, nullptr);
    EXPECT_EQ(store.logics.rec[logic].z, -0.001f);
    EXPECT_EQ(store.logics.rec[logic].psize, 16);
    EXPECT_EQ(store.logics.rec[logic].colour, 0xFFC0C0D0u);
    EXPECT_EQ(store.logics.l4[logic], -1);
    // Seven verts plus the rod, stick, spring, anchor, hslot, vslot, rocket, heat and logic. The
    // obj is not counted, nor is the repeated NewHeat.
    EXPECT_EQ(store.nof_items, 7 + 9);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// The index reads as three base-3 digits, red lowest, then green, then blue, each choosing 50, A0
// or F0. So 3 is 0 + 1 * 3 and raises green one level, and 26 is 2 + 2 * 3 + 2 * 9, the top level
// in all three.
TEST(ObjPalette, EntriesFromTheThreeLevels) {
    EXPECT_EQ(ObjPaletteColour(0), 0xFF505050u);
    EXPECT_EQ(ObjPaletteColour(1), 0xFFA05050u);
    EXPECT_EQ(ObjPaletteColour(3), 0xFF50A050u);
    EXPECT_EQ(ObjPaletteColour(26), 0xFFF0F0F0u);
}

TEST_F(StoreTest, VertsOfAnEmptyObjGoAfterTheNearestNonEmptyObjBelow) {
    int32_t grew;
    for (int32_t i = 0; i < 4; ++i) NewObj(&grew);
    EXPECT_EQ(NewVert(2, 0, 0, &grew), 0) << "nothing below: index 0";
    // Verts lie in the order of their objs, so this one goes in front and pushes obj 2's vert from
    // 0 to 1, which its firstvert must follow.
    EXPECT_EQ(NewVert(0, 0, 0, &grew), 0);
    EXPECT_EQ(store.objs.rec[2].firstvert, 1);
    NewVert(0, 0, 0, &grew);
    EXPECT_EQ(NewVert(1, 0, 0, &grew), 2) << "after obj 0's verts";
    // By now obj 0 has verts 0 and 1, obj 1 has 2 and obj 2 has 3, so the next free place after
    // obj 2 is 4.
    EXPECT_EQ(NewVert(3, 0, 0, &grew), 4) << "obj 2 is below obj 3";
    EXPECT_EQ(CheckStoreInvariants(), "");
}

}  // namespace

// The test programs are built with the invariant checks: an edit that finds the store broken stops
// the program and names the broken invariant, instead of going on with it.
using StoreDeathTest = StoreTest;

TEST_F(StoreDeathTest, EditsStopAtABrokenStoreNamingTheInvariant) {
    // In this style the child process runs the test again from its start, instead of going on from
    // a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int32_t o = NewObj(nullptr);
    const int32_t a = NewVert(o, 0, 0, nullptr), b = NewVert(o, 10, 0, nullptr);
    ASSERT_GE(NewRod(a, b, nullptr), 0);
    ASSERT_EQ(CheckStoreInvariants(), "");
    store.verts.nrods[a] = 7;  // a rod count the rods do not make
    // Each EXPECT_DEATH runs its statement in a child process, so this process keeps its broken
    // store for the next one. The 0 in the message is the index of vert a.
    EXPECT_DEATH(NewVert(o, 20, 0, nullptr), "store invariant broken: nrods at 0");
    EXPECT_DEATH(NewAnchor(b, nullptr), "store invariant broken: nrods at 0");
    EXPECT_DEATH(RefreshAfterBatch(0, true, false), "store invariant broken: nrods at 0");
    DeletionMarks marks;
    SizeDeletionMarks(marks);
    marks.dead[KIND_ROD][0] = 1;  // the rod goes, and its verts' counts with it: 6 stays wrong
    EXPECT_DEATH(DeleteMarkedItems(marks, VertOrder::Descending), "store invariant broken: nrods at 0");
    // A deletion that takes nothing walks nothing.
    DeletionMarks none;
    SizeDeletionMarks(none);
    // The count is still 7 here, so this call would end the program if it checked the store.
    DeleteMarkedItems(none, VertOrder::Descending);
    // With the true count back the store is whole again, which shows that the edits above changed
    // nothing in this process.
    store.verts.nrods[a] = 1;
    EXPECT_EQ(CheckStoreInvariants(), "");
}
