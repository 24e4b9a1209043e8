// How a frame spreads over many slices: the space order of the packed positions, the rod groups
// that follow it, and the pairs and positions a frame on several slices produces compared with
// the same frame on one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "engine/create.h"
#include "engine/frame.h"
#include "engine/grid.h"
#include "engine/hooks.h"
#include "engine/integrate.h"
#include "engine/kernels.h"
#include "engine/layout.h"
#include "engine/pause.h"
#include "engine/prepare.h"
#include "engine/random.h"
#include "engine/relax.h"
#include "engine/reset.h"
#include "engine/workers.h"
#include "model/shell.h"
#include "model/store.h"
#include "support.h"

namespace {

class LayoutTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(AllocateKernels());
        shell.states.friction = 0;
        shell.states.breaks = 0;
        enginehooks.logics = LogicHooks{};
        SeedRandom(kern.rng, 17);
        SeedRandom(rng_, 99);
    }
    void TearDown() override { UsePool(1); }

    // Frames run on a pool of `threads` physics threads (1: on this thread alone).
    void UsePool(int32_t threads) {
        framerunner.PostJob = nullptr;
        framerunner.nslices = 1;
        StopWorkers();
        if (threads == 1) return;
        StartWorkers(threads, RunJobBlock);
        framerunner.PostJob = PostJob;
        framerunner.nslices = workers.nslices;
    }
    void Frames(int32_t n) {
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(StepFrame(), FRAME_DONE) << "frame " << i;
    }
    int32_t Vert(float x, float y) {
        if (obj_ < 0) obj_ = NewObj(nullptr);
        return NewVert(obj_, x, y, nullptr);
    }
    float Unit() { return static_cast<float>(RandomUnit(rng_)); }
    // A heap of verts closer than the collision distance, spread over many cells.
    void Heap() {
        SeedRandom(rng_, 8);
        for (int32_t i = 0; i < 3000; ++i) Vert(600 * Unit() - 300, 300 * Unit() + 10);
    }

    // One frame of the heap on four slices, then back to this thread alone, with the space
    // order, the grid and the pairs as the four slices left them.
    void HeapFrameOnFourSlices() {
        Heap();
        UsePool(4);
        phys.prepared.store(0);
        Frames(1);
        UsePool(1);
    }

    int32_t obj_ = -1;
    RandomState rng_{};
};

TEST_F(LayoutTest, SpaceOrderIsAPermutationThatKeepsPlacesTogether) {
    // Two clusters far apart whose verts were made alternately, and verts no grid cell holds.
    for (int32_t i = 0; i < 400; ++i) Vert((i % 2 ? 3000.0f : -3000.0f) + 50 * Unit(), 500 + 50 * Unit());
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), 1e9f, -1e9f, 8000};
    for (float c : odd) Vert(c, c);
    RefreshSlotOrder();
    const int32_t n = store.nof_verts;
    ASSERT_EQ(kern.slotcount, n);
    std::vector<bool> seen(n, false);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t v = kern.slotvert[k];
        ASSERT_LT(v, n);
        EXPECT_FALSE(seen[v]);
        seen[v] = true;
        EXPECT_EQ(kern.vertslot[v], k);
    }
    // Each cluster fills one run of slots: walking the slots, the side changes once.
    int32_t changes = 0;
    for (int32_t k = 1; k < n; ++k) {
        const float a = store.verts.rec[kern.slotvert[k - 1]].x, b = store.verts.rec[kern.slotvert[k]].x;
        if (std::fabs(a) < 4000 && std::fabs(b) < 4000 && (a < 0) != (b < 0)) ++changes;
    }
    EXPECT_EQ(changes, 1);
}

// The slices of the sort give the same order as one slice alone: made on four slices, one step
// after the other, and on a pool of four threads.
TEST_F(LayoutTest, SpaceOrderIsTheSameMadeOnFourSlices) {
    Heap();
    for (int32_t i = 0; i < 50; ++i) Vert(-4000 + 7 * static_cast<float>(i), 3000);  // another region
    const int32_t n = store.nof_verts;
    RefreshSlotOrder();
    const std::vector<uint16_t> alone(kern.slotvert, kern.slotvert + n);
    ForgetSlotOrder();
    RefreshSlotOrder([](int32_t, RandomState&) {
        for (int32_t s = 0; s < 4; ++s) OrderBlock(s, 4);
    }, 4);
    EXPECT_EQ(std::vector<uint16_t>(kern.slotvert, kern.slotvert + n), alone);
    for (int32_t k = 0; k < n; ++k) ASSERT_EQ(kern.vertslot[kern.slotvert[k]], k);
    UsePool(4);
    ForgetSlotOrder();
    RefreshSlotOrder(PostJob, workers.nslices);
    EXPECT_EQ(std::vector<uint16_t>(kern.slotvert, kern.slotvert + n), alone);
}

