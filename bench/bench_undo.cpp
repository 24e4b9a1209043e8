// The undo history on a 65,536-vert scene with 65,536 rods: one PushUndo, one Undo (which saves
// the scene first, as the first undo after an edit does), one Redo, and the memory that 256 steps
// of small edits hold.
//
// Targets: PushUndo 50 ms; Undo 100 ms before the view refresh.
#include <benchmark/benchmark.h>

#include "engine/create.h"
#include "engine/reset.h"
#include "model/kinds.h"
#include "model/store.h"
#include "save/snapshot.h"
#include "save/undo.h"

namespace {

// 64 objs of 1024 verts, each vert joined to the next: 65,536 verts and 65,536 rods.
void BuildUndoScene() {
    static bool allocated = [] {
        AllocateStore();
        return true;
    }();
    (void)allocated;
    ClearUndo();
    ResetScene();
    int32_t grew = 0;
    for (int32_t o = 0; o < 64; ++o) {
        NewObj(&grew);
        for (int32_t i = 0; i < 1024; ++i)
            NewVert(o, static_cast<float>(i) * 10.0f + 0.123f, static_cast<float>(o) * 10.0f - 0.456f, &grew);
    }
    const int32_t n = store.nof_verts;
    for (int32_t v = 0; v < n; ++v) NewRod(v, (v + 1) % n, &grew);
    RefreshAfterBatch(1, true, true);
}

void BM_PushUndo(benchmark::State& state) {
    BuildUndoScene();
    // As in use, the history keeps its scratch block between pushes (and drops its oldest steps
    // past 256).
    PushUndo();
    for (auto _ : state) {
        if (!PushUndo()) state.SkipWithError("push failed");
    }
    ClearUndo();
    state.counters["snapshot_MB"] = static_cast<double>(ModelBinSize()) / 1e6;
}
BENCHMARK(BM_PushUndo)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_UndoAtTop(benchmark::State& state) {
    BuildUndoScene();
    for (auto _ : state) {
        state.PauseTiming();
        ClearUndo();
        PushUndo();
        store.verts.rec[7].x += 1;  // the edit
        state.ResumeTiming();
        if (Undo() != 1) state.SkipWithError("undo failed");
    }
}
BENCHMARK(BM_UndoAtTop)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Redo(benchmark::State& state) {
    BuildUndoScene();
    PushUndo();
    store.verts.rec[7].x += 1;
    Undo();
    for (auto _ : state) {
        if (Redo() != 1) state.SkipWithError("redo failed");
        state.PauseTiming();
        Undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Redo)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// 256 steps, each after moving one vert: the bytes the history holds, against what the raw
// snapshots would take.
void BM_History256SmallEdits(benchmark::State& state) {
    BuildUndoScene();
    for (auto _ : state) {
        state.PauseTiming();
        ClearUndo();
        state.ResumeTiming();
        for (int32_t i = 0; i < kUndoSteps; ++i) {
            PushUndo();
            store.verts.rec[(i * 97) % store.nof_verts].x += 0.5f;
        }
    }
    state.counters["held_MB"] = static_cast<double>(undo.held) / 1e6;
    state.counters["raw_MB"] = static_cast<double>(ModelBinSize()) * kUndoSteps / 1e6;
    state.counters["steps"] = undo.undocount;
    ClearUndo();
}
BENCHMARK(BM_History256SmallEdits)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
