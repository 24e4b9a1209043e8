// What the GL tests share: a device on an off-screen surface, skipped where no GL can be made
// (and failed in CI, where it must exist), and pixel probes of the read-back frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "editor/selection.h"
#include "model/render.h"
#include "model/store.h"
#include "platform/gfx.h"
#include "render/render.h"

inline bool GlAvailable() {
    static int state = 0;  // 0 unknown, 1 yes, 2 no
    if (state == 0) state = gfx::CreateInstance() ? 1 : 2;
    return state == 1;
}

// In a test body: skip (or fail in CI) without GL.
#define REQUIRE_GL()                                                            \
    do {                                                                        \
        if (!GlAvailable()) {                                                   \
            if (std::getenv("CI")) FAIL() << "no OpenGL 3.3 core context";      \
            GTEST_SKIP() << "no OpenGL 3.3 core context";                       \
        }                                                                       \
    } while (0)

// The program's device on an off-screen surface of width x height, with its textures found by
// `findresource`: made once, and again when a test asks for other textures than the last one did,
// so that the tests of one program pass in any order.
inline bool EnsureOffscreenDevice(int32_t width, int32_t height,
                                  const ResourceTexture* (*findresource)(const char* name)) {
    if (render.device && render.findresource == findresource) return true;
    if (render.device) {
        for (gfx::Texture*& t : render.logicsymbols) {
            gfx::Release(t);
            t = nullptr;
        }
        ShutdownResources();
    }
    render.findresource = findresource;
    editor.viewwidth = width;
    editor.viewheight = height;
    render.viewwindow = 0;
    if (InitDirect3D() != 0) return false;
    InitOnce();
    return AllocVolatileResources(0) == 1;
}

struct Pixel {
    int r, g, b;
};

// The read-back frame: rows from the bottom, 3 bytes a pixel padded to 4 a row.
struct Frame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    // x from the left, y from the top, as on screen.
    Pixel At(int32_t x, int32_t y) const {
        int32_t stride = (width * 3 + 3) & ~3;
        const uint8_t* p = bytes.data() + static_cast<size_t>(height - 1 - y) * stride + 3 * x;
        return {p[2], p[1], p[0]};
    }
};

inline Frame ReadFrame(int32_t width, int32_t height) {
    Frame f;
    f.width = width;
    f.height = height;
    f.bytes.assign(static_cast<size_t>((width * 3 + 3) & ~3) * height, 0);
    gfx::ReadBackBuffer(f.bytes.data());
    return f;
}

inline bool Near(Pixel p, int r, int g, int b, int tolerance = 3) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

#define EXPECT_PIXEL(frame, px_, py_, er_, eg_, eb_)                                                \
    do {                                                                                              \
        Pixel p_ = (frame).At(px_, py_);                                                              \
        EXPECT_TRUE(Near(p_, er_, eg_, eb_)) << "at (" << (px_) << "," << (py_) << "): " << p_.r << " "  \
                                             << p_.g << " " << p_.b << ", expected " << (er_) << " "  \
                                             << (eg_) << " " << (eb_);                                 \
    } while (0)
