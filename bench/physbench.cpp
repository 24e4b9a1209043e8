// physbench: builds a named scene headlessly, steps it and reports its figures, one
// "name: value" per line.
//
//   physbench --scene NAME [--verts N] [--threads T] [--frames F] [--deterministic] [--no-breaks]
//   physbench --load FILE [--save FILE] [--threads T] [--frames F] [--deterministic]
//   physbench ... --paced [--seconds S] [--speed 0|1|2] [--threads T]
//   physbench ... --threads T --slices M
//   physbench --jobcost JOBS [--threads T]
//   physbench ... --trace FILE
//
// --threads T runs the frames on the physics thread and its pool of T - 1 workers, unpaced, with
// a stand-in GUI loop serving the requests every millisecond; --paced runs it at the chosen speed
// for S seconds, on every processor unless --threads says otherwise, and reports `pps` and
// `physicsbehind` per statistics interval; --jobcost times the pool's job round trip with empty
// slices.
//
// --slices M holds the free-running frames on M of the T threads (blocks of M slices) in place of
// the slice choice, to time each count fixed.
//
// --no-breaks switches `breaks` off, so no rod, anchor, pin or slot of the scene tears.
//
// --trace writes one line per step: its number, its milliseconds and, on the physics thread, the
// microseconds from the first step's end to its own, which show when each step started, and in
// unpaced runs the slices its working jobs ran on.
//
// --load opens a scene file in place of a named scene; --save writes the scene as it stands after
// the frames (with --frames 0: load and save only).
//
// The frames run back to back on this thread (slice 0 of 1); requests a frame queues (breaking
// items) are applied by the request service before the next frame, outside the timed steps, and
// after the last frame. A run asked for F frames stops after exactly F, with threads or without.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/scenes.h"
#include "bench/threadbench.h"
#include "engine/frame.h"
#include "engine/kernels.h"
#include "engine/pairscan.h"
#include "engine/pause.h"
#include "engine/service.h"
#include "logics/interpreter.h"
#include "model/kinds.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/sys.h"
#include "save/load.h"
#include "save/write.h"

namespace {

struct Options {
    std::string scene = "pile";
    int32_t verts = 10000;
    int32_t threads = 1;
    bool threadsgiven = false;  // else a paced run uses every processor, as the program does
    int32_t frames = 600;
    bool deterministic = false;
    std::string load, save;  // scene files
    bool threaded = false;   // --threads given: the physics thread and its pool
    bool paced = false;
    int32_t seconds = 10;
    int32_t speed = 0;
    int32_t jobcost = 0;     // jobs to time, 0 none
    int32_t slices = 0;      // --slices: the free-running frames' count, 0 the slice choice's
    bool phases = false;     // print where each frame's time goes
    bool nobreaks = false;   // `breaks` off: nothing the scene holds tears
    std::string trace;       // file for each step's time
};

[[noreturn]] void Usage(const char* problem) {
    std::fprintf(stderr, "physbench: %s\nusage: physbench --scene pile|grid|net [--verts N] [--threads T] "
                 "[--slices M] [--frames F] [--deterministic] [--no-breaks] [--phases] [--load FILE] [--save FILE]\n", problem);
    std::exit(2);
}

int32_t NumberArg(int argc, char** argv, int& i) {
    if (i + 1 >= argc) Usage("missing value");
    char* end = nullptr;
    long value = std::strtol(argv[++i], &end, 10);
    if (*end || value < 0 || value > 1 << 30) Usage("bad number");
    return static_cast<int32_t>(value);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--scene" && i + 1 < argc) o.scene = argv[++i];
        else if (a == "--verts") o.verts = NumberArg(argc, argv, i);
        else if (a == "--threads") o.threads = NumberArg(argc, argv, i), o.threaded = o.threadsgiven = true;
        else if (a == "--paced") o.paced = o.threaded = true;
        else if (a == "--seconds") o.seconds = NumberArg(argc, argv, i);
        else if (a == "--speed") o.speed = NumberArg(argc, argv, i);
        else if (a == "--jobcost") o.jobcost = NumberArg(argc, argv, i);
        else if (a == "--slices") o.slices = NumberArg(argc, argv, i);
        else if (a == "--frames") o.frames = NumberArg(argc, argv, i);
        else if (a == "--deterministic") o.deterministic = true;
        else if (a == "--phases") o.phases = true;
        else if (a == "--no-breaks") o.nobreaks = true;
        else if (a == "--load" && i + 1 < argc) o.load = argv[++i];
        else if (a == "--save" && i + 1 < argc) o.save = argv[++i];
        else if (a == "--trace" && i + 1 < argc) o.trace = argv[++i];
        else Usage(("unknown argument " + a).c_str());
    }
    return o;
}

