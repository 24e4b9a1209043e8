// Whole frames of small scenes drawn off screen and probed at item centres; the device's start-up
// steps and resets, with their step names under injected faults.
#include <gtest/gtest.h>

#include "editor/selection.h"
#include "engine/create.h"
#include "engine/pause.h"
#include "gl_fixture.h"
#include "main/mainloop.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/gfx.h"
#include "render/render.h"
#include "render/textures.h"
#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/kinds.h"
#include "platform/image.h"

namespace {

constexpr int32_t kW = 64, kH = 64;

// Flat test textures, so that expected colours are plain: symbols white, earth brown, sky blue;
// the soft blob sprites as made.
constexpr uint32_t kEarth = 0xFF806040, kSky = 0xFF102040;
const ResourceTexture* FlatResource(const char* name) {
    static std::vector<std::vector<uint32_t>> pixels;
    static std::vector<ResourceTexture> made;
    if (std::strncmp(name, "muffle", 6) == 0) return FindResourceTexture(name);
    const ResourceTexture* real = FindResourceTexture(name);
    if (!real) return nullptr;
    for (const ResourceTexture& r : made)
        if (std::strcmp(r.name, name) == 0) return &r;
    uint32_t colour = std::strcmp(name, "rock128") == 0 ? kEarth : std::strcmp(name, "sky256") == 0 ? kSky : 0xFFFFFFFF;
    pixels.emplace_back(static_cast<size_t>(real->width) * real->height, colour);
    made.reserve(256);
    made.push_back({real->name, real->width, real->height, pixels.back().data()});
    return &made.back();
}

// The device once per program, on an off-screen surface.
bool EnsureDevice() { return EnsureOffscreenDevice(kW, kH, FlatResource); }

class FrameTest : public StoreTest {
protected:
    void SetUp() override {
        REQUIRE_GL();
        StoreTest::SetUp();
        gfx::ClearFaults();
        editor.viewwidth = kW;
        editor.viewheight = kH;
        ASSERT_TRUE(EnsureDevice());
        shell.states.cleartext = 1;  // no multisampling: edges stay sharp for the probes
        shell.states.earth = 0;
        render.needsreset = 0;
        ASSERT_EQ(ResetDevice(0), 0);
    }
    void TearDown() override { gfx::ClearFaults(); }

