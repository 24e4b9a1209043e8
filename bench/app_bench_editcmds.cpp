// The edit commands on the largest selections: deleting every second row of the 65,536-vert
// lattice with its rods (target 50 ms), Objectify of 10,000 verts of a 40,000-vert lattice (50 ms)
// and "Anchor selected verts" on the whole 65,536-vert lattice, run twice (50 ms).

#include <benchmark/benchmark.h>

#include "editor/edit.h"
#include "editor/editcmds.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "model/kinds.h"

namespace {

void EnsureStore() {
    static bool allocated = false;
    if (!allocated) {
        AllocateStore();
        allocated = true;
    }
}

// side x side verts at spacing 10 in one obj, each row joined by rods along it.
void BuildLattice(int32_t side) {
    ResetScene();
    int32_t grew = 0;
    int32_t o = NewObj(&grew);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) NewVert(o, x * 10.0f, y * 10.0f, &grew);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x + 1 < side; ++x) NewRod(y * side + x, y * side + x + 1, &grew);
    RefreshAfterBatch(1, true, true);
}

void SelectVerts(int32_t side, int32_t rowstep, int32_t limit) {
    SelectionList& sel = editor.sel[KIND_VERT];
    sel.count = 0;
    for (int32_t y = 0; y < side; y += rowstep)
        for (int32_t x = 0; x < side && sel.count < limit; ++x) sel.items[sel.count++] = y * side + x;
    UpdateSelectionSummary();
}

void BM_DeleteEverySecondRow(benchmark::State& state) {
    EnsureStore();
    for (auto _ : state) {
        state.PauseTiming();
        BuildLattice(256);
        SelectVerts(256, 2, kItemLimit);
        state.ResumeTiming();
        DeleteSelection();
    }
    state.counters["verts left"] = store.nof_verts;
    state.counters["rods left"] = store.nof_rods;
}
BENCHMARK(BM_DeleteEverySecondRow)->Unit(benchmark::kMillisecond);

void BM_Objectify10000Of40000(benchmark::State& state) {
    EnsureStore();
    for (auto _ : state) {
        state.PauseTiming();
        BuildLattice(200);
        SelectVerts(200, 1, 10000);
        int32_t grew = 0;
        int32_t obj = NewObj(&grew);
        state.ResumeTiming();
        Objectify(obj);
    }
    state.counters["verts in new obj"] = store.objs.rec[store.nof_objs - 1].nverts;
}
BENCHMARK(BM_Objectify10000Of40000)->Unit(benchmark::kMillisecond);

void BM_AnchorTheLatticeTwice(benchmark::State& state) {
    EnsureStore();
    for (auto _ : state) {
        state.PauseTiming();
        BuildLattice(256);
        SelectVerts(256, 1, kItemLimit);
        state.ResumeTiming();
        AnchorSelectedVerts();
        AnchorSelectedVerts();
    }
    state.counters["anchors"] = store.nof_anchors;
}
BENCHMARK(BM_AnchorTheLatticeTwice)->Unit(benchmark::kMillisecond);

}  // namespace