struct StepFigures {
    std::vector<double> ms;  // per stepped frame
    std::vector<uint64_t> ends;  // on the physics thread: the clock (µs) at each frame's end
    std::vector<int32_t> slices;  // on the physics thread: the slices of each frame's working jobs
    int64_t held = 0;        // frames that waited for the request service
    double pairs = 0;        // collision pairs, summed over the frames
};

StepFigures Step(int32_t frames) {
    StepFigures f;
    f.ms.reserve(static_cast<size_t>(frames));
    while (static_cast<int32_t>(f.ms.size()) < frames) {
        auto start = std::chrono::steady_clock::now();
        FrameResult r = StepFrame();
        auto end = std::chrono::steady_clock::now();
        if (r == FRAME_HELD) {
            ++f.held;
            ServicePhysicsRequests();
            uint32_t due = phys.nextdue.load();
            if (due != 0 && phys.pf.load() >= due) {
                std::fprintf(stderr, "physbench: requests stay due at frame %u\n", phys.pf.load());
                std::exit(1);
            }
            continue;
        }
        if (r != FRAME_DONE) {
            std::fprintf(stderr, "physbench: frame %u ended early (%d)\n", phys.pf.load(), r);
            std::exit(1);
        }
        f.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        f.pairs += kern.frame.nof_pairs.load();
    }
    // What falls due at the last frame is applied, as the pause that ends a threaded run does.
    ServicePhysicsRequests();
    return f;
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// |distance / len - 1| over the rods: how far the relaxation is from holding them.
void PrintRodStretch() {
    double sum = 0, largest = 0;
    for (int32_t i = 0; i < store.nof_rods; ++i) {
        const PointVertex& a = store.verts.rec[V1Of(store.rods.V1V2[i])];
        const PointVertex& b = store.verts.rec[V2Of(store.rods.V1V2[i])];
        double len = store.rods.len[i];
        if (len <= 0) continue;
        double stretch = std::fabs(std::hypot(double(b.x) - a.x, double(b.y) - a.y) / len - 1);
        sum += stretch;
        largest = std::max(largest, stretch);
    }
    std::printf("rod_stretch_mean: %.6f\n", store.nof_rods ? sum / store.nof_rods : 0.0);
    std::printf("rod_stretch_max: %.6f\n", largest);
}

// The mean milliseconds per frame of each phase, and the share of the frames' whole.
void PrintPhases() {
    const PhaseClock& c = kern.phases;
    uint64_t total = 0;
    for (uint64_t us : c.us) total += us;
    for (int32_t p = 0; p < PHASE_COUNT; ++p) {
        const double ms = c.frames ? static_cast<double>(c.us[p]) / 1000.0 / static_cast<double>(c.frames) : 0;
        std::printf("phase_%s_ms: %.3f (%.0f %%)\n", kFramePhaseNames[p], ms,
                    total ? 100.0 * static_cast<double>(c.us[p]) / static_cast<double>(total) : 0.0);
    }
}

// One line per step: its number, milliseconds and, where known, the microseconds from the first
// step's end to its own end and the slices its working jobs ran on.
void WriteSteps(const std::string& path, const std::vector<double>& ms, const std::vector<uint64_t>& ends,
                const std::vector<int32_t>& slices) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "physbench: unable to write '%s'\n", path.c_str());
        std::exit(1);
    }
    for (size_t i = 0; i < ms.size(); ++i) {
        std::fprintf(out, "%zu %.3f", i, ms[i]);
        if (i < ends.size()) std::fprintf(out, " %llu", static_cast<unsigned long long>(ends[i] - ends[0]));
        if (i < slices.size()) std::fprintf(out, " %d", slices[i]);
        std::fputc('\n', out);
    }
    std::fclose(out);
}

