// Verts falling off the world's edge with "Off-limit objects vanishes": a 40,000-vert pile pushed
// past the edge at once, against an ordinary frame of the same pile. The frames run on this
// thread (slice 0 of 1), as physbench runs them without --threads.
//
// The vert deletion queue holds 16,384 entries, so the pile goes in three service passes; the
// figure of BM_VanishService is the longest of them, the goal being under 10 times
// BM_PileFrame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench/scenes.h"
#include "engine/frame.h"
#include "engine/kernels.h"
#include "engine/reset.h"
#include "engine/service.h"
#include "model/kinds.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

constexpr int32_t kPileVerts = 40000;

void EnsureStore() {
    static bool allocated = false;
    if (!allocated) {
        AllocateStore();
        allocated = true;
    }
}

void BuildPile() {
    BuildScene("pile", kPileVerts);
    shell.states.blackholes = 1;  // "Off-limit objects vanishes"
    shell.states.soundon = 0;
}

// Steps one frame, serving the requests that hold it first; the milliseconds of the service
// pass, 0 when there was none.
double StepServed(FrameResult& r) {
    double ms = 0;
    while ((r = StepFrame()) == FRAME_HELD) {
        auto start = std::chrono::steady_clock::now();
        ServicePhysicsRequests();
        ms = std::max(ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return ms;
}

void BM_PileFrame(benchmark::State& state) {
    EnsureStore();
    BuildPile();
    FrameResult r;
    for (int i = 0; i < 5; ++i) StepServed(r);  // the first frames prepare the tables
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        r = StepFrame();
        auto end = std::chrono::steady_clock::now();
        if (r == FRAME_HELD) ServicePhysicsRequests();  // breaks of the pile, not the step's
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["verts"] = store.nof_verts;
}
BENCHMARK(BM_PileFrame)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_VanishService(benchmark::State& state) {
    EnsureStore();
    int32_t passes = 0;
    for (auto _ : state) {
        BuildPile();
        FrameResult r;
        StepServed(r);
        const float edge = kWorldLimit + 100;
        for (int32_t v = 0; v < store.nof_verts; ++v) {
            PointVertex& p = store.verts.rec[v];
            p.x = p.tu = edge;
        }
        double longest = 0;
        passes = 0;
        for (int frame = 0; frame < 100 && store.nof_verts > 0; ++frame) {
            double ms = StepServed(r);
            if (ms > 0) ++passes;
            longest = std::max(longest, ms);
        }
        state.SetIterationTime(longest / 1000);
    }
    state.counters["passes"] = passes;
    state.counters["verts left"] = store.nof_verts;
}
BENCHMARK(BM_VanishService)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
