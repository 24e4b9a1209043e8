// The device the view draws with, its present parameters and the volatile resources that every
// reset rebuilds: the point buffer, the grid buffer, the line index buffer, the blob target and
// the back buffer reference; and the render states every frame starts from.
#include <cstring>

#include "engine/pause.h"
#include "model/hooks.h"
#include "model/loop.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/gfx.h"
#include "render/hooks.h"
#include "render/render.h"

namespace {

// Shared by device creation and reset: FillPresentParameters rewrites it before either uses it,
// and the second try in InitDirect3D edits it in place.
gfx::PresentParams presentparams;

void SetViewMessage(const char* text) {
    if (renderhooks.setviewmessage) renderhooks.setviewmessage(text);
}

// Records the step that failed; a step that passes clears it.
bool Step(int32_t result, const char* name) {
    // Stored on success too, so callers can return render.lasthr right after a failed step.
    render.lasthr = result;
    if (result != gfx::kOk) {
        // A null name leaves failstep as it stood, so a nameless step that fails is told by lasthr
        // alone.
        if (name) render.failstep = name;
        return false;
    }
    render.failstep = nullptr;
    return true;
}

}  // namespace

// Milliseconds per frame: a rate of 50 gives 20, -1 follows the display, and other values below 1
// give 0. The -1 case reads render.refreshrate, so that must be set first.
void ComputeFrameInterval() {
    int32_t rate = loop.framerate;
    if (rate >= 1) {
        loop.frameinterval = 1000.0f / static_cast<float>(rate);
    } else if (rate == -1) {
        int32_t d = 1, m = render.refreshrate;
        // Divides the original rate by 2, 3 and so on until the result is at most 90, so frames
        // stay on whole refreshes: 144 becomes 72 (about 13.9 ms), and 240 passes 120 to reach 80
        // (12.5 ms).
        while (m > 90) {
            ++d;
            m = render.refreshrate / d;
        }
        // A display that reports a rate of 0 gets an interval of 1000 ms instead of an infinite
        // one.
        if (m == 0) m = 1;
        loop.frameinterval = 1000.0 / m;
    } else {
        loop.frameinterval = 0;
    }
}

