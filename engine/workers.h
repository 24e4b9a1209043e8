// The worker pool and its fork-join job protocol.
//
// The physics thread spreads the heavy kernels of a frame over all logical processors: it posts a
// job cut into blocks, the threads of the pool run them, and nobody goes on before every block is
// done. A free-running frame cuts each job into kBlocksPerSlice blocks for every thread it uses,
// the deterministic one into one block per slice. Each of the `nthreads` - 1 workers first takes
// the first block of its own stretch (its slice number's) and the physics thread that of the
// last slice, so a block's items mostly stay with one processor from job to job; but a block goes
// to whichever thread claims it first, and a thread done with its own claims what is left of the
// others'. So a worker that is not getting a processor (the machine busy with other programs)
// holds up no block it has not started, and one put off in the middle of a block holds up only
// that small part of the job: the threads that run do the rest. A job of one block per slice
// draws each block from its slice's generator (the worker's of that number, the physics thread's
// for the last), so the deterministic mode's draws do not depend on which thread runs what; a job
// cut finer draws from the generator of the thread that runs the block. No lock is taken on the
// way: a posted job is a new value of one generation counter, each block is claimed by one
// compare-and-swap on its own word, and the finished blocks are counted on one counter.
//
// Waiting: a thread with nothing to claim spins for a while (longer while a frame runs, whose
// jobs follow each other within microseconds), then blocks, so between frames, while the physics
// is stopped and on a busy machine idle threads use no processor. A worker waiting for a job
// while the pool rests (the frame's next work runs on the physics thread alone) blocks at once.
// A spinner that finds it was put off its processor meanwhile blocks at once too, and for a
// while every waiter spins only briefly: other programs compete for the processors, and a
// spinning thread would take a share of them from the thread that has the work. It yields while
// it spins only where the pool has more threads than processors: beside other programs' busy
// threads, a yield gave the processor away for their whole time slice, and a frame waited for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/jobs.h"
#include "engine/kernels.h"
#include "engine/random.h"
#include "platform/sys.h"

// Runs block `block` of `nblocks` of a working job (JOB_RELAX, and JOB_BIN to JOB_SHUFFLE_PAIRS)
// on the block's generator.
using JobBlockFunction = void (*)(int32_t job, int32_t block, int32_t nblocks, RandomState& state);

// A counter that one side raises and the other waits on: a short spin, then a block.
struct SpinBlockCounter {
    alignas(64) std::atomic<uint32_t> value{0};
    alignas(64) std::atomic<int32_t> sleepers{0};
    std::mutex mutex;
    std::condition_variable changed;

    // Wakes the blocked waiters after `value` changed.
    void WakeWaiters();
    // Returns once `value` != `seen` (spinning up to `spinmicros` first, or the frame's spin while
    // one runs; not at all when `spin` is false). `forjob`: a worker's wait for the next job,
    // which does not spin while the pool rests.
    uint32_t WaitChange(uint32_t seen, uint32_t spinmicros, bool spin = true, bool forjob = false);
    // Returns once `value` >= `target`.
    void WaitAtLeast(uint32_t target, uint32_t spinmicros);
};

// Blocks a free-running job is cut into for each thread it uses: enough that a thread put off in
// the middle of one holds up a small part of the job, few enough that the kernels' work per
// block stays well above the cost of claiming it.
constexpr int32_t kBlocksPerSlice = 4;

// The generation that last claimed one block, on a cache line of its own.
struct alignas(64) BlockClaim {
    std::atomic<uint32_t> generation{0};
};

