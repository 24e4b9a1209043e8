// Loading a 65,536-vert scene with 65,536 rods in the oldest text format, and importing a
// 1024 x 1024 picture as a model (a comb of stripes that keeps merging groups, and cells of 4 x 4
// pixels, so 65,536 cells).
//
// Targets: each at most 1 s.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/reset.h"
#include "model/kinds.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/bitmap.h"
#include "save/legacy.h"

namespace {

void Allocate() {
    static bool allocated = [] {
        AllocateStore();
        return true;
    }();
    (void)allocated;
}

// 64 objs of 1024 verts; ids in reverse order, so that no lookup may count on ids being line
// numbers; each vert joined to the next.
std::string OldestScene() {
    constexpr int32_t kObjs = 64, kPerObj = 1024, kVerts = kObjs * kPerObj;
    std::string t = "// Rev Aruz scene 1.4\r\n0 0 1 0 1 1 1 0 1 0\r\n";
    t += std::to_string(kObjs) + " " + std::to_string(kVerts) + " " + std::to_string(kVerts) + " 0 0 0 0 0 0 0\r\n";
    for (int32_t o = 0; o < kObjs; ++o) t += std::to_string(kObjs - o) + " ff808080 0 -1\r\n";
    for (int32_t v = 0; v < kVerts; ++v)
        t += std::to_string(kVerts - v) + " " + std::to_string(v % kPerObj * 10) + ".125 " + std::to_string(v / kPerObj * 10) +
             " 0 0 " + std::to_string(kObjs - v / kPerObj) + "\r\n";
    for (int32_t v = 0; v < kVerts; ++v)
        t += std::to_string(v) + " " + std::to_string(kVerts - v) + " " + std::to_string(kVerts - (v + 1) % kVerts) +
             " 10 -1\r\n";
    return t;
}

void LoadOldestScene(benchmark::State& state) {
    Allocate();
    const std::string text = OldestScene();
    std::vector<char> buffer;
    for (auto _ : state) {
        state.PauseTiming();
        ResetScene();
        buffer.assign(text.begin(), text.end());
        buffer.push_back(0);
        state.ResumeTiming();
        if (!ParseModelLegacy(buffer.data(), 0, 0, 0)) state.SkipWithError("refused");
    }
    state.counters["verts"] = store.nof_verts;
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(LoadOldestScene)->Unit(benchmark::kMillisecond)->Iterations(3);

void ImportPicture(benchmark::State& state) {
    Allocate();
    constexpr int32_t kSide = 1024;
    std::vector<uint8_t> picture(static_cast<size_t>(kSide) * kSide * 3), work;
    // A white frame; inside, teeth of red joined along the bottom row, the kind of picture that
    // merges the largest group again and again.
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            bool frame = x < 8 || y < 8 || x >= kSide - 8 || y >= kSide - 8;
            bool red = !frame && ((x / 4) % 2 == 0 || y < 12);
            uint8_t* p = &picture[(static_cast<size_t>(y) * kSide + x) * 3];
            p[0] = red ? 0 : 255, p[1] = red ? 0 : 255, p[2] = 255;
        }
    for (auto _ : state) {
        state.PauseTiming();
        ResetScene();
        shell.states.snapsize = 8;
        shell.states.linewidth = 2;  // cells of 4 x 4 pixels
        shell.states.autorod = 1;
        work = picture;
        state.ResumeTiming();
        if (!BitmapToModel(kSide, kSide, work.data(), 0, 0)) state.SkipWithError("nothing added");
    }
    state.counters["verts"] = store.nof_verts;
    state.counters["rods"] = store.nof_rods;
    state.counters["objs"] = store.nof_objs;
}
BENCHMARK(ImportPicture)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
