// The geometry drawn over the scene each frame: the selection highlights, the drawn path, the
// logic links and the hover markers, written into the renderer's overlay arrays (model/render.h)
// by the selection display's pass. Only positions, point sizes, spring texture coordinates and the
// link colours are written; depth and the other colours are filled once when the arrays are made.
// GUI thread only; nothing is written while the arrays do not exist.
#pragma once

#include <cstdint>
#include <vector>

// What the selection overlays were last written from: a pass rewrites only the records of items
// that moved (or whose marker size or band width changed), so nothing is written while the scene
// and the view stand still.
struct OverlayWriteState {
    struct Band { float x1, y1, x2, y2, w, len; };  // a rod's, stick's or spring's band inputs
    std::vector<Band> bands[3];  // rods, sticks, springs, by selection entry; sized once
    int64_t records = 0;         // selection overlay records written so far
};

extern OverlayWriteState overlaywrites;

// Every overlay, once (the selection display's step after the panel).
void WriteOverlays();
// Appends the links of one logic's operands l1 .. l3 while fewer than 16384 links exist.
void AddLogicLinkOverlay(int32_t logic);
// Point size of every marker at the current zoom: max(12 x zoom, 4) pixels.
float MarkerSize();
