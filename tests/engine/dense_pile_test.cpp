// A pile at the vert limit, whose cells hold more candidate pairs than the pair list takes: what
// the physics does with it must not depend on how many threads step it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "bench/scenes.h"
#include "engine/create.h"
#include "engine/frame.h"
#include "engine/kernels.h"
#include "engine/layout.h"
#include "engine/pause.h"
#include "engine/random.h"
#include "engine/reset.h"
#include "engine/workers.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/sys.h"
#include "support.h"

namespace {

class DensePileTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(AllocateKernels());
    }
    void TearDown() override { UsePool(1); }

    // Frames run on a pool of `threads` physics threads (1: on this thread alone).
    void UsePool(int32_t threads) {
        framerunner.PostJob = nullptr;
        framerunner.RestWorkers = nullptr;
        framerunner.UseSlices = nullptr;
        framerunner.PutOffs = nullptr;
        framerunner.nslices = 1;
        StopWorkers();
        if (threads == 1) return;
        StartWorkers(threads, RunJobBlock);
        framerunner.PostJob = PostJob;
        framerunner.RestWorkers = RestWorkers;
        framerunner.nslices = workers.nslices;
    }

    // A heap of 3000 verts closer than the collision distance, which pushes itself apart fast.
    void BuildHeap() {
        shell = ShellState{};
        shell.states.autosleep = 0;  // every vert active: every touching pair is a pair
        shell.states.breaks = 0;
        ResetScene();
        RandomState rng;
        SeedRandom(rng, 8);
        const int32_t obj = NewObj(nullptr);
        for (int32_t i = 0; i < 3000; ++i)
            NewVert(obj, static_cast<float>(600 * RandomUnit(rng) - 300), static_cast<float>(300 * RandomUnit(rng) + 10), nullptr);
        phys.pf.store(0);
        phys.prepared.store(0);
        SeedRandom(kern.rng, 17);
    }

    // The pile as built, stepped `frames` frames on `threads` threads. The pile is built once (at
    // the vert limit that takes seconds) and put back as it was for every run.
    PileFigures Run(int32_t threads, int32_t frames, bool deterministic = false) {
        UsePool(threads);
        static std::vector<PointVertex> start;
        static std::vector<uint8_t> awake[2];
        const size_t n = static_cast<size_t>(kItemLimit);
        if (start.empty() || store.nof_verts != kItemLimit) {
            EXPECT_TRUE(BuildScene("pile", kItemLimit));
            start.assign(store.verts.rec.data(), store.verts.rec.data() + n);
            for (int32_t c = 0; c < 2; ++c) awake[c].assign(store.verts.awake[c].data(), store.verts.awake[c].data() + n);
        } else {
            std::copy(start.begin(), start.end(), store.verts.rec.data());
            for (int32_t c = 0; c < 2; ++c) std::copy(awake[c].begin(), awake[c].end(), store.verts.awake[c].data());
        }
        // Nothing breaks, so every run steps the same items.
        shell.states.breaks = 0;
        shell.states.deterministic = deterministic;
        kern.counters.celloverflow.store(0);
        phys.pf.store(0);
        phys.prepared.store(0);
        ForgetSlotOrder();
        SeedRandom(kern.rng, 17);
        for (int32_t i = 0; i < frames; ++i) {
            const FrameResult r = StepFrame();
            EXPECT_EQ(r, FRAME_DONE) << "frame " << i;
            if (r != FRAME_DONE) break;
        }
        return MeasurePile();
    }
};

TEST_F(DensePileTest, APileAtTheVertLimitBehavesAlikeOnOneAndOnSeveralThreads) {
    constexpr int32_t kFrames = 120;
    const PileFigures one = Run(1, kFrames);
    // The pile is one: what follows compares it with itself.
    ASSERT_GT(one.touching, 0);
    for (int32_t threads : {4, 8}) {
        SCOPED_TRACE(threads);
        const PileFigures many = Run(threads, kFrames);
        // The runs differ in the order of float sums and the visiting orders, so the figures differ
        // a little; a pile where verts lose their collisions runs through its walls, presses into
        // itself and flings verts out many times faster.
        EXPECT_NEAR(many.outside, one.outside, 30 + one.outside / 4);
        EXPECT_LT(many.overlapmean, 2 * one.overlapmean + 0.005);
        EXPECT_LT(many.overlapmax, std::max(0.2, 2 * one.overlapmax));
        EXPECT_LT(many.speedp99, 1.5 * one.speedp99 + 10);
        EXPECT_GT(many.speedp99, one.speedp99 / 1.5 - 10);
    }
}

