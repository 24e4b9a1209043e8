// render_bench: frames of fixed scenes drawn off screen, mean and 95th percentile ms per frame
// with a finish at the end of each frame; the CPU side (upload) measured alone. Needs a display
// with OpenGL (run under xvfb-run).
//
//   render_bench [frames] [width height] [multisample 0|1]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "editor/selection.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "model/kinds.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/gfx.h"
#include "platform/image.h"
#include "render/render.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Both figures stay zero when there are no samples.
struct Figures {
    double mean = 0, p95 = 0;
};

// Takes its own copy, since sorting reorders the samples.
Figures Summarise(std::vector<double> t) {
    Figures f;
    if (t.empty()) return f;
    for (double x : t) f.mean += x;
    f.mean /= static_cast<double>(t.size());
    std::sort(t.begin(), t.end());
    // Nearest rank: ceil(0.95 n) counts from one, so 10 samples give rank 10, index 9, and 100
    // samples give index 94.
    f.p95 = t[std::min(t.size() - 1, static_cast<size_t>(std::ceil(0.95 * static_cast<double>(t.size()))) - 1)];
    return f;
}

// n verts on a square lattice of 2-unit steps around the view centre, one obj per 256 verts.
std::vector<int32_t> Lattice(int32_t n, float step) {
    std::vector<int32_t> v;
    // Row length, rounded up so that n verts fit: 65536 gives 256 and x from -128 to 127 steps;
    // 32768 gives 182 and a last row only partly filled.
    int32_t side = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    int32_t obj = -1;
    int32_t grew = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (i % 256 == 0) obj = NewObj(&grew);
        float x = (static_cast<float>(i % side) - side / 2.0f) * step;
        float y = (static_cast<float>(i / side) - side / 2.0f) * step;
        // Kept in creation order, row by row, so v[i] and v[i + 1] are neighbours except where a
        // row ends.
        v.push_back(NewVert(obj, x, y, &grew));
    }
    return v;
}

// Runs once between building a scene and its first frame, so its cost stays out of the samples.
void Refresh() {
    ResetDevice(0);
    UpdateView(0, -1);
}

// Entry i of each list simply holds index i. The counts are read from the store at the time of the
// call, so the items must exist first.
void SelectEverything() {
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        int32_t n = *SizesOf(static_cast<Kind>(k)).count;
        SelectionList& l = editor.sel[k];
        for (int32_t i = 0; i < n && i < l.items.capacity(); ++i) l.items[i] = i;
        l.count = n;
    }
    RecountItems();
}

// build runs after the store has been emptied and the zoom set, so it only adds items.
struct Scene {
    const char* name;
    float zoom;
    std::function<void()> build;
};

void RunScene(const Scene& s, int32_t frames) {
    ResetScene();
    shell.states.zoom = s.zoom;
    s.build();
    Refresh();
    std::vector<double> frame, upload;
    int32_t calls0 = 0;
    // The first five frames are warm-up: drawn like the others but left out of the samples.
    for (int32_t i = 0; i < frames + 5; ++i) {
        auto t0 = Clock::now();
        UploadRenderData();
        auto t1 = Clock::now();
        // The draw count is taken after the warm-up and before the first measured RenderFrame, so
        // the difference printed below covers exactly the measured frames.
        if (i == 5) calls0 = gfx::DrawCallCount();
        RenderFrame(1);
        // Without this wait t2 would mark when the commands were handed over, not when the drawing
        // was done.
        gfx::Finish();
        auto t2 = Clock::now();
        if (i >= 5) {
            upload.push_back(Ms(t0, t1));
            // The frame time starts at t0, so it includes the upload reported beside it.
            frame.push_back(Ms(t0, t2));
        }
    }
    Figures f = Summarise(frame), u = Summarise(upload);
    std::printf("%-34s frame mean %7.2f ms  p95 %7.2f ms   upload mean %6.3f ms  p95 %6.3f ms   draws/frame %d\n", s.name,
                f.mean, f.p95, u.mean, u.p95, (gfx::DrawCallCount() - calls0) / std::max(1, frames));
}

}  // namespace