namespace {

void FillGridBuffer() {
    void* data = nullptr;
    if (gfx::Lock(render.gridbuffer, false, &data) != gfx::kOk) return;
    auto* g = static_cast<PointVertex*>(data);
    // The colour is baked into the records, so a change of darkbackground shows only once the
    // buffer is filled again.
    uint32_t line = render.darkbackground ? 0xFFFAFAFFu : 0xFFDCDCE1u;
    for (int32_t i = 0; i < kGridLinesEachWay; ++i) {
        // Lines stand 40 units apart from -8000, so i = 200 falls on 0.
        float c = -8000.0f + 40.0f * i;
        g[2 * i] = {c, -8000, 1.002f, 0, line, 0, 0, 0};
        g[2 * i + 1] = {c, 8000, 1.002f, 0, line, 0, 0, 0};
        g[kGridLevelStart + 2 * i] = {-8000, c, 1.002f, 0, line, 0, 0, 0};
        g[kGridLevelStart + 2 * i + 1] = {8000, c, 1.002f, 0, line, 0, 0, 0};
    }
    PointVertex* earth = g + kGridEarthStart;
    // The texture repeats every 128 units: 125 times over the width of 16000 and 62.5 times over
    // the height of 8000. Coordinates beyond 1 rely on the wrap addressing set in
    // AllocVolatileResources. The depths 1.001, 1.002 and 1.003 keep earth, lines and sky on
    // separate planes.
    earth[0] = {-8000, -8000, 1.001f, 0, 0xFFFFFFFF, 0, 0, 62.5f};
    earth[1] = {-8000, 0, 1.001f, 0, 0xFFFFFFFF, 0, 0, 0};
    earth[2] = {8000, -8000, 1.001f, 0, 0xFFFFFFFF, 0, 125, 62.5f};
    earth[3] = {8000, 0, 1.001f, 0, 0xFFFFFFFF, 0, 125, 0};
    PointVertex* sky = g + kGridSkyStart;
    sky[0] = {-8000, -8000, 1.003f, 0, 0xFFFFFFFF, 0, 0, 31.25f};
    sky[1] = {-8000, 8000, 1.003f, 0, 0xFFFFFFFF, 0, 0, 0};
    sky[2] = {8000, -8000, 1.003f, 0, 0xFFFFFFFF, 0, 62.5f, 31.25f};
    sky[3] = {8000, 8000, 1.003f, 0, 0xFFFFFFFF, 0, 62.5f, 0};
    gfx::Unlock(render.gridbuffer);
}

// The region starts of the point buffer and its size in records, blob quad included.
int64_t LayOutPointBuffer() {
    const Store& s = store;
    // A running sum in 64 bits, each region starting where the one before ends: with 1000 verts
    // and 200 logics, logicstart is 1000 and anchorstart 1200. Capacities are used rather than
    // counts, so the starts hold until a capacity changes.
    int64_t at = s.cap_verts;
    render.logicstart = static_cast<int32_t>(at);
    at += s.cap_logics;
    render.anchorstart = static_cast<int32_t>(at);
    at += s.cap_anchors;
    render.chargestart = static_cast<int32_t>(at);
    at += s.cap_charges;
    render.heatstart = static_cast<int32_t>(at);
    at += s.cap_heats;
    render.springstart = static_cast<int32_t>(at);
    // Six records for each spring and two for each pin below; the cast comes before the product so
    // that it cannot overflow 32 bits.
    at += 6 * static_cast<int64_t>(s.cap_springs);
    render.pinstart = static_cast<int32_t>(at);
    at += 2 * static_cast<int64_t>(s.cap_pins);
    render.hslotstart = static_cast<int32_t>(at);
    at += s.cap_hslots;
    render.vslotstart = static_cast<int32_t>(at);
    at += s.cap_vslots;
    render.rocketstart = static_cast<int32_t>(at);
    at += s.cap_rockets;
    render.blobstart = static_cast<int32_t>(at);
    // The four records after blobstart are the blob quad.
    return at + 4;
}

bool SetState(gfx::RenderStateId state, uint32_t value, const char* name) {
    return Step(gfx::SetRenderState(state, value), name);
}

// The states every frame starts from.
bool SetBaselineStates() {
    // Direct3D multiplies a point's size by the viewport height and divides by the square root of
    // A when B and C are 0. With A the height squared the two cancel, and sizes are in pixels: at
    // height 800, A is 640000 and its root 800.
    float scalea = static_cast<float>(editor.viewheight) * static_cast<float>(editor.viewheight);
    // The chain stops at the first refusal, leaving its code in lasthr. The multisample state is
    // the exception: the comma operator drops its result, so a device that refuses it still
    // passes.
    return SetState(gfx::kLighting, 0, nullptr) && SetState(gfx::kCullMode, gfx::kCullNone, nullptr) &&
           SetState(gfx::kFillMode, gfx::kFillSolid, nullptr) &&
           SetState(gfx::kShadeMode, gfx::kShadeGouraud, "SetShadeGouraud") &&
           SetState(gfx::kZEnable, 1, "ZEnable") && SetState(gfx::kLocalViewer, 0, nullptr) &&
           SetState(gfx::kPointScaleEnable, 1, nullptr) &&
           SetState(gfx::kPointScaleA, gfx::FloatBits(scalea), nullptr) &&
           SetState(gfx::kPointScaleB, gfx::FloatBits(0), nullptr) &&
           SetState(gfx::kPointScaleC, gfx::FloatBits(0), nullptr) &&
           SetState(gfx::kPointSpriteEnable, 1, "PointSpriteEnable") &&
           SetState(gfx::kAlphaBlendEnable, 1, "AlphaBlendEnable") &&
           SetState(gfx::kSrcBlend, gfx::kBlendSrcAlpha, nullptr) &&
           SetState(gfx::kDestBlend, gfx::kBlendInvSrcAlpha, nullptr) &&
           SetState(gfx::kAlphaTestEnable, 1, "AlphaTestEnable") && SetState(gfx::kAlphaRef, 8, nullptr) &&
           SetState(gfx::kAlphaFunc, gfx::kCmpGreaterEqual, nullptr) &&
           (gfx::SetRenderState(gfx::kMultisampleAntialias, render.nomultisample ? 0 : 1), true) &&
           Step(gfx::SetTextureStageState(gfx::kColorOp, gfx::kOpModulate), nullptr) &&
           Step(gfx::SetTransform(gfx::kWorld, render.world), nullptr);
}

// Returns -1 without a device and the error code when the reset itself fails. A failed rebuild of
// the resources returns 0 and is told by needsreset instead.
int32_t DeviceReset(int32_t afterfailure) {
    if (!render.device) return -1;
    if (afterfailure && shell.states.fullscreen) {
        // After a failure in fullscreen nothing is reset here. The run state and guiready are kept
        // in render, since this call returns without restoring them.
        render.savedrunstate = PausePhysics(1);
        render.savedguiready = mainwnd.guiready;
        mainwnd.guiready = 0;
        render.fsminimised = 1;
        SendMainMessage(UM_SET_FULLSCREEN, 0, 0);
        if (renderhooks.minimisemain) renderhooks.minimisemain();
        return 0;
    }
    render.needsreset = afterfailure;
    int32_t guiready = mainwnd.guiready;
    // Held at 0 while the resources are gone; each return below puts the saved value back.
    mainwnd.guiready = 0;
    // Direct3D refuses a reset while volatile resources exist, so they go first. The parameters
    // are then filled afresh because the view size or mode may have changed, as OffscreenFrame
    // does for a page.
    ReleaseVolatileResources();
    FillPresentParameters();
    int32_t r = gfx::Reset(presentparams);
    if (r != gfx::kOk) {
        render.needsreset = 1;
        mainwnd.guiready = guiready;
        return r;
    }
    gfx::DisplayMode mode;
    if (!AllocVolatileResources(0) || gfx::GetDisplayMode(&mode) != gfx::kOk) {
        render.needsreset = 1;
        mainwnd.guiready = guiready;
        return 0;
    }
    // The new mode may have another refresh rate, which ComputeFrameInterval reads.
    render.refreshrate = mode.refreshrate;
    ComputeFrameInterval();
    SortVertsByDepth();
    // The index buffer was just created anew and needs its contents again.
    FillLineIndexBuffer();
    mainwnd.guiready = guiready;
    return 0;
}

}  // namespace

