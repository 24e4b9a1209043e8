// The graphics device over OpenGL 3.3 core through Qt's context. See gfx.h for the semantics kept.
//
// [SECTION] state and faults
// [SECTION] shaders
// [SECTION] instance and device
// [SECTION] buffers
// [SECTION] textures and surfaces
// [SECTION] states
// [SECTION] drawing

#include "platform/gfx.h"

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/qt_bridge.h"
#include "platform/sys.h"

namespace gfx {

// [SECTION] State and faults

struct Buffer {
    GLuint id = 0;
    GLuint records = 0;  // a buffer texture over it, from which points read their records
    // Chooses the GL binding target in MakeBuffer and Unlock, and the setter that accepts the
    // buffer: SetStreamSource refuses an index buffer, SetIndices refuses a vertex buffer.
    bool index = false;
    bool dynamic = false;
    std::vector<uint8_t> shadow;  // what the renderer writes; sent on Unlock
    // Byte ranges as (offset, length), already clamped to the shadow by NoteWritten. Empty means
    // that Unlock sends the whole shadow.
    std::vector<std::pair<size_t, size_t>> written;
};

// A small handle that owns no GL object: releasing it frees only this record. It copies the
// framebuffer id and size when made, so one taken from a texture must not be used after that
// texture is released.
struct Surface {
    GLuint fbo = 0;  // 0: the back buffer
    int32_t width = 0, height = 0;
    // Null for the back buffer. SetRenderTarget tells the two kinds apart by this pointer, not by
    // `fbo`.
    Texture* texture = nullptr;
};

struct Texture {
    GLuint id = 0;
    int32_t width = 0, height = 0;  // level 0; plain fields, read from any thread
    // Lets ApplySampler pick a minifying filter that reads the smaller levels; without it the mip
    // filter state is ignored.
    bool mipmapped = false;
    // Such a texture counts in `live`, so it must go before a Reset, and it is sampled with v
    // flipped.
    bool rendertarget = false;
    GLuint fbo = 0;                 // render targets
    // Starts at ~0u, which no combination of the filter constants produces, so the first draw with
    // the texture sets its filters.
    uint32_t filterkey = ~0u;       // the sampler states last applied to it
};

namespace {

// A pending failure for one named call. Injected counts `skip` down on matching calls and removes
// the entry once it has fired.
struct Fault {
    std::string op;
    int32_t result;
    int32_t skip;
};

// Uniform locations in the linked program, filled by CompileProgram. They belong to that one link,
// so a new program needs them looked up again.
struct Uniforms {
    GLint records, base, fetch, native;
    GLint wvp, target, points, sprite, pointscale, pointmin, pointmax, textured, colorop, alphaop, alphatest,
        alpharef, flipv, tex;
};

// The whole state of the module. The setters only store values here; PrepareDraw turns them into
// GL state just before a draw, so a setter costs no GL call and the order of setters between two
// draws does not matter.
struct GlDevice {
    QOpenGLContext* context = nullptr;
    QOffscreenSurface* offscreen = nullptr;
    // The view's window, which the window layer may destroy before the device goes: drawing then
    // falls back to `offscreen`.
    QPointer<QWindow> window;
    // Null until CreateInstance succeeds. It is usable only while the context lives and is
    // current, which is why entry points call MakeCurrent first.
    QOpenGLFunctions_3_3_Core* gl = nullptr;
    // True only after CreateDevice has finished. The context exists before that and outlives the
    // device.
    bool device = false;
    // The parameters of the last back buffer that was built successfully, with width and height
    // raised to at least 1.
    PresentParams params;
    Caps caps;
    // While set, CreateInstance keeps the capabilities given to OverrideCaps instead of asking the
    // context.
    bool capsoverridden = false;

    // The back buffer: colour and depth, multisampled or not, and the resolved copy.
    GLuint fbo = 0, colour = 0, depth = 0, resolvefbo = 0, resolvecolour = 0;
    // 0 or 4. Nonzero means that `fbo` is multisampled and must go through `resolvefbo` before it
    // can be read or shown.
    int32_t samples = 0;

    GLuint program = 0;
    Uniforms u{};
    // `vaoempty` has no attributes and serves draws that fetch records in the shader; the other
    // two carry attribute layouts. `upbuffer` holds the vertices of DrawPrimitiveUp, and
    // `uprecords` is the buffer texture over it.
    GLuint vaopoints = 0, vaolist = 0, vaoempty = 0, upbuffer = 0, uprecords = 0;
    GLint maxtexelbuffer = 0;  // texels a buffer texture may hold
    float maxglpoint = 1;      // the largest point the rasteriser draws itself
    // Copies of the uniforms PrepareDraw sends, kept so that NativePoints can work out the same
    // pixel size as the vertex shader.
    float pointscale = 1, pointmin = 1, pointmax = 1;  // of the current draw
    // Bytes in the store of `upbuffer`. DrawPrimitiveUp lets it grow but not shrink.
    size_t upsize = 0;

    uint32_t rs[kRenderStateCount] = {};
    uint32_t stage[kStageStateCount] = {};
    uint32_t sampler[kSamplerStateCount] = {};
    Matrix transforms[kTransformCount];
    // Set when a transform changes or the states are reset, so the matrix product is computed and
    // uploaded only for the next draw after a change.
    bool wvpdirty = true;
    // This and the two buffers below are borrowed pointers. The Release functions null them when
    // the object they point to goes, so that no later draw follows a dead pointer.
    Texture* texture = nullptr;
    Buffer* stream = nullptr;
    Buffer* indices = nullptr;
    // The framebuffer draws should go to. Code that binds another one for a moment comes back to
    // this through RestoreTarget.
    GLuint targetfbo = 0;
    int32_t targetwidth = 0, targetheight = 0;
    bool intarget = false;            // a render-target texture is bound

    int32_t live = 0;                 // buffers, render targets and surfaces alive
    int32_t drawcalls = 0;
    std::vector<Fault> faults;
};

GlDevice dev;

// Gives the result a test asked for, or kOk. As kOk is 0, callers can write `if (int32_t r =
// Injected(...)) return r`. The first entry with a matching name decides: with skip = 2, two calls
// pass and the third fails. A second entry for the same name starts counting only when the first
// is used up.
int32_t Injected(const char* op) {
    if (dev.faults.empty()) return kOk;
    for (size_t i = 0; i < dev.faults.size(); ++i) {
        if (dev.faults[i].op != op) continue;
        if (dev.faults[i].skip > 0) {
            --dev.faults[i].skip;
            return kOk;
        }
        int32_t r = dev.faults[i].result;
        // An entry fires once. Erasing shifts the later entries, so the loop must not go on after
        // it.
        dev.faults.erase(dev.faults.begin() + static_cast<long>(i));
        return r;
    }
    return kOk;
}

QSurfaceFormat CoreFormat() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setDepthBufferSize(0);  // our own back buffer has the depth
    // Swapping buffers does not wait for the display's refresh.
    f.setSwapInterval(0);
    return f;
}

// The QPointer turns null by itself when the window is destroyed, so this then yields the
// off-screen surface and not a dangling window.
QSurface* DrawSurface() { return dev.window ? static_cast<QSurface*>(dev.window.data()) : dev.offscreen; }

// Must succeed before any GL call. False when there is no instance or the surface cannot be used.
bool MakeCurrent() {
    if (!dev.context) return false;
    QSurface* surface = DrawSurface();
    // Both parts count: after the window is taken or lost the context may still be current, but on
    // the old surface. When both match, the costly switch is skipped.
    if (QOpenGLContext::currentContext() == dev.context && dev.context->surface() == surface) return true;
    return dev.context->makeCurrent(surface);
}

// [SECTION] Shaders

const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in float a_psize;
layout(location = 2) in vec4 a_colour;
layout(location = 3) in vec2 a_uv;
uniform mat4 u_wvp;
uniform vec2 u_target;
uniform int u_points;
uniform int u_sprite;
uniform float u_pointscale;
uniform float u_pointmin;
uniform float u_pointmax;
uniform usamplerBuffer u_records;
uniform int u_base;
uniform int u_fetch;
uniform int u_native;
out vec4 v_colour;
out vec2 v_uv;
const ivec2 kCorners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1), ivec2(0, 1));
void main() {
    vec3 pos = a_pos;
    float psize = a_psize;
    vec4 colour = a_colour;
    vec2 uv = a_uv;
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    if (u_fetch != 0) {
        // Six vertices a point, each reading the point's record: one draw, no instancing.
        int rec = u_base + (u_native != 0 ? gl_VertexID : gl_VertexID / 6);
        uvec4 a = texelFetch(u_records, 2 * rec);
        uvec4 b = texelFetch(u_records, 2 * rec + 1);
        pos = uintBitsToFloat(a.xyz);
        psize = uintBitsToFloat(a.w);
        uint argb = b.x;
        colour = vec4(float((argb >> 16) & 255u), float((argb >> 8) & 255u), float(argb & 255u), float(argb >> 24)) / 255.0;
        uv = uintBitsToFloat(b.zw);
        corner = vec2(kCorners[gl_VertexID % 6]);
    }
    vec4 c = u_wvp * vec4(pos, 1.0);
    c.z = 2.0 * c.z - c.w;
    if (u_points != 0) {
        float s = clamp(psize * u_pointscale, u_pointmin, u_pointmax);
        if (u_native != 0) {
            gl_PointSize = s;
        } else {
            vec2 off = (corner * 2.0 - 1.0) * s / u_target;
            c.x += off.x * c.w;
            c.y -= off.y * c.w;
            if (u_sprite != 0) uv = corner;
        }
    }
    // Pixel centres at whole coordinates: half a pixel right and down.
    c.x += c.w / u_target.x;
    c.y -= c.w / u_target.y;
    gl_Position = c;
    v_colour = colour;
    v_uv = uv;
}
)";

