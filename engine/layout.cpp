#include "engine/layout.h"

#include <utility>

#include "engine/kernels.h"
#include "engine/state.h"
#include "main/shell.h"

namespace {

// Spreads the 10 low bits of v over the even bits.
uint32_t SpreadBits(uint32_t v) {
    v &= 0x3FF;
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

// Grid column or row of a coordinate, kept inside the grid (positions are not yet clamped, and
// may be no number, when the order is made).
uint32_t CellCoordinate(float c) {
    if (!(c > -kWorldLimit)) c = -kWorldLimit;
    if (c > kWorldLimit) c = kWorldLimit;
    return static_cast<uint32_t>(GridColumn(c));
}

uint32_t ZOrderKey(const PointVertex& p) {
    return SpreadBits(CellCoordinate(p.x)) | SpreadBits(CellCoordinate(p.y)) << 1;
}

// Two passes of ten bits of a stable radix sort of the verts by key into slotvert.
void SortByKey(int32_t n) {
    uint32_t* keys = kern.slotkeys;
    uint16_t* scratch = kern.slotscratch;
    const PointVertex* rec = store.verts.rec.data();
    for (int32_t v = 0; v < n; ++v) keys[v] = ZOrderKey(rec[v]);
    uint16_t* from = scratch;
    uint16_t* to = kern.slotvert;
    for (int32_t v = 0; v < n; ++v) from[v] = static_cast<uint16_t>(v);
    for (int32_t shift : {0, 10}) {
        int32_t start[1025] = {};
        for (int32_t k = 0; k < n; ++k) ++start[((keys[from[k]] >> shift) & 0x3FF) + 1];
        for (int32_t b = 0; b < 1024; ++b) start[b + 1] += start[b];
        for (int32_t k = 0; k < n; ++k) to[start[(keys[from[k]] >> shift) & 0x3FF]++] = from[k];
        std::swap(from, to);
    }
    // Each pass ends with the sorted list in `from`: after two passes, the scratch list.
    if (from != kern.slotvert)
        for (int32_t k = 0; k < n; ++k) kern.slotvert[k] = from[k];
}

}  // namespace

void RefreshSlotOrder() {
    const int32_t n = store.nof_verts;
    // The deterministic mode bins and integrates the verts by number, as its draws are made.
    const bool bynumber = shell.states.deterministic != 0;
    if (kern.slotcount == n && kern.slotsbynumber == bynumber && (bynumber || ++kern.slotage < kReorderFrames)) return;
    if (bynumber) {
        for (int32_t k = 0; k < n; ++k) kern.slotvert[k] = static_cast<uint16_t>(k);
    } else {
        SortByKey(n);
    }
    kern.slotsbynumber = bynumber;
    for (int32_t k = 0; k < n; ++k) kern.vertslot[kern.slotvert[k]] = static_cast<uint16_t>(k);
    kern.slotcount = n;
    kern.slotage = 0;
    ++kern.slotgeneration;
}

void ForgetSlotOrder() { kern.slotcount = -1; }

void PackSlots(int32_t slice, int32_t nslices) {
    const PointVertex* rec = store.verts.rec.data();
    const ItemSlice ks = SliceItems(slice, nslices, store.nof_verts);
    for (int32_t k = ks.begin; k < ks.end; ++k) {
        const PointVertex& p = rec[kern.slotvert[k]];
        kern.packedxy[k] = {p.x, p.y};
    }
}

void WriteBackSlots(int32_t slice, int32_t nslices) {
    PointVertex* rec = store.verts.rec.data();
    const ItemSlice ks = SliceItems(slice, nslices, store.nof_verts);
    for (int32_t k = ks.begin; k < ks.end; ++k) {
        PointVertex& p = rec[kern.slotvert[k]];
        p.x = kern.packedxy[k].x;
        p.y = kern.packedxy[k].y;
    }
}