    Frame Draw() {
        UpdateView(0, -1);
        UploadRenderData();
        RenderFrame(1);
        return ReadFrame(editor.viewwidth, editor.viewheight);
    }
    // A vert of its own obj, coloured.
    int32_t Vert(float x, float y, uint32_t colour) {
        int32_t obj = NewObj(nullptr);
        int32_t v = NewVert(obj, x, y, nullptr);
        store.verts.rec[v].colour = colour;
        return v;
    }
};

TEST_F(FrameTest, EmptySceneShowsTheBackground) {
    Frame f = Draw();
    EXPECT_PIXEL(f, 5, 5, 255, 255, 255);
    EXPECT_PIXEL(f, 60, 60, 255, 255, 255);
}

TEST_F(FrameTest, VertsAndARodFromTheIndexBuffer) {
    shell.states.zoom = 2;  // 32 units across; a vert is 16 pixels
    int32_t a = Vert(-10, 5, 0xFFFF0000), b = Vert(10, 5, 0xFFFF0000);
    NewRod(a, b, nullptr);
    Frame f = Draw();
    // (-10, 5) is pixel (12, 22); (10, 5) is (52, 22).
    EXPECT_PIXEL(f, 12, 22, 255, 0, 0);
    EXPECT_PIXEL(f, 52, 22, 255, 0, 0);
    EXPECT_PIXEL(f, 32, 22, 255, 0, 0);   // the rod between them
    EXPECT_PIXEL(f, 32, 40, 255, 255, 255);
    // With rods hidden the middle is empty again.
    shell.states.showrods = 0;
    FillLineIndexBuffer();
    f = Draw();
    EXPECT_PIXEL(f, 32, 22, 255, 255, 255);
    EXPECT_PIXEL(f, 12, 22, 255, 0, 0);
}

TEST_F(FrameTest, ViewPositionAndZoomMoveWhatIsShown) {
    Vert(0, 0, 0xFF0000FF);
    shell.states.zoom = 1;
    Frame f = Draw();
    EXPECT_PIXEL(f, 32, 32, 0, 0, 255);
    EXPECT_PIXEL(f, 32 + 6, 32, 255, 255, 255);
    // Centre the view 10 units to the right: the vert moves 10 pixels left.
    shell.states.x = 10;
    f = Draw();
    EXPECT_PIXEL(f, 22, 32, 0, 0, 255);
    EXPECT_PIXEL(f, 32, 32, 255, 255, 255);
    // Zoom 3: the vert is 24 pixels wide and sits 30 pixels left of the centre.
    shell.states.zoom = 3;
    f = Draw();
    EXPECT_PIXEL(f, 2, 32, 0, 0, 255);
    EXPECT_PIXEL(f, 12, 32, 0, 0, 255);
    EXPECT_PIXEL(f, 16, 32, 255, 255, 255);
}

TEST_F(FrameTest, NearerDepthsDrawOver) {
    shell.states.zoom = 2;
    int32_t far = Vert(0, 0, 0xFFFF0000), near = Vert(2, 0, 0xFF00FF00);
    store.verts.rec[far].z = 0.7f;
    store.verts.rec[near].z = 0.3f;
    SortVertsByDepth();
    Frame f = Draw();
    EXPECT_PIXEL(f, 34, 32, 0, 255, 0);
    EXPECT_PIXEL(f, 26, 32, 255, 0, 0);
}

TEST_F(FrameTest, ResizeRebuildsTheDevice) {
    editor.viewwidth = 80;
    editor.viewheight = 48;
    ASSERT_EQ(ResetDevice(0), 0);
    EXPECT_NE(render.pointbuffer, nullptr);
    Vert(0, 0, 0xFF0000FF);
    Frame f = Draw();
    EXPECT_PIXEL(f, 40, 24, 0, 0, 255);
    EXPECT_PIXEL(f, 79, 47, 255, 255, 255);
    // The capacities grew: the buffer is made again with the new regions.
    int32_t logicstart = render.logicstart;
    for (int32_t i = 0; i < 1100; ++i) NewVert(0, 30, 30, nullptr);
    EXPECT_GT(render.logicstart, logicstart);
    f = Draw();
    EXPECT_PIXEL(f, 40, 24, 0, 0, 255);
    editor.viewwidth = kW;
    editor.viewheight = kH;
}

TEST_F(FrameTest, FailingResetStepsAreNamedAndRetried) {
    struct Case {
        const char* op;
        const char* step;
        int32_t skip;  // calls of the op that pass first
    } cases[] = {
        {"CreateVertexBuffer", "CreateVertexBuffer", 0},
        {"CreateIndexBuffer", "CreateIndexBuffer", 0},
        {"GetBackBuffer", "GetBackBuffer", 0},
        {"GetSurfaceLevel", "GetRenderSurface", 0},
        {"SetFvf", "SetTriFvf", 0},
        {"SetIndices", "SetIndices", 1},  // the release sets none first
        {"SetRenderState:0", "ZEnable", 0},
        {"SetRenderState:12", "PointSpriteEnable", 0},
        {"SetRenderState:2", "AlphaBlendEnable", 0},
        {"SetRenderState:5", "AlphaTestEnable", 0},
        {"SetRenderState:17", "SetShadeGouraud", 0},
    };
    for (const Case& c : cases) {
        if (std::string(c.op) == "GetSurfaceLevel" && !render.blobtexture) continue;
        gfx::InjectFault(c.op, gfx::kOutOfVideoMemory, c.skip);
        EXPECT_EQ(ResetDevice(0), 0) << c.op;
        EXPECT_EQ(render.needsreset, 1) << c.op;
        ASSERT_NE(render.failstep, nullptr) << c.op;
        EXPECT_STREQ(render.failstep, c.step);
        EXPECT_EQ(render.pointbuffer, nullptr) << "everything made so far is released";
        EXPECT_EQ(gfx::LiveVolatileCount(), 0) << c.op;
        render.needsreset = 0;
        EXPECT_EQ(ResetDevice(0), 0);
        EXPECT_EQ(render.needsreset, 0);
        EXPECT_EQ(render.failstep, nullptr);
    }
    // A state without a step name of its own fails the allocation without one.
    gfx::InjectFault("SetRenderState:14", gfx::kInvalidCall);
    EXPECT_EQ(ResetDevice(0), 0);
    EXPECT_EQ(render.needsreset, 1);
    EXPECT_EQ(render.failstep, nullptr);
    EXPECT_EQ(render.pointbuffer, nullptr);
    render.needsreset = 0;
    // The second buffer is the grid's.
    gfx::InjectFault("CreateVertexBuffer", gfx::kOutOfVideoMemory, 1);
    ResetDevice(0);
    EXPECT_STREQ(render.failstep, "CreateGridBuffer");
    // A failing Reset itself gives its result.
    gfx::InjectFault("Reset", gfx::kDeviceLost);
    EXPECT_EQ(ResetDevice(0), gfx::kDeviceLost);
    EXPECT_EQ(render.needsreset, 1);
    EXPECT_EQ(ResetDevice(0), 0);
    // After a failed frame the reset leaves needsreset for one more pass.
    EXPECT_EQ(ResetDevice(1), 0);
    EXPECT_EQ(render.needsreset, 1);
}

TEST_F(FrameTest, FailedFrameResetsTheDevice) {
    gfx::InjectFault("Present", gfx::kDeviceLost);
    UpdateView(0, -1);
    RenderFrame(0);
    EXPECT_EQ(render.needsreset, 1);
    EXPECT_NE(render.pointbuffer, nullptr);
    uint32_t count = loop.framecount;
    RenderFrame(0);
    EXPECT_EQ(loop.framecount, count + 1);
    RenderFrame(1);
    EXPECT_EQ(loop.framecount, count + 1) << "off-screen frames are not counted";
}

TEST_F(FrameTest, StartUpStepsNameWhatFailed) {
    ShutdownResources();
    ASSERT_FALSE(render.device);
    gfx::InjectFault("GetCaps", gfx::kInvalidCall);
    EXPECT_EQ(InitDirect3D(), gfx::kInvalidCall);
    EXPECT_STREQ(render.failstep, "DetDeviceCaps");
    gfx::Caps small;
    small.maxpointsize = 63;
    gfx::OverrideCaps(&small);
    EXPECT_EQ(InitDirect3D(), -1);
    EXPECT_STREQ(render.failstep, "Point sprite size capabilities check");
    EXPECT_EQ(render.pointsizefail, 1);
    // 64 passes, with small and tiny points and so no blob target.
    small.maxpointsize = 64;
    gfx::OverrideCaps(&small);
    EXPECT_EQ(InitDirect3D(), 0);
    EXPECT_EQ(render.smallpoints, 1);
    EXPECT_EQ(render.tinypoints, 1);
    EXPECT_EQ(AllocVolatileResources(0), 1);
    EXPECT_EQ(render.blobtexture, nullptr);
    ShutdownResources();
    // A refused hardware device falls back to the software one, without multisampling.
    gfx::OverrideCaps(nullptr);
    render.smallpoints = render.tinypoints = render.pointsizefail = 0;
    gfx::InjectFault("CreateDevice", gfx::kInvalidCall);
    EXPECT_EQ(InitDirect3D(), 0);
    EXPECT_EQ(render.softwarevp, 1);
    EXPECT_EQ(render.failstep, nullptr);
    EXPECT_EQ(AllocVolatileResources(0), 1);
    render.softwarevp = 0;
    ShutdownResources();  // the next test starts the whole device again
}

TEST_F(FrameTest, EarthSkyAndGrid) {
    shell.states.zoom = 2;
    shell.states.earth = 1;
    Frame f = Draw();
    EXPECT_PIXEL(f, 20, 50, 0x80, 0x60, 0x40);  // below y = 0
    EXPECT_PIXEL(f, 20, 10, 255, 255, 255);
    // The grid's colour is taken when its buffer is filled, at a reset.
    render.darkbackground = 1;
    shell.states.showgrid = 1;
    ResetDevice(0);
    f = Draw();
    EXPECT_PIXEL(f, 20, 10, 0x10, 0x20, 0x40);
    EXPECT_PIXEL(f, 20, 50, 0x80, 0x60, 0x40);
    // The grid line at x = 0 is one pixel wide, light over the sky.
    Pixel a = f.At(32, 10), b = f.At(33, 10), c = f.At(31, 10);
    EXPECT_TRUE(Near(a, 0xFA, 0xFA, 0xFF) || Near(b, 0xFA, 0xFA, 0xFF) || Near(c, 0xFA, 0xFA, 0xFF));
    EXPECT_PIXEL(f, 36, 10, 0x10, 0x20, 0x40);
    render.darkbackground = 0;
    ResetDevice(0);
}

TEST_F(FrameTest, SpringsLogicsAndConstraintColours) {
    shell.states.zoom = 2;
    int32_t a = Vert(-10, 5, 0xFFFF0000), b = Vert(10, 5, 0xFFFF0000);
    NewSpring(a, b, nullptr);
    int32_t l = NewLogic(0, -8, nullptr);
    store.logics.type[l] = 200;  // no opcode: the plain logic sprite only
    store.logics.rec[l].colour = 0xFF00FF00;
    int32_t c = Vert(-10, -8, 0xFFFF0000), h = Vert(10, -8, 0xFFFF0000);
    int32_t charge = NewCharge(c, nullptr);
    store.charges.charge[charge] = 2;
    int32_t heat = NewHeat(h, nullptr);
    store.heats.heat[heat] = 0.3f;
    Frame f = Draw();
    EXPECT_PIXEL(f, 32, 22, 255, 0, 0);   // the ribbon between the two verts
    EXPECT_PIXEL(f, 32, 30, 255, 255, 255);
    EXPECT_PIXEL(f, 32, 48, 0, 255, 0);   // the logic
    EXPECT_PIXEL(f, 12, 48, 0, 0, 255);   // a positive charge colours its vert blue
    EXPECT_PIXEL(f, 52, 48, 153, 153, 153);  // heat 0.3 is grey 153
    shell.states.showconstraints = 0;
    f = Draw();
    EXPECT_PIXEL(f, 12, 48, 255, 0, 0);
}

TEST_F(FrameTest, ImageSpritesSizeByTheirWidthAndAMissingFileShowsThePlaceholder) {
    shell.states.zoom = 2;
    // A green 32 x 16 picture: 2 units each side of its vert, 1 above and below.
    uint32_t size = 0;
    uint8_t* bmp = plat::NewBmpFile(32, 16, &size);
    ASSERT_NE(bmp, nullptr);
    for (uint32_t i = 54; i + 2 < size; i += 3) bmp[i + 1] = 0xFF;
    std::string path = "/tmp/revaruz_sprite_" + std::to_string(getpid()) + ".bmp";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bmp, 1, size, file);
    std::fclose(file);
    plat::FreeAligned(bmp);
    int32_t v = Vert(0, 0, 0xFFFFFFFF);
    std::snprintf(store.verts.ctfn[v].bytes, kVertTextBytes, "%s", path.c_str());
    UpdateView(0, v);
    ASSERT_NE(store.verts.spritetex[v], nullptr);
    EXPECT_NE(store.verts.spritetex[v], render.placeholder);
    EXPECT_EQ(render.nof_spriteverts, 1);
    Frame f = Draw();
    EXPECT_PIXEL(f, 34, 32, 0, 255, 0);
    EXPECT_PIXEL(f, 29, 33, 0, 255, 0);
    EXPECT_PIXEL(f, 38, 32, 255, 255, 255);
    EXPECT_PIXEL(f, 32, 36, 255, 255, 255);
    // A file that is not there: the placeholder, 5 units each side, and a red vert.
    std::remove(path.c_str());
    UpdateView(0, v);
    EXPECT_EQ(store.verts.spritetex[v], render.placeholder);
    EXPECT_STREQ(render.failstep, "CreateTextureFromFileEx");
    EXPECT_EQ(store.verts.rec[v].colour, 0xFFFF0000u);
    f = Draw();
    EXPECT_PIXEL(f, 40, 32, 0x80, 0, 0);
    EXPECT_PIXEL(f, 44, 32, 255, 255, 255);
    // An empty text takes the sprite away.
    store.verts.ctfn[v].bytes[0] = 0;
    UpdateView(0, v);
    EXPECT_EQ(store.verts.spritetex[v], nullptr);
    EXPECT_EQ(render.nof_spriteverts, 0);
    // A relative name that climbs out of the program's folder is refused.
    std::snprintf(store.verts.ctfn[v].bytes, kVertTextBytes, "../../etc/passwd");
    UpdateView(0, v);
    EXPECT_EQ(store.verts.spritetex[v], render.placeholder);
}

