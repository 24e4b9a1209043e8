// The shape builders, the lasso and the joins on the largest scenes: a lasso around the whole
// world box over the 65,536-vert lattice (target 150 ms and 20 MB of grid), the join of two
// overlapping 180 x 180 grids (100 ms), a 10,000-vert filled rectangle dropped with autojoin onto
// a 40,000-vert lattice (100 ms), and the preview of a 250 x 250 filled rectangle on a mouse move
// (2 ms).

#include <benchmark/benchmark.h>

#include "editor/builders.h"
#include "editor/join.h"
#include "editor/lasso.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "model/kinds.h"
#include "model/shell.h"

namespace {

void EnsureStore() {
    static bool allocated = false;
    if (!allocated) {
        AllocateStore();
        allocated = true;
    }
}

// side x side verts at spacing 10 from (x0, y0) in a new obj, each joined to its right and upper
// neighbour.
void AddLattice(int32_t side, float x0, float y0) {
    int32_t grew = 0, grown = 0;
    int32_t o = NewObj(&grew);
    int32_t first = store.nof_verts;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) NewVert(o, x0 + x * 10.0f, y0 + y * 10.0f, &grew), grown |= grew;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            int32_t v = first + y * side + x;
            if (x + 1 < side) NewRod(v, v + 1, &grew), grown |= grew;
            if (y + 1 < side) NewRod(v, v + side, &grew), grown |= grew;
        }
    RefreshAfterBatch(grown, true, true);
}

void FreshScene() {
    EnsureStore();
    ResetScene();
    shell.states.snapsize = 10;
    shell.states.autorod = 1;
}

void BM_LassoWorldBoxAroundTheFullLattice(benchmark::State& state) {
    FreshScene();
    shell.states.zoom = 0.125f;
    AddLattice(256, -1280, -1280);
    const float e = 8000;
    const float corners[5][2] = {{-e, -e}, {e, -e}, {e, e}, {-e, e}, {-e, -e}};
    editor.nof_drawpath = 4;
    for (int32_t k = 0; k < 4; ++k)
        editor.drawpath[k] = PathSegment{corners[k][0], corners[k][1], corners[k + 1][0], corners[k + 1][1]};
    for (auto _ : state) LassoSelect();
    state.counters["selected"] = store.nof_selected;
    state.counters["grid_MB"] = static_cast<double>(builders.lastlatticebytes) / 1e6;
    editor.nof_drawpath = 0;
    shell.states.zoom = 1;
}
BENCHMARK(BM_LassoWorldBoxAroundTheFullLattice)->Unit(benchmark::kMillisecond);

void BM_JoinTwoOverlappingGrids(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FreshScene();
        AddLattice(180, 0, 0);
        AddLattice(180, 2, 2);
        SelectAll();
        state.ResumeTiming();
        JoinOverlapping();
    }
    state.counters["verts_left"] = store.nof_verts;
}
BENCHMARK(BM_JoinTwoOverlappingGrids)->Unit(benchmark::kMillisecond);

void BM_FilledRectangleDroppedWithAutojoin(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FreshScene();
        AddLattice(200, 0, 0);
        state.ResumeTiming();
        AdvanceObjPalette();
        int32_t obj = NewObj(nullptr);
        BuildFullRect(obj, 502, 502, 1492, 1492, 0);  // 100 x 100 verts on top of the lattice's
        AutojoinObj(obj);
    }
    state.counters["verts_left"] = store.nof_verts;
}
BENCHMARK(BM_FilledRectangleDroppedWithAutojoin)->Unit(benchmark::kMillisecond);

void BM_PreviewOfA250By250FilledRectangle(benchmark::State& state) {
    FreshScene();
    float wobble = 0;
    for (auto _ : state) {
        editor.nof_ghosts = 0;
        BuildFullRect(-1, 0, 0, 2490 + wobble, 2490, 1);
        wobble = wobble > 5 ? 0 : wobble + 1;
    }
    state.counters["ghosts"] = editor.nof_ghosts;
}
BENCHMARK(BM_PreviewOfA250By250FilledRectangle)->Unit(benchmark::kMillisecond)->Iterations(1000);

}  // namespace