// With a texture, colour op 2 takes the texture's colour and other values multiply it by the
// diffuse colour; alpha op 10 subtracts diffuse alpha from texture alpha, floored at 0, and other
// values take the texture's. Without a texture both ops are skipped. The alpha test rounds to 8
// bits first: alpha 0.5 gives floor(127.5 + 0.5) = 128, which passes a reference of 128 and fails
// 129.
const char* kFragmentShader = R"(#version 330 core
uniform sampler2D u_tex;
uniform int u_textured;
uniform int u_colorop;
uniform int u_alphaop;
uniform int u_alphatest;
uniform float u_alpharef;
uniform int u_flipv;
uniform int u_native;
uniform int u_sprite;
in vec4 v_colour;
in vec2 v_uv;
out vec4 o_colour;
void main() {
    vec4 r = v_colour;
    if (u_textured != 0) {
        vec2 uv = (u_native != 0 && u_sprite != 0) ? gl_PointCoord : v_uv;
        if (u_flipv != 0) uv.y = 1.0 - uv.y;
        vec4 t = texture(u_tex, uv);
        r.rgb = (u_colorop == 2) ? t.rgb : t.rgb * v_colour.rgb;
        r.a = (u_alphaop == 10) ? max(t.a - v_colour.a, 0.0) : t.a;
    }
    if (u_alphatest != 0 && floor(r.a * 255.0 + 0.5) < u_alpharef) discard;
    o_colour = r;
}
)";

// Builds the one program that serves all draws; uniforms choose between its paths. Returns 0 on
// failure. On success the program is left in use, the locations are in dev.u and the sampler units
// are set.
GLuint CompileProgram() {
    auto* gl = dev.gl;
    auto compile = [&](GLenum type, const char* src) -> GLuint {
        GLuint s = gl->glCreateShader(type);
        gl->glShaderSource(s, 1, &src, nullptr);
        gl->glCompileShader(s);
        GLint ok = 0;
        // GL reports a failed compile only through this query, so without it the error would show
        // up later, at the link or the draw.
        gl->glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            gl->glDeleteShader(s);
            return 0;
        }
        return s;
    };
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader), fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) return 0;
    GLuint p = gl->glCreateProgram();
    gl->glAttachShader(p, vs);
    gl->glAttachShader(p, fs);
    gl->glLinkProgram(p);
    // GL keeps a deleted shader while it is attached, so both go away together with the program.
    gl->glDeleteShader(vs);
    gl->glDeleteShader(fs);
    GLint ok = 0;
    gl->glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        gl->glDeleteProgram(p);
        return 0;
    }
    Uniforms& u = dev.u;
    u.wvp = gl->glGetUniformLocation(p, "u_wvp");
    u.target = gl->glGetUniformLocation(p, "u_target");
    u.points = gl->glGetUniformLocation(p, "u_points");
    u.sprite = gl->glGetUniformLocation(p, "u_sprite");
    u.pointscale = gl->glGetUniformLocation(p, "u_pointscale");
    u.pointmin = gl->glGetUniformLocation(p, "u_pointmin");
    u.pointmax = gl->glGetUniformLocation(p, "u_pointmax");
    u.textured = gl->glGetUniformLocation(p, "u_textured");
    u.colorop = gl->glGetUniformLocation(p, "u_colorop");
    u.alphaop = gl->glGetUniformLocation(p, "u_alphaop");
    u.alphatest = gl->glGetUniformLocation(p, "u_alphatest");
    u.alpharef = gl->glGetUniformLocation(p, "u_alpharef");
    u.flipv = gl->glGetUniformLocation(p, "u_flipv");
    u.tex = gl->glGetUniformLocation(p, "u_tex");
    u.records = gl->glGetUniformLocation(p, "u_records");
    u.base = gl->glGetUniformLocation(p, "u_base");
    u.fetch = gl->glGetUniformLocation(p, "u_fetch");
    u.native = gl->glGetUniformLocation(p, "u_native");
    // The sampler types differ, so they must never share a unit, even when only one is read.
    gl->glUseProgram(p);
    gl->glUniform1i(u.tex, 0);
    gl->glUniform1i(u.records, 1);
    return p;
}

// Points read their records once per quad (divisor 1); lists and strips once per vertex.
void PointAttributes(GLuint vao, GLuint buffer, size_t offset, bool instanced) {
    auto* gl = dev.gl;
    gl->glBindVertexArray(vao);
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // With a buffer bound to GL_ARRAY_BUFFER, GL reads the pointer argument as a byte offset into
    // that buffer, not as an address.
    const auto* base = reinterpret_cast<const uint8_t*>(offset);
    // The 32-byte record: position at byte 0, point size at 12, colour at 16, texture coordinates
    // at 24. Bytes 20 to 23 are the spare word and feed no attribute. The vertex shader's fetch
    // path decodes the same layout by hand, so a change here must be made there too.
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, base);
    gl->glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 32, base + 12);
    // An ARGB word lies in little-endian memory as blue, green, red, alpha. GL_BGRA puts the
    // components back in order, and normalising maps 0..255 to 0..1.
    gl->glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 32, base + 16);
    gl->glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 32, base + 24);
    for (GLuint a = 0; a < 4; ++a) {
        gl->glEnableVertexAttribArray(a);
        // A divisor of 1 holds one record for all four corners of an instance; 0 moves on with
        // each vertex.
        gl->glVertexAttribDivisor(a, instanced ? 1 : 0);
    }
}

// A buffer texture over a vertex buffer: two 4 x 32-bit texels a record.
GLuint RecordTexture(GLuint buffer) {
    GLuint t = 0;
    dev.gl->glGenTextures(1, &t);
    dev.gl->glBindTexture(GL_TEXTURE_BUFFER, t);
    // The integer format delivers raw bits, since a record mixes floats with a packed colour; the
    // shader turns the bits back into floats. The texture refers to the buffer object itself, so
    // data uploaded later, even into a new store, is seen without attaching it again.
    dev.gl->glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, buffer);
    dev.gl->glBindTexture(GL_TEXTURE_BUFFER, 0);
    return t;
}

