// Output costs: a recorded 1280 x 720 frame compressed and written (target: 10 ms, so that 30
// frames a second hold), its conversion to JPEG (target: 50 frames a second on one thread), and
// the 2240 x 3200 page encoded and wrapped as the PDF (target: 1 s with the frame's drawing).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/column.h"
#include "render/print.h"
#include "render/record.h"

namespace {

// A view-like frame: flat areas with a few edges, as scenes mostly are.
std::vector<uint8_t> SceneFrame(int32_t w, int32_t h) {
    uint32_t stride = PaddedRowBytes(w);
    std::vector<uint8_t> px(size_t{stride} * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = px.data() + size_t{stride} * y + 3 * x;
            bool disc = ((x / 40) + (y / 40)) % 7 == 0;
            p[0] = disc ? 40 : 200, p[1] = disc ? 180 : 190, p[2] = uint8_t(disc ? 220 : 170 + (y & 3));
        }
    return px;
}

std::string TempName(const char* tail) { return (std::filesystem::temp_directory_path() / tail).string(); }

void BM_RecordFrame1280x720(benchmark::State& state) {
    std::vector<uint8_t> px = SceneFrame(1280, 720);
    std::string name = TempName("revaruz_bench_frame.lzo");
    for (auto _ : state) {
        uint32_t length = 0;
        uint8_t* file = CompressFrameLzo(px.data(), 1280, 720, &length);
        benchmark::DoNotOptimize(WriteWholeFile(file, length, name.c_str()));
    }
    std::filesystem::remove(name);
}
BENCHMARK(BM_RecordFrame1280x720)->Unit(benchmark::kMillisecond);

void BM_ConvertFrame1280x720(benchmark::State& state) {
    std::vector<uint8_t> px = SceneFrame(1280, 720);
    uint32_t length = 0;
    uint8_t* file = CompressFrameLzo(px.data(), 1280, 720, &length);
    std::vector<uint8_t> frame(file, file + length);
    std::string name = TempName("revaruz_bench_frame.jpg");
    for (auto _ : state) {
        int32_t w = 0, h = 0;
        uint8_t* pixels = DecodeLzoFrame(frame.data(), frame.size(), &w, &h, nullptr);
        uint32_t count = 0;
        uint8_t* jpeg = EncodeFrameJpeg(pixels, w, h, &count);
        benchmark::DoNotOptimize(WriteWholeFile(jpeg, count, name.c_str()));
    }
    std::filesystem::remove(name);
}
BENCHMARK(BM_ConvertFrame1280x720)->Unit(benchmark::kMillisecond);

void BM_PdfPage(benchmark::State& state) {
    std::vector<uint8_t> px = SceneFrame(kPageWidth, kPageHeight);
    for (auto _ : state) {
        std::vector<uint8_t> jpeg;
        EncodeJpegImage(px.data(), kPageWidth, kPageHeight, 90, &jpeg);
        std::vector<uint8_t> pdf = BuildPdf(jpeg.data(), jpeg.size(), kPageWidth, kPageHeight);
        benchmark::DoNotOptimize(pdf.data());
    }
}
BENCHMARK(BM_PdfPage)->Unit(benchmark::kMillisecond);

}  // namespace