TEST_F(LayoutTest, SpaceOrderIsRemadeWhenOldOrWhenTheVertsChange) {
    for (int32_t i = 0; i < 10; ++i) Vert(10 * static_cast<float>(i), 100);
    RefreshSlotOrder();
    const uint32_t made = kern.slotgeneration;
    for (int32_t f = 1; f < kReorderFrames; ++f) RefreshSlotOrder();
    EXPECT_EQ(kern.slotgeneration, made);
    RefreshSlotOrder();
    EXPECT_EQ(kern.slotgeneration, made + 1);
    // An edit that keeps the verts keeps the order; a new vert needs a new one.
    ASSERT_TRUE(PrepareTables(rng_));
    RefreshSlotOrder();
    EXPECT_EQ(kern.slotgeneration, made + 1);
    Vert(0, 200);
    ASSERT_TRUE(PrepareTables(rng_));
    RefreshSlotOrder();
    EXPECT_EQ(kern.slotgeneration, made + 2);
    EXPECT_EQ(kern.slotcount, store.nof_verts);
    ForgetSlotOrder();
    EXPECT_EQ(SlotOf(3), 3);  // without an order a vert is its own slot
}

TEST_F(LayoutTest, RodGroupsHoldEveryRodOnceWithTheSliceOwningItsLowerSlot) {
    for (int32_t i = 0; i < 300; ++i) Vert(2000 * Unit() - 1000, 1000 * Unit() + 10);
    for (int32_t i = 0; i < 500; ++i) {
        int32_t a = static_cast<int32_t>(Unit() * 300), b = static_cast<int32_t>(Unit() * 300);
        if (a != b) NewRod(std::min(a, b), std::max(a, b), nullptr);
    }
    RefreshSlotOrder();
    for (int32_t slices : {1, 3, 4, 8}) {
        SCOPED_TRACE(slices);
        GroupRodsByBlock(slices);
        ASSERT_TRUE(RodsGroupedFor(slices));
        const int32_t per = std::max(1, store.nof_verts / slices);
        std::vector<int32_t> times(store.nof_rods, 0);
        for (int32_t s = 0; s < slices; ++s) {
            for (int32_t k = kern.rodbegin[s]; k < kern.rodbegin[s + 1]; ++k) {
                const int32_t r = kern.rodorder[k];
                ++times[r];
                const uint32_t vv = store.rods.V1V2[r];
                const int32_t a = OwnerBlock(V1Of(vv), per, slices), b = OwnerBlock(V2Of(vv), per, slices);
                EXPECT_EQ(s, std::min(a, b)) << "rod " << r;
            }
        }
        EXPECT_EQ(kern.rodbegin[slices], store.nof_rods);
        for (int32_t r = 0; r < store.nof_rods; ++r) EXPECT_EQ(times[r], 1) << "rod " << r;
    }
    RefreshSlotOrder();
    for (int32_t f = 0; f < kReorderFrames; ++f) RefreshSlotOrder();
    EXPECT_FALSE(RodsGroupedFor(8)) << "a new space order needs new groups";
}