// Puts every stored state, transform and binding back to its starting value. CreateDevice and
// Reset both call it, so after a Reset the caller has to set its states, texture, stream and
// indices again. It reads dev.caps, which must be filled in by then.
void DefaultStates() {
    uint32_t* rs = dev.rs;
    rs[kZEnable] = 1;
    rs[kZWriteEnable] = 1;
    rs[kAlphaBlendEnable] = 0;
    rs[kSrcBlend] = kBlendOne;
    rs[kDestBlend] = kBlendZero;
    rs[kAlphaTestEnable] = 0;
    rs[kAlphaRef] = 0;
    rs[kAlphaFunc] = kCmpAlways;
    rs[kPointScaleEnable] = 0;
    rs[kPointScaleA] = FloatBits(1);
    rs[kPointScaleB] = FloatBits(0);
    rs[kPointScaleC] = FloatBits(0);
    rs[kPointSpriteEnable] = 0;
    rs[kMultisampleAntialias] = 1;
    // Lighting, cull, fill, shade and local-viewer values are stored for GetRenderState;
    // PrepareDraw does not read them.
    rs[kLighting] = 1;
    rs[kCullMode] = 2;
    rs[kFillMode] = kFillSolid;
    rs[kShadeMode] = kShadeGouraud;
    rs[kLocalViewer] = 1;
    rs[kPointSizeMin] = FloatBits(1);
    // Drawn as quads, points have no size limit of the driver; the clamp is the reported maximum.
    rs[kPointSizeMax] = FloatBits(dev.caps.maxpointsize);
    dev.stage[kColorOp] = kOpModulate;
    dev.stage[kAlphaOp] = kOpSelectArg1;
    dev.sampler[kMinFilter] = kFilterPoint;
    dev.sampler[kMagFilter] = kFilterPoint;
    dev.sampler[kMipFilter] = kFilterNone;
    dev.sampler[kAddressU] = kAddressWrap;
    dev.sampler[kAddressV] = kAddressWrap;
    for (auto& t : dev.transforms) t = MatrixIdentity();
    // A newly linked program holds no matrix yet, so the first draw has to upload one even if no
    // transform is ever set.
    dev.wvpdirty = true;
    dev.texture = nullptr;
    dev.stream = nullptr;
    dev.indices = nullptr;
}

// Frees whatever part of the back buffer exists. Zero ids are skipped and the ids are zeroed
// afterwards, so it can follow a half-finished MakeBackBuffer or be called twice. The context must
// be current.
void DeleteBackBuffer() {
    auto* gl = dev.gl;
    if (dev.fbo) gl->glDeleteFramebuffers(1, &dev.fbo);
    if (dev.resolvefbo) gl->glDeleteFramebuffers(1, &dev.resolvefbo);
    if (dev.colour) gl->glDeleteRenderbuffers(1, &dev.colour);
    if (dev.depth) gl->glDeleteRenderbuffers(1, &dev.depth);
    if (dev.resolvecolour) gl->glDeleteRenderbuffers(1, &dev.resolvecolour);
    dev.fbo = dev.resolvefbo = dev.colour = dev.depth = dev.resolvecolour = 0;
}

// Binds a target and remembers it. The size goes on to PrepareDraw, where it converts pixels to
// clip space and scales the points, so binding a framebuffer for drawing without this would give
// wrong sizes.
void BindTarget(GLuint fbo, int32_t w, int32_t h) {
    dev.gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    dev.gl->glViewport(0, 0, w, h);
    dev.targetfbo = fbo;
    dev.targetwidth = w;
    dev.targetheight = h;
}

// Replaces the back buffer and makes it the current target. The old one is deleted first, so after
// a failure there is none at all. dev.params changes only on success.
int32_t MakeBackBuffer(const PresentParams& p) {
    auto* gl = dev.gl;
    DeleteBackBuffer();
    // A framebuffer with a zero side is not complete, so an empty size becomes 1 pixel.
    int32_t w = std::max(1, p.width), h = std::max(1, p.height);
    // Any nonzero request becomes 4 samples, the count CheckMultiSample tests for.
    dev.samples = p.multisample ? 4 : 0;
    // Gives colour and depth the same size and sample count; a framebuffer whose attachments
    // differ in samples is incomplete.
    auto storage = [&](GLuint rb, GLenum format) {
        gl->glBindRenderbuffer(GL_RENDERBUFFER, rb);
        if (dev.samples) gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, dev.samples, format, w, h);
        else gl->glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
    };
    gl->glGenFramebuffers(1, &dev.fbo);
    gl->glGenRenderbuffers(1, &dev.colour);
    gl->glGenRenderbuffers(1, &dev.depth);
    storage(dev.colour, GL_RGBA8);
    storage(dev.depth, GL_DEPTH_COMPONENT16);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, dev.fbo);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, dev.colour);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, dev.depth);
    bool ok = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Pixels cannot be read straight from a multisampled framebuffer, so a single-sampled colour
    // copy stands beside it. It needs no depth, because only colour is resolved.
    if (dev.samples) {
        gl->glGenFramebuffers(1, &dev.resolvefbo);
        gl->glGenRenderbuffers(1, &dev.resolvecolour);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, dev.resolvecolour);
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, dev.resolvefbo);
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, dev.resolvecolour);
        ok = ok && gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!ok) {
        DeleteBackBuffer();
        return kOutOfVideoMemory;
    }
    dev.params = p;
    dev.params.width = w;
    dev.params.height = h;
    BindTarget(dev.fbo, w, h);
    dev.intarget = false;
    return kOk;
}

// The finished frame in a single-sampled framebuffer.
GLuint ResolvedFrame() {
    // Without multisampling the drawing buffer is already readable and nothing is copied or
    // rebound.
    if (!dev.samples) return dev.fbo;
    auto* gl = dev.gl;
    int32_t w = dev.params.width, h = dev.params.height;
    // This changes the read and draw bindings, so callers must finish with RestoreTarget, or the
    // next draw would land in the resolve copy.
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, dev.fbo);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dev.resolvefbo);
    // The blit averages the samples. GL requires source and destination of equal size for a
    // multisampled source.
    gl->glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return dev.resolvefbo;
}

void RestoreTarget() { dev.gl->glBindFramebuffer(GL_FRAMEBUFFER, dev.targetfbo); }

}  // namespace

// [SECTION] Instance and device

namespace {

// REVARUZ_GFX_LIMITS makes the device report less than the context can do, so that a smaller
// device can be tried on any machine: comma-separated "points=N" (largest point size), "textures=N"
// (largest texture side), "squareonly", "pow2". Limits only go down.
void LowerToEnvironment(Caps* caps) {
    const char* limits = std::getenv("REVARUZ_GFX_LIMITS");
    if (!limits) return;
    std::string all = limits;
    // Takes one word per round. For "points=64,pow2" the first comma is at 9, so the words are
    // characters 0 to 8 and 10 to 13; `at` then becomes 15, past the length of 14, and the loop
    // ends.
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find(',', at);
        if (end == std::string::npos) end = all.size();
        const std::string word = all.substr(at, end - at);
        at = end + 1;
        const size_t equals = word.find('=');
        // atoi gives 0 for text that is no number, and the n > 0 tests below then ignore the word.
        const int32_t n = equals == std::string::npos ? 0 : std::atoi(word.c_str() + equals + 1);
        if (word.rfind("points=", 0) == 0 && n > 0) caps->maxpointsize = std::min(caps->maxpointsize, float(n));
        if (word.rfind("textures=", 0) == 0 && n > 0) {
            caps->maxtexwidth = std::min(caps->maxtexwidth, n);
            caps->maxtexheight = std::min(caps->maxtexheight, n);
        }
        if (word == "squareonly") caps->squareonly = true;
        if (word == "pow2") caps->pow2 = true;
    }
}

// What the device reports, for each capability the renderer checks, from the limit of the
// context that stands for it:
// - largest point size: points beyond the rasteriser's own range (GL_POINT_SIZE_RANGE) are drawn
//   as quads, which only the viewport bounds (GL_MAX_VIEWPORT_DIMS); at most 8192;
// - largest texture width and height: GL_MAX_TEXTURE_SIZE, at most 8192;
// - square-only textures: never, a core-profile texture may have any width and height;
// - power-of-two textures, with or without the conditional exception: never, the core profile
//   takes any size with mipmaps and wrapping.
Caps ContextCaps() {
    GLint maxtex = 0, viewport[2] = {0, 0};
    dev.gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxtex);
    dev.gl->glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    Caps caps;
    // A point quad can be no larger than the smaller viewport side. With limits of 16384 x 16384
    // the result is 8192.
    caps.maxpointsize = static_cast<float>(std::min<int32_t>(std::min(viewport[0], viewport[1]), 8192));
    caps.maxtexwidth = caps.maxtexheight = std::min<int32_t>(maxtex, 8192);
    // Comes last, so that the environment's limits act on the values found above.
    LowerToEnvironment(&caps);
    return caps;
}

}  // namespace

