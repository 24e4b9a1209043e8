// The editor's mouse paths on the largest scenes: the hit test of every mouse move over a full
// lattice, toggling a whole-lattice group and box, the full Ctrl+E closure of a long rope, and the
// start and end of a drag of the whole lattice.

#include <benchmark/benchmark.h>

#include <random>

#include "editor/edit.h"
#include "editor/pick.h"
#include "editor/selection.h"
#include "editor/tools.h"
#include "editor/view.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "model/kinds.h"
#include "model/shell.h"
#include "platform/ui.h"

namespace {

// Batch creations report a reallocation of their own call only: the flags are gathered.
int32_t grown = 0;
void Gather(int32_t g) { grown |= g; }

void EnsureStore() {
    static bool allocated = false;
    if (!allocated) {
        AllocateStore();
        allocated = true;
    }
}

// 256 x 256 verts at spacing 10 in one obj (of group 1), each joined to its right neighbour.
void BuildLattice() {
    EnsureStore();
    ResetScene();
    int32_t grew = 0;
    grown = 0;
    int32_t o = NewObj(&grew);
    store.objs.rec[o].group = 1;
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x) NewVert(o, x * 10.0f, y * 10.0f, &grew), Gather(grew);
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x + 1 < 256; ++x) NewRod(y * 256 + x, y * 256 + x + 1, &grew), Gather(grew);
    RefreshAfterBatch(grown, true, true);
    UpdateSelectionSummary();
}

// 65536 verts in a line joined by 65535 rods.
void BuildRope() {
    EnsureStore();
    ResetScene();
    int32_t grew = 0;
    grown = 0;
    int32_t o = NewObj(&grew);
    for (int32_t i = 0; i < kItemLimit; ++i)
        NewVert(o, static_cast<float>(i % 2000), static_cast<float>(i / 2000), &grew), Gather(grew);
    for (int32_t i = 0; i + 1 < kItemLimit; ++i) NewRod(i, i + 1, &grew), Gather(grew);
    RefreshAfterBatch(grown, true, true);
    UpdateSelectionSummary();
}

void HitTestOnTheLattice(benchmark::State& state) {
    BuildLattice();
    shell.states.zoom = 1;
    std::mt19937 r(1);
    std::uniform_real_distribution<float> at(-20, 2570);
    for (auto _ : state) {
        HitTest(at(r), at(r));
        benchmark::DoNotOptimize(editor.nof_pickcands);
    }
}
BENCHMARK(HitTestOnTheLattice)->Unit(benchmark::kMicrosecond);

// A Ctrl-click on a vert of the lattice's group, through the view: the whole group toggles.
void ToggleTheLatticeGroup(benchmark::State& state) {
    BuildLattice();
    shell.states.curmode = ID_T_SELECT;
    intptr_t at = plat::PointLParam(400, 300);
    shell.states.x = 0, shell.states.y = 0;
    for (auto _ : state) {
        ViewWndProc(0, plat::kMsgLButtonDown, plat::kModLButton | plat::kModCtrl, at);
        ViewWndProc(0, plat::kMsgLButtonUp, plat::kModCtrl, at);
    }
    state.counters["selected"] = store.nof_selected;
}
BENCHMARK(ToggleTheLatticeGroup)->Unit(benchmark::kMillisecond);

void ToggleTheLatticeBox(benchmark::State& state) {
    BuildLattice();
    for (auto _ : state) BoxSelect(1, -10, -10, 2600, 2600);
}
BENCHMARK(ToggleTheLatticeBox)->Unit(benchmark::kMillisecond);

void FullClosureOfTheRope(benchmark::State& state) {
    BuildRope();
    for (auto _ : state) {
        state.PauseTiming();
        ClearSelection(0);
        Append(editor.sel[KIND_VERT], 0);
        UpdateSelectionSummary();
        state.ResumeTiming();
        ExtendSelection(0, 1, 0, 0);
    }
    state.counters["selected"] = store.nof_selected;
}
BENCHMARK(FullClosureOfTheRope)->Unit(benchmark::kMillisecond);

void GrabTheWholeLattice(benchmark::State& state) {
    BuildLattice();
    SelectAll();
    for (auto _ : state) {
        GrabSelectedVerts(-1);
        ReleaseDragGrabs(1, 0);
    }
}
BENCHMARK(GrabTheWholeLattice)->Unit(benchmark::kMillisecond);

}  // namespace
