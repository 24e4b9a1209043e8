// The graphics device the view draws with: one device over OpenGL 3.3 core, shaped the way the
// renderer calls it (present parameters, reset, vertex and index buffers that are locked and
// unlocked, point, line and triangle draws, render, texture-stage and sampler states, transforms,
// render-target textures, read-back of the frame).
//
// Semantics the renderer relies on:
// - Vertices are PointVertex records of 32 bytes (x y z, point size, ARGB diffuse, spare, u v).
// - Transforms take row vectors (v * world * view * projection); projected z runs 0..1, smaller is
//   nearer; pixel centres sit at whole screen coordinates, so a point at (0.5, 0.5) px from a
//   pixel's corner of GL is moved by half a pixel to match.
// - Points are drawn as screen-aligned quads, psize x viewheight / sqrt(point scale A) pixels
//   wide, clamped to [1, the reported maximum], texture coordinates (0,0) top left.
// - Texture stage 0 combines TEXTURE (arg1) with DIFFUSE (arg2); with no texture set, a draw shows
//   the diffuse colour and alpha. The alpha test passes a fragment when its 8-bit alpha >= ref.
// - Depth test LESSEQUAL, so equal depths overwrite in draw order.
// - The back buffer is our own framebuffer (colour, 16-bit depth, optional multisampling); Present
//   copies it to the window. A device made without a window draws off screen only.
//
// Results mirror the codes the renderer tests for. Everything runs on the GUI thread, except
// TextureSize, which reads plain fields and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx_math.h"
#include "platform/ui.h"

