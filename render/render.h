// The view's drawing as the shell calls it: the device's start and reset, the one-time
// preparation, the frame, and the release of everything at shutdown.
#pragma once

#include <cstdint>
#include <string>

// 0 on success; -1 when the point-size check fails; otherwise the failing step's negative result.
int32_t InitDirect3D();
// The graphics API and the renderer the device draws with (the system report's first line);
// empty before InitDirect3D.
std::string GraphicsDescription();
// Always 1; failures raise the program error.
int32_t InitOnce();
// 1 on success, 0 on failure; `showmessage` (start-up only) shows the view message first.
// Always 1: the present parameters from the view size, fullscreen, multisampling and the exports.
int32_t FillPresentParameters();
// The main loop's time between frames from the frame rate and the display's refresh rate.
void ComputeFrameInterval();
int32_t AllocVolatileResources(int32_t showmessage);
void ReleaseVolatileResources();
void UploadRenderData();
// With `offscreen` the frame is left in the back buffer: no present, no count, no capture.
void RenderFrame(int32_t offscreen);
// The view's repaint: upload, selection display, lines and a frame; false when the device is not
// ready or the program draws no frames. A recording's frame drawn in it is captured afterwards,
// by RecordPaintedFrame.
bool PaintFrame();
// Captures the frame a view's repaint drew for a recording, once the toolkit's paint is over (the
// main loop calls it before it draws); nothing when none waits.
void RecordPaintedFrame();
void ShutdownResources();
// The overlay arrays with their fixed fields (part of InitOnce; tests without a device call it).
void AllocateOverlays();
