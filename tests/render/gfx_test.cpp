// The graphics device on its own: clearing, point quads and their clamp, the alpha test, the blend
// modes, the texture-stage operations, render-target compositing, read-back orientation, the
// half-pixel convention, multisampling, fault injection and what a reset needs released.
#include <gtest/gtest.h>

#include <vector>

#include "gl_fixture.h"
#include "model/render.h"
#include "platform/gfx.h"
#include "platform/gfx_math.h"
#include "render/render.h"

namespace {

constexpr int32_t kW = 64, kH = 64;

PointVertex Vtx(float x, float y, float z, float psize, uint32_t colour, float u = 0, float v = 0) {
    return PointVertex{x, y, z, psize, colour, 0, u, v};
}

class GfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL();
        if (render.device) ShutdownResources();  // the renderer's device, from another test
        ASSERT_TRUE(gfx::CreateInstance());
        gfx::ClearFaults();
        gfx::OverrideCaps(nullptr);
        Open(0);
    }
    void TearDown() override {
        if (GlAvailable()) {
            if (target) gfx::Release(target);
            target = nullptr;
            gfx::ReleaseDevice();
            gfx::ClearFaults();
        }
    }
    void Open(int32_t multisample) {
        gfx::PresentParams p;
        p.width = kW;
        p.height = kH;
        p.multisample = multisample;
        ASSERT_EQ(gfx::CreateDevice(p, false), gfx::kOk);
        // One world unit a pixel, the origin at the frame's centre.
        gfx::SetTransform(gfx::kProjection, gfx::MatrixOrthoLH(kW, kH, -0.02f, 1.02f));
        gfx::SetRenderState(gfx::kPointScaleEnable, 1);
        gfx::SetRenderState(gfx::kPointScaleA, gfx::FloatBits(float(kH * kH)));
        gfx::SetRenderState(gfx::kPointSpriteEnable, 1);
        gfx::SetRenderState(gfx::kAlphaBlendEnable, 1);
        gfx::SetRenderState(gfx::kSrcBlend, gfx::kBlendSrcAlpha);
        gfx::SetRenderState(gfx::kDestBlend, gfx::kBlendInvSrcAlpha);
        gfx::SetRenderState(gfx::kAlphaTestEnable, 1);
        gfx::SetRenderState(gfx::kAlphaRef, 8);
        gfx::SetRenderState(gfx::kAlphaFunc, gfx::kCmpGreaterEqual);
        gfx::SetSamplerState(gfx::kMinFilter, gfx::kFilterPoint);
        gfx::SetSamplerState(gfx::kMagFilter, gfx::kFilterPoint);
    }
    void White() {
        ASSERT_EQ(gfx::BeginScene(), gfx::kOk);
        ASSERT_EQ(gfx::Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFFFFFFFF, 1), gfx::kOk);
    }
    gfx::Texture* Flat(int32_t w, int32_t h, uint32_t argb, int32_t levels = 1) {
        std::vector<uint32_t> px(static_cast<size_t>(w) * h, argb);
        gfx::Texture* t = nullptr;
        EXPECT_EQ(gfx::CreateTexture(w, h, levels, px.data(), &t), gfx::kOk);
        return t;
    }
    gfx::Surface* target = nullptr;
};

