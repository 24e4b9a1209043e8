#include "render/record.h"

#include <lzo/lzo1x.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "model/app.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/shell.h"
#include "platform/capture.h"
#include "platform/column.h"
#include "platform/gfx.h"
#include "platform/image.h"

namespace {

bool EnsureFrameBuffer() {
    if (!record.framebuffer) record.framebuffer = static_cast<uint8_t*>(plat::AllocateAligned(kFrameBufferBytes, false));
    if (!record.lzowork) record.lzowork = static_cast<uint8_t*>(plat::AllocateAligned(LZO1X_1_MEM_COMPRESS, false));
    return record.framebuffer && record.lzowork;
}

void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A recording captures the view alone in fullscreen or with "Record workspace only".
bool ViewOnly() { return shell.states.fullscreen != 0 || record.recworkspace.load() != 0; }

// The view's frame as the device drew it (the GL surface is no part of the widgets' own picture),
// in the recorder's kept buffer: a recording reads one in every frame.
uint8_t* ReadViewFrame(int32_t* width, int32_t* height) {
    int32_t w = editor.viewwidth, h = editor.viewheight;
    int64_t bytes = PixelBytes(w, h);
    if (!render.device || bytes < 1) return nullptr;
    if (record.viewframebytes < static_cast<size_t>(bytes)) {
        plat::FreeAligned(record.viewframe);
        record.viewframe = static_cast<uint8_t*>(plat::AllocateAligned(static_cast<size_t>(bytes), false));
        record.viewframebytes = record.viewframe ? static_cast<size_t>(bytes) : 0;
    }
    if (!record.viewframe || gfx::ReadBackBuffer(record.viewframe) != gfx::kOk) return nullptr;
    *width = w;
    *height = h;
    return record.viewframe;
}

// The kept view frame with the cursor drawn in on request; not the caller's to free.
uint8_t* CaptureViewFrame(int32_t* width, int32_t* height, bool drawcursor) {
    uint8_t* pixels = ReadViewFrame(width, height);
    if (pixels && drawcursor) plat::DrawCursorIntoPixels(app.viewwindow, pixels, *width, *height);
    return pixels;
}

// A copy of pixels of width x height for a caller that frees it.
uint8_t* CopyOfPixels(const uint8_t* pixels, int32_t width, int32_t height) {
    if (!pixels) return nullptr;
    const size_t bytes = static_cast<size_t>(PixelBytes(width, height));
    auto* copy = static_cast<uint8_t*>(plat::AllocateAligned(bytes, false));
    if (copy) std::memcpy(copy, pixels, bytes);
    return copy;
}

// A file that could not be written whole goes, so that no empty or cut image or frame is left
// looking like one; the write's error number stays for the caller. Only a regular file: a device
// or a pipe written to is not ours to remove.
int32_t Unwritten(const char* filename) {
    const int error = errno;
    std::error_code ignored;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(filename, ignored)))
        std::filesystem::remove(filename, ignored);
    errno = error;
    return 0;
}

}  // namespace

int32_t InitLzo() { return lzo_init() == LZO_E_OK ? 0 : 1; }

uint32_t PaddedRowBytes(int32_t width) { return width > 0 ? plat::BmpStride(width) : 0; }

int64_t PixelBytes(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return int64_t{PaddedRowBytes(width)} * height;
}

std::string FrameFileName(int32_t number, const char* extension) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "_%06d.%s", number, extension);
    return record.recordingname + tail;
}

uint8_t* CompressFrameLzo(const uint8_t* pixels, int32_t width, int32_t height, uint32_t* length) {
    int64_t n = PixelBytes(width, height);
    if (!pixels || n < 1 || n > kMaxFramePixelBytes || !EnsureFrameBuffer()) return nullptr;
    lzo_uint out = 0;
    if (lzo1x_1_compress(pixels, static_cast<lzo_uint>(n), record.framebuffer + 8, &out, record.lzowork) != LZO_E_OK)
        return nullptr;
    Put32(record.framebuffer, static_cast<uint32_t>(width));
    Put32(record.framebuffer + 4, static_cast<uint32_t>(height));
    if (length) *length = static_cast<uint32_t>(8 + out);
    return record.framebuffer;
}

