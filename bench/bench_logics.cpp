// The logic machine's cost: nanoseconds per logic visited for scenes of 65,536 logics that are
// all skipped, all level arithmetic, or a mix; the rigid-precision case where one level logic
// makes every relaxation pass visit every logic; and a whole frame of the 65,536-vert pile with
// 65,536 logics on 8 threads.
//
// Threads: the physics worker pool, started outside the timing; the calling thread runs the last
// slice as the physics thread does.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/scenes.h"
#include "engine/create.h"
#include "engine/frame.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/random.h"
#include "engine/reset.h"
#include "engine/service.h"
#include "engine/workers.h"
#include "logics/interpreter.h"
#include "model/kinds.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

// The physics worker pool runs the slices; for the logic-only figures its slice function runs
// the logic pass alone.
void LogicPassSlice(int32_t job, int32_t slice, int32_t nslices, RandomState& state) {
    (void)job;
    RunLogics(slice, nslices, &state, 0);
}

// ---------------------------------------------------------------------------------------------
// Scenes
// ---------------------------------------------------------------------------------------------

enum Mix { MIX_SKIPPED, MIX_ARITHMETIC, MIX_MIXED };

void EnsureStore() {
    static bool allocated = false;
    if (allocated) return;
    AllocateStore();
    AllocateKernels();
    InstallLogicHooks();
    allocated = true;
}

int32_t MakeLogic(int32_t type, int32_t l1, int32_t l2, int32_t l3, float edge, int32_t l4, bool enabled, float v,
                  int32_t* grew) {
    int32_t i = NewLogic(0, 0, grew);
    LogicColumns& c = store.logics;
    c.type[i] = static_cast<uint8_t>(type);
    c.l1[i] = l1;
    c.l2[i] = l2;
    c.l3[i] = l3;
    c.l4[i] = l4;
    c.edge[i] = edge;
    c.enabled[i] = enabled;
    c.rec[i].tu = v;
    return i;
}

// `n` logics on the verts already in the store (the mixed scene refers to them). Logic 0 holds 1
// and serves as the trigger of the triggered logics; logics 1 .. 1023 are holders: values and,
// for the item opcodes, vert references.
void AddLogics(Mix mix, int32_t n) {
    int32_t grew = 0;
    std::mt19937 rng(11);
    int32_t verts = store.nof_verts;
    const int32_t holders = 1024;
    MakeLogic(OP_REG, -1, -1, -1, 0, -1, false, 1, &grew);  // disabled: a value holder, not a level logic
    for (int32_t i = 1; i < holders; ++i)
        MakeLogic(OP_REG, verts ? int32_t(rng() % uint32_t(verts)) : -1, -1, -1, 0, -1, false, float(i % 17), &grew);
    const uint8_t arithmetic[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MIN, OP_MAX, OP_LT, OP_EQ, OP_AND, OP_NOT, OP_ABS};
    const uint8_t items[] = {OP_VXR, OP_VYR, OP_VVXR, OP_VVYR};
    auto anyholder = [&] { return int32_t(1 + rng() % (holders - 1)); };
    for (int32_t i = holders; i < n; ++i) {
        uint32_t r = rng() % 100;
        if (mix == MIX_SKIPPED) {
            // Half disabled level logics, half triggered logics whose trigger never matches.
            if (i % 2) MakeLogic(OP_ADD, anyholder(), anyholder(), -1, 0, -1, false, 0, &grew);
            else MakeLogic(OP_ADD, anyholder(), anyholder(), -1, 2, 0, true, 0, &grew);
        } else if (mix == MIX_ARITHMETIC || r < 40) {
            uint8_t op = arithmetic[rng() % sizeof arithmetic];
            // Operands among all logics made so far, so values flow between them.
            int32_t a = int32_t(rng() % uint32_t(i)), b = int32_t(rng() % uint32_t(i));
            MakeLogic(op, a, b, -1, 0, -1, true, 0, &grew);
        } else if (r < 60 && verts) {
            MakeLogic(items[rng() % 4], anyholder(), -1, -1, 1, 0, true, 0, &grew);  // once a frame
        } else if (r < 70) {
            MakeLogic(OP_INC, anyholder(), -1, -1, 1, -1, true, 0, &grew);  // pre-pass
        } else if (r < 80) {
            MakeLogic(OP_ADD, anyholder(), anyholder(), -1, -1, 0, true, 0, &grew);  // solver, triggered
        } else {
            MakeLogic(OP_MUL, anyholder(), anyholder(), -1, 0, -1, false, 0, &grew);  // disabled
        }
    }
    RefreshAfterBatch(grew, false, false);
    phys.prepared.store(0);
}