TEST_F(GfxTest, ClearShowsTheColourAndReadBackRowsRunFromTheBottom) {
    White();
    EXPECT_PIXEL(ReadFrame(kW, kH), 5, 5, 255, 255, 255);
    gfx::Clear(gfx::kClearTarget, 0xFF102030, 1);
    // A red strip along the top of the view.
    PointVertex strip[4] = {Vtx(-32, 32, 0.5f, 1, 0xFFFF0000), Vtx(32, 32, 0.5f, 1, 0xFFFF0000),
                            Vtx(-32, 28, 0.5f, 1, 0xFFFF0000), Vtx(32, 28, 0.5f, 1, 0xFFFF0000)};
    ASSERT_EQ(gfx::DrawPrimitiveUp(gfx::kTriangleStrip, 2, strip, 32), gfx::kOk);
    Frame f = ReadFrame(kW, kH);
    EXPECT_PIXEL(f, 10, 40, 0x10, 0x20, 0x30);
    EXPECT_PIXEL(f, 10, 1, 255, 0, 0);
    // Screen rows from the top are buffer rows from the end.
    int32_t stride = (kW * 3 + 3) & ~3;
    EXPECT_EQ(f.bytes[static_cast<size_t>(kH - 2) * stride + 2], 255);
    EXPECT_EQ(f.bytes[2], 0x10);
}

TEST_F(GfxTest, PointQuadsSizeByPointScaleAndClamp) {
    struct Case {
        float psize, scalea, sizemax;
        int32_t inside, outside;  // pixels right of the centre that are and are not covered
    };
    const Case cases[] = {
        {10, float(kH * kH), 8192, 4, 6},        // psize pixels
        {40, float(kH * kH) * 16, 8192, 4, 6},   // a quarter with A x 16
        {40, float(kH * kH), 10, 4, 6},          // clamped to the maximum
        {0.2f, float(kH * kH), 8192, 0, 1},      // never below one pixel
    };
    for (const Case& c : cases) {
        White();
        gfx::SetRenderState(gfx::kPointScaleA, gfx::FloatBits(c.scalea));
        gfx::SetRenderState(gfx::kPointSizeMax, gfx::FloatBits(c.sizemax));
        PointVertex p = Vtx(0, 0, 0.5f, c.psize, 0xFF0000FF);
        ASSERT_EQ(gfx::DrawPrimitiveUp(gfx::kPoints, 1, &p, 32), gfx::kOk);
        Frame f = ReadFrame(kW, kH);
        EXPECT_PIXEL(f, 32, 32, 0, 0, 255);
        EXPECT_PIXEL(f, 32 + c.inside, 32, 0, 0, 255);
        EXPECT_PIXEL(f, 32 + c.outside, 32, 255, 255, 255);
        EXPECT_PIXEL(f, 32, 32 - c.outside, 255, 255, 255);
    }
}

TEST_F(GfxTest, PixelCentresSitOnWholeCoordinates) {
    White();
    // A square from -0.4 to 0.4 holds the centre of pixel (32, 32) only.
    PointVertex sq[4] = {Vtx(-0.4f, 0.4f, 0.5f, 1, 0xFF00FF00), Vtx(0.4f, 0.4f, 0.5f, 1, 0xFF00FF00),
                         Vtx(-0.4f, -0.4f, 0.5f, 1, 0xFF00FF00), Vtx(0.4f, -0.4f, 0.5f, 1, 0xFF00FF00)};
    gfx::DrawPrimitiveUp(gfx::kTriangleStrip, 2, sq, 32);
    Frame f = ReadFrame(kW, kH);
    EXPECT_PIXEL(f, 32, 32, 0, 255, 0);
    EXPECT_PIXEL(f, 31, 32, 255, 255, 255);
    EXPECT_PIXEL(f, 33, 32, 255, 255, 255);
    EXPECT_PIXEL(f, 32, 31, 255, 255, 255);
}

