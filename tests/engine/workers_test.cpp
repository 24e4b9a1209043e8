// The worker pool's job protocol: every slice of every job runs exactly once, on whichever thread
// claims it, and no slice of a job starts before every slice of the previous one has finished.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/random.h"
#include "engine/workers.h"
#include "model/shell.h"
#include "platform/sys.h"

namespace {

struct Record;
Record* record = nullptr;  // the one the slices write to while it lives

// What the slices of the stress jobs record.
struct Record {
    explicit Record(int32_t slices) : ran(static_cast<size_t>(slices)) { record = this; }
    ~Record() { record = nullptr; }
    std::atomic<uint32_t> current{0};      // the job number all slices must be working on
    std::vector<std::atomic<uint32_t>> ran;  // per slice: the last job number it ran
    std::atomic<uint32_t> violations{0};
    std::atomic<uint32_t> slicesrun{0};
};

void RecordSlice(int32_t job, int32_t slice, int32_t nslices, RandomState&) {
    (void)job;
    Record& r = *record;
    const uint32_t now = r.current.load();
    if (nslices != workers.nslices) r.violations.fetch_add(1);
    // Each slice runs once per job: its last job is the previous one.
    if (r.ran[slice].exchange(now) != now - 1) r.violations.fetch_add(1);
    r.slicesrun.fetch_add(1);
}

class WorkerPoolTest : public ::testing::Test {
protected:
    void TearDown() override { StopWorkers(); }
};

TEST_F(WorkerPoolTest, EverySliceRunsOncePerJobAndJobsDoNotOverlap) {
#if defined(__SANITIZE_THREAD__)
    const uint32_t kJobs = 1000;
#else
    const uint32_t kJobs = 5000;
#endif
    for (int32_t n : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(n);
        Record r(n);
        StartWorkers(n, RecordSlice);
        RandomState own{};
        SeedRandom(own, 1);
        for (uint32_t j = 1; j <= kJobs; ++j) {
            r.current.store(j);
            // Alternate the working jobs; between some, a pause as long as a frame's gap, so
            // the workers also go through their blocking path.
            PostJob(j % 2 ? JOB_RELAX : JOB_INTEGRATE, own);
            for (int32_t s = 0; s < n; ++s)
                if (r.ran[s].load() != j) r.violations.fetch_add(1);
            if (j % 500 == 0) plat::SleepMs(1);
        }
        StopWorkers();
        EXPECT_EQ(r.violations.load(), 0u);
        EXPECT_EQ(r.slicesrun.load(), kJobs * static_cast<uint32_t>(n));
    }
}

// What the blocks of jobs on fewer slices record: the block count each job was to have.
std::atomic<int32_t> jobslicecount{0};

void RecordUsedSlice(int32_t job, int32_t slice, int32_t nslices, RandomState& state) {
    if (nslices != jobslicecount.load() || slice >= nslices) record->violations.fetch_add(1);
    RecordSlice(job, slice, workers.nslices, state);
}

// A job posted on fewer slices, in one block per slice or in several, runs each of its blocks
// once and no other, whether the counts shrink or grow between jobs, and the workers left out
// come back when they grow.
TEST_F(WorkerPoolTest, JobsOnFewerSlicesRunEachOfTheirBlocksOnce) {
    constexpr int32_t n = 8, limit = n * kBlocksPerSlice;
    Record r(limit);
    StartWorkers(n, RecordUsedSlice);
    RandomState own{};
    SeedRandom(own, 1);
    const int32_t counts[] = {8, 3, 1, 5, 8, 2, 7};
    uint32_t expected = 0;
    for (uint32_t j = 1; j <= 2000; ++j) {
        const int32_t m = counts[(j / 50) % 7];
        const int32_t blocks = (j / 350) % 2 ? m * kBlocksPerSlice : m;
        UseSlices(m, blocks);
        jobslicecount.store(blocks);
        r.current.store(j);
        // A block left out of the job keeps the number of the last job it ran.
        for (int32_t b = blocks; b < limit; ++b) r.ran[b].store(j);
        PostJob(JOB_RELAX, own);
        for (int32_t b = 0; b < limit; ++b)
            if (r.ran[b].load() != j) r.violations.fetch_add(1);
        expected += static_cast<uint32_t>(blocks);
        if (j % 300 == 0) plat::SleepMs(1);
    }
    StopWorkers();
    EXPECT_EQ(r.violations.load(), 0u);
    EXPECT_EQ(r.slicesrun.load(), expected);
}

// What the blocks of a job with one held-up block record.
struct HeldJob {
    std::atomic<int32_t> blocks{0};       // blocks run, block 0 included
    std::atomic<int32_t> wrongcount{0};   // blocks told another block count than the job's
    std::atomic<int32_t> othersdone{0};   // times block 0 saw every other block finished
    int32_t expected = 0;                 // the job's block count
};
HeldJob* held = nullptr;

// Block 0 stands for a thread put off its processor in the middle of its work: it stays until
// every other block has been run, by whichever threads are left (ten seconds at most).
void HoldBlockZero(int32_t, int32_t slice, int32_t nslices, RandomState&) {
    HeldJob& h = *held;
    if (nslices != h.expected) h.wrongcount.fetch_add(1);
    if (slice == 0) {
        const uint64_t deadline = plat::NowUs() + 10'000'000;
        while (h.blocks.load() < nslices - 1 && plat::NowUs() < deadline) std::this_thread::yield();
        if (h.blocks.load() == nslices - 1) h.othersdone.fetch_add(1);
    }
    h.blocks.fetch_add(1);
}

// A free-running job is cut into several blocks for each thread: a thread held up in one holds up
// that small part of the job only, while the other threads, the posting one among them, run all
// the rest.
TEST_F(WorkerPoolTest, AThreadHeldUpInABlockHoldsUpOnlyThatBlock) {
    constexpr int32_t n = 8;
    for (int32_t m : {8, 3}) {
        SCOPED_TRACE(m);
        StartWorkers(n, HoldBlockZero);
        UseSlices(m, m * kBlocksPerSlice);
        RandomState own{};
        for (int32_t job = 0; job < 3; ++job) {
            HeldJob h;
            h.expected = m * kBlocksPerSlice;
            held = &h;
            PostJob(JOB_RELAX, own);
            EXPECT_EQ(h.blocks.load(), h.expected);
            EXPECT_EQ(h.wrongcount.load(), 0);
            EXPECT_EQ(h.othersdone.load(), 1);
            held = nullptr;
        }
        StopWorkers();
    }
}

// What the blocks of a job on fewer slices record: the threads that ran them.
struct ThreadsOfAJob {
    std::mutex mutex;
    std::set<std::thread::id> ran;
    size_t awaited = 0;  // each block waits until this many threads ran one, or the deadline
    uint64_t deadline = plat::NowUs() + 10'000'000;
};
ThreadsOfAJob* threadsofajob = nullptr;

void RecordThread(int32_t, int32_t, int32_t, RandomState&) {
    ThreadsOfAJob& t = *threadsofajob;
    {
        std::lock_guard<std::mutex> hold(t.mutex);
        t.ran.insert(std::this_thread::get_id());
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(t.mutex);
            if (t.ran.size() >= t.awaited) break;
        }
        if (plat::NowUs() >= t.deadline) break;
        std::this_thread::yield();
    }
    plat::SleepMs(1);  // long enough that every thread of the job finds a block to claim
}

