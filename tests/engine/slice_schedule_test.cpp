// The free-running frames' results must not depend on which thread runs which part of a job, nor
// on how many slices the frames take: here the slices of every job run one after another on this
// thread, in an order chosen per job, and the slice and block counts change from frame to frame,
// as a busy machine's schedule does with the real pool.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "bench/scenes.h"
#include "engine/frame.h"
#include "engine/kernels.h"
#include "engine/layout.h"
#include "engine/pause.h"
#include "engine/random.h"
#include "engine/service.h"
#include "model/shell.h"
#include "model/store.h"
#include "support.h"

namespace {

// The pool the scheduled runner stands in for.
constexpr int32_t kPoolSlices = 8;

// How the scheduled runner orders a job's blocks.
enum Order : int32_t {
    ORDER_UP,          // 0, 1, .. m - 1
    ORDER_LAST_LATE,   // the last block, the caller's, starts only after every other is done
    ORDER_FIRST_LATE,  // block 0 starts only after every other is done
    ORDER_SHUFFLED,    // a random order for every job
};

struct Schedule {
    Order order = ORDER_UP;
    int32_t blocks = kPoolSlices;  // the blocks of the working jobs (UseSlices)
    RandomState draws{};           // for ORDER_SHUFFLED
    // The workers' generators: a job of one block per slice draws from the slices', the last on
    // the caller's; one cut finer from the caller's, the one thread that runs them all.
    RandomState states[kPoolSlices]{};
};
Schedule schedule;

void ScheduledPostJob(int32_t job, RandomState& own) {
    const int32_t m = job == JOB_RESEED ? kPoolSlices : schedule.blocks;
    int32_t order[kSliceLimit];
    std::iota(order, order + m, 0);
    switch (schedule.order) {
    case ORDER_LAST_LATE: std::rotate(order, order + m - 1, order + m), std::reverse(order, order + m); break;
    case ORDER_FIRST_LATE: std::rotate(order, order + 1, order + m); break;
    case ORDER_SHUFFLED: ShuffleIndices(schedule.draws, order, m); break;
    default: break;
    }
    for (int32_t k = 0; k < m; ++k) {
        const int32_t s = order[k];
        RunJobBlock(job, s, m, m > kPoolSlices || s == kPoolSlices - 1 ? own : schedule.states[s]);
    }
}

void ScheduledUseSlices(int32_t, int32_t blocks) { schedule.blocks = blocks; }

class SliceScheduleTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(AllocateKernels());
        framerunner.PostJob = ScheduledPostJob;
        framerunner.UseSlices = ScheduledUseSlices;
        framerunner.RestWorkers = nullptr;
        framerunner.PutOffs = nullptr;
        framerunner.nslices = kPoolSlices;
        framerunner.choice = SliceChoice{};
    }
    void TearDown() override {
        framerunner = FrameRunner{};
    }

    // The pile of `verts`, stepped `frames` frames on the physics generator seeded with `seed`,
    // with the frames' slice count set to counts[frame % size]; the requests (the breaks) are
    // served between frames. `breaks`: the break requests the frames made.
    PileFigures StepPile(int32_t verts, int32_t frames, const std::vector<int32_t>& counts, uint32_t seed,
                         int64_t& breaks) {
        EXPECT_TRUE(BuildScene("pile", verts));
        phys.pf.store(0);
        phys.prepared.store(0);
        ForgetSlotOrder();
        SeedRandom(kern.rng, seed);
        SeedRandom(schedule.draws, 5);
        for (int32_t s = 0; s < kPoolSlices; ++s) SeedRandom(schedule.states[s], static_cast<uint32_t>(s + 18));
        const int64_t before = kern.counters.breakrequests.load();
        for (int32_t frame = 0; frame < frames;) {
            const int32_t m = counts[static_cast<size_t>(frame) % counts.size()];
            framerunner.choice = StartSliceChoice(m);
            const FrameResult r = StepFrame();
            if (r == FRAME_HELD) {
                ServicePhysicsRequests();
                continue;
            }
            EXPECT_EQ(r, FRAME_DONE) << "frame " << frame;
            if (r != FRAME_DONE) break;
            ++frame;
        }
        ServicePhysicsRequests();
        breaks = kern.counters.breakrequests.load() - before;
        return MeasurePile();
    }
};

// The walls of a resting pile hold whatever the schedule: on one slice, on eight in order, with
// one slice late, and with the count changing from frame to frame. The walls' verts fall asleep
// a little after frame 250 while free verts still move beside them; no anchor may break and no
// vert may leave the box.
TEST_F(SliceScheduleTest, APileHoldsItsWallsWhateverTheSlicesOrderAndCount) {
    struct Case {
        const char* name;
        Order order;
        std::vector<int32_t> counts;
        uint32_t seed;           // the physics generator's
        int32_t blocksperslice;  // blocks of a free-running job per slice it uses
    };
    const Case cases[] = {
        {"one slice", ORDER_UP, {1}, 3, 1},
        {"eight slices in order", ORDER_UP, {8}, 17, 1},
        {"eight slices in order, another seed", ORDER_UP, {8}, 4, 1},
        {"the caller's slice late", ORDER_LAST_LATE, {8}, 3, 1},
        {"slice 0 late", ORDER_FIRST_LATE, {8}, 17, 1},
        {"count changing, shuffled", ORDER_SHUFFLED, {8, 3, 5, 1, 7, 2, 6, 4}, 17, 1},
        {"four blocks a slice, the caller's late", ORDER_LAST_LATE, {8}, 17, 4},
        {"four blocks a slice, count changing, shuffled", ORDER_SHUFFLED, {8, 3, 5, 1, 7, 2, 6, 4}, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        schedule.order = c.order;
        framerunner.blocksperslice = c.blocksperslice;
        int64_t breaks = 0;
        const PileFigures p = StepPile(10000, 600, c.counts, c.seed, breaks);
        EXPECT_EQ(breaks, 0);
        EXPECT_EQ(p.outside, 0);
    }
}

}  // namespace