TEST_F(GfxTest, AlphaTestAndBlendModes) {
    White();
    // Alpha 7 fails the test at 8; alpha 8 passes and blends half-invisibly.
    PointVertex a = Vtx(-16, 0, 0.5f, 8, 0x07000000), b = Vtx(16, 0, 0.5f, 8, 0x80000000);
    gfx::DrawPrimitiveUp(gfx::kPoints, 1, &a, 32);
    gfx::DrawPrimitiveUp(gfx::kPoints, 1, &b, 32);
    Frame f = ReadFrame(kW, kH);
    EXPECT_PIXEL(f, 16, 32, 255, 255, 255);
    EXPECT_PIXEL(f, 48, 32, 127, 127, 127);

    // Saturated source alpha and an added destination: the blob pass's sum.
    gfx::Clear(gfx::kClearTarget, 0x00000000, 1);
    gfx::SetRenderState(gfx::kAlphaTestEnable, 0);
    gfx::SetRenderState(gfx::kZEnable, 0);
    gfx::SetRenderState(gfx::kSrcBlend, gfx::kBlendSrcAlphaSat);
    gfx::SetRenderState(gfx::kDestBlend, gfx::kBlendOne);
    PointVertex c = Vtx(0, 0, 0.5f, 8, 0x40FF0000);
    gfx::DrawPrimitiveUp(gfx::kPoints, 1, &c, 32);
    gfx::DrawPrimitiveUp(gfx::kPoints, 1, &c, 32);
    f = ReadFrame(kW, kH);
    EXPECT_PIXEL(f, 32, 32, 128, 0, 0);
}

TEST_F(GfxTest, TextureStageOperations) {
    gfx::Texture* t = Flat(4, 4, 0xFF80FF40);
    White();
    gfx::SetTexture(t);
    // Modulate: texture times diffuse; alpha from the texture alone.
    PointVertex m = Vtx(-16, 0, 0.5f, 8, 0x00FF0000 | 0x00008000);
    gfx::DrawPrimitiveUp(gfx::kPoints, 1, &m, 32);
    // Select the texture's colour; subtract the diffuse alpha from the texture's.
    gfx::SetTextureStageState(gfx::kColorOp, gfx::kOpSelectArg1);
    gfx::SetTextureStageState(gfx::kAlphaOp, gfx::kOpSubtract);
    PointVertex s = Vtx(16, 0, 0.5f, 8, 0x80000000);
    gfx::DrawPrimitiveUp(gfx::kPoints, 1, &s, 32);
    gfx::SetTextureStageState(gfx::kColorOp, gfx::kOpModulate);
    gfx::SetTextureStageState(gfx::kAlphaOp, gfx::kOpSelectArg1);
    // No texture: the diffuse colour and alpha.
    gfx::SetTexture(nullptr);
    PointVertex n = Vtx(0, 16, 0.5f, 8, 0x80000000);
    gfx::DrawPrimitiveUp(gfx::kPoints, 1, &n, 32);
    Frame f = ReadFrame(kW, kH);
    EXPECT_PIXEL(f, 16, 32, 0x80, 0x80, 0);
    EXPECT_PIXEL(f, 48, 32, 0xC0, 0xFF, 0xA0);  // 0x80FF40 at alpha 0x7F over white
    EXPECT_PIXEL(f, 32, 16, 127, 127, 127);
    gfx::Release(t);
}

TEST_F(GfxTest, DepthTestKeepsEqualDepthsInDrawOrder) {
    White();
    PointVertex far = Vtx(0, 0, 0.8f, 8, 0xFFFF0000), near = Vtx(0, 0, 0.2f, 8, 0xFF00FF00),
                same = Vtx(0, 0, 0.2f, 4, 0xFF0000FF);
    gfx::DrawPrimitiveUp(gfx::kPoints, 1, &near, 32);
    gfx::DrawPrimitiveUp(gfx::kPoints, 1, &far, 32);
    gfx::DrawPrimitiveUp(gfx::kPoints, 1, &same, 32);
    Frame f = ReadFrame(kW, kH);
    EXPECT_PIXEL(f, 32, 32, 0, 0, 255);
    EXPECT_PIXEL(f, 35, 32, 0, 255, 0);
}

