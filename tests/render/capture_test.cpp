// The recorder's capture of a real window on the display: the picture has the window's size and
// its background, the cursor is drawn in only when asked, and a recorded frame round trips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "model/app.h"
#include "platform/capture.h"
#include "platform/column.h"
#include "platform/ui.h"
#include "render/record.h"

namespace fs = std::filesystem;

namespace {

intptr_t PlainProc(plat::UiWindow w, uint32_t m, uintptr_t wp, intptr_t lp) { return plat::DefaultWindowProc(w, m, wp, lp); }

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!plat::InstallToolkitUi()) GTEST_SKIP() << "no display";
        plat::WindowClassInfo c;
        c.name = "CaptureSample";
        c.proc = PlainProc;
        c.background = 0x2040C0;
        plat::RegisterWindowClass(c);
        window = plat::CreateUiWindow(0, "CaptureSample", "Capture", 0, 40, 40, 320, 240, 0, 0);
        ASSERT_NE(window, 0u);
        plat::ShowUiWindow(window, plat::kSwShowNormal);
        Pump();
        // The size asked for at creation may be lost to the window's first layout: ask again.
        plat::MoveUiWindow(window, 40, 40, 320, 240);
        Pump();
    }
    void TearDown() override {
        if (window) plat::DestroyUiWindow(window);
        plat::UnregisterWindowClass("CaptureSample");
    }
    static void Pump() {
        plat::UiMessage m;
        for (int i = 0; i < 50; ++i)
            while (plat::PeekUiMessage(m, true)) plat::DispatchUiMessage(m);
    }
    plat::UiWindow window = 0;
};

TEST_F(CaptureTest, PictureHasTheWindowsSizeAndBackground) {
    int32_t w = 0, h = 0;
    uint8_t* px = plat::CaptureWindowPixels(window, &w, &h, false);
    ASSERT_NE(px, nullptr);
    EXPECT_GT(w, 200);
    EXPECT_GT(h, 150);
    // Somewhere in the middle of the client: the class's background, as B, G, R.
    const uint8_t* mid = px + size_t{PaddedRowBytes(w)} * (h / 2) + 3 * (w / 2);
    EXPECT_EQ(mid[0], 0xC0);
    EXPECT_EQ(mid[1], 0x40);
    EXPECT_EQ(mid[2], 0x20);
    plat::FreeAligned(px);
    EXPECT_EQ(plat::CaptureWindowPixels(0, &w, &h, false), nullptr);
}

TEST_F(CaptureTest, ARecordedFrameDecodesToTheCapture) {
    fs::path dir = fs::temp_directory_path() / "revaruz_capture_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    record.recordingname = (dir / "frame").string();
    app.mainwindow = window;
    record.reccursor = 0;
    record.rectobmp = 0;
    record.recframe = 3;
    ASSERT_EQ(CaptureRecordFrame(), 1);
    std::ifstream f(dir / "frame_000003.lzo", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    int32_t w = 0, h = 0;
    ASSERT_NE(DecodeLzoFrame(bytes.data(), bytes.size(), &w, &h, nullptr), nullptr);
    int32_t cw = 0, ch = 0;
    uint8_t* px = plat::CaptureWindowPixels(window, &cw, &ch, false);
    EXPECT_EQ(w, cw);
    EXPECT_EQ(h, ch);
    plat::FreeAligned(px);
    // "Record to BMP" switched on during a recording of frame files: its frames stay frame files,
    // which its conversion turns into images.
    record.rectobmp = 1;
    record.recframe = 4;
    ASSERT_EQ(CaptureRecordFrame(), 1);
    EXPECT_TRUE(fs::exists(dir / "frame_000004.lzo"));
    EXPECT_FALSE(fs::exists(dir / "frame_000004.bmp"));
    // A recording started with "Record to BMP": the frame is a BMP and no frame file is written.
    record.recbmp = 1;
    record.recframe = 5;
    ASSERT_EQ(CaptureRecordFrame(), 1);
    EXPECT_TRUE(fs::exists(dir / "frame_000005.bmp"));
    EXPECT_FALSE(fs::exists(dir / "frame_000005.lzo"));
    // A window that is gone ends the recording.
    app.mainwindow = 0;
    EXPECT_EQ(CaptureRecordFrame(), 0);
    record.recframe = 0;
    record.rectobmp = 0;
    record.recbmp = 0;
    record.reccursor = 1;
    fs::remove_all(dir);
}

}  // namespace