std::string DeviceDescription() {
    if (!dev.gl || !MakeCurrent()) return std::string();
    auto text = [](GLenum name) {
        const GLubyte* t = dev.gl->glGetString(name);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("unknown");
    };
    return "OpenGL " + text(GL_VERSION) + ", " + text(GL_RENDERER);
}

// Creates the context with an off-screen surface, so GL can be used before any window exists. A
// second call returns true at once. Objects stay local until they work and are deleted here
// otherwise; from the assignment to dev on, ReleaseInstance does the cleaning up.
bool CreateInstance() {
    if (dev.context) return true;
    if (!plat::EnsureGuiApplication()) return false;
    auto* context = new QOpenGLContext();
    context->setFormat(CoreFormat());
    if (!context->create()) {
        delete context;
        return false;
    }
    QSurfaceFormat got = context->format();
    // Creating a context may succeed with another version or profile than the one asked for, so
    // the actual format is checked: 3.2 gives 32 and is refused, 4.6 gives 46 and passes.
    if (got.majorVersion() * 10 + got.minorVersion() < 33 || got.profile() != QSurfaceFormat::CoreProfile) {
        delete context;
        return false;
    }
    auto* offscreen = new QOffscreenSurface();
    // The surface takes the format the context really got, because the two must be compatible for
    // makeCurrent.
    offscreen->setFormat(context->format());
    offscreen->create();
    if (!offscreen->isValid() || !context->makeCurrent(offscreen)) {
        delete offscreen;
        delete context;
        return false;
    }
    dev.context = context;
    dev.offscreen = offscreen;
    dev.gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
    if (!dev.gl) {
        ReleaseInstance();
        return false;
    }
    if (!dev.capsoverridden) dev.caps = ContextCaps();
    return true;
}

// The order matters: the device's GL objects go while the context can still be made current, then
// the context is let go and deleted, and the surface it was current on goes last. It also copes
// with an instance that was only partly made.
void ReleaseInstance() {
    ReleaseDevice();
    if (dev.context) dev.context->doneCurrent();
    delete dev.context;
    delete dev.offscreen;
    dev.context = nullptr;
    dev.offscreen = nullptr;
    dev.gl = nullptr;
}

int32_t GetCaps(Caps* caps) {
    if (int32_t r = Injected("GetCaps")) return r;
    if (!dev.context) return kInvalidCall;
    *caps = dev.caps;
    return kOk;
}

int32_t GetDisplayMode(DisplayMode* mode) {
    if (int32_t r = Injected("GetDisplayMode")) return r;
    *mode = DisplayMode{};
    // The screen the window is on, or the primary one when there is no window or it has no screen.
    QScreen* screen = dev.window && dev.window->screen() ? dev.window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        mode->width = screen->size().width();
        mode->height = screen->size().height();
        // Rounds to the nearest whole rate: 59.94 gives 60. A rate that rounds to 0 leaves the
        // default of 60 in place.
        int32_t hz = static_cast<int32_t>(screen->refreshRate() + 0.5);
        if (hz > 0) mode->refreshrate = hz;
    }
    return kOk;
}

int32_t CheckMultiSample(bool, int32_t* levels) {
    *levels = 0;
    if (int32_t r = Injected("CheckMultiSample")) return r;
    if (!MakeCurrent()) return kInvalidCall;
    GLint samples = 0;
    dev.gl->glGetIntegerv(GL_MAX_SAMPLES, &samples);
    // MakeBackBuffer uses 4 samples, so a context that offers fewer counts as having no
    // multisampling. `levels` was zeroed first and stays 0 on each failure.
    if (samples < 4) return kInvalidCall;
    *levels = 1;
    return kOk;
}

namespace {

// The surface of the window the device draws into, made ready for the context.
void TakeWindowSurface(plat::UiWindow window) {
    dev.window = window ? plat::GlSurfaceOf(window) : nullptr;
    if (dev.window) {
        // The format has to be set before the native window is created, since it is chosen at
        // creation, and it must match the context's for makeCurrent to accept the window.
        dev.window->setFormat(dev.context->format());
        if (!dev.window->handle()) dev.window->create();
    }
}

}  // namespace

// Builds the program, vertex arrays, streaming buffer and back buffer on top of an existing
// instance. One device at a time: a second call gives kInvalidCall until ReleaseDevice.
int32_t CreateDevice(const PresentParams& params, bool) {
    if (int32_t r = Injected("CreateDevice")) return r;
    if (!dev.context) return kInvalidCall;
    if (dev.device) return kInvalidCall;
    // The window comes before MakeCurrent, so that the context is bound to the surface the device
    // will show its frames on.
    TakeWindowSurface(params.window);
    if (!MakeCurrent()) {
        dev.window = nullptr;
        return kDeviceLost;
    }
    auto* gl = dev.gl;
    dev.program = CompileProgram();
    if (!dev.program) return kDriverInternalError;
    gl->glGenVertexArrays(1, &dev.vaopoints);
    gl->glGenVertexArrays(1, &dev.vaolist);
    gl->glGenVertexArrays(1, &dev.vaoempty);
    gl->glGenBuffers(1, &dev.upbuffer);
    gl->glBindBuffer(GL_ARRAY_BUFFER, dev.upbuffer);
    // Room for one record, so the buffer texture made next has a store behind it. DrawPrimitiveUp
    // enlarges it as needed.
    gl->glBufferData(GL_ARRAY_BUFFER, 32, nullptr, GL_STREAM_DRAW);
    dev.upsize = 32;
    dev.uprecords = RecordTexture(dev.upbuffer);
    gl->glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &dev.maxtexelbuffer);
    GLfloat range[2] = {1, 1};
    gl->glGetFloatv(GL_POINT_SIZE_RANGE, range);
    // The second value is the upper end of the range; NativePoints compares against it.
    dev.maxglpoint = range[1];
    // Without this GL would ignore the gl_PointSize that the vertex shader writes for native
    // points.
    gl->glEnable(GL_PROGRAM_POINT_SIZE);
    DefaultStates();
    if (int32_t r = MakeBackBuffer(params)) {
        // Frees the program, arrays and buffers made above; `device` is still false at this point.
        ReleaseDevice();
        return r;
    }
    dev.device = true;
    dev.live = 0;
    return kOk;
}

bool HasDevice() { return dev.device; }

// Frees the objects the device made for itself. Buffers and textures handed out to callers are not
// touched and still need their own Release. Zero ids are skipped, so a partly built device can be
// released as well.
void ReleaseDevice() {
    if (!dev.context || !MakeCurrent()) return;
    auto* gl = dev.gl;
    DeleteBackBuffer();
    if (dev.program) gl->glDeleteProgram(dev.program);
    if (dev.vaopoints) gl->glDeleteVertexArrays(1, &dev.vaopoints);
    if (dev.vaolist) gl->glDeleteVertexArrays(1, &dev.vaolist);
    if (dev.vaoempty) gl->glDeleteVertexArrays(1, &dev.vaoempty);
    if (dev.upbuffer) gl->glDeleteBuffers(1, &dev.upbuffer);
    if (dev.uprecords) gl->glDeleteTextures(1, &dev.uprecords);
    dev.program = dev.vaopoints = dev.vaolist = dev.vaoempty = dev.upbuffer = dev.uprecords = 0;
    dev.device = false;
    dev.window = nullptr;
    // With the window forgotten, the context moves to the off-screen surface, so the window can be
    // destroyed and later Release calls still find a current context.
    dev.context->makeCurrent(dev.offscreen);
}

// Keeps the program, the arrays and ordinary textures, and replaces only the back buffer and the
// states.
int32_t Reset(const PresentParams& params) {
    if (int32_t r = Injected("Reset")) return r;
    if (!dev.device) return kDeviceLost;
    // The window's surface is made anew when the window changes its parent (fullscreen and back).
    if (params.window && dev.window != plat::GlSurfaceOf(params.window)) TakeWindowSurface(params.window);
    if (!MakeCurrent()) return kDeviceLost;
    // Checked before anything is deleted, so a refused reset leaves the old back buffer as it was.
    if (dev.live != 0) return kInvalidCall;
    int32_t r = MakeBackBuffer(params);
    // The states return to their defaults even when the back buffer could not be made.
    DefaultStates();
    return r;
}