TEST_F(FrameTest, SelectionOverlayGhostsAndTheBlobPass) {
    shell.states.zoom = 2;
    int32_t v = Vert(-10, 0, 0xFFFF0000);
    AllocateOverlays();
    editor.sel[KIND_VERT].items[0] = v;
    editor.sel[KIND_VERT].count = 1;
    RecountItems();
    PointVertex& mark = render.overlays.selection[KIND_VERT][0];
    mark.x = -10;
    mark.y = 0;
    mark.psize = 4;
    mark.colour = 0xFF00FF00;
    editor.ghostshown = 1;
    render.ghostlist = SG_SBOLL;
    render.cursormode = 0;
    editor.nof_ghosts = 1;
    editor.ghosts[0] = PointVertex{10, 0, -0.005f, 16, 0x64FF0000, 0, 0, 0};
    Frame f = Draw();
    EXPECT_PIXEL(f, 12, 32, 0, 255, 0);   // the selection mark over the vert
    EXPECT_PIXEL(f, 17, 32, 255, 0, 0);   // the vert around it
    EXPECT_PIXEL(f, 52, 32, 255, 99, 99);  // the ghost: its texture's alpha less 0x64
    editor.sel[KIND_VERT].count = 0;
    RecountItems();
    editor.ghostshown = 0;
    editor.nof_ghosts = 0;
    // Metaballics: soft sprites summed and cut at alpha 195 into one blob per vert here.
    if (!render.blobtexture) GTEST_SKIP() << "no blob target";
    shell.states.metaballics = 1;
    SortVertsByDepth();
    f = Draw();
    EXPECT_PIXEL(f, 12, 32, 255, 0, 0);
    EXPECT_PIXEL(f, 12, 8, 255, 255, 255);
    shell.states.metaballics = 0;
}

