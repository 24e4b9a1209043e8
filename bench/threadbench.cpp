#include "bench/threadbench.h"

#include <algorithm>
#include <cstdlib>

#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/physics_thread.h"
#include "engine/service.h"
#include "engine/workers.h"
#include "model/shell.h"
#include "model/states.h"

namespace {

// Written by the physics thread only, read once it has stopped.
struct FrameLog {
    std::vector<double> ms;
    std::vector<uint64_t> ends;  // microseconds of the clock at each frame's end
    std::vector<int32_t> slices;  // the slices each frame's working jobs ran on
    double pairs = 0;
    size_t limit = 0;
};
FrameLog framelog;

void LogFrame(uint64_t micros) {
    if (framelog.ms.size() >= framelog.limit) return;
    framelog.ms.push_back(static_cast<double>(micros) / 1000.0);
    framelog.ends.push_back(plat::NowUs());
    framelog.slices.push_back(workers.usedslices.load(std::memory_order_relaxed));
    framelog.pairs += kern.frame.nof_pairs.load(std::memory_order_relaxed);
}

double longestservice = 0;  // ms, of the services that found something due

// What the main loop does between rendered frames: wait up to 1 ms for the physics, then serve.
void GuiPass() {
    phys.progressevent.Wait(1);
    const uint64_t services = service.services, start = plat::NowUs();
    ServicePhysicsRequests();
    if (service.services != services)
        longestservice = std::max(longestservice, static_cast<double>(plat::NowUs() - start) / 1000.0);
}

void StartThread(int32_t threads) {
    // Benchmarks are silent, also on a machine with a sound card.
    setenv("ALSOFT_DRIVERS", "null", 0);
    shell.nthreads = threads;
    StartPhysicsThread();
}

void StopThread() {
    PausePhysics(1);
    StopPhysicsThread(plat::kInfinite);
}

}  // namespace

ThreadedFigures RunThreaded(int32_t frames, int32_t threads) {
    framelog = FrameLog{};
    framelog.limit = static_cast<size_t>(frames);
    framelog.ms.reserve(framelog.limit);
    physthread.unpaced = true;
    physthread.framedone = LogFrame;
    const uint32_t last = phys.pf.load() + static_cast<uint32_t>(frames);
    physthread.stopatpf = true;
    physthread.stoppf = last;
    shell.stepscale = 1;
    const uint64_t services = service.services;
    const uint64_t jobs = workers.jobsposted.load();
    StartThread(threads);
    ResumePhysics(1, 1);
    // A logic that halts the physics ends the run early.
    while (phys.pf.load() != last && phys.physics.load()) GuiPass();
    StopThread();
    physthread.unpaced = false;
    physthread.framedone = nullptr;
    physthread.stopatpf = false;
    ThreadedFigures f;
    f.ms = std::move(framelog.ms);
    f.ends = std::move(framelog.ends);
    f.slices = std::move(framelog.slices);
    f.pairs = framelog.pairs;
    f.services = service.services - services;
    f.jobs = workers.jobsposted.load() - jobs;
    return f;
}

PacedFigures RunPaced(int32_t seconds, int32_t threads, int32_t speed) {
    SetSpeed(*SpeedOf(speed >= 0 && speed <= 2 ? speed : 0));
    framelog = FrameLog{};
    framelog.limit = static_cast<size_t>(seconds) * 1000u;
    framelog.ms.reserve(framelog.limit);
    framelog.ends.reserve(framelog.limit);
    physthread.framedone = LogFrame;
    const uint64_t services = service.services;
    longestservice = 0;
    StartThread(threads);
    ResumePhysics(1, 1);
    PacedFigures f;
    const uint32_t start = plat::NowMs();
    uint32_t seen = physthread.statupdates.load();
    bool first = true;
    while (plat::NowMs() - start < static_cast<uint32_t>(seconds) * 1000u) {
        GuiPass();
        const uint32_t updates = physthread.statupdates.load();
        if (updates == seen) continue;
        seen = updates;
        // The first interval began before the resume.
        if (first) {
            first = false;
            continue;
        }
        f.pps.push_back(physthread.pps.load());
        f.behindintervals += physthread.physicsbehind.load();
        f.cpp = physthread.cpp.load();
        f.tpc = physthread.tpc.load();
    }
    f.frames = phys.pf.load();
    StopThread();
    physthread.framedone = nullptr;
    f.ms = std::move(framelog.ms);
    f.ends = std::move(framelog.ends);
    f.services = service.services - services;
    f.longestservice = longestservice;
    f.period = PacingPeriod(shell.stepscale);
    return f;
}

namespace {
void EmptySlice(int32_t, int32_t, int32_t, RandomState&) {}
}  // namespace

double MeasureJobCost(int32_t threads, int32_t jobs) {
    StartWorkers(threads, EmptySlice);
    RandomState own{};
    SeedRandom(own, 1);
    // One frame's gap first, so the workers start from their blocked state as after a pause.
    plat::SleepMs(10);
    const uint64_t start = plat::NowUs();
    for (int32_t j = 0; j < jobs; ++j) PostJob(JOB_RELAX, own);
    const uint64_t end = plat::NowUs();
    StopWorkers();
    return static_cast<double>(end - start) / jobs;
}