int32_t LiveVolatileCount() { return dev.live; }

// [SECTION] Buffers

namespace {

// Makes the memory copy and the GL buffer together. `op` is the public call's name, under which a
// test can inject a failure. `out` stays null unless everything worked.
int32_t MakeBuffer(size_t bytes, bool index, bool dynamic, const char* op, Buffer** out) {
    *out = nullptr;
    if (int32_t r = Injected(op)) return r;
    if (!dev.device || !MakeCurrent()) return kInvalidCall;
    auto* b = new (std::nothrow) Buffer();
    if (!b) return kOutOfMemory;
    try {
        // The vector throws when memory runs out; the catch turns that into a result code, as
        // callers expect no exceptions.
        b->shadow.assign(bytes, 0);
    } catch (...) {
        delete b;
        return kOutOfMemory;
    }
    b->index = index;
    b->dynamic = dynamic;
    GLenum target = index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    dev.gl->glGenBuffers(1, &b->id);
    // A vertex array records the index buffer bound while it is current. Unbinding it first keeps
    // this binding from replacing the one in an array used for drawing.
    dev.gl->glBindVertexArray(0);
    dev.gl->glBindBuffer(target, b->id);
    dev.gl->glBufferData(target, static_cast<GLsizeiptr>(bytes), nullptr, dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    // GL reports a failed allocation only through its error flag.
    if (dev.gl->glGetError() == GL_OUT_OF_MEMORY) {
        dev.gl->glDeleteBuffers(1, &b->id);
        delete b;
        return kOutOfVideoMemory;
    }
    // Index buffers are not read by the shader, so they get no buffer texture.
    if (!index) b->records = RecordTexture(b->id);
    // Counted only on success, so a failed creation does not block a later Reset.
    ++dev.live;
    *out = b;
    return kOk;
}

}  // namespace

int32_t CreateVertexBuffer(size_t bytes, bool dynamic, Buffer** out) {
    return MakeBuffer(bytes, false, dynamic, "CreateVertexBuffer", out);
}

int32_t CreateIndexBuffer(size_t bytes, Buffer** out) { return MakeBuffer(bytes, true, false, "CreateIndexBuffer", out); }

size_t BufferSize(const Buffer* buffer) { return buffer ? buffer->shadow.size() : 0; }

// Hands out the shadow copy, not mapped GL memory. Earlier contents are still there to read
// whatever the discard flag says, and no GL call is made. The pointer is good until the buffer is
// released.
int32_t Lock(Buffer* buffer, bool, void** data) {
    *data = nullptr;
    if (int32_t r = Injected("Lock")) return r;
    if (!buffer) return kInvalidCall;
    // Ranges noted before this lock are dropped; only those noted from here on count at Unlock.
    buffer->written.clear();
    *data = buffer->shadow.data();
    return kOk;
}

// Narrows what Unlock uploads. Empty ranges and ranges starting past the end are ignored, and the
// others are cut at the end: in a buffer of 320 bytes, offset 288 with 64 bytes is kept as 32.
// Once one range is noted, bytes written outside the noted ranges do not reach the device.
void NoteWritten(Buffer* buffer, size_t offset, size_t bytes) {
    if (!buffer || bytes == 0 || offset >= buffer->shadow.size()) return;
    bytes = std::min(bytes, buffer->shadow.size() - offset);
    buffer->written.emplace_back(offset, bytes);
}

int32_t Unlock(Buffer* buffer) {
    if (!buffer || !MakeCurrent()) return kInvalidCall;
    auto* gl = dev.gl;
    GLenum target = buffer->index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    gl->glBindVertexArray(0);
    gl->glBindBuffer(target, buffer->id);
    // Nothing noted means that the caller did not say what changed, so everything is sent.
    if (buffer->written.empty()) {
        gl->glBufferSubData(target, 0, static_cast<GLsizeiptr>(buffer->shadow.size()), buffer->shadow.data());
    } else {
        for (auto [offset, bytes] : buffer->written)
            gl->glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes),
                                buffer->shadow.data() + offset);
    }
    buffer->written.clear();
    return kOk;
}

void Release(Buffer* buffer) {
    if (!buffer) return;
    // A draw after this finds no stream and returns kInvalidCall instead of reading freed memory.
    if (dev.stream == buffer) dev.stream = nullptr;
    if (dev.indices == buffer) dev.indices = nullptr;
    if (MakeCurrent()) {
        dev.gl->glDeleteBuffers(1, &buffer->id);
        if (buffer->records) dev.gl->glDeleteTextures(1, &buffer->records);
    }
    --dev.live;
    delete buffer;
}

// [SECTION] Textures and surfaces

namespace {

// The next level down of a mipmap chain: each texel the mean of up to 2 x 2 (odd sides clamp).
std::vector<uint32_t> HalveLevel(const uint32_t* src, int32_t w, int32_t h, int32_t* nw, int32_t* nh) {
    *nw = std::max(1, w / 2);
    *nh = std::max(1, h / 2);
    std::vector<uint32_t> out(static_cast<size_t>(*nw) * *nh);
    for (int32_t y = 0; y < *nh; ++y)
        for (int32_t x = 0; x < *nw; ++x) {
            uint32_t sum[4] = {};
            for (int32_t dy = 0; dy < 2; ++dy)
                for (int32_t dx = 0; dx < 2; ++dx) {
                    // The clamp acts when a side is 1: x = 0 then reads column 0 twice. With w = 5
                    // the new width is 2 and columns 0 to 3 are read.
                    int32_t sx = std::min(w - 1, 2 * x + dx), sy = std::min(h - 1, 2 * y + dy);
                    uint32_t p = src[static_cast<size_t>(sy) * w + sx];
                    for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
                }
            uint32_t p = 0;
            // Adding 2 rounds to the nearest value: channel values 1, 2, 2, 2 sum to 7 and give 2.
            // The largest sum, 4 x 255, gives 255, so no channel spills into the next.
            for (int c = 0; c < 4; ++c) p |= ((sum[c] + 2) / 4) << (8 * c);
            out[static_cast<size_t>(y) * *nw + x] = p;
        }
    return out;
}

// Filters belong to the texture object in GL, so they are set only when the sampler states differ
// from those last applied to this texture. The texture must already be bound on the active unit.
void ApplySampler(Texture* t) {
    // Four bits for each state: linear min (2), linear mag (2) and point mip (1) give 0x122.
    uint32_t key = dev.sampler[kMinFilter] | dev.sampler[kMagFilter] << 4 | dev.sampler[kMipFilter] << 8;
    if (t->filterkey == key) return;
    t->filterkey = key;
    // Anisotropic filtering counts as linear.
    auto linear = [](uint32_t f) { return f >= kFilterLinear; };
    GLint mag = linear(dev.sampler[kMagFilter]) ? GL_LINEAR : GL_NEAREST;
    bool minlinear = linear(dev.sampler[kMinFilter]);
    GLint min = minlinear ? GL_LINEAR : GL_NEAREST;
    // Without further levels, or with the mip filter off, minifying reads level 0 alone.
    if (t->mipmapped && dev.sampler[kMipFilter] != kFilterNone) {
        bool miplinear = linear(dev.sampler[kMipFilter]);
        min = minlinear ? (miplinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                        : (miplinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    }
    dev.gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    dev.gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
}

}  // namespace

int32_t CreateTexture(int32_t width, int32_t height, int32_t levels, const uint32_t* argb, Texture** out) {
    *out = nullptr;
    if (int32_t r = Injected("CreateTexture")) return r;
    if (!dev.device || !MakeCurrent()) return kInvalidCall;
    // The limits are the reported capabilities, which may be lower than what the context could
    // hold.
    if (width < 1 || height < 1 || width > dev.caps.maxtexwidth || height > dev.caps.maxtexheight) return kInvalidCall;
    auto* gl = dev.gl;
    auto* t = new Texture();
    t->width = width;
    t->height = height;
    // Any value other than 1 asks for the full chain, not just 0.
    t->mipmapped = levels != 1;
    gl->glGenTextures(1, &t->id);
    gl->glBindTexture(GL_TEXTURE_2D, t->id);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL_BGRA bytes match ARGB words in little-endian memory. The first row given is the image's
    // top and lands at v = 0, so these textures need no flip when sampled.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, argb);
    int32_t level = 0;
    if (t->mipmapped) {
        std::vector<uint32_t> cur(argb, argb + static_cast<size_t>(width) * height);
        int32_t w = width, h = height;
        // Goes on until both sides are 1: 8 x 2 yields 4 x 1, 2 x 1 and 1 x 1, so `level` ends at
        // 3. A side already at 1 stays there.
        while (w > 1 || h > 1) {
            int32_t nw, nh;
            cur = HalveLevel(cur.data(), w, h, &nw, &nh);
            w = nw;
            h = nh;
            gl->glTexImage2D(GL_TEXTURE_2D, ++level, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, cur.data());
        }
    }
    // GL expects a chain down to 1 x 1 unless told where it ends; a texture with a single level
    // would otherwise be incomplete for mipmap filters.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    if (gl->glGetError() == GL_OUT_OF_MEMORY) {
        gl->glDeleteTextures(1, &t->id);
        delete t;
        return kOutOfVideoMemory;
    }
    // Puts the current texture back on the unit after the upload. `live` is not raised for this
    // kind of texture, so it may stay through a Reset.
    if (dev.texture) gl->glBindTexture(GL_TEXTURE_2D, dev.texture->id);
    *out = t;
    return kOk;
}

int32_t CreateRenderTargetTexture(int32_t width, int32_t height, Texture** out) {
    *out = nullptr;
    if (int32_t r = Injected("CreateRenderTargetTexture")) return r;
    if (!dev.device || !MakeCurrent()) return kInvalidCall;
    auto* gl = dev.gl;
    auto* t = new Texture();
    t->width = std::max(1, width);
    t->height = std::max(1, height);
    t->rendertarget = true;
    gl->glGenTextures(1, &t->id);
    gl->glBindTexture(GL_TEXTURE_2D, t->id);
    // A null pointer reserves storage without filling it; the contents are undefined until the
    // target is cleared or drawn.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // The framebuffer gets colour only. With no depth attached, draws into it pass the depth test,
    // and Clear skips depth while it is the target.
    gl->glGenFramebuffers(1, &t->fbo);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->id, 0);
    bool ok = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (dev.texture) gl->glBindTexture(GL_TEXTURE_2D, dev.texture->id);
    // Checking the new framebuffer had it bound; draws that follow must go on to the target chosen
    // before.
    RestoreTarget();
    if (!ok) {
        gl->glDeleteFramebuffers(1, &t->fbo);
        gl->glDeleteTextures(1, &t->id);
        delete t;
        return kOutOfVideoMemory;
    }
    ++dev.live;
    *out = t;
    return kOk;
}

