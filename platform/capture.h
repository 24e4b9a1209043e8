// Pictures of the program's own windows as the user sees them, for the frame recorder.
#pragma once

#include <cstdint>

#include "platform/ui.h"

namespace plat {

// A picture that a window inside the captured one shows but the widgets' own picture does not
// hold: the GL view's frame, read back from the device (bottom-up B, G, R rows padded to 4).
struct WindowInset {
    UiWindow window = 0;
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
};

// The window's pixels as bottom-up rows of B, G, R bytes, each row padded to a multiple of 4, in
// a block from AllocateAligned that the caller frees; `width` and `height` get the size. An
// `inset` inside the window is pasted over its client area (the inset window is not asked to
// paint meanwhile); with `drawcursor` the mouse cursor is then drawn in where it stands over the
// window (when it is shown). Null when the window has no picture (headless, gone, or of no size).
uint8_t* CaptureWindowPixels(UiWindow window, int32_t* width, int32_t* height, bool drawcursor,
                             const WindowInset* inset = nullptr);

// Draws the mouse cursor into such pixels of `window` (already captured by other means, such as
// the view's own frame) where it stands over the window, when it is shown.
void DrawCursorIntoPixels(UiWindow window, uint8_t* pixels, int32_t width, int32_t height);

}  // namespace plat