int main(int argc, char** argv) {
    int32_t frames = argc > 1 ? std::atoi(argv[1]) : 100;
    // Width and height count only as a pair: with a width alone both keep their defaults, 1280 x
    // 720.
    editor.viewwidth = argc > 3 ? std::atoi(argv[2]) : 1280;
    editor.viewheight = argc > 3 ? std::atoi(argv[3]) : 720;
    int32_t multisample = argc > 4 ? std::atoi(argv[4]) : 1;
    // cleartext is the inverse of the argument: multisample 1 stores 0.
    shell.states.cleartext = multisample ? 0 : 1;
    AllocateStore();
    if (InitDirect3D() != 0) {
        std::fprintf(stderr, "render_bench: no OpenGL device (run under xvfb-run)\n");
        // Many test harnesses read exit status 77 as skipped, which sets a missing display apart
        // from the real failure below, status 1.
        return 77;
    }
    InitOnce();
    if (AllocVolatileResources(0) != 1) {
        std::fprintf(stderr, "render_bench: the volatile resources failed at %s\n", render.failstep ? render.failstep : "?");
        return 1;
    }
    std::printf("render_bench: %d frames, %d x %d, multisampling %s\n", frames, editor.viewwidth, editor.viewheight,
                multisample && !render.nomultisample ? "on" : "off");
    const Scene scenes[] = {
        {"empty view", 1, [] {}},
        {"65536 verts, zoom 1", 1, [] { Lattice(65536, 2); }},
        {"65536 verts, zoom 8", 8, [] { Lattice(65536, 2); }},
        {"32768 rods + 32768 sticks", 1,
         [] {
             // Rods join (0,1), (2,3) and so on, sticks the gaps (1,2), (3,4), so together they
             // form one chain. Where a row ends, as at 255 to 256, a stick spans the lattice's
             // whole width.
             std::vector<int32_t> v = Lattice(65536, 2);
             int32_t grew = 0;
             for (int32_t i = 0; i + 1 < 65536; i += 2) NewRod(v[i], v[i + 1], &grew);
             for (int32_t i = 1; i + 1 < 65536; i += 2) NewStick(v[i], v[i + 1], &grew);
         }},
        {"16384 springs", 1,
         [] {
             // Rows are 182 verts long, an even number, so these separate pairs never straddle a
             // row end.
             std::vector<int32_t> v = Lattice(32768, 2);
             int32_t grew = 0;
             for (int32_t i = 0; i + 1 < 32768; i += 2) NewSpring(v[i], v[i + 1], &grew);
         }},
        {"8192 logics", 1,
         [] {
             int32_t grew = 0;
             for (int32_t i = 0; i < 8192; ++i) {
                 // 128 columns by 64 rows, 8 units apart: x runs from -512 to 504, y from -256 to
                 // 248.
                 int32_t l = NewLogic(static_cast<float>(i % 128) * 8 - 512, static_cast<float>(i / 128) * 8 - 256, &grew);
                 if (l >= 0) store.logics.type[l] = static_cast<uint8_t>(i % 192);
             }
         }},
        {"4096 image sprites", 1,
         [] {
             // One 32 x 32 picture for all, so sprites batch as they would in a scene of one kind.
             uint32_t size = 0;
             uint8_t* bmp = plat::NewBmpFile(32, 32, &size);
             // Pixel data follows the BMP's 14-byte file header and 40-byte info header. The step
             // of 3 sets one byte per 24-bit pixel, and a row of 32 takes 96 bytes, so it needs no
             // padding.
             for (uint32_t i = 54; i + 2 < size; i += 3) bmp[i] = 0xC0;
             std::string path = "/tmp/render_bench_sprite.bmp";
             if (FILE* f = std::fopen(path.c_str(), "wb")) {
                 std::fwrite(bmp, 1, size, f);
                 std::fclose(f);
             }
             plat::FreeAligned(bmp);
             std::vector<int32_t> v = Lattice(4096, 8);
             for (int32_t i : v) std::snprintf(store.verts.ctfn[i].bytes, kVertTextBytes, "%s", path.c_str());
             UpdateView(0, -2);
         }},
        {"65536 verts everything selected", 1,
         [] {
             std::vector<int32_t> v = Lattice(65536, 2);
             int32_t grew = 0;
             for (int32_t i = 0; i + 1 < 65536; i += 2) NewRod(v[i], v[i + 1], &grew);
             SelectEverything();
         }},
    };
    for (const Scene& s : scenes) RunScene(s, frames);
    ShutdownResources();
    return 0;
}