void TextureSize(const Texture* texture, int32_t* width, int32_t* height) {
    *width = texture ? texture->width : 0;
    *height = texture ? texture->height : 0;
}

void Release(Texture* texture) {
    if (!texture) return;
    if (dev.texture == texture) dev.texture = nullptr;
    if (MakeCurrent()) {
        if (texture->fbo) dev.gl->glDeleteFramebuffers(1, &texture->fbo);
        dev.gl->glDeleteTextures(1, &texture->id);
    }
    // Only render targets were counted when made, so only they are taken off again.
    if (texture->rendertarget) --dev.live;
    delete texture;
}

int32_t GetBackBuffer(Surface** out) {
    *out = nullptr;
    if (int32_t r = Injected("GetBackBuffer")) return r;
    if (!dev.device) return kInvalidCall;
    *out = new Surface{0, dev.params.width, dev.params.height, nullptr};
    ++dev.live;
    return kOk;
}

int32_t GetSurfaceLevel(Texture* texture, Surface** out) {
    *out = nullptr;
    if (int32_t r = Injected("GetSurfaceLevel")) return r;
    if (!texture || !texture->rendertarget) return kInvalidCall;
    *out = new Surface{texture->fbo, texture->width, texture->height, texture};
    ++dev.live;
    return kOk;
}

// Does not change the current target: a surface may be released right after SetRenderTarget and
// drawing goes on into it.
void Release(Surface* surface) {
    if (!surface) return;
    --dev.live;
    delete surface;
}

// Sets the viewport along with the framebuffer, so the whole target is drawn to. Null is refused;
// to return to the back buffer, pass the surface from GetBackBuffer.
int32_t SetRenderTarget(Surface* surface) {
    if (!surface || !MakeCurrent()) return kInvalidCall;
    if (surface->texture) {
        BindTarget(surface->fbo, surface->width, surface->height);
        dev.intarget = true;
    } else {
        BindTarget(dev.fbo, dev.params.width, dev.params.height);
        dev.intarget = false;
    }
    return kOk;
}

uint32_t* LoadImageFile(const std::string& path, int32_t* width, int32_t* height) {
    // A scene names the file: a pipe or a device there must not hold up the frame.
    std::vector<uint8_t> bytes;
    // At most 1 GiB is read; the INT_MAX test guards the cast to int that Qt's loader needs below.
    if (!plat::ReadRegularFile(path.c_str(), size_t{1} << 30, &bytes) || bytes.size() > INT_MAX) return nullptr;
    // The name's extension tells formats that have no signature, as loading by name does.
    const size_t dot = path.rfind('.'), slash = path.rfind('/');
    // A dot counts only after the last slash: "dir/pic.tga" gives "tga", while "v1.2/pic" gives
    // nothing.
    const std::string suffix = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot + 1) : "";
    QImage image;
    if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), suffix.empty() ? nullptr : suffix.c_str()))
        return nullptr;
    // Whatever the file held, the pixels become ARGB words with alpha not multiplied in, the
    // layout CreateTexture takes.
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || image.width() < 1 || image.height() < 1) return nullptr;
    int32_t w = image.width(), h = image.height();
    auto* out = new (std::nothrow) uint32_t[static_cast<size_t>(w) * h];
    if (!out) return nullptr;
    // Copied row by row, so that the result is tightly packed whatever row stride the image uses.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(out + static_cast<size_t>(y) * w, image.constScanLine(y), static_cast<size_t>(w) * 4);
    *width = w;
    *height = h;
    return out;
}

// [SECTION] States

int32_t SetRenderState(RenderStateId state, uint32_t value) {
    // States are set often, so the name is put together only while a fault is waiting. kAlphaRef,
    // for example, becomes "SetRenderState:6".
    if (!dev.faults.empty()) {
        std::string op = "SetRenderState:" + std::to_string(static_cast<int>(state));
        if (int32_t r = Injected(op.c_str())) return r;
    }
    if (state < 0 || state >= kRenderStateCount) return kInvalidCall;
    // Takes effect at the next draw, when PrepareDraw reads it. The value itself is not checked.
    dev.rs[state] = value;
    return kOk;
}

// Indexes the array directly, so `state` must be a real state and not kRenderStateCount.
uint32_t GetRenderState(RenderStateId state) { return dev.rs[state]; }

int32_t SetTextureStageState(StageStateId state, uint32_t value) {
    if (state < 0 || state >= kStageStateCount) return kInvalidCall;
    dev.stage[state] = value;
    return kOk;
}

uint32_t GetTextureStageState(StageStateId state) { return dev.stage[state]; }

int32_t SetSamplerState(SamplerStateId state, uint32_t value) {
    if (state < 0 || state >= kSamplerStateCount) return kInvalidCall;
    dev.sampler[state] = value;
    return kOk;
}

uint32_t GetSamplerState(SamplerStateId state) { return dev.sampler[state]; }

int32_t SetTransform(TransformId which, const Matrix& m) {
    if (which < 0 || which >= kTransformCount) return kInvalidCall;
    dev.transforms[which] = m;
    dev.wvpdirty = true;
    return kOk;
}

// Keeps the pointer without taking ownership. Null is allowed and makes draws show the plain
// diffuse colour.
int32_t SetTexture(Texture* texture) {
    dev.texture = texture;
    return kOk;
}

Texture* GetTexture() { return dev.texture; }

// There is one vertex layout, so nothing is stored; the call only confirms that the caller means
// that one.
int32_t SetFvf(uint32_t fvf) {
    if (int32_t r = Injected("SetFvf")) return r;
    return fvf == 0x1E2 ? kOk : kInvalidCall;
}