// On several slices a frame lists each group's rods region by region of the space order, the
// regions in an order drawn from the group's seed, so that the slices seldom work side by side.
TEST_F(LayoutTest, ARodGroupsWorkListHoldsItsAwakeRodsOnceRegionByRegion) {
    const int32_t side = 60;
    for (int32_t i = 0; i < side * side; ++i) Vert(10.0f * (i % side), 10.0f * (i / side) + 10);
    for (int32_t i = 0; i < side * side; ++i) {
        if (i % side > 0) NewRod(i - 1, i, nullptr);
        if (i >= side) NewRod(i - side, i, nullptr);
    }
    for (int32_t v = 0; v < store.nof_verts; ++v) store.verts.awake[0][v] = v % 7 != 0;
    kern.frame.awakecur = store.verts.awake[0].data();
    kern.frame.wakeall = 0;
    shell.states.autosleep = 1;
    RefreshSlotOrder();
    const int32_t slices = 4, per = store.nof_verts / slices;
    GroupRodsByBlock(slices);
    kern.frame.pairblocks = slices;
    kern.frame.plan.packedpositions = true;
    kern.frame.plan.ordersshuffled = true;  // the listing alone, on the groups as they stand
    // Regions of 128 slots from the first of the group's.
    int32_t s = 0;
    auto region = [&](const Kernels::RodWork& w) { return (std::min(w.e1, w.e2) - s * per) / 128; };
    std::vector<int32_t> firstregions[2];
    for (uint32_t seed : {5u, 6u}) {
        SCOPED_TRACE(seed);
        for (int32_t s = 0; s < slices; ++s) kern.shuffleseeds[s] = seed + 10 * s;
        for (int32_t s = 0; s < slices; ++s) ShuffleRelaxOrders(kern.frame, s, slices);
        for (s = 0; s < slices; ++s) {
            std::multiset<int32_t> listed, awake;
            for (int32_t k = kern.rodbegin[s]; k < kern.rodbegin[s + 1]; ++k) {
                const uint32_t vv = store.rods.V1V2[kern.rodorder[k]];
                if (kern.frame.awakecur[V1Of(vv)] || kern.frame.awakecur[V2Of(vv)]) awake.insert(kern.rodorder[k]);
            }
            std::set<int32_t> done;
            for (int32_t k = kern.rodbegin[s]; k < kern.rodworkend[s]; ++k) {
                const Kernels::RodWork& w = kern.rodwork[k];
                listed.insert(w.rod);
                EXPECT_EQ(std::min(w.e1, w.e2) / per, s) << "rod " << w.rod;
                if (k > kern.rodbegin[s] && region(kern.rodwork[k - 1]) != region(w)) {
                    EXPECT_TRUE(done.insert(region(kern.rodwork[k - 1])).second) << "a region comes back at " << k;
                }
            }
            EXPECT_EQ(listed, awake);
            EXPECT_GT(done.size(), 2u);
            firstregions[seed - 5].push_back(region(kern.rodwork[kern.rodbegin[s]]));
        }
    }
    EXPECT_NE(firstregions[0], firstregions[1]);
    kern.frame.plan.packedpositions = false;
}

// A slice done with its own share takes a share nobody has begun, and one begun by another only
// while more than `joinabove` of it is left.
TEST_F(LayoutTest, ASliceJoinsABegunShareOnlyWhileMuchOfItIsLeft) {
    struct Case {
        int32_t taken;      // of share 1, before slice 0 looks at it
        int32_t joinabove;
        bool joins;
    };
    for (const Case c : {Case{0, 10, true}, Case{5, 10, true}, Case{20, 10, false}, Case{25, 0, true}}) {
        SCOPED_TRACE(c.taken);
        Claim claims[2];
        OpenClaims(claims, 2);
        claims[1].next.store(c.taken);
        int32_t ran = 0;
        ForEachClaim(claims, 0, 2, 5, [](int32_t s) { return ItemRange{30 * s, 30 * s + 30}; },
                     [&](int32_t begin, int32_t end) { ran += end - begin; }, c.joinabove);
        EXPECT_EQ(ran, 30 + (c.joins ? 30 - c.taken : 0));
    }
}

// Verts that never meet move the same on one slice and on four: the packed copy, the force
// spreading and the write-back of every slice reach each vert exactly once.
TEST_F(LayoutTest, FreeVertsMoveExactlyAlikeOnOneSliceAndOnFour) {
    std::vector<PointVertex> after[2];
    for (int32_t run = 0; run < 2; ++run) {
        ResetScene();
        SeedRandom(kern.rng, 17);
        obj_ = -1;
        SeedRandom(rng_, 5);
        for (int32_t i = 0; i < 500; ++i) {
            int32_t v = Vert(40 * static_cast<float>(i % 25) - 500, 30 * static_cast<float>(i / 25) + 200);
            store.verts.rec[v].tu -= Unit() - 0.5f;  // some sideways speed
        }
        UsePool(run == 0 ? 1 : 4);
        phys.prepared.store(0);
        Frames(30);
        after[run].assign(store.verts.rec.data(), store.verts.rec.data() + store.nof_verts);
    }
    ASSERT_EQ(after[0].size(), after[1].size());
    for (size_t v = 0; v < after[0].size(); ++v) {
        EXPECT_EQ(after[0][v].x, after[1][v].x) << "vert " << v;
        EXPECT_EQ(after[0][v].y, after[1][v].y) << "vert " << v;
    }
}