struct WorkerPool {
    alignas(64) std::atomic<int32_t> physjob{0};  // the job of the current generation
    std::atomic<bool> quit{false};                 // the workers end at the next generation
    SpinBlockCounter posted;                       // generation: one step per posted job
    SpinBlockCounter jobdone;                      // blocks of the current job finished
    // Block b is claimed for generation g by moving claims[b] from g - 1 to g: every block of the
    // previous job was, so a thread that saw an older generation can claim nothing.
    BlockClaim claims[kBlockLimit];
    RandomState* own = nullptr;                    // the physics thread's generator: the last slice's
    uint32_t startgeneration = 0;                  // `posted` when the workers were started
    int32_t nslices = 1;                           // N = `nthreads`; workers 0 .. N - 2
    int32_t blocklimit = 1;                        // the most blocks a job is cut into
    // The working jobs run on the threads of the first `usedslices` slices, cut into `usedblocks`
    // blocks (UseSlices): workers 0 .. `usedslices` - 2 and the physics thread, which takes the
    // last used slice's stretch. `jobslices` and `jobblocks` are the current job's, published
    // with it, from which each thread finds the first block of its stretch. A worker whose slice
    // is not used blocks on `resized` instead of spinning for jobs: on a busy machine its spin
    // would take a processor from a thread that has work.
    std::atomic<int32_t> usedslices{1};
    int32_t usedblocks = 1;
    std::atomic<int32_t> jobslices{1};
    std::atomic<int32_t> jobblocks{1};
    SpinBlockCounter resized;  // one step each time `usedslices` grows, and at the quit
    uint32_t startsize = 0;    // `resized` when the workers were started
    JobBlockFunction run = nullptr;
    RandomState* states = nullptr;  // worker s < N - 1 draws from states[s], each on its own cache lines
    plat::Thread* threads = nullptr;
    uint32_t spinmicros = 200;      // how long a waiting thread spins before it blocks
    bool yieldwhilespinning = false;  // the pool has more threads than the process has processors
    // Set while a frame runs: its jobs follow each other within microseconds, and a worker that
    // blocked would take a while to wake. So within a frame the waiting threads spin longer, up
    // to `framespinmicros`; past that (a block held up by a database call, or a thread that is
    // not getting a processor) they block and leave the processor to whoever needs it.
    std::atomic<bool> framerunning{false};
    uint32_t framespinmicros = 1000;
    // Set while the frames' work between the pool's jobs runs on the physics thread alone (with
    // `deterministic` only the integration is spread, once a frame): a worker done with a job
    // blocks at once instead of spinning for the next, which is milliseconds away.
    std::atomic<bool> resting{false};
    // Until this time (NowUs) the waiters spin at most `contendedspinmicros`: a spinner found it
    // had been put off its processor, so other programs compete for them.
    std::atomic<uint64_t> contendeduntil{0};
    uint32_t contendedspinmicros = 50;
    std::atomic<uint64_t> putoffs{0};  // the times a spinner found it had been put off
    std::atomic<uint64_t> jobsposted{0};  // for the statistics and benchmarks
    // Waits of the workers for a job, counted as they begin: all of them, and those that begin
    // with a spin (for the tests and benchmarks).
    std::atomic<uint64_t> jobwaits{0};
    std::atomic<uint64_t> spunjobwaits{0};
};

extern WorkerPool workers;

// Worker thread procedure; the argument is the slice number.
void PhysicsWorker(void* slice);

// Starts `nthreads` - 1 workers (none for 1) that run the working jobs through `run`. Each worker
// seeds its state with slice + 18 when `deterministic` is set, else from the clock and its slice.
void StartWorkers(int32_t nthreads, JobBlockFunction run);
// Posts job J, takes the first block of slice N - 1's stretch (on `own`) and what other blocks are
// left, and returns when every block is done. Physics thread only. JOB_RESEED runs one block per
// slice and its last does nothing; JOB_QUIT has no blocks.
void PostJob(int32_t job, RandomState& own);
// The working jobs posted from now on run on m threads only (1 <= m <= N), workers 0 .. m - 2 and
// the physics thread, cut into `blocks` blocks (m to the pool's limit; m of them draw from the
// slices' generators), whichever of those threads claim them; the reseed runs on every slice
// still. Physics thread, between jobs.
void UseSlices(int32_t m, int32_t blocks);
// While `rest` is set the workers block as soon as they are done with a job. Physics thread.
void RestWorkers(bool rest);
// How many times a waiting thread of the pool found it had been put off its processor.
uint64_t PoolPutOffs();
// Posts the quit job and joins every worker, so nothing of the pool is in use afterwards.
void StopWorkers();
