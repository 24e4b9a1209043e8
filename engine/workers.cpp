#include "engine/workers.h"

#include <algorithm>
#include <new>
#include <thread>

#include "engine/kernels.h"
#include "engine/physics_thread.h"
#include "main/shell.h"
#include "platform/column.h"

WorkerPool workers;

// ---------------------------------------------------------------------------------------------
// Spin, then block
// ---------------------------------------------------------------------------------------------

// The waiter raises `sleepers` and then re-reads `value` under the mutex; the raiser changes
// `value` and then reads `sleepers`. Both are sequentially consistent, so either the raiser sees
// the sleeper and wakes it under the mutex, or the sleeper sees the new value and does not sleep.
void SpinBlockCounter::WakeWaiters() {
    if (sleepers.load() == 0) return;
    { std::lock_guard<std::mutex> hold(mutex); }
    changed.notify_all();
}

namespace {

template <class Done>
void SpinThenBlock(SpinBlockCounter& c, uint32_t spinmicros, Done done) {
    uint64_t start = 0;
    for (uint32_t round = 0;; ++round) {
        if (done(c.value.load(std::memory_order_acquire))) return;
        plat::SpinPause();
        if ((round & 63) != 63) continue;
        // A thread this one waits for may be waiting for a processor: on a busy machine a pure
        // spin would keep it off for a whole time slice.
        std::this_thread::yield();
        uint64_t now = plat::NowUs();
        const bool inframe = workers.framerunning.load(std::memory_order_relaxed);
        if (start == 0) start = now;
        else if (now - start >= (inframe ? workers.framespinmicros : spinmicros)) break;
    }
    std::unique_lock<std::mutex> hold(c.mutex);
    c.sleepers.fetch_add(1);
    while (!done(c.value.load())) c.changed.wait(hold);
    c.sleepers.fetch_sub(1);
}

}  // namespace

uint32_t SpinBlockCounter::WaitChange(uint32_t seen, uint32_t spinmicros) {
    SpinThenBlock(*this, spinmicros, [seen](uint32_t v) { return v != seen; });
    return value.load(std::memory_order_acquire);
}

void SpinBlockCounter::WaitAtLeast(uint32_t target, uint32_t spinmicros) {
    SpinThenBlock(*this, spinmicros, [target](uint32_t v) { return v >= target; });
}

// ---------------------------------------------------------------------------------------------
// Workers
// ---------------------------------------------------------------------------------------------

namespace {

// Runs one slice of a posted job on a worker or the physics thread.
void RunSlice(int32_t job, int32_t slice, int32_t nslices, RandomState& state) {
    switch (job) {
        case JOB_RESEED:
            if (shell.states.deterministic) SeedRandom(state, static_cast<uint32_t>(slice + 18));
            break;
        case JOB_NONE:
        case JOB_QUIT:
            break;
        default:  // the frame's working jobs
            if (workers.run) workers.run(job, slice, nslices, state);
            break;
    }
}

}  // namespace

void PhysicsWorker(void* argument) {
    const int32_t slice = static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
    RandomState& state = workers.states[slice];
    // All workers start within the same millisecond (and before the loop has read its clock), so
    // the time alone would give them one random stream between them; the slice number tells them
    // apart.
    uint32_t seed = shell.states.deterministic ? static_cast<uint32_t>(slice + 18)
                                               : plat::NowMs() ^ (static_cast<uint32_t>(slice) + 1) * 0x9E3779B9u;
    SeedRandom(state, seed);
    DatabaseThreadStart();

    // The generation when the pool started, not when this thread got going: a job posted before
    // the thread ran its first line is still this worker's to do.
    uint32_t seen = workers.startgeneration;
    for (;;) {
        seen = workers.posted.WaitChange(seen, workers.spinmicros);
        int32_t job = workers.physjob.load(std::memory_order_acquire);
        RunSlice(job, slice, workers.nslices, state);
        // The physics thread reads everything this slice wrote once it has counted it.
        workers.jobdone.value.fetch_add(1);
        workers.jobdone.WakeWaiters();
        if (job == JOB_QUIT) break;
    }
    DatabaseThreadEnd();
}

void StartWorkers(int32_t nthreads, JobSliceFunction run) {
    WorkerPool& p = workers;
    p.nslices = std::clamp(nthreads, 1, kSliceLimit);
    p.run = run;
    p.physjob.store(JOB_NONE);
    p.jobdone.value.store(0);
    p.startgeneration = p.posted.value.load();
    const int32_t n = p.nslices - 1;
    if (n == 0) return;
    p.states = static_cast<RandomState*>(plat::AllocateAligned(sizeof(RandomState) * static_cast<size_t>(n)));
    p.threads = new (std::nothrow) plat::Thread[static_cast<size_t>(n)];
    if (!p.states || !p.threads) RaiseError(0, "engine/StartWorkers", "Unable to allocate the worker pool");
    for (int32_t s = 0; s < n; ++s)
        p.threads[s] = plat::Thread(PhysicsWorker, reinterpret_cast<void*>(static_cast<intptr_t>(s)));
}

void PostJob(int32_t job, RandomState& own) {
    WorkerPool& p = workers;
    const uint32_t n = static_cast<uint32_t>(p.nslices - 1);
    p.jobsposted.fetch_add(1, std::memory_order_relaxed);
    if (n == 0) {
        RunSlice(job, 0, 1, own);
        return;
    }
    // Every worker counted the previous job before it could see this one, and nobody raises
    // `jobdone` until the generation moves on, so the count can restart here.
    p.jobdone.value.store(0, std::memory_order_relaxed);
    p.physjob.store(job, std::memory_order_relaxed);
    p.posted.value.fetch_add(1);  // publishes the job and everything the frame wrote before it
    p.posted.WakeWaiters();
    if (job != JOB_RESEED && job != JOB_QUIT) RunSlice(job, p.nslices - 1, p.nslices, own);
    p.jobdone.WaitAtLeast(n, p.spinmicros);
}

void StopWorkers() {
    WorkerPool& p = workers;
    if (p.nslices > 1 && p.threads) {
        RandomState unused{};
        PostJob(JOB_QUIT, unused);
        for (int32_t s = 0; s < p.nslices - 1; ++s) p.threads[s].Join();
    }
    delete[] p.threads;
    p.threads = nullptr;
    plat::FreeAligned(p.states);
    p.states = nullptr;
    p.nslices = 1;
    p.run = nullptr;
    p.physjob.store(JOB_NONE);
}