// A job on m slices runs on m threads, the posting one among them: the slices the frames leave out
// are left to the other programs of a busy machine, not taken by one thread too many.
TEST_F(WorkerPoolTest, AJobOnFewerSlicesRunsOnThatManyThreads) {
    constexpr int32_t n = 8;
    StartWorkers(n, RecordThread);
    RandomState own{};
    for (int32_t m : {1, 2, 5, 8}) {
        SCOPED_TRACE(m);
        UseSlices(m, m * kBlocksPerSlice);
        ThreadsOfAJob t;
        t.awaited = static_cast<size_t>(m);
        threadsofajob = &t;
        for (int32_t job = 0; job < 4; ++job) PostJob(JOB_RELAX, own);
        threadsofajob = nullptr;
        EXPECT_EQ(t.ran.size(), static_cast<size_t>(m));
        EXPECT_EQ(t.ran.count(std::this_thread::get_id()), 1u);
    }
}

// A worker thread can get going only after the pool has left its slice out and been stopped (a
// busy machine): it must still end.
TEST_F(WorkerPoolTest, AWorkerThatStartsAfterTheStopStillEnds) {
    std::atomic<bool> stopped{false};
    std::thread rounds([&] {
        for (int round = 0; round < 200; ++round) {
            StartWorkers(8, RecordSlice);
            UseSlices(1, 1);
            UseSlices(2, 2 * kBlocksPerSlice);
            UseSlices(1, 1);
            StopWorkers();
        }
        stopped.store(true);
    });
    for (int waited = 0; waited < 600 && !stopped.load(); ++waited) plat::SleepMs(50);
    if (!stopped.load()) {
        ADD_FAILURE() << "StopWorkers waits for a worker that never ends";
        std::_Exit(1);
    }
    rounds.join();
}

TEST_F(WorkerPoolTest, TheQuitJobEndsEveryWorkerAndStartingAgainWorks) {
    for (int round = 0; round < 20; ++round) {
        Record r(4);
        StartWorkers(4, RecordSlice);
        RandomState own{};
        r.current.store(1);
        PostJob(JOB_BIN, own);
        StopWorkers();  // joins: a worker left running would be detached and flagged by TSAN
        EXPECT_EQ(r.slicesrun.load(), 4u);
    }
}

RandomState* captured = nullptr;

void CaptureStates(int32_t, int32_t slice, int32_t, RandomState& state) { captured[slice] = state; }

TEST_F(WorkerPoolTest, TheReseedJobRestartsEveryWorkerFromItsSliceNumber) {
    shell = ShellState{};
    shell.states.deterministic = 1;
    RandomState got[4];
    captured = got;
    StartWorkers(4, CaptureStates);
    RandomState own{};
    SeedRandom(own, 17);
    PostJob(JOB_RELAX, own);  // draws nothing, but lets every worker start
    PostJob(JOB_RESEED, own);
    PostJob(JOB_RELAX, own);
    for (int32_t s = 0; s < 3; ++s) {
        RandomState fresh;
        SeedRandom(fresh, static_cast<uint32_t>(s + 18));
        EXPECT_EQ(NextRandomBits(got[s]), NextRandomBits(fresh)) << "slice " << s;
    }
    shell.states.deterministic = 0;
}

TEST_F(WorkerPoolTest, WithoutDeterminismWorkersDrawDifferentStreams) {
    shell = ShellState{};
    RandomState got[4];
    captured = got;
    StartWorkers(4, CaptureStates);
    RandomState own{};
    PostJob(JOB_RELAX, own);
    EXPECT_NE(NextRandomBits(got[0]), NextRandomBits(got[1]));
    EXPECT_NE(NextRandomBits(got[1]), NextRandomBits(got[2]));
}

}  // namespace