// What the pile benchmark counts as out of the pile: past a wall's line or under the ground's
// surface; a bottom vert that the pile's weight presses a little under its resting height is not.
TEST_F(DensePileTest, OnlyVertsPastAWallOrUnderTheGroundCountAsOutside) {
    ASSERT_TRUE(BuildScene("pile", 1000));
    ASSERT_EQ(MeasurePile().outside, 0);
    PointVertex* rec = store.verts.rec.data();
    rec[0].y = rec[0].tv = 3.5f;  // pressed into the ground
    rec[1].y = rec[1].tv = -1;    // through it
    float left = store.anchors.x[0];
    for (int32_t i = 0; i < store.nof_anchors; ++i) left = std::min(left, store.anchors.x[i]);
    rec[2].x = rec[2].tu = left - 1;  // past the left wall
    EXPECT_EQ(MeasurePile().outside, 2);
}

// The deterministic mode's list of every candidate pair does not fit at the vert limit: it still
// keeps every pair there, and repeats exactly on every thread count.
TEST_F(DensePileTest, ADeterministicPileAtTheVertLimitKeepsEveryPairOnEveryThreadCount) {
    constexpr int32_t kFrames = 30;
    Run(1, kFrames, true);
    EXPECT_EQ(kern.counters.celloverflow.load(), 0);
    EXPECT_LT(kern.frame.nof_pairs.load(), kPairLimit);
    const uint64_t one = StateHash();
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        Run(threads, kFrames, true);
        EXPECT_EQ(kern.counters.celloverflow.load(), 0);
        EXPECT_EQ(StateHash(), one);
    }
    shell.states.deterministic = 0;
}

// The pair list of a free-running frame leaves out the candidates that cannot come within the
// collision distance during it. A heap of verts closer than that, pushing itself apart fast, on one
// and on four threads: after every frame, every pair that a brute-force search finds in contact is
// in the frame's list.
TEST_F(DensePileTest, NoPairThatEndsAFrameInContactIsLeftOutOfItsList) {
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        UsePool(threads);
        BuildHeap();
        const int64_t rebuilds = kern.counters.pairrebuilds.load();
        int64_t touching = 0;
        for (int32_t frame = 0; frame < 40; ++frame) {
            ASSERT_EQ(StepFrame(), FRAME_DONE);
            ASSERT_TRUE(kern.frame.plan.skin) << "frame " << frame;
            ASSERT_EQ(kern.slotcount, store.nof_verts);
            std::set<uint32_t> listed;
            for (int32_t i = 0; i < kern.frame.nof_pairs.load(); ++i) {
                const uint32_t a = kern.slotvert[kern.pairs[i] & 0xFFFFu], b = kern.slotvert[kern.pairs[i] >> 16];
                listed.insert(std::min(a, b) | std::max(a, b) << 16);
            }
            const std::vector<uint32_t> contact = TouchingPairs();
            touching += static_cast<int64_t>(contact.size());
            int32_t missing = 0;
            for (uint32_t vv : contact) missing += listed.count(vv) == 0;
            EXPECT_EQ(missing, 0) << "frame " << frame << ": " << contact.size() << " in contact, " << listed.size() << " listed";
        }
        EXPECT_GT(touching, 1000);  // the heap presses together
        std::printf("threads %d: %lld pairs in contact over the frames, %lld lists built again\n", threads,
                    static_cast<long long>(touching), static_cast<long long>(kern.counters.pairrebuilds.load() - rebuilds));
    }
}

// The deterministic passes visit only the pairs whose verts were binned near enough to collide
// in the frame, and every pair again once a vert goes past its reach: the heap that pushes
// itself apart steps exactly as with every pair visited, frame by frame, on one and on four
// threads.
TEST_F(DensePileTest, DeterministicFramesOverTheNearPairsStepAsOverEveryPair) {
    constexpr int32_t kFrames = 40;
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        UsePool(threads);
        std::vector<uint64_t> every;
        kern.nearpairsoff = true;
        BuildHeap();
        shell.states.deterministic = 1;
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            ASSERT_EQ(StepFrame(), FRAME_DONE);
            every.push_back(StateHash());
        }
        kern.nearpairsoff = false;
        BuildHeap();
        shell.states.deterministic = 1;
        const int64_t lost = kern.counters.nearlosts.load();
        int32_t fewer = 0;
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            ASSERT_EQ(StepFrame(), FRAME_DONE);
            ASSERT_EQ(StateHash(), every[static_cast<size_t>(frame)]) << "frame " << frame;
            fewer += kern.frame.nof_nearpairs < kern.frame.nof_pairs.load() / 2;
        }
        EXPECT_GT(fewer, kFrames / 2);  // the list is mostly far pairs
        // Verts pushed apart fast go past their reaches within frames.
        EXPECT_GT(kern.counters.nearlosts.load(), lost);
    }
    shell.states.deterministic = 0;
}

