// The selection display on the largest selection: every vert of the 65,536-vert lattice (256 x 256
// verts, rows joined by rods) selected. One main-loop pass of UpdateSelectionDisplay (target 2 ms)
// with the Select tool (the whole obj's display) and with another tool (the several-items display,
// which also compares the vert texts), the scene standing or every vert moving as in a running
// scene; and the selection overlay writes alone (target 5 ms), all of them rewritten or, while
// nothing changed, none.

#include <benchmark/benchmark.h>

#include "editor/selection.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "main/overlays.h"
#include "main/panel.h"
#include "model/app.h"
#include "model/kinds.h"
#include "model/shell.h"
#include "render/render.h"

namespace {

constexpr int32_t kSide = 256;

void BuildSelectedLattice() {
    static bool built = false;
    if (built) return;
    built = true;
    AllocateStore();
    AllocateOverlays();
    ResetScene();
    int32_t grew = 0;
    const int32_t o = NewObj(&grew);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) NewVert(o, x * 10.0f, y * 10.0f, &grew);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x + 1 < kSide; ++x) NewRod(y * kSide + x, y * kSide + x + 1, &grew);
    RefreshAfterBatch(1, true, true);
    SelectionList& sel = editor.sel[KIND_VERT];
    sel.count = 0;
    for (int32_t i = 0; i < store.nof_verts; ++i) Append(sel, i);
    UpdateSelectionSummary();
    shell.states.showoptions = 1;
    shell.states.zoom = 1;
}

// Every vert one step on, as the physics moves them while the scene runs.
void StepVerts(float dx) {
    for (int32_t i = 0; i < store.nof_verts; ++i) store.verts.rec[i].x += dx;
}

void Pass(benchmark::State& state, int32_t tool, bool moving) {
    BuildSelectedLattice();
    shell.states.curmode = tool;
    editor.selchanged = 1;
    UpdateSelectionDisplay();
    float dx = 0.01f;
    for (auto _ : state) {
        if (moving) {
            state.PauseTiming();
            StepVerts(dx);
            dx = -dx;
            state.ResumeTiming();
        }
        UpdateSelectionDisplay();
    }
    state.counters["selected"] = editor.sel[KIND_VERT].count;
}

void BM_SelectionDisplayWholeObjStanding(benchmark::State& state) { Pass(state, ID_T_SELECT, false); }
void BM_SelectionDisplayWholeObjRunning(benchmark::State& state) { Pass(state, ID_T_SELECT, true); }
void BM_SelectionDisplaySeveralStanding(benchmark::State& state) { Pass(state, ID_T_ROD, false); }
void BM_SelectionDisplaySeveralRunning(benchmark::State& state) { Pass(state, ID_T_ROD, true); }
BENCHMARK(BM_SelectionDisplayWholeObjStanding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionDisplayWholeObjRunning)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionDisplaySeveralStanding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionDisplaySeveralRunning)->Unit(benchmark::kMillisecond);

// The overlay writes alone: every record rewritten (the zoom changes every marker's size), or
// none while nothing changed.
void Overlays(benchmark::State& state, bool rewrite) {
    BuildSelectedLattice();
    WriteOverlays();
    float zoom = 1;
    const int64_t before = overlaywrites.records;
    for (auto _ : state) {
        if (rewrite) shell.states.zoom = zoom = zoom == 1 ? 2 : 1;
        WriteOverlays();
    }
    shell.states.zoom = 1;
    state.counters["records per pass"] =
        static_cast<double>(overlaywrites.records - before) / static_cast<double>(state.iterations());
}

void BM_SelectionOverlaysAllRewritten(benchmark::State& state) { Overlays(state, true); }
void BM_SelectionOverlaysNothingChanged(benchmark::State& state) { Overlays(state, false); }
BENCHMARK(BM_SelectionOverlaysAllRewritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionOverlaysNothingChanged)->Unit(benchmark::kMillisecond);

}  // namespace
