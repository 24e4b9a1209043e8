/*
 * Derives the vert draw order and the line indices of rods and sticks from the store, and runs the
 * device reset around them. The sort has to come before the fill, because line ends are stored as
 * draw positions rather than vert indices. Without a line buffer of the current capacity, the fill
 * writes nothing.
 */
#include "model/render.h"

#include <algorithm>

#include "model/compare.h"
#include "model/hooks.h"
#include "model/shell.h"
#include "model/store.h"

RenderState render;

int32_t ResetDevice(int32_t flag) {
    int32_t lines = 2 * (store.cap_rods + store.cap_sticks);
    // Two entries per rod and stick: capacities 100 and 50 need 300. Old contents are not kept,
    // and a failed allocation clears buffersready, which blocks the fill.
    if (render.lineindices.capacity() != lines) {
        Column<uint16_t> fresh = render.lineindices.Resized(lines, 0);
        render.buffersready = fresh.allocated();
        if (render.buffersready) render.lineindices.swap(fresh);
    } else {
        render.buffersready = true;
    }
    int32_t result = modelhooks.devicereset ? modelhooks.devicereset() : -1;
    // With a device, its reset rebuilds the order and the lines once its buffers stand again.
    if (modelhooks.gfxreset) return modelhooks.gfxreset(flag);
    SortVertsByDepth();
    FillLineIndexBuffer();
    return result;
}

void ReleaseSpriteTexture(SpriteTexture* texture) {
    if (!texture || texture == render.placeholder) return;
    if (modelhooks.releasetexture) modelhooks.releasetexture(texture);
}

// The order array tells which vert is drawn at a position, drawpos the reverse: an order of verts
// 2, 0, 1 puts vert 0 at position 1.
void SortVertsByDepth() {
    DepthEntry* order = store.verts.depthorder.data();
    DrawPosEntry* drawpos = store.verts.drawpos.data();
    const PointVertex* rec = store.verts.rec.data();
    int32_t n = store.nof_verts;
    for (int32_t v = 0; v < n; ++v) order[v] = {rec[v].z, v};
    if (shell.states.metaballics)
        std::sort(order, order + n, LessBy<CompareDepthAsc, DepthEntry>);
    else
        std::sort(order, order + n, LessBy<CompareDepthDesc, DepthEntry>);
    // Sorting (index, position) pairs by index is a scatter: entry v gives vert v's position.
    for (int32_t p = 0; p < n; ++p) drawpos[order[p].index] = {order[p].index, p};
}

void FillLineIndexBuffer() {
    const SceneStates& s = shell.states;
    if (!render.buffersready) return;
    bool rods = s.showrods && store.nof_rods > 0;
    bool sticks = s.showsticks && store.nof_sticks > 0;
    if (!rods && !sticks) return;
    uint16_t* out = render.lineindices.data();
    const DrawPosEntry* drawpos = store.verts.drawpos.data();
    auto write = [&](const uint32_t* pairs, int32_t count, int32_t first) {
        for (int32_t i = 0; i < count; ++i) {
            // Positions are cut to 16 bits, so they must stay below 65536.
            out[2 * (first + i)] = static_cast<uint16_t>(drawpos[V1Of(pairs[i])].pos);
            out[2 * (first + i) + 1] = static_cast<uint16_t>(drawpos[V2Of(pairs[i])].pos);
        }
    };
    if (s.showrods) write(store.rods.V1V2.data(), store.nof_rods, 0);
    // Sticks start after all rods even while rods are hidden: with 3 rods the first stick takes
    // entries 6 and 7.
    if (s.showsticks) write(store.sticks.V1V2.data(), store.nof_sticks, store.nof_rods);
    ++render.linesversion;
}
