// Save and load of a 65,536-vert scene with 65,536 rods as scene text, with empty vert texts and
// with every vert text full (1024 printable bytes, some of which need escapes).
//
// Targets: save 0.1 s and load 0.3 s with empty texts; 0.5 s and 1 s with full texts.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "editor/selection.h"
#include "engine/create.h"
#include "engine/random.h"
#include "engine/reset.h"
#include "model/kinds.h"
#include "model/store.h"
#include "save/load.h"
#include "save/write.h"

namespace {

constexpr int32_t kObjs = 64;
constexpr int32_t kVertsPerObj = 1024;

// 64 objs of 1024 verts in rows; each vert joined to the next, and each obj's last vert to the
// next obj's first, 65,536 rods in all.
void BuildTextScene(bool fulltexts) {
    static bool allocated = [] {
        AllocateStore();
        return true;
    }();
    (void)allocated;
    ResetScene();
    int32_t grew = 0;
    for (int32_t o = 0; o < kObjs; ++o) {
        NewObj(&grew);
        for (int32_t i = 0; i < kVertsPerObj; ++i)
            NewVert(o, static_cast<float>(i) * 10.0f + 0.123f, static_cast<float>(o) * 10.0f - 0.456f, &grew);
    }
    int32_t n = store.nof_verts;
    for (int32_t v = 0; v < n; ++v) NewRod(v, (v + 1) % n, &grew);
    if (fulltexts) {
        RandomState rng;
        SeedRandom(rng, 99);
        for (int32_t v = 0; v < n; ++v)
            for (int32_t b = 0; b < kVertTextBytes; ++b)
                store.verts.ctfn[v].bytes[b] = static_cast<char>(RandomRange(rng, 32, 126));
    }
    RefreshAfterBatch(1, true, true);
}

std::string TempPath() { return "/tmp/bench_text_" + std::to_string(getpid()) + ".raz"; }

void Save(benchmark::State& state, bool fulltexts) {
    BuildTextScene(fulltexts);
    std::string path = TempPath();
    for (auto _ : state) {
        if (!SaveModelFile(path.c_str(), 0)) state.SkipWithError("save failed");
    }
    state.counters["text_bytes"] = static_cast<double>(writer.text.length + 1);
    std::remove(path.c_str());
}

void Load(benchmark::State& state, bool fulltexts) {
    BuildTextScene(fulltexts);
    std::string path = TempPath();
    if (!SaveModelFile(path.c_str(), 0)) state.SkipWithError("save failed");
    for (auto _ : state) {
        state.PauseTiming();
        ResetScene();
        editor.nextgroup = 0;
        state.ResumeTiming();
        if (!LoadModel(path.c_str(), 0, 0, 0, 0, 1)) state.SkipWithError("load failed");
    }
    state.counters["verts"] = store.nof_verts;
    state.counters["rods"] = store.nof_rods;
    std::remove(path.c_str());
}

void BM_SaveEmptyTexts(benchmark::State& state) { Save(state, false); }
void BM_LoadEmptyTexts(benchmark::State& state) { Load(state, false); }
void BM_SaveFullTexts(benchmark::State& state) { Save(state, true); }
void BM_LoadFullTexts(benchmark::State& state) { Load(state, true); }

BENCHMARK(BM_SaveEmptyTexts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadEmptyTexts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveFullTexts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadFullTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
