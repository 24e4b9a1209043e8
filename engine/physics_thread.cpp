#include "engine/physics_thread.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "engine/frame.h"
#include "engine/hooks.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/sound.h"
#include "engine/workers.h"
#include "model/queues.h"
#include "model/shell.h"
#include "model/states.h"

std::atomic<int32_t> dbok{0};
std::atomic<int32_t> indb{0};
PhysicsThreadState physthread;

// [SECTION] Pacing and statistics

uint32_t PacingPeriod(float stepscale) {
    float period = 8.0f / PacedStepScale(stepscale) + 0.5f;
    // A speed from nowhere (negative, NaN, tiny) still gets a period a pause can wait out.
    if (!(period >= 1.0f)) return 1;
    if (period > 1000.0f) return 1000;
    return static_cast<uint32_t>(period);
}

PaceDecision Pace(uint32_t now, uint32_t next, uint32_t period, bool lockstep) {
    if (now == next) return {false, 0, next + period, -1};
    if (!plat::MsReached(now, next)) {
        if (lockstep) return {false, 0, next, -1};
        return {true, next, next + period, -1};
    }
    // Late: a pass more than one period late is not caught up with a burst of frames.
    uint32_t following = next + period;
    return {false, 0, plat::MsReached(following, now) ? following : now, 1};
}

void UpdateStatistics(uint32_t now) {
    PhysicsThreadState& t = physthread;
    KernelCounters& k = kern.counters;
    const uint32_t pf = phys.pf.load();
    const uint32_t frames = pf - t.statpf;
    const uint32_t elapsed = now - t.stattime;
    // An interval of no measurable time shows no rate rather than an infinite one.
    int32_t pps = elapsed == 0 ? 0 : static_cast<int32_t>(frames * 1000.0 / elapsed + 0.5);
    t.pps.store(pps);
    int64_t cpp = k.cppcount.exchange(0), tpc = k.tpccount.exchange(0);
    int64_t cpc = k.cpccount.exchange(0), rpc = k.rpccount.exchange(0);
    if (frames > 0) {
        const double f = frames;
        t.cpp.store(static_cast<int32_t>(cpp / f + 0.5));
        t.tpc.store(static_cast<int32_t>(tpc / f * pps / 10000 + 0.5));
        t.cpc.store(static_cast<int32_t>(cpc / f * pps / 10000 + 0.5));
        t.rpc.store(static_cast<int32_t>(rpc / f * pps / 10000 + 0.5));
    } else {
        t.cpp.store(0);
        t.tpc.store(0);
        t.cpc.store(0);
        t.rpc.store(0);
    }
    t.statpf = pf;
    t.stattime = now;
    t.statnext += 1000;
    if (plat::MsReached(now, t.statnext)) {  // stalled for over a second
        t.statnext = now + 1000;
        t.lateness = 0;
    }
    t.physicsbehind.store(t.lateness > 0 ? 1 : 0);
    t.lateness = 0;
    t.statupdates.fetch_add(1);
}

bool StatisticsDue(uint32_t now) { return plat::MsReached(now, physthread.statnext); }

void RestartStatistics(uint32_t now) {
    PhysicsThreadState& t = physthread;
    t.statpf = phys.pf.load();
    // Due now, not at 0: the wrap-safe comparison takes 0 for a time ahead once the clock stands
    // past 2^31 ms, and the figures would stand still for weeks.
    t.stattime = t.statnext = now;
    for (std::atomic<int32_t>* figure : {&t.pps, &t.cpp, &t.tpc, &t.cpc, &t.rpc, &t.physicsbehind}) figure->store(0);
    kern.counters.celloverflow.store(0);
}

void RequestStatisticsRestart() {
    // Times that read no clock, until the thread's next pass starts the figures from its own.
    // The thread's passes read and write the times meanwhile, paused or not: each is one atomic.
    RestartStatistics(0);
    physthread.statrestart.store(1);
}

// [SECTION] Preparation and frame