int32_t FillPresentParameters() {
    gfx::DisplayMode mode;
    gfx::GetDisplayMode(&mode);
    // Starting from defaults keeps a lockable or multisampled setting of an earlier call from
    // lingering.
    presentparams = gfx::PresentParams{};
    gfx::PresentParams& p = presentparams;
    p.width = editor.viewwidth;
    p.height = editor.viewheight;
    p.windowed = !shell.states.fullscreen;
    p.backbuffercount = p.windowed ? 1 : 2;
    p.depth16 = true;
    p.immediate = p.windowed;
    p.window = render.viewwindow;
    int32_t levels = 0, depthlevels = 0;
    bool ok = gfx::CheckMultiSample(p.windowed, &levels) == gfx::kOk &&
              gfx::CheckMultiSample(p.windowed, &depthlevels) == gfx::kOk;
    int32_t type = 0, quality = 0;
    if (ok) {
        type = 1;
        // Quality is numbered from 0, so 4 levels give 3 as the highest.
        quality = levels > 0 ? levels - 1 : 0;
    } else {
        render.nomultisample = 1;
    }
    // Direct3D allows no multisampling on a lockable back buffer, so this branch leaves the
    // multisample fields at their defaults. OffscreenFrame sets offscreenmode because it reads the
    // back buffer.
    if (render.offscreenmode || (shell.states.cleartext & kClearTextSized)) {
        p.lockable = true;
    } else {
        p.multisample = type;
        p.multisamplequality = quality;
    }
    return 1;
}

// Returns 0 on success. The volatile resources are not made here; AllocVolatileResources does that
// and needs render.device, which is set only near the end.
int32_t InitDirect3D() {
    SetViewMessage("Initializing Direct3D...");
    if (!gfx::CreateInstance()) return gfx::kFail;
    FillPresentParameters();
    gfx::Caps caps;
    if (!Step(gfx::GetCaps(&caps), "DetDeviceCaps")) return render.lasthr;
    render.maxpointsize = caps.maxpointsize;
    render.maxtexwidth = caps.maxtexwidth;
    render.maxtexheight = caps.maxtexheight;
    if (caps.maxpointsize < 64) {
        render.failstep = "Point sprite size capabilities check";
        render.pointsizefail = 1;
        return -1;
    }
    render.failstep = nullptr;
    // A limit of 128 sets smallpoints but not tinypoints. With smallpoints set,
    // AllocVolatileResources makes no blob target.
    render.smallpoints = caps.maxpointsize < 256;
    render.tinypoints = caps.maxpointsize < 96;
    render.squaretextures = caps.squareonly;
    render.pow2textures = caps.pow2 && !caps.nonpow2conditional;
    render.condpow2textures = caps.pow2 && caps.nonpow2conditional;
    // If the first try fails, a second goes without multisampling and with software vertex
    // processing; only its failure is final.
    if (!Step(gfx::CreateDevice(presentparams, false), "CreateDevice")) {
        presentparams.multisample = 0;
        presentparams.multisamplequality = 0;
        render.softwarevp = 1;
        if (!Step(gfx::CreateDevice(presentparams, true), "CreateDevice")) return render.lasthr;
    }
    render.failstep = nullptr;
    gfx::DisplayMode mode;
    if (!Step(gfx::GetDisplayMode(&mode), "GetDisplayMode")) return render.lasthr;
    render.refreshrate = mode.refreshrate;
    render.device = true;
    modelhooks.gfxreset = DeviceReset;
    ComputeFrameInterval();
    return 0;
}