int32_t SetStreamSource(Buffer* buffer) {
    if (buffer && buffer->index) return kInvalidCall;
    dev.stream = buffer;
    return kOk;
}

int32_t SetIndices(Buffer* buffer) {
    if (int32_t r = Injected("SetIndices")) return r;
    if (buffer && !buffer->index) return kInvalidCall;
    dev.indices = buffer;
    return kOk;
}

// [SECTION] Drawing

namespace {

GLenum BlendFactor(uint32_t b) {
    switch (b) {
        case kBlendZero: return GL_ZERO;
        case kBlendOne: return GL_ONE;
        case kBlendSrcAlpha: return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
        // A factor with no mapping here acts as one.
        default: return GL_ONE;
    }
}

// Everything a draw needs from the current states.
bool PrepareDraw(bool points) {
    if (!dev.device || !MakeCurrent()) return false;
    auto* gl = dev.gl;
    const uint32_t* rs = dev.rs;
    const Uniforms& u = dev.u;
    gl->glUseProgram(dev.program);
    // Uniform values stay in the program between draws, so an unchanged matrix need not be sent
    // again.
    if (dev.wvpdirty) {
        Matrix wvp = MatrixMultiply(MatrixMultiply(dev.transforms[kWorld], dev.transforms[kView]),
                                    dev.transforms[kProjection]);
        // The rows go up untransposed and GL takes them as columns. That transposes the matrix, so
        // u_wvp * v in the shader equals the row-vector product v * wvp.
        gl->glUniformMatrix4fv(u.wvp, 1, GL_FALSE, &wvp.m[0][0]);
        dev.wvpdirty = false;
    }
    gl->glUniform2f(u.target, static_cast<float>(dev.targetwidth), static_cast<float>(dev.targetheight));
    gl->glUniform1i(u.points, points ? 1 : 0);
    if (points) {
        // With point scaling off, the size in the vertex is already in pixels.
        float scale = 1;
        if (rs[kPointScaleEnable]) {
            float a = BitsFloat(rs[kPointScaleA]), b = BitsFloat(rs[kPointScaleB]), c = BitsFloat(rs[kPointScaleC]);
            (void)b;
            (void)c;  // the view sits at distance 0: only A counts
            // For a target 900 pixels high and A = 4 the scale is 900 / 2 = 450, so a point of
            // size 0.02 is 9 pixels wide. An A of zero or less would have no usable root, so the
            // scale is then 1.
            scale = a > 0 ? static_cast<float>(dev.targetheight) / std::sqrt(a) : 1;
        }
        gl->glUniform1f(u.pointscale, scale);
        dev.pointscale = scale;
        dev.pointmin = BitsFloat(rs[kPointSizeMin]);
        dev.pointmax = BitsFloat(rs[kPointSizeMax]);
        gl->glUniform1f(u.pointmin, BitsFloat(rs[kPointSizeMin]));
        gl->glUniform1f(u.pointmax, BitsFloat(rs[kPointSizeMax]));
        gl->glUniform1i(u.sprite, rs[kPointSpriteEnable] ? 1 : 0);
    }
    Texture* t = dev.texture;
    gl->glUniform1i(u.textured, t ? 1 : 0);
    if (t) {
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, t->id);
        ApplySampler(t);
        gl->glUniform1i(u.tex, 0);
        // GL stores a rendered image from the bottom row up, while uploaded images start at the
        // top; flipping v lets callers use the same coordinates for both.
        gl->glUniform1i(u.flipv, t->rendertarget ? 1 : 0);
    }
    gl->glUniform1i(u.colorop, static_cast<GLint>(dev.stage[kColorOp]));
    gl->glUniform1i(u.alphaop, static_cast<GLint>(dev.stage[kAlphaOp]));
    // The shader knows only the greater-or-equal test; with any other compare function each
    // fragment passes.
    gl->glUniform1i(u.alphatest, rs[kAlphaTestEnable] && rs[kAlphaFunc] == kCmpGreaterEqual ? 1 : 0);
    gl->glUniform1f(u.alpharef, static_cast<float>(rs[kAlphaRef] & 0xFF));
    if (rs[kZEnable]) {
        gl->glEnable(GL_DEPTH_TEST);
        gl->glDepthFunc(GL_LEQUAL);
    } else {
        // In GL this also stops depth writes, whatever the depth mask below says.
        gl->glDisable(GL_DEPTH_TEST);
    }
    gl->glDepthMask(rs[kZWriteEnable] ? GL_TRUE : GL_FALSE);
    if (rs[kAlphaBlendEnable]) {
        gl->glEnable(GL_BLEND);
        gl->glBlendFunc(BlendFactor(rs[kSrcBlend]), BlendFactor(rs[kDestBlend]));
    } else {
        gl->glDisable(GL_BLEND);
    }
    // Render-target textures have a single sample, so this matters only for a multisampled back
    // buffer.
    if (rs[kMultisampleAntialias] && dev.samples && !dev.intarget) gl->glEnable(GL_MULTISAMPLE);
    else gl->glDisable(GL_MULTISAMPLE);
    gl->glDisable(GL_CULL_FACE);
    ++dev.drawcalls;
    return true;
}

GLenum GlMode(Primitive type) {
    switch (type) {
        case kLineList: return GL_LINES;
        case kTriangleList: return GL_TRIANGLES;
        case kTriangleStrip: return GL_TRIANGLE_STRIP;
        default: return GL_POINTS;
    }
}

// Turns a count of primitives into a count of vertices: 10 triangles take 30 as a list and 12 as a
// strip, where each triangle after the first adds one vertex.
int32_t VertexCount(Primitive type, int32_t count) {
    switch (type) {
        case kLineList: return 2 * count;
        case kTriangleList: return 3 * count;
        case kTriangleStrip: return count + 2;
        default: return count;
    }
}

// Whether every point of the draw fits the rasteriser's own points, which cost far less than
// two triangles each on a software rasteriser.
bool NativePoints(const uint8_t* data, int32_t count) {
    float largest = 0;
    for (int32_t i = 0; i < count; ++i) {
        float s;
        // The size sits at byte 12 of the record. It is copied out because the caller's memory
        // need not be aligned for a float.
        std::memcpy(&s, data + 32 * static_cast<size_t>(i) + 12, 4);
        largest = std::max(largest, s);
    }
    // The same scale and clamp as in the vertex shader, so the choice matches what will be drawn.
    // std::clamp needs the minimum state to be no larger than the maximum.
    float pixels = std::clamp(largest * dev.pointscale, dev.pointmin, dev.pointmax);
    return pixels <= dev.maxglpoint;
}

// Draws from `buffer` after PrepareDraw has set the states. Points go one of three ways: native GL
// points, quads fetched from the buffer texture, or instanced quads. `data` is a memory copy of
// the same vertices, read only to measure point sizes; `offset` must be a multiple of 32.
void DrawFrom(GLuint buffer, GLuint records, const uint8_t* data, size_t offset, Primitive type, int32_t count) {
    auto* gl = dev.gl;
    int64_t first = static_cast<int64_t>(offset / 32);
    // Each record takes two texels, so a limit of 65536 texels covers 32768 records. Draws
    // reaching beyond it use vertex attributes instead. The sum is 64-bit so that it cannot
    // overflow.
    bool fetch = type == kPoints && records && 2 * (first + count) <= dev.maxtexelbuffer;
    bool native = fetch && NativePoints(data + offset, count);
    // Set on each draw, because the program keeps the values of the draw before.
    gl->glUniform1i(dev.u.fetch, fetch ? 1 : 0);
    gl->glUniform1i(dev.u.native, native ? 1 : 0);
    if (native) {
        // The shader fetches the records itself, but the core profile still demands a bound vertex
        // array for a draw.
        gl->glBindVertexArray(dev.vaoempty);
        gl->glActiveTexture(GL_TEXTURE1);
        gl->glBindTexture(GL_TEXTURE_BUFFER, records);
        // Vertex numbers start at 0 here, so the shader adds the first record's index.
        gl->glUniform1i(dev.u.base, static_cast<GLint>(first));
        gl->glDrawArrays(GL_POINTS, 0, count);
        // Unit 0 must be active again, because texture creation binds on whatever unit is active.
        gl->glActiveTexture(GL_TEXTURE0);
    } else if (fetch) {
        // The records are read through the buffer texture, so a point costs six plain vertices
        // rather than an instance of its own.
        gl->glBindVertexArray(dev.vaoempty);
        gl->glActiveTexture(GL_TEXTURE1);
        gl->glBindTexture(GL_TEXTURE_BUFFER, records);
        gl->glUniform1i(dev.u.records, 1);
        gl->glUniform1i(dev.u.base, static_cast<GLint>(first));
        // Vertex 13, for example, belongs to record 13 / 6 = 2 past the base and is its corner 13
        // % 6 = 1, the top right one.
        gl->glDrawArrays(GL_TRIANGLES, 0, 6 * count);
        gl->glActiveTexture(GL_TEXTURE0);
    } else if (type == kPoints) {
        PointAttributes(dev.vaopoints, buffer, offset, true);
        // Four strip vertices for each point; the shader takes the corner from the two low bits of
        // the vertex number, so 0 to 3 give (0,0), (1,0), (0,1) and (1,1).
        gl->glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, count);
    } else {
        PointAttributes(dev.vaolist, buffer, offset, false);
        gl->glDrawArrays(GlMode(type), 0, VertexCount(type, count));
    }
}

}  // namespace