TEST_F(FrameTest, AMissingResourceEndsThePreparation) {
    ShutdownResources();
    render.findresource = [](const char* name) -> const ResourceTexture* {
        return std::strcmp(name, "sboll8") == 0 ? nullptr : FlatResource(name);
    };
    ASSERT_EQ(InitDirect3D(), 0);
    try {
        InitOnce();
        FAIL() << "no error";
    } catch (const ProgramError& e) {
        EXPECT_EQ(e.context, "main/InitOnce");
        EXPECT_EQ(e.message, "Unable to create texture from resource 'sboll8'");
    }
    EXPECT_STREQ(render.failstep, "CreateTextureFromResourceEx");
    EXPECT_EQ(render.symbols[SG_SBOLL][1], nullptr) << "nothing after it was loaded";
    ShutdownResources();
    render.findresource = FlatResource;
}

TEST(FrameIntervalTest, FromTheFrameRateAndTheDisplay) {
    struct Case {
        int32_t framerate, refresh;
        double interval;
    } cases[] = {{60, 60, 1000.0f / 60}, {25, 60, 40}, {-1, 144, 1000.0 / 72}, {-1, 60, 1000.0 / 60},
                 {-1, 240, 1000.0 / 80}, {0, 60, 0}, {-5, 60, 0}};
    for (const Case& c : cases) {
        loop.framerate = c.framerate;
        render.refreshrate = c.refresh;
        ComputeFrameInterval();
        EXPECT_DOUBLE_EQ(loop.frameinterval, c.interval) << c.framerate << " " << c.refresh;
    }
    loop.framerate = 30;
}

