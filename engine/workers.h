// The worker pool and its fork-join job protocol.
//
// The physics thread spreads the heavy kernels of a frame over all logical processors: it posts a
// job, each of the `nthreads` - 1 workers runs the job on its own slice of the items, the physics
// thread runs the last slice itself, and nobody goes on before every slice is done. No lock is
// taken on the way: a posted job is a new value of one generation counter, and the finished
// slices are counted on one done counter.
//
// Waiting: a worker that finished a slice spins for the next job, a few milliseconds while the
// frame runs (the relaxation posts one or two jobs per pass, back to back) and a few hundred
// microseconds otherwise, then blocks, so between frames and while the physics is stopped idle
// workers use no processor. The physics thread waits for the done count the same way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/jobs.h"
#include "engine/random.h"
#include "platform/sys.h"

// Runs slice `slice` of `nslices` of a working job (2 and 5 to 12) on the calling thread's state.
using JobSliceFunction = void (*)(int32_t job, int32_t slice, int32_t nslices, RandomState& state);

// A counter that one side raises and the other waits on: a short spin, then a block.
struct SpinBlockCounter {
    alignas(64) std::atomic<uint32_t> value{0};
    alignas(64) std::atomic<int32_t> sleepers{0};
    std::mutex mutex;
    std::condition_variable changed;

    // Wakes the blocked waiters after `value` changed.
    void WakeWaiters();
    // Returns once `value` != `seen` (spinning up to `spinmicros` first).
    uint32_t WaitChange(uint32_t seen, uint32_t spinmicros);
    // Returns once `value` >= `target`.
    void WaitAtLeast(uint32_t target, uint32_t spinmicros);
};

struct WorkerPool {
    alignas(64) std::atomic<int32_t> physjob{0};  // the job of the current generation
    SpinBlockCounter posted;                       // generation: one step per posted job
    SpinBlockCounter jobdone;                      // slices of the current job the workers finished
    uint32_t startgeneration = 0;                  // `posted` when the workers were started
    int32_t nslices = 1;                           // N = `nthreads`; workers take slices 0 .. N - 2
    JobSliceFunction run = nullptr;
    RandomState* states = nullptr;  // one per worker, each on its own cache lines
    plat::Thread* threads = nullptr;
    uint32_t spinmicros = 200;      // how long a waiting thread spins before it blocks
    // Set while a frame runs: its jobs follow each other within microseconds, and a worker that
    // blocked would take far longer to wake, maybe onto the processor of the thread that woke it.
    // So within a frame the waiting threads spin longer, up to `framespinmicros` (a slice held up
    // by a database call should not keep every other processor spinning).
    std::atomic<bool> framerunning{false};
    uint32_t framespinmicros = 4000;
    std::atomic<uint64_t> jobsposted{0};  // for the statistics and benchmarks
};

extern WorkerPool workers;

// Worker thread procedure; the argument is the slice number.
void PhysicsWorker(void* slice);

// Starts `nthreads` - 1 workers (none for 1) that run the working jobs through `run`. Each worker
// seeds its state with slice + 18 when `deterministic` is set, else from the clock and its slice.
void StartWorkers(int32_t nthreads, JobSliceFunction run);
// Posts job J and runs slice N - 1 of it on `own`, returning when every slice is done. Physics
// thread only. Jobs 1 and 3 have no slice for the physics thread.
void PostJob(int32_t job, RandomState& own);
// Posts the quit job and joins every worker, so nothing of the pool is in use afterwards.
void StopWorkers();
