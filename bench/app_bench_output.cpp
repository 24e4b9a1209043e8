// Output costs: a recorded 1280 x 720 frame compressed and written (target: 10 ms, so that 30
// frames a second hold), its conversion to JPEG (target: 50 frames a second on one thread), and
// the 2240 x 3200 page encoded and wrapped as the PDF (target: 1 s with the frame's drawing).
// The benchmarks with the graphics device (the whole capture of a recorded frame, the off-screen
// page) need a display and OpenGL; without them they report an error and the others still run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/selection.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "model/app.h"
#include "model/kinds.h"
#include "model/render.h"
#include "model/shell.h"
#include "platform/column.h"
#include "platform/gfx.h"
#include "platform/ui.h"
#include "render/print.h"
#include "render/record.h"
#include "render/render.h"
#include "render/textures.h"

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

// The graphics device on an off-screen surface of 1280 x 720, once, with a scene of 4096 verts in
// view; false without OpenGL.
bool EnsureDevice() {
    static int state = 0;  // 0 not tried, 1 made, 2 failed
    if (state == 0) {
        state = 2;
        AllocateStore();
        ResetScene();
        editor.viewwidth = 1280;
        editor.viewheight = 720;
        render.findresource = FindResourceTexture;
        render.viewwindow = 0;
        if (InitDirect3D() == 0) {
            InitOnce();
            if (AllocVolatileResources(0) == 1) state = 1;
        }
        if (state == 1) {
            int32_t obj = NewObj(nullptr);
            for (int32_t i = 0; i < 4096; ++i) NewVert(obj, float(i % 64) * 8 - 256, float(i / 64) * 8 - 200, nullptr);
            shell.states.zoom = 1;
            ResetDevice(0);
            UpdateView(0, -1);
            UploadRenderData();
            RenderFrame(1);
        }
    }
    return state == 1;
}

intptr_t PlainProc(plat::UiWindow w, uint32_t m, uintptr_t wp, intptr_t lp) { return plat::DefaultWindowProc(w, m, wp, lp); }

// One recorded frame as the frame drawing records it: the view's frame read back (Record
// workspace only), or the main window's picture with the view's frame pasted in; compressed and
// written.
void RecordFrames(benchmark::State& state, bool mainwindow) {
    if (!EnsureDevice()) return state.SkipWithError("no OpenGL device (run under xvfb-run)");
    plat::UiWindow top = 0;
    if (mainwindow) {
        if (!plat::InstallToolkitUi()) return state.SkipWithError("no display");
        plat::WindowClassInfo c;
        c.name = "BenchWindow";
        c.proc = PlainProc;
        plat::RegisterWindowClass(c);
        top = plat::CreateUiWindow(0, "BenchWindow", "Bench", 0, 0, 0, 1280, 720, 0, 0);
        app.viewwindow = plat::CreateUiWindow(0, "BenchWindow", "", plat::kWsChild | plat::kWsVisible, 0, 0, 1280, 720, top, 0);
        plat::ShowUiWindow(top, plat::kSwShowNormal);
        plat::MoveUiWindow(top, 0, 0, 1280, 720);
        plat::UiMessage m;
        for (int i = 0; i < 50; ++i)
            while (plat::PeekUiMessage(m, true)) plat::DispatchUiMessage(m);
        app.mainwindow = top;
    }
    record.recordingname = TempName("revaruz_bench_record");
    record.recworkspace = mainwindow ? 0 : 1;
    record.reccursor = 0;
    for (auto _ : state) {
        record.recframe = 1;
        benchmark::DoNotOptimize(CaptureRecordFrame());
    }
    record.recframe = 0;
    record.recworkspace = 0;
    record.reccursor = 1;
    std::filesystem::remove(FrameFileName(1, "lzo"));
    if (top) {
        plat::DestroyUiWindow(top);
        app.mainwindow = app.viewwindow = 0;
    }
}

void BM_RecordViewFrame1280x720(benchmark::State& state) { RecordFrames(state, false); }
BENCHMARK(BM_RecordViewFrame1280x720)->Unit(benchmark::kMillisecond);

void BM_RecordMainWindowFrame1280x720(benchmark::State& state) { RecordFrames(state, true); }
BENCHMARK(BM_RecordMainWindowFrame1280x720)->Unit(benchmark::kMillisecond);

// The conversion thread's body over a recording of 300 frame files, as the record command starts
// it; frames_per_s is the conversion's rate.
void BM_ConvertLzos300Frames(benchmark::State& state) {
    std::vector<uint8_t> px = SceneFrame(1280, 720);
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "revaruz_bench_convert";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    record.recordingname = (dir / "frame").string();
    constexpr int32_t kFrames = 300;
    for (auto _ : state) {
        state.PauseTiming();
        uint32_t length = 0;
        uint8_t* file = CompressFrameLzo(px.data(), 1280, 720, &length);
        std::vector<uint8_t> frame(file, file + length);
        for (int32_t i = 1; i <= kFrames; ++i) WriteWholeFile(frame.data(), frame.size(), FrameFileName(i, "lzo").c_str());
        record.recframe = -(kFrames + 1);
        state.ResumeTiming();
        ConvertLzos(nullptr);
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ConvertLzos300Frames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The PDF as a logic asks for it: the 2240 x 3200 off-screen frame drawn at zoom 8 (the device made
// again at the page's size and back), encoded, wrapped and written.
void BM_ExportPdfWithItsFrame(benchmark::State& state) {
    if (!EnsureDevice()) return state.SkipWithError("no OpenGL device (run under xvfb-run)");
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    PrintState saved = printing;
    printing.openfile = nullptr;
    for (auto _ : state) benchmark::DoNotOptimize(ExportPdf("revaruz_bench_page"));
    printing = saved;
    std::filesystem::remove("revaruz_bench_page.pdf");
    std::filesystem::current_path(old);
}
BENCHMARK(BM_ExportPdfWithItsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