TEST_F(GfxTest, RenderTargetTextureCompositesRightWayUp) {
    gfx::Texture* rt = nullptr;
    ASSERT_EQ(gfx::CreateRenderTargetTexture(kW, kH, &rt), gfx::kOk);
    gfx::Surface* rts = nullptr;
    ASSERT_EQ(gfx::GetSurfaceLevel(rt, &rts), gfx::kOk);
    ASSERT_EQ(gfx::GetBackBuffer(&target), gfx::kOk);
    White();
    ASSERT_EQ(gfx::SetRenderTarget(rts), gfx::kOk);
    gfx::Clear(gfx::kClearTarget, 0x00000000, 1);
    // Into the target: a point in the upper half.
    PointVertex p = Vtx(0, 16, 0.5f, 8, 0xFFFF0000);
    gfx::DrawPrimitiveUp(gfx::kPoints, 1, &p, 32);
    ASSERT_EQ(gfx::SetRenderTarget(target), gfx::kOk);
    // The view-filling quad with the target as its texture, uv (0,0) at the top left.
    gfx::SetTexture(rt);
    PointVertex q[4] = {Vtx(-32, 32, 0.5f, 1, 0x00FFFFFF, 0, 0), Vtx(-32, -32, 0.5f, 1, 0x00FFFFFF, 0, 1),
                        Vtx(32, 32, 0.5f, 1, 0x00FFFFFF, 1, 0), Vtx(32, -32, 0.5f, 1, 0x00FFFFFF, 1, 1)};
    gfx::DrawPrimitiveUp(gfx::kTriangleStrip, 2, q, 32);
    gfx::SetTexture(nullptr);
    Frame f = ReadFrame(kW, kH);
    EXPECT_PIXEL(f, 32, 16, 255, 0, 0);
    EXPECT_PIXEL(f, 32, 48, 255, 255, 255);
    gfx::Release(rts);
    gfx::Release(rt);
}

TEST_F(GfxTest, MultisamplingSmoothsEdgesOnlyWhenAsked) {
    for (int32_t ms : {0, 1}) {
        gfx::ReleaseDevice();
        int32_t levels = 0;
        if (ms && gfx::CheckMultiSample(true, &levels) != gfx::kOk) continue;
        Open(ms);
        White();
        // A triangle whose long edge crosses pixel centres diagonally.
        PointVertex t[3] = {Vtx(-20, -20, 0.5f, 1, 0xFF000000), Vtx(20, -20, 0.5f, 1, 0xFF000000),
                            Vtx(-20, 20, 0.5f, 1, 0xFF000000)};
        gfx::DrawPrimitiveUp(gfx::kTriangleList, 1, t, 32);
        Frame f = ReadFrame(kW, kH);
        int32_t grey = 0;
        // The long edge runs along the screen's diagonal from (12, 12) to (52, 52).
        for (int32_t x = 14; x < 51; ++x) {
            Pixel p = f.At(x, x);
            if (p.r > 20 && p.r < 235) ++grey;
        }
        if (ms) EXPECT_GT(grey, 0);
        else EXPECT_EQ(grey, 0);
    }
}

TEST_F(GfxTest, InjectedFaultsFailTheNamedCallOnce) {
    gfx::Buffer* b = nullptr;
    gfx::InjectFault("CreateVertexBuffer", gfx::kOutOfVideoMemory);
    EXPECT_EQ(gfx::CreateVertexBuffer(64, true, &b), gfx::kOutOfVideoMemory);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(gfx::CreateVertexBuffer(64, true, &b), gfx::kOk);
    gfx::InjectFault("SetRenderState:" + std::to_string(gfx::kZEnable), gfx::kInvalidCall, 1);
    EXPECT_EQ(gfx::SetRenderState(gfx::kZEnable, 1), gfx::kOk);
    EXPECT_EQ(gfx::SetRenderState(gfx::kZEnable, 1), gfx::kInvalidCall);
    EXPECT_EQ(gfx::SetRenderState(gfx::kZEnable, 1), gfx::kOk);
    // A reset refuses while a buffer is alive and passes once it is released.
    gfx::PresentParams p;
    p.width = 32;
    p.height = 48;
    EXPECT_EQ(gfx::Reset(p), gfx::kInvalidCall);
    gfx::Release(b);
    EXPECT_EQ(gfx::LiveVolatileCount(), 0);
    EXPECT_EQ(gfx::Reset(p), gfx::kOk);
    White();
    EXPECT_PIXEL(ReadFrame(32, 48), 31, 47, 255, 255, 255);
}

