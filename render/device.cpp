/*
 * Fits the line index column to the rod and stick capacity, runs the installed reset hooks, and
 * hands sprite textures back through a hook, sparing the placeholder.
 */
#include "engine/state.h"
#include "render/state.h"

RenderState render;

int32_t ResetDevice(int32_t flag) {
    // Two indices per line: 100 rods and 50 sticks need 300. A failed allocation leaves the old
    // column in place.
    int32_t lines = 2 * (store.cap_rods + store.cap_sticks);
    if (render.lineindices.capacity() != lines) {
        Column<uint16_t> fresh = render.lineindices.Resized(lines, 0);
        render.buffersready = fresh.allocated();
        if (render.buffersready) render.lineindices.swap(fresh);
    } else {
        render.buffersready = true;
    }
    int32_t result = render.devicereset ? render.devicereset() : -1;
    // With a device, its reset rebuilds the order and the lines once its buffers stand again.
    if (render.gfxreset) return render.gfxreset(flag);
    SortVertsByDepth();
    FillLineIndexBuffer();
    return result;
}

void ReleaseSpriteTexture(SpriteTexture* texture) {
    if (!texture || texture == render.placeholder) return;
    if (render.releasetexture) render.releasetexture(texture);
}
