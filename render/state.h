// What the renderer derives from the scene store and keeps beside it: the vert draw order, the
// line indices of rods and sticks, the verts with sprite textures of their own, and the lock
// around those textures.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/state.h"

// Records of each selection overlay, by kind: one point per item, two per pin, six (two
// triangles) per rod, stick and spring.
constexpr int32_t kSelectionOverlayRecords[kSelectableKinds] = {
    65536, 65536, 393216, 393216, 393216, 131072, 65536, 1024, 65536, 65536, 65536, 65536};
constexpr int32_t kPathOverlayRecords = 98304;       // 6 per path entry
constexpr int32_t kLinkOverlayRecords = 49152;       // 3 per logic link
constexpr int32_t kLinkLimit = 16384;

// Records of each kind's hover marker: strips of 4 for rods, sticks and springs, 2 for a pin.
constexpr int32_t kHoverMarkerRecords[kSelectableKinds] = {1, 1, 4, 4, 4, 2, 1, 1, 1, 1, 1, 1};

struct RenderOverlays {
    // Positions written per frame by the selection display (z and colour prefilled once).
    Column<PointVertex> selection[kSelectableKinds];  // drawn for editor.sel[kind].count items
    Column<PointVertex> path;   // editor.nof_drawpath entries, 6 records each
    Column<PointVertex> links;  // nof_links triangles
    int32_t nof_links = 0;
    PointVertex hover[kSelectableKinds][4] = {};
    int32_t hovershown[kSelectableKinds] = {};  // the marker of that kind is drawn
    bool allocated = false;
};

struct RenderState {
    // The vertex buffer of the device takes these as they stand: two 16-bit draw positions per
    // rod, then per stick, sized by the rod and stick capacities. Kept on the CPU side so that
    // headless runs have them too.
    Column<uint16_t> lineindices;
    bool buffersready = false;    // the buffers exist (sized by the current capacities)

    Column<int32_t> spriteverts;  // verts whose sprite texture is their own
    int32_t nof_spriteverts = 0;
    SpriteTexture* placeholder = nullptr;  // shared texture for text that cannot be drawn
    std::mutex texturelock;       // held whenever a vert's sprite texture changes

    int32_t fps = 0;              // frames drawn in the current second

    RenderOverlays overlays;

    // The graphics device, installed by the application; null in headless runs. Returns the
    // device's reset result, 0 on success.
    int32_t (*devicereset)() = nullptr;
    void (*releasetexture)(SpriteTexture*) = nullptr;
};

extern RenderState render;

int32_t ResetDevice(int32_t flag);
void SortVertsByDepth();
void FillLineIndexBuffer();
void UpdateView(int32_t flag, int32_t selector);
// Releases a vert's own sprite texture; the shared placeholder is never released.
void ReleaseSpriteTexture(SpriteTexture* texture);
