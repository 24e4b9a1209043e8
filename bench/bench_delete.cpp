// Deleting many verts at once: a selection spread over a large rod grid, and one large obj in
// the middle of a scene, so that every column above it moves.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "editor/edit.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "engine/delete.h"
#include "engine/reset.h"
#include "model/kinds.h"
#include "model/store.h"
#include "reference_deleters.h"

namespace {

void EnsureStore() {
    static bool allocated = false;
    if (!allocated) {
        AllocateStore();
        allocated = true;
    }
}

// `count` verts of the scene chosen at random (fixed seed), selected.
void SelectRandomVerts(int32_t count) {
    std::vector<int32_t> all(static_cast<size_t>(store.nof_verts));
    std::iota(all.begin(), all.end(), 0);
    std::mt19937 rng(7);
    std::shuffle(all.begin(), all.end(), rng);
    SelectionList& sel = editor.sel[KIND_VERT];
    sel.count = 0;
    for (int32_t i = 0; i < count; ++i) sel.items[sel.count++] = all[static_cast<size_t>(i)];
    UpdateSelectionSummary();
}

// Objs of the given sizes, in order, each a chain of verts joined by rods.
void BuildObjScene(const std::vector<int32_t>& sizes) {
    ResetScene();
    int32_t grew = 0;
    for (size_t o = 0; o < sizes.size(); ++o) {
        NewObj(&grew);
        for (int32_t i = 0; i < sizes[o]; ++i) {
            int32_t v = NewVert(static_cast<int32_t>(o), static_cast<float>(i % 256) * 10, static_cast<float>(i / 256) * 10, &grew);
            if (i > 0) NewRod(v - 1, v, &grew);
        }
    }
    RefreshAfterBatch(1, true, true);
}

// 65,536 verts in four chains of rods.
void BM_DeleteSelection(benchmark::State& state) {
    EnsureStore();
    int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        BuildObjScene({16384, 16384, 16384, 16384});
        SelectRandomVerts(count);
        state.ResumeTiming();
        DeleteSelection();
    }
    state.counters["verts left"] = store.nof_verts;
    state.counters["rods left"] = store.nof_rods;
}
BENCHMARK(BM_DeleteSelection)->Arg(10000)->Unit(benchmark::kMillisecond);

// A 10,000-vert obj between others: 65,536 verts in all.
void BM_DeleteObj(benchmark::State& state) {
    EnsureStore();
    for (auto _ : state) {
        state.PauseTiming();
        BuildObjScene({18768, 18768, 10000, 18000});
        state.ResumeTiming();
        DeleteObj(2, nullptr);
    }
    state.counters["verts left"] = store.nof_verts;
}
BENCHMARK(BM_DeleteObj)->Unit(benchmark::kMillisecond);

// The one-vert-at-a-time form, for the cost per vert: a 32-vert obj below 65,504 others, so
// every vert deletion moves the whole scene.
void BM_DeleteObjStepwise(benchmark::State& state) {
    EnsureStore();
    for (auto _ : state) {
        state.PauseTiming();
        BuildObjScene({32, 65504});
        state.ResumeTiming();
        DeleteObjStepwise(0, nullptr);
    }
    state.SetItemsProcessed(32 * state.iterations());
}
BENCHMARK(BM_DeleteObjStepwise)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