namespace gfx {

// Result codes.
constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t kOutOfVideoMemory = static_cast<int32_t>(0x8876017Cu);
constexpr int32_t kDriverInternalError = static_cast<int32_t>(0x88760827u);
constexpr int32_t kDeviceLost = static_cast<int32_t>(0x88760868u);
constexpr int32_t kInvalidCall = static_cast<int32_t>(0x8876086Cu);

struct Buffer;   // vertex or index buffer
struct Texture;  // sampled texture, or a render target
struct Surface;  // a render target: the back buffer or a render-target texture's level 0

struct Caps {
    float maxpointsize = 8192;
    int32_t maxtexwidth = 8192, maxtexheight = 8192;
    bool squareonly = false, pow2 = false, nonpow2conditional = false;
};

struct DisplayMode {
    int32_t width = 0, height = 0;
    int32_t refreshrate = 60;
    int32_t format = 22;  // 32-bit colour without alpha
};

struct PresentParams {
    int32_t width = 0, height = 0;  // back buffer, pixels
    int32_t backbuffercount = 1;
    bool windowed = true;
    bool depth16 = true;
    bool immediate = true;      // no wait for the display's refresh
    int32_t multisample = 0;    // 0 none; else non-maskable multisampling
    int32_t multisamplequality = 0;
    bool lockable = false;      // the frame will be read back
    plat::UiWindow window = 0;  // 0: off screen only
};

enum Primitive : int32_t { kPoints = 1, kLineList = 2, kTriangleList = 4, kTriangleStrip = 5 };

enum RenderStateId : int32_t {
    kZEnable, kZWriteEnable, kAlphaBlendEnable, kSrcBlend, kDestBlend, kAlphaTestEnable,
    kAlphaRef, kAlphaFunc, kPointScaleEnable, kPointScaleA, kPointScaleB, kPointScaleC,
    kPointSpriteEnable, kMultisampleAntialias, kLighting, kCullMode, kFillMode, kShadeMode,
    kLocalViewer, kPointSizeMin, kPointSizeMax,
    kRenderStateCount
};
// Float states (point scale, point sizes) take the float's bits.
inline uint32_t FloatBits(float f) {
    uint32_t u;
    __builtin_memcpy(&u, &f, 4);
    return u;
}
inline float BitsFloat(uint32_t u) {
    float f;
    __builtin_memcpy(&f, &u, 4);
    return f;
}
// Values of the blend, compare and mode states.
constexpr uint32_t kBlendZero = 1, kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kBlendSrcAlphaSat = 11;
constexpr uint32_t kCmpGreaterEqual = 7, kCmpAlways = 8;
constexpr uint32_t kCullNone = 1, kFillSolid = 3, kShadeGouraud = 2;

enum StageStateId : int32_t { kColorOp, kAlphaOp, kStageStateCount };
constexpr uint32_t kOpSelectArg1 = 2, kOpModulate = 4, kOpSubtract = 10;

enum SamplerStateId : int32_t { kMinFilter, kMagFilter, kMipFilter, kAddressU, kAddressV, kSamplerStateCount };
constexpr uint32_t kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2, kFilterAnisotropic = 3;
constexpr uint32_t kAddressWrap = 1;

enum TransformId : int32_t { kWorld, kView, kProjection, kTransformCount };

constexpr uint32_t kClearTarget = 1, kClearZBuffer = 2;

// [SECTION] Instance, device, reset

// Opens the graphics system: false when no OpenGL 3.3 core context can be made.
bool CreateInstance();
// The graphics API's version and the renderer, as the driver names them; empty before the
// instance is made.
std::string DeviceDescription();
void ReleaseInstance();
int32_t GetCaps(Caps* caps);
int32_t GetDisplayMode(DisplayMode* mode);
// Whether non-maskable multisampling is available, with its number of quality levels.
int32_t CheckMultiSample(bool windowed, int32_t* levels);
int32_t CreateDevice(const PresentParams& params, bool softwarevertexprocessing);
bool HasDevice();
void ReleaseDevice();
// Rebuilds the back buffer with new parameters. Every buffer, render-target texture and surface
// must have been released first (InvalidCall otherwise), as the renderer's reset rule says.
int32_t Reset(const PresentParams& params);
// Live buffers, render targets and surfaces: what a reset needs released.
int32_t LiveVolatileCount();

// [SECTION] Buffers

int32_t CreateVertexBuffer(size_t bytes, bool dynamic, Buffer** out);
int32_t CreateIndexBuffer(size_t bytes, Buffer** out);
size_t BufferSize(const Buffer* buffer);
// The buffer's memory; only what NoteWritten names (or all of it when nothing was named) is sent
// to the device at Unlock.
int32_t Lock(Buffer* buffer, bool discard, void** data);
void NoteWritten(Buffer* buffer, size_t offset, size_t bytes);
int32_t Unlock(Buffer* buffer);
void Release(Buffer* buffer);

// [SECTION] Textures and surfaces

// A texture from ARGB pixels, rows from the top. `levels` 1, or 0 for a full mipmap chain made
// with a 2 x 2 box filter.
int32_t CreateTexture(int32_t width, int32_t height, int32_t levels, const uint32_t* argb, Texture** out);
int32_t CreateRenderTargetTexture(int32_t width, int32_t height, Texture** out);
// Level-0 size; any thread.
void TextureSize(const Texture* texture, int32_t* width, int32_t* height);
void Release(Texture* texture);
int32_t GetBackBuffer(Surface** out);
int32_t GetSurfaceLevel(Texture* texture, Surface** out);
void Release(Surface* surface);
int32_t SetRenderTarget(Surface* surface);

// An image file (BMP, PNG, JPEG, TGA) as ARGB pixels, rows from the top, in a new block the caller
// frees with delete[]; null when it is no image we read.
uint32_t* LoadImageFile(const std::string& path, int32_t* width, int32_t* height);

// [SECTION] States and drawing

int32_t SetRenderState(RenderStateId state, uint32_t value);
uint32_t GetRenderState(RenderStateId state);
int32_t SetTextureStageState(StageStateId state, uint32_t value);
uint32_t GetTextureStageState(StageStateId state);
int32_t SetSamplerState(SamplerStateId state, uint32_t value);
uint32_t GetSamplerState(SamplerStateId state);
int32_t SetTransform(TransformId which, const Matrix& m);
int32_t SetTexture(Texture* texture);
Texture* GetTexture();
int32_t SetFvf(uint32_t fvf);  // only 0x1E2, the point vertex
int32_t SetStreamSource(Buffer* buffer);
int32_t SetIndices(Buffer* buffer);

int32_t BeginScene();
int32_t EndScene();
int32_t Clear(uint32_t flags, uint32_t argb, float z);
int32_t DrawPrimitive(Primitive type, int32_t start, int32_t count);
// 16-bit indices into the stream source's first `numvertices` records.
int32_t DrawIndexedPrimitive(Primitive type, int32_t numvertices, int32_t startindex, int32_t count);
int32_t DrawPrimitiveUp(Primitive type, int32_t count, const void* vertices, int32_t stride);
// Copies the back buffer to the window; nothing to copy for an off-screen device.
int32_t Present();
// Reads the current back buffer: 3 bytes a pixel (blue, green, red), rows from the bottom, each
// padded to 4 bytes. `out` holds height x the padded row.
int32_t ReadBackBuffer(uint8_t* out);
// Waits until the device has finished all drawing (for measurements).
void Finish();
int32_t DrawCallCount();  // draw calls since the device was made

// [SECTION] Tests

// The next call of operation `op` fails with `result` after `skip` calls that pass. Names: the
// call's name ("CreateDevice", "CreateVertexBuffer", "CreateIndexBuffer", "CreateTexture",
// "CreateRenderTargetTexture", "GetBackBuffer", "GetSurfaceLevel", "SetFvf", "SetIndices",
// "BeginScene", "Clear", "EndScene", "Present", "Reset", "Lock", "GetCaps", "GetDisplayMode",
// "CheckMultiSample"), or "SetRenderState:<n>" for render state n.
void InjectFault(const std::string& op, int32_t result, int32_t skip = 0);
void ClearFaults();
// Capabilities reported from now on (the default reports what the context can do).
void OverrideCaps(const Caps* caps);

}  // namespace gfx