// The main loop grants the lockstep frames, not the drawing: a picture drawn in frame lockstep
// (an export's, a repaint's) is drawn whatever grant is pending and grants nothing.
TEST_F(FrameTest, AFrameInLockstepIsDrawnWhateverIsGrantedAndGrantsNothing) {
    struct Row {
        const char* name;
        int32_t speed, physics, granted;
    } rows[] = {
        {"speed 12, the last grant used", 12, 1, 0},
        {"speed 12, one frame of the grant left", 12, 1, 1},
        {"speed 12, the whole grant left", 12, 1, 2},
        {"speed 15, more than a grant pending", 15, 1, 6},
        {"paused physics", 12, 0, 1},
    };
    const float stepscale = shell.stepscale;
    const int32_t speed = shell.states.speed;
    shell.stepscale = 0;
    shell.states.zoom = 1;
    const int32_t v = Vert(-20, 0, 0xFF0000FF);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The frame before shows the vert on the left; this one shows it on the right.
        phys.physics.store(0);
        store.verts.rec[v].x = -20;
        Frame before = Draw();
        ASSERT_TRUE(Near(before.At(12, 32), 0, 0, 255));
        store.verts.rec[v].x = 20;
        shell.states.speed = r.speed;
        phys.physics.store(r.physics);
        phys.grantedframes.store(r.granted);
        phys.wakeevent.Reset();
        Frame f = Draw();
        EXPECT_TRUE(Near(f.At(52, 32), 0, 0, 255));
        EXPECT_FALSE(Near(f.At(12, 32), 0, 0, 255));
        EXPECT_EQ(phys.grantedframes.load(), r.granted);
        EXPECT_FALSE(phys.wakeevent.Wait(0));
    }
    phys.physics.store(0);
    phys.grantedframes.store(1);
    shell.stepscale = stepscale;
    shell.states.speed = speed;
}

}  // namespace
