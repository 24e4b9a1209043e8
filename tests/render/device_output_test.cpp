// Frames of the device for output and text: the off-screen frame of printing and the PDF (drawn
// at its own size and framing, read back, the view and the device as they were afterwards), and a
// scene with one vert of each text form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "editor/selection.h"
#include "engine/create.h"
#include "gl_fixture.h"
#include "logics/textbox.h"
#include "model/app.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/column.h"
#include "platform/ui.h"
#include "render/print.h"
#include "render/record.h"
#include "render/render.h"
#include "render/textures.h"
#include "support.h"

namespace {

constexpr int32_t kW = 64, kH = 48;

bool EnsureDevice() { return EnsureOffscreenDevice(kW, kH, FindResourceTexture); }

class OffscreenTest : public StoreTest {
protected:
    void SetUp() override {
        REQUIRE_GL();
        StoreTest::SetUp();
        editor.viewwidth = kW;
        editor.viewheight = kH;
        ASSERT_TRUE(EnsureDevice());
        shell.states.cleartext = 1;
        shell.states.earth = 0;
        shell.states.zoom = 1;
        shell.states.x = 30, shell.states.y = -20;
        ASSERT_EQ(ResetDevice(0), 0);
    }
};

TEST_F(OffscreenTest, FrameAtItsFramingThenTheViewComesBack) {
    int32_t obj = NewObj(nullptr);
    int32_t v = NewVert(obj, 0, 0, nullptr);
    store.verts.rec[v].colour = 0xFFFF0000;
    uint8_t* px = OffscreenFrame(320, 480, 8, 0, 0);
    ASSERT_NE(px, nullptr);
    // The vert at the world origin, 64 pixels across, in the middle of the frame (its shaded
    // sprite keeps red foremost).
    const uint8_t* mid = px + size_t{PaddedRowBytes(320)} * 240 + 3 * 160;
    EXPECT_GT(mid[2], 150);
    EXPECT_LT(mid[1], 80);
    EXPECT_LT(mid[0], 80);
    const uint8_t* corner = px + 3 * 5;
    EXPECT_NEAR(corner[2], 255, 3);  // white background
    EXPECT_NEAR(corner[1], 255, 3);
    plat::FreeAligned(px);
    EXPECT_EQ(editor.viewwidth, kW);
    EXPECT_EQ(editor.viewheight, kH);
    EXPECT_EQ(shell.states.zoom, 1);
    EXPECT_EQ(shell.states.x, 30);
    EXPECT_EQ(render.offscreenmode, 0);
    // The PDF's page.
    uint8_t* page = OffscreenFrame(kPageWidth, kPageHeight, 8, 0, 0);
    EXPECT_NE(page, nullptr);
    plat::FreeAligned(page);
    // A size beyond the device's textures gives no frame, and the view is as it was.
    EXPECT_EQ(OffscreenFrame(render.maxtexwidth + 1, 16, 8, 0, 0), nullptr);
    EXPECT_EQ(editor.viewwidth, kW);
}

// Pixels of the frame inside the rectangle (x, y from the top) whose colour is within 24 of `rgb`.
int32_t CountNear(const Frame& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int r, int g, int b) {
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) n += Near(f.At(x, y), r, g, b, 24);
    return n;
}

TEST_F(OffscreenTest, EachTextFormShowsWhereItsVertIs) {
    editor.viewwidth = 256;
    editor.viewheight = 192;
    shell.states.zoom = 8;
    shell.states.x = 0, shell.states.y = 0;
    shell.states.cleartext = 1;  // sizing: text at its size on screen
    ASSERT_EQ(ResetDevice(0), 0);
    auto vert = [](float x, float y, const char* text, size_t length) {
        int32_t v = NewVert(NewObj(nullptr), x, y, nullptr);
        std::memcpy(store.verts.ctfn[v].bytes, text, length);
        store.verts.rec[v].colour = 0xFFFFFFFF;  // the sprite's own colours, unmodulated
        return v;
    };
    // Left: one glyph; right top: a quoted label; right bottom: a blue edit box.
    vert(-8, 0, "X", 1);
    vert(8, 6, "\"Hi\"", 4);
    char box[128] = {};
    std::snprintf(box, sizeof box, "<tb 006 01n0e000 04 FFFF00 0000FF 000 000 04>nameabc");
    vert(8, -6, box, std::strlen(box));
    UpdateView(0, -2);
    EXPECT_EQ(render.nof_spriteverts, 3);
    for (int32_t v = 0; v < 3; ++v) {
        ASSERT_NE(store.verts.spritetex[v], nullptr) << v;
        EXPECT_NE(store.verts.spritetex[v], render.placeholder) << v;
    }
    UploadRenderData();
    RenderFrame(1);
    Frame f = ReadFrame(256, 192);
    // World (x, y) is pixel (128 + 8 x, 96 - 8 y). The glyph's and the label's strokes are light
    // grey, the box's back blue and its text yellow.
    EXPECT_GT(CountNear(f, 40, 60, 88, 132, 200, 200, 200), 20);   // around (-8, 0)
    EXPECT_GT(CountNear(f, 168, 32, 224, 64, 200, 200, 200), 5);   // around (8, 6)
    EXPECT_GT(CountNear(f, 150, 130, 230, 160, 0, 0, 255), 50);    // around (8, -6)
    EXPECT_GT(CountNear(f, 150, 130, 230, 160, 255, 255, 0), 5);
    // Nothing of them in the empty middle column.
    EXPECT_EQ(CountNear(f, 124, 0, 132, 192, 200, 200, 200), 0);
}

