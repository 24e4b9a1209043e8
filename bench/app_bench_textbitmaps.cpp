// Text bitmaps: all 192 logic symbols as the one-time preparation makes them (target: 200 ms on one
// thread), and an 80 x 24 text box as a logic-driven edit box re-renders it on every change
// (target: 1 ms). Needs a display (or QT_QPA_PLATFORM=offscreen) for the fonts.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "model/opcodes.h"
#include "model/shell.h"
#include "platform/column.h"
#include "render/text.h"

namespace {

void BM_AllLogicSymbols(benchmark::State& state) {
    shell.states.zoom = 8;
    for (auto _ : state) {
        for (int32_t i = 0; i < kOpcodeCount; ++i) {
            uint32_t size = 0;
            int32_t w = 0, h = 0;
            const char* name = opcodes[i].name;
            uint8_t* file = TextToBitmap(name, static_cast<int32_t>(std::strlen(name)), &size, 1, 0, &w, &h);
            benchmark::DoNotOptimize(file);
            plat::FreeAligned(file);
        }
    }
}
BENCHMARK(BM_AllLogicSymbols)->Unit(benchmark::kMillisecond);

void BM_TextBox80x24(benchmark::State& state) {
    shell.states.zoom = 8;
    char text[1024] = {};
    std::snprintf(text, sizeof text, "<tb:080 24n0e000 04 000000 FFFFFF 010 030 04>name");
    for (int32_t i = 0; i < 80; ++i) text[49 + i] = static_cast<char>('a' + i % 26);
    for (auto _ : state) {
        uint32_t size = 0;
        int32_t w = 0, h = 0;
        uint8_t* file = TextBoxToBitmap(text, &size, &w, &h);
        benchmark::DoNotOptimize(file);
        plat::FreeAligned(file);
    }
}
BENCHMARK(BM_TextBox80x24)->Unit(benchmark::kMicrosecond);

}  // namespace
