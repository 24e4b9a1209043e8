// The off-screen frame of printing and the PDF: drawn at its own size and framing, read back, and
// the view and the device as they were afterwards.
#include <gtest/gtest.h>

#include "editor/selection.h"
#include "engine/create.h"
#include "engine/state.h"
#include "gl_fixture.h"
#include "main/shell.h"
#include "platform/column.h"
#include "render/print.h"
#include "render/record.h"
#include "render/render.h"
#include "render/state.h"
#include "render/textures.h"
#include "support.h"

namespace {

constexpr int32_t kW = 64, kH = 48;

bool EnsureDevice() {
    if (render.device) return true;
    render.findresource = FindResourceTexture;
    editor.viewwidth = kW;
    editor.viewheight = kH;
    render.viewwindow = 0;
    if (InitDirect3D() != 0) return false;
    InitOnce();
    return AllocVolatileResources(0) == 1;
}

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

}  // namespace