namespace {

// The frame of a pass: announced as busy even where lockstep grants none.
void RunLoopFrame() {
    phys.physicsbusy.exchange(1);
    phys.progressevent.Set();
    uint64_t us = 0;
    if (StepFrame(physthread.framedone ? &us : nullptr) != FRAME_DONE) return;
    physthread.frames.fetch_add(1, std::memory_order_relaxed);
    if (physthread.framedone) physthread.framedone(us);
}

// Sleeps until the millisecond clock reads `due`, waking at the start of that millisecond: a
// sleep of whole milliseconds from a reading taken late in one would overshoot by almost one, and
// at 1000 steps per second every pass would come late.
void SleepUntilPass(uint32_t due) {
    const uint64_t nowus = plat::NowUs();
    const int32_t ms = static_cast<int32_t>(due - static_cast<uint32_t>(nowus / 1000));
    if (ms <= 0) return;
    const uint64_t target = (nowus / 1000 + static_cast<uint64_t>(ms)) * 1000;
    std::this_thread::sleep_for(std::chrono::microseconds(target - nowus));
}

// One pass of the loop: the pacing step, the statistics and at most one frame.
void RunPass() {
    PhysicsThreadState& t = physthread;
    phys.physicsidle.exchange(1);
    phys.progressevent.Set();
    uint32_t now = plat::NowMs();
    t.looptime.store(now);

    const float stepscale = StepScale();
    const bool lockstep = IsLockstep(stepscale);
    if (lockstep) {
        t.nextpass = now;
        uint32_t due = phys.nextdue.load();
        bool ready = phys.physics.load() && phys.grantedframes.load() != 0 && (due == 0 || phys.pf.load() < due);
        if (!ready) phys.wakeevent.Wait(1);
    }
    if (t.unpaced) t.nextpass = now;
    PaceDecision d = Pace(now, t.nextpass, t.unpaced ? 0 : PacingPeriod(stepscale), lockstep);
    if (d.sleep) SleepUntilPass(d.sleepuntil);
    t.nextpass = d.next;
    t.lateness += d.lateness;
    if (t.statrestart.exchange(0)) RestartStatistics(now);
    if (StatisticsDue(now)) UpdateStatistics(now);

    // Cleared by exchange before `physics` is read: a pause that saw this thread idle knows it
    // will find `physics` clear.
    phys.physicsidle.exchange(0);
    phys.progressevent.Set();
    const uint32_t due = phys.nextdue.load();
    if (!phys.physics.load()) {
        if (phys.prepared.load() || phys.physicsbusy.load()) {
            phys.prepared.store(0);
            phys.marksonly.store(0);
            phys.physicsbusy.exchange(0);
            phys.progressevent.Set();
        }
        return;
    }
    if (due != 0 && phys.pf.load() >= due) return;  // held until the due requests are served
    if (t.stopatpf && phys.pf.load() == t.stoppf) {
        phys.wakeevent.Wait(1);  // the run is complete: wait for the pause without spinning
        return;
    }
    RunLoopFrame();
}

void Fatal(const ProgramError& e) {
    if (enginehooks.fatal) enginehooks.fatal(e);
    // Without the application's handler (headless runs), the error output says it.
    std::fprintf(stderr, "Rev Aruz Exception\n\n%s: %s\n", e.context.c_str(), e.message.c_str());
    std::fflush(stderr);
    std::_Exit(3);
}

}  // namespace

// [SECTION] Start-up, loop and exit

void DatabaseThreadStart() {
    if (!dbok.load() || !enginehooks.database.threadstart) return;
    indb.exchange(1);
    if (enginehooks.database.threadstart() != 0) dbok.exchange(0);
    indb.exchange(0);
}

void DatabaseThreadEnd() {
    if (!dbok.load() || !enginehooks.database.threadend) return;
    indb.exchange(1);
    enginehooks.database.threadend();
    indb.exchange(0);
}

void PhysicsThread() {
    PhysicsThreadState& t = physthread;
    try {
        t.nextpass = plat::NowMs();
        t.stattime = t.nextpass;
        t.statnext = t.nextpass + 1000;
        t.statpf = phys.pf.load();
        t.lateness = 0;
        SeedRandom(kern.rng, shell.states.deterministic ? 17u : t.nextpass);
        soundhooks.PlaySoundClass = PlaySoundClass;

        if (enginehooks.database.serverstart) {
            // The link sets `dbok` itself when the server runs.
            indb.exchange(1);
            enginehooks.database.serverstart();
            indb.exchange(0);
        }
        for (int32_t c = 0; c < kSoundClasses; ++c) InitSound(c, kSoundNames[c]);
        // Once silently each: every ring then starts at its second voice.
        for (int32_t c = 0; c < kSoundClasses; ++c) PlaySoundClass(c, 0.0f);
        StartWorkers(shell.nthreads, RunJobBlock);
        framerunner.PostJob = PostJob;
        framerunner.nslices = workers.nslices;
        framerunner.UseSlices = UseSlices;
        framerunner.blocksperslice = kBlocksPerSlice;
        framerunner.RestWorkers = RestWorkers;
        framerunner.PutOffs = PoolPutOffs;
        framerunner.ProcessorUs = plat::ProcessCpuUs;
        framerunner.choice = SliceChoice{};
        t.running.store(1);

        while (!t.physicsquit.load()) RunPass();

        framerunner.PostJob = nullptr;
        framerunner.UseSlices = nullptr;
        framerunner.blocksperslice = 1;
        framerunner.RestWorkers = nullptr;
        framerunner.PutOffs = nullptr;
        framerunner.ProcessorUs = nullptr;
        soundhooks.PlaySoundClass = nullptr;
        for (int32_t c = kSoundClasses - 1; c >= 0; --c) ReleaseSoundClass(c);
        // Joins every worker: none still counts or ends its database thread after this.
        StopWorkers();
        if (dbok.load() && enginehooks.database.serverend) {
            indb.exchange(1);
            std::signal(SIGABRT, SIG_DFL);
            enginehooks.database.serverend();
            indb.exchange(0);
        }
    } catch (const ProgramError& e) {
        Fatal(e);
    }
}

void StartPhysicsThread() {
    if (phys.threadstarted) return;
    physthread.physicsquit.store(0);
    phys.threadstarted = true;
    physthread.thread = plat::Thread([] { PhysicsThread(); });
}

bool StopPhysicsThread(uint32_t ms) {
    if (!phys.threadstarted) return true;
    PausePhysics(1);
    physthread.physicsquit.exchange(1);
    phys.wakeevent.Set();
    bool ended = physthread.thread.JoinFor(ms);
    if (ended) phys.threadstarted = false;
    return ended;
}