// Forces are gathered by slot of the space order: made in another order than their places, a
// stretched spring pulls its two verts together and a rocket pushes its own vert, on one slice
// and on four.
TEST_F(LayoutTest, ForcesMoveTheVertsTheyActOnWhateverTheirSlots) {
    shell.states.gravity = 0;
    shell.states.earth = 0;
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ResetScene();
        obj_ = -1;
        const int32_t right = Vert(600, 500), left = Vert(-600, 500), pushed = Vert(0, 2000);
        ASSERT_GE(NewSpring(right, left, nullptr), 0);
        store.springs.len[0] = 100;
        ASSERT_GE(NewRocket(pushed, nullptr), 0);
        store.rockets.force[0] = 1;
        UsePool(threads);
        phys.prepared.store(0);
        Frames(1);
        ASSERT_NE(kern.vertslot[right], right) << "the space order should differ from the numbers";
        const PointVertex* rec = store.verts.rec.data();
        EXPECT_LT(rec[right].x, 600);
        EXPECT_GT(rec[left].x, -600);
        EXPECT_FLOAT_EQ(600 - rec[right].x, rec[left].x + 600);
        EXPECT_GT(rec[pushed].y, 2000);
        EXPECT_NEAR(rec[pushed].x, 0, 1e-3);
    }
}

// The collision pairs of a frame as pairs of verts, in no order.
std::multiset<std::pair<int32_t, int32_t>> FramePairs() {
    std::multiset<std::pair<int32_t, int32_t>> out;
    for (int32_t i = 0; i < kern.frame.nof_pairs.load(); ++i) {
        const uint32_t e = kern.pairs[i];
        const int32_t a = kern.slotvert[e & 0xFFFFu], b = kern.slotvert[e >> 16];
        out.insert({std::min(a, b), std::max(a, b)});
    }
    return out;
}

TEST_F(LayoutTest, AFrameOnFourSlicesRelaxesTheSamePairsAsOnOne) {
    std::multiset<std::pair<int32_t, int32_t>> pairs[2];
    for (int32_t run = 0; run < 2; ++run) {
        ResetScene();
        SeedRandom(kern.rng, 17);
        obj_ = -1;
        Heap();
        UsePool(run == 0 ? 1 : 4);
        phys.prepared.store(0);
        Frames(1);
        pairs[run] = FramePairs();
    }
    EXPECT_GT(pairs[0].size(), 3000u);
    EXPECT_LT(pairs[0].size(), static_cast<size_t>(kPairLimit));
    EXPECT_EQ(pairs[0], pairs[1]);
}

// The collision pairs in the order LayOutPairs gives them, as they were found.
std::vector<uint32_t> LaidOutPairs() {
    std::vector<uint32_t> out;
    for (int32_t c = 0; c < kern.frame.nof_pairchunks.load(); ++c) {
        const Kernels::PairChunk& chunk = kern.pairchunks[c];
        EXPECT_EQ(chunk.at, static_cast<int32_t>(out.size()));
        out.insert(out.end(), kern.foundpairs + chunk.first, kern.foundpairs + chunk.first + chunk.count);
    }
    return out;
}