TEST_F(GfxTest, BufferDrawsReadOnlyWhatWasUnlocked) {
    gfx::Buffer* vb = nullptr;
    gfx::Buffer* ib = nullptr;
    ASSERT_EQ(gfx::CreateVertexBuffer(4 * 32, true, &vb), gfx::kOk);
    ASSERT_EQ(gfx::CreateIndexBuffer(4 * 2, &ib), gfx::kOk);
    void* data = nullptr;
    ASSERT_EQ(gfx::Lock(vb, true, &data), gfx::kOk);
    auto* v = static_cast<PointVertex*>(data);
    v[0] = Vtx(-20, 10, 0.5f, 6, 0xFFFF0000);
    v[1] = Vtx(20, 10, 0.5f, 6, 0xFFFF0000);
    v[2] = Vtx(-20, -10, 0.5f, 6, 0xFF0000FF);
    v[3] = Vtx(20, -10, 0.5f, 6, 0xFF0000FF);
    gfx::Unlock(vb);
    ASSERT_EQ(gfx::Lock(ib, false, &data), gfx::kOk);
    auto* idx = static_cast<uint16_t*>(data);
    idx[0] = 0;
    idx[1] = 1;
    idx[2] = 2;
    idx[3] = 3;
    gfx::Unlock(ib);
    gfx::SetStreamSource(vb);
    gfx::SetIndices(ib);
    White();
    ASSERT_EQ(gfx::DrawIndexedPrimitive(gfx::kLineList, 4, 2, 1), gfx::kOk);  // the lower line only
    ASSERT_EQ(gfx::DrawPrimitive(gfx::kPoints, 1, 1), gfx::kOk);              // the second point
    Frame f = ReadFrame(kW, kH);
    EXPECT_PIXEL(f, 32, 42, 0, 0, 255);
    EXPECT_PIXEL(f, 32, 22, 255, 255, 255);
    EXPECT_PIXEL(f, 52, 22, 255, 0, 0);
    EXPECT_PIXEL(f, 12, 22, 255, 255, 255);
    // Past the buffer's end is refused.
    EXPECT_EQ(gfx::DrawPrimitive(gfx::kPoints, 2, 3), gfx::kInvalidCall);
    gfx::SetIndices(nullptr);
    gfx::SetStreamSource(nullptr);
    gfx::Release(ib);
    gfx::Release(vb);
}

TEST(GfxMath, ViewMatricesMapTheViewBoxOntoTheClipBox) {
    // Centre (100, 50), zoom 2, 800 x 600 pixels.
    gfx::Matrix view = gfx::MatrixLookAtLH({100, 50, 0}, {100, 50, 1}, {0, 1, 0});
    gfx::Matrix proj = gfx::MatrixOrthoLH(800 / 2.0f, 600 / 2.0f, -0.02f, 1.02f);
    gfx::Matrix vp = gfx::MatrixMultiply(view, proj);
    struct Case {
        gfx::Vec3 world, clip;
    } cases[] = {
        {{100, 50, -0.02f}, {0, 0, 0}},
        {{300, 200, 1.02f}, {1, 1, 1}},
        {{-100, -100, 0.5f}, {-1, -1, 0.52f / 1.04f}},
    };
    for (const Case& c : cases) {
        gfx::Vec3 got = gfx::TransformCoord(c.world, vp);
        EXPECT_NEAR(got.x, c.clip.x, 1e-5);
        EXPECT_NEAR(got.y, c.clip.y, 1e-5);
        EXPECT_NEAR(got.z, c.clip.z, 1e-5);
    }
}

}  // namespace