void BuildLogicScene(Mix mix, int32_t n) {
    ResetScene();
    if (mix == MIX_MIXED) {
        int32_t grew = 0;
        int32_t o = NewObj(&grew);
        for (int32_t v = 0; v < 1024; ++v) NewVert(o, float(v % 32) * 10, float(v / 32) * 10, &grew);
        RefreshAfterBatch(1, true, false);
    }
    AddLogics(mix, n);
}

// The logic part of one frame, in the frame's order, slices on the pool.
void LogicFrame(RandomState& own) {
    kern.frame.logicabort.store(0);
    ShuffleLogicOrder(own);
    RunLogics(0, 1, &own, 1);
    kern.frame.solveriter.store(-1);
    kern.frame.logicsinsolver.store(0);
    PostJob(JOB_BIN, own);
    kern.frame.solveriter.store(0);
    PostJob(JOB_PAIRS, own);
    FrameContext& frame = kern.frame;
    for (frame.solveriter.store(0); frame.solveriter.load() < shell.states.itersextra + 10; frame.solveriter.fetch_add(1))
        if (frame.logicsinsolver.load() && frame.solveriter.load() != 0) PostJob(JOB_RELAX, own);
}

void MeasureLogicFrames(benchmark::State& state) {
    PrepareLogics();
    StartWorkers(static_cast<int32_t>(state.range(0)), LogicPassSlice);
    RandomState own;
    SeedRandom(own, 17);
    int64_t before = kern.counters.tpccount.load();
    for (auto _ : state) LogicFrame(own);
    StopWorkers();
    double visits = double(kern.counters.tpccount.load() - before);
    // Rate of visits per nanosecond, inverted: nanoseconds per visit.
    state.counters["ns_per_visit"] = benchmark::Counter(visits * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["visits_per_frame"] = visits / double(state.iterations());
    shell.states.itersextra = 0;
}

void RunLogicBenchmark(benchmark::State& state, Mix mix, int32_t logics, int32_t itersextra) {
    EnsureStore();
    BuildLogicScene(mix, logics);
    shell.states.itersextra = itersextra;
    MeasureLogicFrames(state);
}

void BM_LogicsSkipped(benchmark::State& state) { RunLogicBenchmark(state, MIX_SKIPPED, 65536, 0); }
void BM_LogicsArithmetic(benchmark::State& state) { RunLogicBenchmark(state, MIX_ARITHMETIC, 65536, 0); }
void BM_LogicsMixed(benchmark::State& state) { RunLogicBenchmark(state, MIX_MIXED, 65536, 0); }

// 10,000 logics of which one enabled level logic: with rigid precision every one of the 400
// relaxation passes visits them all.
void BM_LevelLogicInRigidSolver(benchmark::State& state) {
    EnsureStore();
    ResetScene();
    int32_t grew = 0;
    MakeLogic(OP_REG, -1, -1, -1, 0, -1, true, 1, &grew);
    int32_t counter = MakeLogic(OP_ADD, 1, 0, -1, 0, -1, true, 0, &grew);
    store.logics.l1[counter] = counter;
    for (int32_t i = 2; i < 10000; ++i) MakeLogic(OP_ADD, 0, 0, -1, 0, -1, false, 0, &grew);
    RefreshAfterBatch(grew, false, false);
    shell.states.itersextra = 390;
    MeasureLogicFrames(state);
}

// The whole frame: the 65,536-vert pile with 65,536 mixed logics (the 8 ms budget of 125 steps a
// second). What the frames ask for (breakage) is served between frames, outside the timing.
void BM_PileFrameWithLogics(benchmark::State& state) {
    EnsureStore();
    if (!BuildScene("pile", 65536)) {
        state.SkipWithError("pile scene");
        return;
    }
    if (state.range(1)) AddLogics(MIX_MIXED, 65536);
    StartWorkers(static_cast<int32_t>(state.range(0)), RunJobBlock);
    framerunner.PostJob = PostJob;
    framerunner.nslices = workers.nslices;
    shell.states.itersextra = 0;
    phys.prepared.store(0);
    phys.physics.store(1);
    for (auto _ : state) {
        FrameResult r = StepFrame();
        if (r == FRAME_HELD) {
            state.PauseTiming();
            ServicePhysicsRequests();
            state.ResumeTiming();
        }
    }
    framerunner.PostJob = nullptr;
    StopWorkers();
    state.counters["logics"] = double(store.nof_logics);
}

}  // namespace

BENCHMARK(BM_LogicsSkipped)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LogicsArithmetic)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LogicsMixed)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LevelLogicInRigidSolver)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PileFrameWithLogics)->Args({1, 0})->Args({1, 1})->Args({8, 0})->Args({8, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