int32_t BeginScene() {
    if (int32_t r = Injected("BeginScene")) return r;
    if (!dev.device || !MakeCurrent()) return kDeviceLost;
    RestoreTarget();
    return kOk;
}

int32_t EndScene() {
    if (int32_t r = Injected("EndScene")) return r;
    return dev.device ? kOk : kInvalidCall;
}

int32_t Clear(uint32_t flags, uint32_t argb, float z) {
    if (int32_t r = Injected("Clear")) return r;
    if (!dev.device || !MakeCurrent()) return kInvalidCall;
    auto* gl = dev.gl;
    GLbitfield bits = 0;
    if (flags & kClearTarget) {
        gl->glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                         (argb >> 24) / 255.0f);
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    // A render-target texture has no depth attached, so there is nothing to clear.
    if ((flags & kClearZBuffer) && !dev.intarget) {
        gl->glClearDepth(z);
        // glClear obeys the depth mask, so after a draw with depth writes off the old depths would
        // survive. The next PrepareDraw sets the mask again from the states.
        gl->glDepthMask(GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    gl->glClear(bits);
    return kOk;
}

int32_t DrawPrimitive(Primitive type, int32_t start, int32_t count) {
    if (count <= 0) return kOk;
    if (!dev.stream) return kInvalidCall;
    // The end of the range in bytes: 5 listed triangles from vertex 10 need (10 + 15) x 32 = 800.
    // A negative start makes this meaningless and is tested on its own below.
    size_t end = (static_cast<size_t>(start) + VertexCount(type, count)) * 32;
    if (start < 0 || end > dev.stream->shadow.size()) return kInvalidCall;
    // Comes after the checks, so a refused draw changes no GL state and is not counted.
    if (!PrepareDraw(type == kPoints)) return kInvalidCall;
    DrawFrom(dev.stream->id, dev.stream->records, dev.stream->shadow.data(), static_cast<size_t>(start) * 32, type,
             count);
    return kOk;
}

int32_t DrawIndexedPrimitive(Primitive type, int32_t numvertices, int32_t startindex, int32_t count) {
    if (count <= 0) return kOk;
    if (!dev.stream || !dev.indices || type == kPoints) return kInvalidCall;
    size_t indices = static_cast<size_t>(VertexCount(type, count));
    // Indices are 2 bytes and vertices 32. The index values themselves are not looked at, so the
    // caller must keep them below `numvertices`.
    if (startindex < 0 || (static_cast<size_t>(startindex) + indices) * 2 > dev.indices->shadow.size() ||
        static_cast<size_t>(numvertices) * 32 > dev.stream->shadow.size())
        return kInvalidCall;
    if (!PrepareDraw(false)) return kInvalidCall;
    // A point draw before this may have left fetching on, and the shader would then ignore the
    // attributes.
    dev.gl->glUniform1i(dev.u.fetch, 0);
    dev.gl->glUniform1i(dev.u.native, 0);
    PointAttributes(dev.vaolist, dev.stream->id, 0, false);
    // Must follow PointAttributes: the index binding is stored in the vertex array that it binds.
    dev.gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, dev.indices->id);
    dev.gl->glDrawElements(GlMode(type), static_cast<GLsizei>(indices), GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(startindex) * 2));
    return kOk;
}

// Draws straight from the caller's memory by copying it into the streaming buffer, so the memory
// is free for reuse on return. It does not touch the stream set by SetStreamSource.
int32_t DrawPrimitiveUp(Primitive type, int32_t count, const void* vertices, int32_t stride) {
    if (count <= 0) return kOk;
    if (stride != 32 || !vertices) return kInvalidCall;
    if (!PrepareDraw(type == kPoints)) return kInvalidCall;
    auto* gl = dev.gl;
    size_t bytes = static_cast<size_t>(VertexCount(type, count)) * 32;
    gl->glBindVertexArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, dev.upbuffer);
    // A fresh store each time, so the driver never waits for the previous draw to finish with it.
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::max(bytes, dev.upsize)), nullptr, GL_STREAM_DRAW);
    dev.upsize = std::max(bytes, dev.upsize);
    gl->glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), vertices);
    // The caller's pointer is passed along too, so that NativePoints can read the sizes from it.
    DrawFrom(dev.upbuffer, dev.uprecords, static_cast<const uint8_t*>(vertices), 0, type, count);
    return kOk;
}

int32_t Present() {
    if (int32_t r = Injected("Present")) return r;
    if (!dev.device || !MakeCurrent()) return kDeviceLost;
    // With no window the frame simply stays in the back buffer, where ReadBackBuffer can fetch it.
    if (!dev.window) return kOk;
    auto* gl = dev.gl;
    GLuint frame = ResolvedFrame();
    // A hidden window has no surface fit to swap, so the copy is left out and the call still
    // succeeds.
    if (dev.window->isExposed()) {
        // Qt gives window sizes in logical units while GL works in pixels: a width of 800 at ratio
        // 1.5 is 1200 pixels.
        qreal ratio = dev.window->devicePixelRatio();
        int32_t ww = static_cast<int32_t>(dev.window->width() * ratio), wh = static_cast<int32_t>(dev.window->height() * ratio);
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, frame);
        // Asked from the context because the window's framebuffer is not id 0 on every platform.
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dev.context->defaultFramebufferObject());
        // A blit is clipped by the scissor rectangle, which would cut the shown frame.
        gl->glDisable(GL_SCISSOR_TEST);
        // The back buffer keeps its size; a window of another size shows it stretched, as a
        // window that resized before the reset does.
        gl->glBlitFramebuffer(0, 0, dev.params.width, dev.params.height, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        dev.context->swapBuffers(dev.window);
    }
    RestoreTarget();
    return kOk;
}

// Reads the back buffer even while a render-target texture is the current target, and then returns
// to that target.
int32_t ReadBackBuffer(uint8_t* out) {
    if (!dev.device || !MakeCurrent()) return kInvalidCall;
    auto* gl = dev.gl;
    GLuint frame = ResolvedFrame();
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, frame);
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and fill 16. `out` must be
    // sized to match.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, dev.params.width, dev.params.height, GL_BGR, GL_UNSIGNED_BYTE, out);
    RestoreTarget();
    return kOk;
}

void Finish() {
    if (MakeCurrent()) dev.gl->glFinish();
}

int32_t DrawCallCount() { return dev.drawcalls; }

// Entries pile up and are tried in the order they were added, so several failures can be queued
// for one call.
void InjectFault(const std::string& op, int32_t result, int32_t skip) { dev.faults.push_back({op, result, skip}); }

void ClearFaults() { dev.faults.clear(); }

// Null goes back to the context's own limits; with no instance yet, CreateInstance fills them in
// later. The stored largest point size is copied from the capabilities in DefaultStates, so it
// follows a change here only after the next CreateDevice or Reset.
void OverrideCaps(const Caps* caps) {
    dev.capsoverridden = caps != nullptr;
    if (caps) {
        dev.caps = *caps;
    } else if (dev.gl && MakeCurrent()) {
        dev.caps = ContextCaps();
    }
}

}  // namespace gfx