// A slice done with its own cells builds the pairs of cells the others have not claimed: however
// the cells are shared out, the pairs lay out in the order one slice finds them.
TEST_F(LayoutTest, PairsBuiltOnFourSlicesLayOutAsOneSliceFindsThem) {
    HeapFrameOnFourSlices();  // the grid binned for four slices
    auto build = [](int32_t nslices, auto runslices) {
        kern.frame.nof_pairs.store(0);
        kern.frame.nof_pairchunks.store(0);
        kern.frame.pairsfull.store(0);
        OpenClaims(kern.claims, nslices);
        runslices();
        LayOutPairs(kern.frame, nslices);
        return LaidOutPairs();
    };
    const std::vector<uint32_t> one = build(1, [] { BuildCollisionPairs(kern.frame, 0, 1); });
    ASSERT_GT(one.size(), 3000u);
    ASSERT_GT(kern.frame.nof_occupiedcells.load(), 4 * 64) << "too few cells for several claims a slice";
    // Slice after slice: the first run takes every share, starting from its own.
    const std::vector<std::vector<int32_t>> orders = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}};
    for (const std::vector<int32_t>& order : orders) {
        EXPECT_EQ(build(4, [&] { for (int32_t s : order) BuildCollisionPairs(kern.frame, s, 4); }), one) << "order " << order[0];
    }
    // At once on four threads, taking cells off each other as they come.
    for (int32_t round = 0; round < 20; ++round) {
        const std::vector<uint32_t> together = build(4, [] {
            std::vector<std::thread> threads;
            for (int32_t s = 0; s < 4; ++s) threads.emplace_back([s] { BuildCollisionPairs(kern.frame, s, 4); });
            for (std::thread& t : threads) t.join();
        });
        ASSERT_EQ(together, one) << "round " << round;
    }
}

// The force spreading claims its entries the same way: spread slice after slice over four
// slices, every vert moves once and ends where one slice puts it, the ground clamp included.
TEST_F(LayoutTest, EveryVertIsSpreadOnceWhicheverSliceClaimsIt) {
    HeapFrameOnFourSlices();  // a space order for four slices
    shell.states.earth = 1;
    const int32_t n = store.nof_verts;
    std::vector<float> ax(n), ay(n);
    for (int32_t i = 0; i < n; ++i) {
        ax[i] = Unit() - 0.5f;
        ay[i] = -20 * Unit();  // some go below the ground
    }
    std::vector<std::pair<float, float>> after[2];
    std::vector<float> accx[2];
    int64_t counted[2];
    for (int32_t run = 0; run < 2; ++run) {
        std::copy(ax.begin(), ax.end(), kern.accx);
        std::copy(ay.begin(), ay.end(), kern.accy);
        kern.frame.plan.packedpositions = true;
        PackSlots(0, store.nof_verts);
        kern.frame.wakeall = 1;
        kern.frame.frictionpass = false;
        kern.frame.solveriter.store(2);
        const int64_t before = kern.counters.tpccount.load();
        if (run == 0) {
            ApplyForces(0, 1);
        } else {
            OpenClaims(kern.claims, 4);
            for (int32_t s = 0; s < 4; ++s) ApplyForces(s, 4);
        }
        counted[run] = kern.counters.tpccount.load() - before;
        for (int32_t e = 0; e < n; ++e) after[run].push_back({kern.packedxy[e].x, kern.packedxy[e].y});
        accx[run].assign(kern.accx, kern.accx + n);
        kern.frame.plan.packedpositions = false;
    }
    EXPECT_EQ(counted[0], n);
    EXPECT_EQ(counted[1], n);
    EXPECT_EQ(after[0], after[1]);
    EXPECT_EQ(accx[0], accx[1]);
    EXPECT_TRUE(std::any_of(after[0].begin(), after[0].end(), [](auto& p) { return p.second == 4; }));
}

// A slice done with its own pairs takes on what the others have not claimed yet: however the work
// is shared, a pass relaxes every pair once and, run slice after slice, in the order of the list.
TEST_F(LayoutTest, EveryPairIsRelaxedOnceInListOrderWhicheverSliceClaimsIt) {
    HeapFrameOnFourSlices();  // pairs found, laid out and shuffled for four slices
    const int32_t n = store.nof_verts;
    std::vector<std::pair<float, float>> after[2];
    int64_t counted[2];
    for (int32_t run = 0; run < 2; ++run) {
        kern.frame.plan.packedpositions = true;
        PackSlots(0, store.nof_verts);
        RandomState rng;
        SeedRandom(rng, 3);
        const int64_t before = kern.counters.cpccount.load();
        if (run == 0) {
            RelaxConstraints(kern.frame, 0, 1, rng);
        } else {
            OpenClaims(kern.claims, 4);
            for (int32_t s = 0; s < 4; ++s) RelaxConstraints(kern.frame, s, 4, rng);
        }
        counted[run] = kern.counters.cpccount.load() - before;
        for (int32_t e = 0; e < n; ++e) after[run].push_back({kern.packedxy[e].x, kern.packedxy[e].y});
        kern.frame.plan.packedpositions = false;
    }
    EXPECT_EQ(counted[0], 3 * int64_t(kern.frame.nof_pairs.load()));
    EXPECT_EQ(counted[1], counted[0]);
    EXPECT_EQ(after[0], after[1]);
}