int32_t WriteWholeFile(const void* buffer, size_t count, const char* filename) {
    if (!filename || (!buffer && count > 0)) return 0;
    std::FILE* f = std::fopen(filename, "wb");
    if (!f) return 0;
    // fwrite goes on after a short write of the system until every byte is out or it fails.
    bool whole = std::fwrite(buffer, 1, count, f) == count;
    const int error = errno;
    if (std::fclose(f) != 0 || !whole) {
        if (!whole) errno = error;  // the write's reason, not the close's
        return Unwritten(filename);
    }
    return 1;
}

int32_t WriteBmpFile(const uint8_t* pixels, int32_t width, int32_t height, const char* filename) {
    int64_t image = PixelBytes(width, height);
    if (!pixels || !filename || image < 1 || image > 0x7FFFFFFF - 54) return 0;
    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, static_cast<uint32_t>(54 + image));
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<uint32_t>(width));
    Put32(header + 22, static_cast<uint32_t>(height));
    header[26] = 1;
    header[28] = 24;
    Put32(header + 34, static_cast<uint32_t>(image));
    std::FILE* f = std::fopen(filename, "wb");
    if (!f) return 0;
    bool whole = std::fwrite(header, 1, 14, f) == 14 && std::fwrite(header + 14, 1, 40, f) == 40 &&
                 std::fwrite(pixels, 1, static_cast<size_t>(image), f) == static_cast<size_t>(image);
    const int error = errno;
    if (std::fclose(f) != 0 || !whole) {
        if (!whole) errno = error;
        return Unwritten(filename);
    }
    return 1;
}

uint8_t* CaptureWindowBitmap(plat::UiWindow window, int32_t* width, int32_t* height, int32_t drawcursor) {
    // The view's picture is the device's frame (a grab would ask the view to paint, which draws a
    // frame); a window around it gets that frame pasted in where the view is, since the widgets'
    // picture leaves the GL surface out.
    if (window && window == app.viewwindow && render.device) {
        const uint8_t* frame = CaptureViewFrame(width, height, drawcursor != 0);
        return CopyOfPixels(frame, *width, *height);
    }
    plat::WindowInset view;
    const uint8_t* frame = nullptr;
    if (app.viewwindow && window != app.viewwindow) frame = ReadViewFrame(&view.width, &view.height);
    view.window = app.viewwindow;
    view.pixels = frame;
    return plat::CaptureWindowPixels(window, width, height, drawcursor != 0, frame ? &view : nullptr);
}

int32_t CaptureRecordFrame() {
    int32_t frame = record.recframe.load();
    if (frame <= 0) return 0;
    int32_t w = 0, h = 0;
    bool cursor = record.reccursor.load() != 0;
    // The view alone: the device's frame, also where the device draws without a window of its own.
    plat::UiWindow target = ViewOnly() ? app.viewwindow : app.mainwindow;
    const bool viewframe = ViewOnly() && render.device;
    uint8_t* owned = viewframe ? nullptr : CaptureWindowBitmap(target, &w, &h, cursor);
    const uint8_t* pixels = viewframe ? CaptureViewFrame(&w, &h, cursor) : owned;
    if (!pixels) return 0;
    int32_t result = 0;
    std::string name;
    if (record.recbmp.load()) {
        name = FrameFileName(frame, "bmp");
        result = WriteBmpFile(pixels, w, h, name.c_str());
    } else {
        uint32_t length = 0;
        uint8_t* file = CompressFrameLzo(pixels, w, h, &length);
        if (file) {
            name = FrameFileName(frame, "lzo");
            result = WriteWholeFile(file, length, name.c_str());
        }
    }
    // A file that could not be written (a full or read-only folder) is the one failure the user
    // can mend: the record command says why the recording stopped.
    if (!result && !name.empty()) record.recordfailure = RecordFailure{name, errno, 0};
    plat::FreeAligned(owned);
    return result;
}
