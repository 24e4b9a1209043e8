// The off-screen frame of printing and the PDF: the device is made again at the page's size, one
// frame is drawn and read back, and the view, its size and the device come back as they were.
#include "model/app.h"
#include "model/loop.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/shell.h"
#include "platform/column.h"
#include "platform/gfx.h"
#include "render/hooks.h"
#include "render/print.h"
#include "render/record.h"
#include "render/render.h"

uint8_t* OffscreenFrame(int32_t width, int32_t height, float zoom, float x, float y) {
    // A size the device cannot hold gives no page rather than a garbage one.
    if (!render.device || width < 1 || height < 1 || width > render.maxtexwidth || height > render.maxtexheight)
        return nullptr;
    SceneStates& s = shell.states;
    const float savedx = s.x, savedy = s.y, savedzoom = s.zoom;
    const int32_t savedw = editor.viewwidth, savedh = editor.viewheight, savedmode = render.offscreenmode;
    const int32_t saveddo = app.DO_RENDER.load();
    app.DO_RENDER.store(0);
    s.x = x, s.y = y, s.zoom = zoom;
    editor.viewwidth = width, editor.viewheight = height;
    render.offscreenmode = 1;
    uint8_t* pixels = nullptr;
    if (ResetDevice(0) == 0 && render.buffersready) {
        UploadRenderData();
        if (renderhooks.updateselectiondisplay) renderhooks.updateselectiondisplay();
        FillLineIndexBuffer();
        UpdateView(0, -4);
        app.DO_RENDER.store(1);
        RenderFrame(1);
        app.DO_RENDER.store(0);
        pixels = static_cast<uint8_t*>(plat::AllocateAligned(static_cast<size_t>(PixelBytes(width, height)), false));
        if (pixels && gfx::ReadBackBuffer(pixels) != gfx::kOk) {
            plat::FreeAligned(pixels);
            pixels = nullptr;
        }
    }
    s.x = savedx, s.y = savedy, s.zoom = savedzoom;
    editor.viewwidth = savedw, editor.viewheight = savedh;
    render.offscreenmode = savedmode;
    ResetDevice(0);
    UpdateView(0, -1);
    app.DO_RENDER.store(saveddo);
    return pixels;
}