TEST_F(LayoutTest, ARodBodyPairsOnlyWithVertsOutsideIt) {
    shell.states.gravity = 0;
    // A frame with an extra pass lists every candidate the cells give, without the skin that
    // leaves out the verts too far apart to meet: the candidates are what this looks at.
    shell.states.itersextra = 1;
    // One grid cell holds a rod body of 20 verts, a free vert of another obj and a vert of the
    // body's obj that carries no rod; a cell beside it holds only body verts.
    const int32_t body = NewObj(nullptr), other = NewObj(nullptr);
    std::vector<int32_t> verts;
    for (int32_t i = 0; i < 20; ++i) verts.push_back(NewVert(body, -7 + static_cast<float>(i), 5 + static_cast<float>(i % 5), nullptr));
    for (int32_t i = 0; i < 5; ++i) verts.push_back(NewVert(body, 20 + static_cast<float>(i), 6, nullptr));
    for (size_t i = 1; i < verts.size(); ++i) NewRod(verts[i - 1], verts[i], nullptr);
    NewVert(other, 10, 12, nullptr);
    NewVert(body, 12, 14, nullptr);
    phys.prepared.store(0);
    Frames(1);
    // Each of the 25 body verts pairs with the two others, and the two with each other.
    EXPECT_EQ(FramePairs().size(), 25u * 2 + 1);
}

// The pair keys are read by slot: verts made right to left (so no vert is its own slot) at two
// depths pair only with verts of their own depth, on one slice and on four.
TEST_F(LayoutTest, VertsPairOnlyAtTheirOwnDepthWhateverTheirSlots) {
    shell.states.gravity = 0;
    shell.states.itersextra = 1;  // every candidate listed, as above
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ResetScene();
        const int32_t near = NewObj(nullptr), far = NewObj(nullptr);
        store.objs.rec[far].depth = 0.75f;
        for (int32_t i = 0; i < 400; ++i) {
            const int32_t v = NewVert(i % 2 ? far : near, 1000 - 5 * static_cast<float>(i), 100 + static_cast<float>(i % 7), nullptr);
            ASSERT_GE(v, 0);
        }
        UsePool(threads);
        phys.prepared.store(0);
        Frames(1);
        ASSERT_NE(kern.vertslot[0], 0);
        const auto pairs = FramePairs();
        EXPECT_GT(pairs.size(), 400u);
        for (const auto& [a, b] : pairs) EXPECT_EQ(store.verts.rec[a].z, store.verts.rec[b].z) << a << " " << b;
    }
}

// The verts of a cell are filed a run at a time: a cell given more than it holds keeps 255 of
// them, each once, on one slice and on four.
TEST_F(LayoutTest, AFullCellHoldsTwoHundredAndFiftyFiveVertsOnOneSliceAndOnFour) {
    shell.states.gravity = 0;
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ResetScene();
        obj_ = -1;
        for (int32_t i = 0; i < 300; ++i) Vert(0.05f * static_cast<float>(i % 16), 100 + 0.05f * static_cast<float>(i / 16));
        Vert(500, 100);  // another cell
        UsePool(threads);
        phys.prepared.store(0);
        kern.counters.celloverflow.store(0);
        Frames(1);
        EXPECT_EQ(kern.counters.celloverflow.load(), 1);
        const int32_t cell = CellIndexOf(0, 100);
        const uint64_t word = kern.cellword[cell].load();
        ASSERT_EQ(static_cast<uint32_t>(word >> 32), kern.gridstamp);
        ASSERT_EQ(static_cast<uint32_t>(word), 255u);
        std::set<int32_t> held;
        for (int32_t k = 1; k <= 255; ++k) held.insert(kern.cells[static_cast<size_t>(cell) * kCellSlots + k]);
        EXPECT_EQ(held.size(), 255u);
        EXPECT_LT(*held.rbegin(), 300);
    }
}

}  // namespace
