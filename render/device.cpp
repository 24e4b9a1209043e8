#include "engine/state.h"
#include "render/state.h"

RenderState render;

int32_t ResetDevice(int32_t flag) {
    (void)flag;
    int32_t lines = 2 * (store.cap_rods + store.cap_sticks);
    if (render.lineindices.capacity() != lines) {
        Column<uint16_t> fresh = render.lineindices.Resized(lines, 0);
        render.buffersready = fresh.allocated();
        if (render.buffersready) render.lineindices.swap(fresh);
    } else {
        render.buffersready = true;
    }
    int32_t result = render.devicereset ? render.devicereset() : -1;
    SortVertsByDepth();
    FillLineIndexBuffer();
    return result;
}

void UpdateView(int32_t flag, int32_t selector) {
    // Without a device there is no projection, texture or point size to refresh.
    (void)flag;
    (void)selector;
}

void ReleaseSpriteTexture(SpriteTexture* texture) {
    if (!texture || texture == render.placeholder) return;
    if (render.releasetexture) render.releasetexture(texture);
}
