#include "engine/workers.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>

#include "engine/kernels.h"
#include "engine/physics_thread.h"
#include "model/shell.h"
#include "platform/column.h"

WorkerPool workers;

// [SECTION] Spin, then block

// The waiter raises `sleepers` and then re-reads `value` under the mutex; the raiser changes
// `value` and then reads `sleepers`. Both are sequentially consistent, so either the raiser sees
// the sleeper and wakes it under the mutex, or the sleeper sees the new value and does not sleep.
void SpinBlockCounter::WakeWaiters() {
    if (sleepers.load() == 0) return;
    { std::lock_guard<std::mutex> hold(mutex); }
    changed.notify_all();
}

namespace {

// A spinner that sees this much time between two looks at the clock, which come every few
// microseconds while it runs, was put off its processor meanwhile.
constexpr uint64_t kPutOffMicros = 200;
// How long the waiters spin at most once one was put off.
constexpr uint64_t kContendedMicros = 100000;

// How long a waiter spins before it blocks: the frame's spin while one runs, else `spinmicros`;
// briefly where other programs compete for the processors; not at all for a worker's next job
// while the pool rests.
uint64_t SpinBudget(uint32_t spinmicros, bool forjob, uint64_t now) {
    const WorkerPool& p = workers;
    if (forjob && p.resting.load(std::memory_order_relaxed)) return 0;
    const uint64_t budget = p.framerunning.load(std::memory_order_relaxed) ? p.framespinmicros : spinmicros;
    const bool contended = now < p.contendeduntil.load(std::memory_order_relaxed);
    return contended ? std::min<uint64_t>(budget, p.contendedspinmicros) : budget;
}

template <class Done>
void SpinThenBlock(SpinBlockCounter& c, uint32_t spinmicros, Done done, bool spin, bool forjob) {
    uint64_t start = 0, last = 0;
    for (uint32_t round = 0; spin; ++round) {
        if (done(c.value.load(std::memory_order_acquire))) return;
        plat::SpinPause();
        if ((round & 63) != 63) continue;
        // A yield hands the processor to whatever else is runnable on it, for the rest of that
        // task's time slice: milliseconds, in which the job this thread waits for may be posted
        // or its slice left to claim. Only where the pool has more threads than the processors
        // is that other task likely to be a thread of ours that this one waits for.
        if (workers.yieldwhilespinning) std::this_thread::yield();
        const uint64_t now = plat::NowUs();
        if (start == 0) start = now;
        else if (!workers.yieldwhilespinning && now - last >= kPutOffMicros) {
            workers.contendeduntil.store(now + kContendedMicros, std::memory_order_relaxed);
            workers.putoffs.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        last = now;
        if (now - start >= SpinBudget(spinmicros, forjob, now)) break;
    }
    std::unique_lock<std::mutex> hold(c.mutex);
    c.sleepers.fetch_add(1);
    while (!done(c.value.load())) c.changed.wait(hold);
    c.sleepers.fetch_sub(1);
}

}  // namespace

uint32_t SpinBlockCounter::WaitChange(uint32_t seen, uint32_t spinmicros, bool spin, bool forjob) {
    if (forjob) {
        if (workers.resting.load(std::memory_order_relaxed)) spin = false;
        workers.jobwaits.fetch_add(1, std::memory_order_relaxed);
        if (spin) workers.spunjobwaits.fetch_add(1, std::memory_order_relaxed);
    }
    SpinThenBlock(*this, spinmicros, [seen](uint32_t v) { return v != seen; }, spin, forjob);
    return value.load(std::memory_order_acquire);
}

void SpinBlockCounter::WaitAtLeast(uint32_t target, uint32_t spinmicros) {
    SpinThenBlock(*this, spinmicros, [target](uint32_t v) { return v >= target; }, true, false);
}

// [SECTION] Workers

namespace {

// The generator slice `slice` draws from, whichever thread runs it.
RandomState& SliceState(int32_t slice) {
    WorkerPool& p = workers;
    return slice == p.nslices - 1 ? *p.own : p.states[slice];
}

// The generator block `block` of `blocks` draws from: its slice's while the job has at most one
// block per slice (so the deterministic mode's draws do not depend on the thread), else that of
// the thread running it, `mine`, which no other thread draws from meanwhile.
RandomState& BlockState(int32_t block, int32_t blocks, RandomState& mine) {
    return blocks <= workers.nslices ? SliceState(block) : mine;
}

// Runs one block of a posted job on a worker or the physics thread.
void RunBlock(int32_t job, int32_t block, int32_t nblocks, RandomState& state) {
    switch (job) {
        case JOB_RESEED:
            // The physics thread seeds its own generator itself.
            if (shell.states.deterministic && block < nblocks - 1) SeedRandom(state, static_cast<uint32_t>(block + 18));
            break;
        case JOB_NONE:
        case JOB_QUIT:
            break;
        default:  // the frame's working jobs
            if (workers.run) workers.run(job, block, nblocks, state);
            break;
    }
}

// Claims and runs the blocks of generation g still unclaimed, from the first of slice `slice`'s
// stretch on, on the thread whose generator is `mine`. Each finished block is counted; the one
// that makes the count whole wakes the physics thread if it blocked.
void RunClaims(uint32_t g, int32_t slice, RandomState& mine) {
    WorkerPool& p = workers;
    // A newer job's counts, read by a thread that saw generation g late, claim nothing: every
    // block of g was claimed before the next job was posted.
    const int32_t blocks = p.jobblocks.load(std::memory_order_relaxed);
    const int32_t m = p.jobslices.load(std::memory_order_relaxed);
    const int32_t first = static_cast<int32_t>(int64_t{std::min(slice, m - 1)} * blocks / m);
    for (int32_t k = 0; k < blocks; ++k) {
        const int32_t b = (first + k) % blocks;
        std::atomic<uint32_t>& claim = p.claims[b].generation;
        uint32_t before = g - 1;
        if (claim.load(std::memory_order_relaxed) != before ||
            !claim.compare_exchange_strong(before, g, std::memory_order_acq_rel))
            continue;
        // Claimed: the job cannot end, nor the next be posted, before this block is counted.
        RunBlock(p.physjob.load(std::memory_order_relaxed), b, blocks, BlockState(b, blocks, mine));
        // The physics thread reads everything this block wrote once it has counted it.
        if (p.jobdone.value.fetch_add(1) + 1 == static_cast<uint32_t>(blocks)) p.jobdone.WakeWaiters();
    }
}

// The physics thread is the last used slice's thread: a job on m slices runs on workers 0 .. m - 2
// and on it, m threads, not one more that would compete for the processors.
bool LeftOut(int32_t slice) { return slice >= workers.usedslices.load(std::memory_order_relaxed) - 1; }

}  // namespace

void PhysicsWorker(void* argument) {
    const int32_t slice = static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
    DatabaseThreadStart();

    // The generation and size when the pool started, not when this thread got going: a job posted
    // before the thread ran its first line is still this worker's to help with, and a stop made
    // meanwhile must not leave it waiting for the pool to grow.
    uint32_t seen = workers.startgeneration;
    uint32_t size = workers.startsize;
    for (;;) {
        if (LeftOut(slice)) {
            // Jobs posted meanwhile are no loss: whichever thread runs claims every block. The
            // one running when the pool grows is this worker's to help with: the wait for a job
            // below returns at once, and a job already done leaves it nothing to claim.
            size = workers.resized.WaitChange(size, 0, false);
            if (workers.quit.load(std::memory_order_acquire)) break;
            continue;
        }
        seen = workers.posted.WaitChange(seen, workers.spinmicros, true, true);
        if (workers.quit.load(std::memory_order_acquire)) break;
        // Left out while it waited: the job's own threads run every block.
        if (LeftOut(slice)) continue;
        RunClaims(seen, slice, workers.states[slice]);
    }
    DatabaseThreadEnd();
}

void StartWorkers(int32_t nthreads, JobBlockFunction run) {
    WorkerPool& p = workers;
    p.nslices = std::clamp(nthreads, 1, kSliceLimit);
    p.blocklimit = std::min(kBlockLimit, p.nslices * kBlocksPerSlice);
    p.usedslices.store(p.nslices);
    p.usedblocks = p.nslices;
    p.jobslices.store(p.nslices);
    p.jobblocks.store(p.nslices);
    p.run = run;
    p.physjob.store(JOB_NONE);
    p.quit.store(false);
    p.resting.store(false);
    p.jobdone.value.store(0);
    p.startgeneration = p.posted.value.load();
    p.startsize = p.resized.value.load();
    p.yieldwhilespinning = p.nslices > plat::LogicalProcessorCount();
    for (int32_t b = 0; b < p.blocklimit; ++b) p.claims[b].generation.store(p.startgeneration);
    const int32_t n = p.nslices - 1;
    if (n == 0) return;
    p.states = static_cast<RandomState*>(plat::AllocateAligned(sizeof(RandomState) * static_cast<size_t>(n)));
    p.threads = new (std::nothrow) plat::Thread[static_cast<size_t>(n)];
    if (!p.states || !p.threads) RaiseError(0, "engine/StartWorkers", "Unable to allocate the worker pool");
    // Seeded before any thread starts: another thread may run a slice before its worker is up.
    // The workers start within the same millisecond (and before the loop has read its clock), so
    // the time alone would give them one random stream between them; the slice number tells them
    // apart.
    for (int32_t s = 0; s < n; ++s) {
        const uint32_t seed = shell.states.deterministic ? static_cast<uint32_t>(s + 18)
                                                         : plat::NowMs() ^ (static_cast<uint32_t>(s) + 1) * 0x9E3779B9u;
        SeedRandom(p.states[s], seed);
    }
    for (int32_t s = 0; s < n; ++s) {
        try {
            p.threads[s] = plat::Thread(PhysicsWorker, reinterpret_cast<void*>(static_cast<intptr_t>(s)));
        } catch (const std::system_error&) {
            RaiseError(0, "engine/StartWorkers", "Not enough memory to start the worker threads.");
        }
    }
}

void PostJob(int32_t job, RandomState& own) {
    WorkerPool& p = workers;
    const int32_t n = p.nslices;
    p.jobsposted.fetch_add(1, std::memory_order_relaxed);
    if (n == 1) {
        RunBlock(job, 0, 1, own);
        return;
    }
    // Every block of the previous job was counted before it returned, and nobody raises
    // `jobdone` until a block of this one is claimed, so the count can restart here.
    p.jobdone.value.store(0, std::memory_order_relaxed);
    p.physjob.store(job, std::memory_order_relaxed);
    p.own = &own;
    const int32_t m = job == JOB_RESEED ? n : p.usedslices.load(std::memory_order_relaxed);
    const int32_t blocks = job == JOB_RESEED ? n : p.usedblocks;
    p.jobslices.store(m, std::memory_order_relaxed);
    p.jobblocks.store(blocks, std::memory_order_relaxed);
    const uint32_t g = p.posted.value.load(std::memory_order_relaxed) + 1;
    // The blocks this job leaves out count as claimed for it, so the next job finds them one
    // generation behind like the others; no thread claims them meanwhile.
    for (int32_t b = blocks; b < p.blocklimit; ++b) p.claims[b].generation.store(g, std::memory_order_relaxed);
    p.posted.value.fetch_add(1);  // publishes the job and everything the frame wrote before it
    p.posted.WakeWaiters();
    RunClaims(g, m - 1, own);
    p.jobdone.WaitAtLeast(static_cast<uint32_t>(blocks), p.spinmicros);
}

void UseSlices(int32_t m, int32_t blocks) {
    WorkerPool& p = workers;
    m = std::clamp(m, 1, p.nslices);
    p.usedblocks = std::clamp(blocks, m, p.blocklimit);
    if (m <= p.usedslices.load(std::memory_order_relaxed)) {
        p.usedslices.store(m, std::memory_order_relaxed);
        return;
    }
    p.usedslices.store(m);
    p.resized.value.fetch_add(1);
    p.resized.WakeWaiters();
}

void RestWorkers(bool rest) { workers.resting.store(rest, std::memory_order_relaxed); }

uint64_t PoolPutOffs() { return workers.putoffs.load(std::memory_order_relaxed); }

void StopWorkers() {
    WorkerPool& p = workers;
    if (p.nslices > 1 && p.threads) {
        p.quit.store(true, std::memory_order_release);
        p.posted.value.fetch_add(1);
        p.posted.WakeWaiters();
        p.resized.value.fetch_add(1);
        p.resized.WakeWaiters();
        for (int32_t s = 0; s < p.nslices - 1; ++s) p.threads[s].Join();
        // The claims stand one generation behind the quit: the next start sets them again.
    }
    delete[] p.threads;
    p.threads = nullptr;
    plat::FreeAligned(p.states);
    p.states = nullptr;
    p.nslices = 1;
    p.run = nullptr;
    p.own = nullptr;
    p.quit.store(false);
    p.physjob.store(JOB_NONE);
}