// A deterministic frame spreads only its integration over the pool; the rest of its work is the
// calling thread's, and meanwhile the workers block instead of spinning for the next job.
TEST_F(DensePileTest, DeterministicFramesOnEightThreadsLeaveTheWorkersBlockedBetweenTheirJobs) {
    constexpr int32_t kFrames = 20;
    UsePool(8);
    ASSERT_TRUE(BuildScene("pile", 10000));
    shell.states.deterministic = 1;
    phys.pf.store(0);
    phys.prepared.store(0);
    ASSERT_EQ(StepFrame(), FRAME_DONE);  // the preparation, and the first rest
    // The workers that were waiting for a job before the pool rested may still spin.
    const uint64_t deadline = plat::NowUs() + 10'000'000;
    while (workers.posted.sleepers.load() < 7 && plat::NowUs() < deadline) plat::SleepMs(1);
    ASSERT_EQ(workers.posted.sleepers.load(), 7);
    const uint64_t jobs = workers.jobsposted.load(), waits = workers.jobwaits.load();
    const uint64_t spun = workers.spunjobwaits.load();
    for (int32_t frame = 0; frame < kFrames; ++frame) ASSERT_EQ(StepFrame(), FRAME_DONE);
    EXPECT_EQ(workers.jobsposted.load() - jobs, uint64_t{kFrames});
    EXPECT_EQ(workers.spunjobwaits.load() - spun, 0u);
    EXPECT_GT(workers.jobwaits.load() - waits, 0u);
    shell.states.deterministic = 0;
}

// Beside other programs, a frame in which a thread of the pool was put off its processor brings
// the try of half the slices forward, to the frame after kTriedFrames at the full pool, and the
// frames that follow run on that many threads; without one the full pool holds for its stretch.
TEST_F(DensePileTest, AThreadOfThePoolPutOffBringsTheTryOfFewerSlicesForward) {
    static uint64_t putoffs = 0;
    for (bool putoff : {false, true}) {
        SCOPED_TRACE(putoff);
        UsePool(8);
        framerunner.UseSlices = UseSlices;
        framerunner.PutOffs = [] { return putoffs; };
        framerunner.choice = SliceChoice{};
        ASSERT_TRUE(BuildScene("pile", 2000));
        phys.pf.store(0);
        phys.prepared.store(0);
        ASSERT_EQ(StepFrame(), FRAME_DONE);
        EXPECT_EQ(framerunner.choice.held, 8);
        if (putoff) ++putoffs;
        for (int32_t frame = 1; frame < SliceChoice::kTriedFrames; ++frame) ASSERT_EQ(StepFrame(), FRAME_DONE);
        EXPECT_EQ(framerunner.choice.tried, putoff ? 4 : 0);
        ASSERT_EQ(StepFrame(), FRAME_DONE);
        EXPECT_EQ(framerunner.choice.held, 8);
        EXPECT_EQ(workers.usedslices.load(), putoff ? 4 : 8);
    }
}

// A rod grid is one body whose verts never collide with each other: however its verts move in a
// frame, building the pairs again could give none of them a partner, so no move of theirs makes
// the list be built again.
TEST_F(DensePileTest, ARodGridWithNothingToCollideWithBuildsItsPairsOncePerFrame) {
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        UsePool(threads);
        ASSERT_TRUE(BuildScene("grid", 181 * 181));
        shell.states.breaks = 0;
        phys.pf.store(0);
        phys.prepared.store(0);
        SeedRandom(kern.rng, 17);
        const int64_t rebuilds = kern.counters.pairrebuilds.load();
        for (int32_t frame = 0; frame < 300; ++frame) {
            ASSERT_EQ(StepFrame(), FRAME_DONE);
            ASSERT_TRUE(kern.frame.plan.skin) << "frame " << frame;
            ASSERT_EQ(kern.frame.nof_pairs.load(), 0) << "frame " << frame;
        }
        EXPECT_EQ(kern.counters.pairrebuilds.load() - rebuilds, 0);
    }
}

}  // namespace