std::string GraphicsDescription() { return gfx::DeviceDescription(); }

// Returns 1 when done, or 0 with everything released again. Existing resources must be released
// beforehand, because the pointers are overwritten.
int32_t AllocVolatileResources(int32_t showmessage) {
    if (showmessage) SetViewMessage("Allocating volatile resources...");
    if (!render.device) return 0;
    auto fail = [] {
        ReleaseVolatileResources();
        return 0;
    };
    int64_t records = LayOutPointBuffer();
    // At 32 bytes a record, the 128 are the four of the blob quad: 1004 records take 32128 bytes.
    size_t bytes = static_cast<size_t>(records - 4) * 32 + 128;
    if (!Step(gfx::CreateVertexBuffer(bytes, true, &render.pointbuffer), "CreateVertexBuffer")) return fail();
    if (!Step(gfx::CreateVertexBuffer(static_cast<size_t>(kGridRecords) * 32, false, &render.gridbuffer), "CreateGridBuffer"))
        return fail();
    size_t lines = (static_cast<size_t>(store.cap_rods) + store.cap_sticks) * 4;
    if (!Step(gfx::CreateIndexBuffer(lines, &render.indexbuffer), "CreateIndexBuffer")) return fail();
    render.linesuploaded = ~0u;
    if (!Step(gfx::GetBackBuffer(&render.backbuffer), "GetBackBuffer")) return fail();
    // The blob target is optional: if the texture cannot be made, blobfailed is set, the rest goes
    // on, and later calls skip it. It has the view's size, so a new size needs a new one.
    if (!render.blobfailed && !render.smallpoints) {
        if (gfx::CreateRenderTargetTexture(editor.viewwidth, editor.viewheight, &render.blobtexture) != gfx::kOk) {
            render.blobfailed = 1;
            render.blobtexture = nullptr;
        } else if (!Step(gfx::GetSurfaceLevel(render.blobtexture, &render.blobsurface), "GetRenderSurface")) {
            return fail();
        }
    }
    FillGridBuffer();
    // A reset loses the device's states, so samplers, vertex format, indices and baseline states
    // are set here with the resources.
    gfx::SetSamplerState(gfx::kMinFilter, gfx::kFilterAnisotropic);
    gfx::SetSamplerState(gfx::kMagFilter, gfx::kFilterAnisotropic);
    gfx::SetSamplerState(gfx::kMipFilter, gfx::kFilterAnisotropic);
    gfx::SetSamplerState(gfx::kAddressV, gfx::kAddressWrap);
    gfx::SetSamplerState(gfx::kAddressU, gfx::kAddressWrap);
    if (!Step(gfx::SetFvf(0x1E2), "SetTriFvf")) return fail();
    if (!Step(gfx::SetIndices(render.indexbuffer), "SetIndices")) return fail();
    if (!SetBaselineStates()) return fail();
    UpdateView(0, -3);
    return 1;
}

void ReleaseVolatileResources() {
    if (!render.device) return;
    // The device holds references to what is bound, so both are unbound before the buffers are
    // released; otherwise the next reset would fail.
    gfx::SetIndices(nullptr);
    gfx::SetStreamSource(nullptr);
    gfx::Release(render.backbuffer);
    gfx::Release(render.blobsurface);
    gfx::Release(render.blobtexture);
    gfx::Release(render.indexbuffer);
    gfx::Release(render.gridbuffer);
    gfx::Release(render.pointbuffer);
    // Cleared so that no pointer outlives its resource, and so that an allocation that stops
    // halfway leaves null for what it did not reach.
    render.backbuffer = nullptr;
    render.blobsurface = nullptr;
    render.blobtexture = nullptr;
    render.indexbuffer = nullptr;
    render.gridbuffer = nullptr;
    render.pointbuffer = nullptr;
}