TEST_F(OffscreenTest, RecordingTheWorkspaceTakesTheViewsOwnFrame) {
    int32_t v = NewVert(NewObj(nullptr), 30, -20, nullptr);  // at the view's centre
    store.verts.rec[v].colour = 0xFFFF0000;
    UpdateView(0, -1);
    UploadRenderData();
    RenderFrame(1);
    Frame f = ReadFrame(kW, kH);
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "revaruz_workspace_record";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    record.recordingname = (dir / "frame").string();
    record.recworkspace = 1;
    record.reccursor = 0;
    record.recframe = 1;
    EXPECT_EQ(CaptureRecordFrame(), 1);
    // The view's frame is read into one buffer, kept from frame to frame.
    const uint8_t* kept = record.viewframe;
    ASSERT_NE(kept, nullptr);
    record.recframe = 2;
    EXPECT_EQ(CaptureRecordFrame(), 1);
    EXPECT_EQ(record.viewframe, kept);
    record.recframe = 0;
    record.recworkspace = 0;
    record.reccursor = 1;
    std::ifstream in(dir / "frame_000001.lzo", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    int32_t w = 0, h = 0;
    uint8_t* px = DecodeLzoFrame(bytes.data(), bytes.size(), &w, &h, nullptr);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(std::memcmp(px, f.bytes.data(), f.bytes.size()), 0);
    std::filesystem::remove_all(dir);
}

intptr_t PlainProc(plat::UiWindow w, uint32_t m, uintptr_t wp, intptr_t lp) { return plat::DefaultWindowProc(w, m, wp, lp); }

// The main window's picture holds the view's frame where the view is: the GL surface is no part
// of the widgets' own picture, and the view must not draw (and record) a frame inside the grab.
TEST_F(OffscreenTest, TheMainWindowsPictureHoldsTheViewsFrame) {
    if (!plat::InstallToolkitUi()) GTEST_SKIP() << "no display";
    int32_t v = NewVert(NewObj(nullptr), 30, -20, nullptr);  // at the view's centre
    store.verts.rec[v].colour = 0xFFFF0000;
    UpdateView(0, -1);
    UploadRenderData();
    RenderFrame(1);
    Frame f = ReadFrame(kW, kH);
    plat::WindowClassInfo c;
    c.name = "OutputSample";
    c.proc = PlainProc;
    c.background = 0x2040C0;
    plat::RegisterWindowClass(c);
    plat::UiWindow top = plat::CreateUiWindow(0, "OutputSample", "Output", 0, 40, 40, 320, 240, 0, 0);
    ASSERT_NE(top, 0u);
    plat::UiWindow middle = plat::CreateUiWindow(plat::kWsExClientEdge, "OutputSample", "", plat::kWsChild | plat::kWsVisible,
                                                 30, 20, kW + 4, kH + 4, top, 0);
    plat::UiWindow view = plat::CreateUiWindow(0, "OutputSample", "", plat::kWsChild | plat::kWsVisible, 0, 0, kW, kH, middle, 0);
    plat::ShowUiWindow(top, plat::kSwShowNormal);
    auto pump = [] {
        plat::UiMessage m;
        for (int i = 0; i < 50; ++i)
            while (plat::PeekUiMessage(m, true)) plat::DispatchUiMessage(m);
    };
    pump();
    plat::MoveUiWindow(top, 40, 40, 320, 240);  // the size asked at creation may be lost to the first layout
    pump();
    app.mainwindow = top;
    app.viewwindow = view;
    int32_t w = 0, h = 0;
    uint8_t* px = CaptureWindowBitmap(top, &w, &h, 0);
    ASSERT_NE(px, nullptr);
    ASSERT_GE(w, 30 + kW + 4);
    ASSERT_GE(h, 20 + kH + 4);
    uint32_t stride = PaddedRowBytes(w);
    auto at = [&](int32_t x, int32_t y) {  // x, y from the top left, as on screen
        const uint8_t* p = px + size_t{stride} * (h - 1 - y) + 3 * x;
        return Pixel{p[2], p[1], p[0]};
    };
    // The view's client starts inside the middle window's 2-pixel edge.
    int32_t differing = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            Pixel a = at(32 + x, 22 + y), b = f.At(x, y);
            differing += a.r != b.r || a.g != b.g || a.b != b.b;
        }
    EXPECT_EQ(differing, 0);
    Pixel mid = at(32 + kW / 2, 22 + kH / 2);
    EXPECT_GT(mid.r, 150);  // the red vert, not a black hole
    EXPECT_LT(mid.g, 80);
    EXPECT_TRUE(Near(at(10, 10), 0x20, 0x40, 0xC0)) << "the main window's own background";
    plat::FreeAligned(px);
    app.mainwindow = app.viewwindow = 0;
    plat::DestroyUiWindow(top);
    plat::UnregisterWindowClass("OutputSample");
}

}  // namespace