void PrintPile(const StepFigures& f) {
    double height = 0;
    for (int32_t v = 0; v < store.nof_verts; ++v) height += store.verts.rec[v].y;
    std::printf("pairs_last: %d\n", kern.frame.nof_pairs.load());
    std::printf("pairs_mean: %.0f\n", f.ms.empty() ? 0.0 : f.pairs / static_cast<double>(f.ms.size()));
    std::printf("near_pairs_last: %d\n", kern.frame.nof_nearpairs);
    std::printf("mean_height: %.4f\n", store.nof_verts ? height / store.nof_verts : 0.0);
    const PileFigures p = MeasurePile();
    std::printf("verts_outside: %d\n", p.outside);
    std::printf("touching_pairs: %lld\n", static_cast<long long>(p.touching));
    std::printf("touching_per_vert: %.2f\n", store.nof_verts ? 2.0 * static_cast<double>(p.touching) / store.nof_verts : 0.0);
    std::printf("overlap_mean: %.4f\n", p.overlapmean);
    std::printf("overlap_max: %.4f\n", p.overlapmax);
    std::printf("speed_p99: %.1f\n", p.speedp99);
}

}  // namespace

namespace {

// How many frames ran on each slice count, and their median milliseconds: where the slice choice
// spent the run.
void PrintSliceFrames(const std::vector<double>& ms, const std::vector<int32_t>& slices) {
    std::map<int32_t, std::vector<double>> bycount;
    for (size_t i = 0; i < ms.size() && i < slices.size(); ++i) bycount[slices[i]].push_back(ms[i]);
    for (const auto& [count, times] : bycount)
        std::printf("frames_on_%d_slices: %zu (median %.3f ms)\n", count, times.size(), Percentile(times, 0.5));
}

StepFigures StepThreaded(int32_t frames, int32_t threads) {
    ThreadedFigures t = RunThreaded(frames, threads);
    if (static_cast<int32_t>(t.ms.size()) < frames) {
        std::fprintf(stderr, "physbench: the physics stopped at frame %u\n", phys.pf.load());
        std::exit(1);
    }
    StepFigures f;
    f.ms = std::move(t.ms);
    f.ends = std::move(t.ends);
    f.slices = std::move(t.slices);
    f.pairs = t.pairs;
    f.held = static_cast<int64_t>(t.services);
    std::printf("jobs_per_frame: %.1f\n", frames ? static_cast<double>(t.jobs) / frames : 0.0);
    // The slices the free-running frames had settled on when the run ended (engine/slice_choice.h),
    // or held fixed.
    std::printf("slices_held: %d\n", framerunner.fixedslices ? framerunner.fixedslices : framerunner.choice.held);
    PrintSliceFrames(f.ms, f.slices);
    return f;
}

void PrintPaced(const Options& o) {
    PacedFigures p = RunPaced(o.seconds, o.threads, o.speed);
    std::vector<double> pps(p.pps.begin(), p.pps.end());
    std::printf("speed: %d\n", o.speed);
    std::printf("intervals: %zu\n", p.pps.size());
    std::printf("pps_median: %.0f\n", Percentile(pps, 0.5));
    std::printf("pps_min: %.0f\n", pps.empty() ? 0.0 : *std::min_element(pps.begin(), pps.end()));
    std::printf("physicsbehind_intervals: %d\n", p.behindintervals);
    std::printf("ms_per_step_median: %.3f\n", Percentile(p.ms, 0.5));
    std::printf("ms_per_step_p95: %.3f\n", Percentile(p.ms, 0.95));
    std::printf("steps_over_period: %td\n", std::count_if(p.ms.begin(), p.ms.end(), [&](double ms) { return ms > p.period; }));
    std::printf("cpp: %d\n", p.cpp);
    std::printf("tpc: %d\n", p.tpc);
    std::printf("frames: %u\n", p.frames);
    std::printf("services: %llu\n", static_cast<unsigned long long>(p.services));
    std::printf("service_ms_max: %.3f\n", p.longestservice);
    if (!o.trace.empty()) WriteSteps(o.trace, p.ms, p.ends, {});
}

int JobCost(const Options& o) {
    std::printf("threads_used: %d\n", o.threads);
    std::printf("jobs: %d\n", o.jobcost);
    std::printf("us_per_job: %.3f\n", MeasureJobCost(std::max(1, o.threads), o.jobcost));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);
    if (o.threaded && o.threads < 1) Usage("--threads needs at least 1");
    if (o.paced && !o.threadsgiven) o.threads = plat::LogicalProcessorCount();
    if (o.jobcost) return JobCost(o);
    if (o.slices && !o.threaded) Usage("--slices needs --threads");
    framerunner.fixedslices = o.slices;
    AllocateStore();
    InstallLogicHooks();  // loaded scenes run their logics
    shell.states.deterministic = o.deterministic;
    if (!o.load.empty()) {
        if (!LoadModel(o.load.c_str(), 0, 0, 0, 0, 1)) {
            std::fprintf(stderr, "physbench: unable to open file '%s'\n", o.load.c_str());
            return 1;
        }
        if (o.deterministic) shell.states.deterministic = 1;
        o.scene = o.load;
    } else if (!BuildScene(o.scene, o.verts)) {
        Usage(("cannot build scene " + o.scene).c_str());
    }
    if (o.nobreaks) shell.states.breaks = 0;
    std::printf("scene: %s\n", o.scene.c_str());
    std::printf("verts: %d\n", store.nof_verts);
    std::printf("rods: %d\n", store.nof_rods);
    std::printf("anchors: %d\n", store.nof_anchors);
    std::printf("objs: %d\n", store.nof_objs);
    // Without --threads every frame runs on this thread, back to back.
    std::printf("threads_used: %d\n", o.threaded ? o.threads : 1);
    std::printf("pair_scan: %s\n", PairScanHasVectors() ? "vectors" : "one pair at a time");
    kern.phases = PhaseClock{};
    kern.phases.on = o.phases;
    if (o.paced) {
        PrintPaced(o);
        kern.phases.on = false;
        if (o.phases) PrintPhases();
        std::printf("state_hash: %016llx\n", static_cast<unsigned long long>(StateHash()));
        return 0;
    }
    std::printf("frames: %d\n", o.frames);
    StepFigures f = o.threaded ? StepThreaded(o.frames, o.threads) : Step(o.frames);
    kern.phases.on = false;
    double total = 0;
    for (double ms : f.ms) total += ms;
    std::printf("ms_per_step_median: %.3f\n", Percentile(f.ms, 0.5));
    std::printf("ms_per_step_p95: %.3f\n", Percentile(f.ms, 0.95));
    std::printf("vert_steps_per_s: %.0f\n", total > 0 ? store.nof_verts * 1000.0 * static_cast<double>(f.ms.size()) / total : 0.0);
    std::printf("frames_held: %lld\n", static_cast<long long>(f.held));
    std::printf("break_requests: %lld\n", static_cast<long long>(kern.counters.breakrequests.load()));
    std::printf("celloverflow: %d\n", kern.counters.celloverflow.load());
    std::printf("pair_rebuilds: %lld\n", static_cast<long long>(kern.counters.pairrebuilds.load()));
    std::printf("near_pairs_lost: %lld\n", static_cast<long long>(kern.counters.nearlosts.load()));
    std::printf("verts_after: %d\n", store.nof_verts);
    std::printf("rods_after: %d\n", store.nof_rods);
    if (o.phases) PrintPhases();
    if (!o.trace.empty()) WriteSteps(o.trace, f.ms, f.ends, f.slices);
    if (o.scene == "pile") PrintPile(f);
    else PrintRodStretch();
    std::printf("state_hash: %016llx\n", static_cast<unsigned long long>(StateHash()));
    std::string reason;
    if (!o.save.empty() && !SaveModelFile(o.save.c_str(), 0, &reason)) {
        std::fprintf(stderr, "physbench: unable to save file '%s': %s\n", o.save.c_str(), reason.c_str());
        return 1;
    }
    return 0;
}
