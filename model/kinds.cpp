/*
 * Defines the global store and manages how much room each kind of item has. SizesOf turns a kind
 * into pointers to its count, capacity and growth step, and the other sizing functions work
 * through these. Growing and shrinking move the columns first and record the new capacity only on
 * success, so the recorded size still matches the block after a failure.
 */
#include "model/kinds.h"

#include <new>

#include "model/queues.h"
#include "model/registry.h"
#include "model/render.h"
#include "model/selection.h"

Store store;

// The pointers lead into the global store, so writing through them changes it. A kind without its
// own case gets the grabs' sizes.
KindSizes SizesOf(Kind kind) {
    Store& s = store;
    switch (kind) {
        case KIND_VERT: return {&s.nof_verts, &s.cap_verts, &s.grow_verts, kItemLimit};
        case KIND_LOGIC: return {&s.nof_logics, &s.cap_logics, &s.grow_logics, kItemLimit};
        case KIND_ROD: return {&s.nof_rods, &s.cap_rods, &s.grow_rods, kItemLimit};
        case KIND_STICK: return {&s.nof_sticks, &s.cap_sticks, &s.grow_sticks, kItemLimit};
        case KIND_SPRING: return {&s.nof_springs, &s.cap_springs, &s.grow_springs, kItemLimit};
        case KIND_PIN: return {&s.nof_pins, &s.cap_pins, &s.grow_pins, kItemLimit};
        case KIND_ANCHOR: return {&s.nof_anchors, &s.cap_anchors, &s.grow_anchors, kItemLimit};
        case KIND_CHARGE: return {&s.nof_charges, &s.cap_charges, &s.grow_charges, kChargeLimit};
        case KIND_HEAT: return {&s.nof_heats, &s.cap_heats, &s.grow_heats, kItemLimit};
        case KIND_HSLOT: return {&s.nof_hslots, &s.cap_hslots, &s.grow_hslots, kItemLimit};
        case KIND_VSLOT: return {&s.nof_vslots, &s.cap_vslots, &s.grow_vslots, kItemLimit};
        case KIND_ROCKET: return {&s.nof_rockets, &s.cap_rockets, &s.grow_rockets, kItemLimit};
        case KIND_OBJ: return {&s.nof_objs, &s.cap_objs, &s.grow_objs, kObjLimit};
        default: break;
    }
    return {&s.nof_grabs, &s.cap_grabs, &s.grow_grabs, kItemLimit};
}

bool ReallocateKind(Kind kind, int32_t cap, int32_t keep) {
    return WithColumns(kind, [&](auto& columns) { return Reallocate(columns, cap, keep); });
}

// Sums one element's size per column; sizeof does not evaluate c[0], so this works on empty
// columns too.
int64_t KindRowBytes(Kind kind) {
    return WithColumns(kind, [](auto& columns) {
        int64_t bytes = 0;
        ForEachColumn(columns, [&](auto& c) { bytes += static_cast<int64_t>(sizeof(c[0])); });
        return bytes;
    });
}

void ResetKindCapacity(Kind kind) {
    KindSizes k = SizesOf(kind);
    *k.count = 0;
    if (*k.cap == *k.grow) return;
    // Going down to the start capacity cannot reasonably fail; if it does, the larger block
    // serves as well.
    if (ReallocateKind(kind, *k.grow, 0) || *k.cap == 0) *k.cap = *k.grow;
}

void AllocateStore() {
    for (int32_t k = 0; k <= kGrabList; ++k) {
        Kind kind = static_cast<Kind>(k);
        KindSizes sizes = SizesOf(kind);
        // At start-up there is no earlier block to fall back on, so failure throws.
        if (!ReallocateKind(kind, *sizes.grow, 0)) throw std::bad_alloc();
        *sizes.cap = *sizes.grow;
        *sizes.count = 0;
    }
    AllocateSelection();
    ResetRegistryMaps();
    AllocateQueueMarks();
    editor.paletteidx = 8;
    ResetDevice(0);
    // Comes last because it reads the counts and selection lists prepared above.
    RecountItems();
}

int32_t GrowKind(Kind kind) {
    KindSizes k = SizesOf(kind);
    if (*k.count < *k.cap) return 0;
    // Added in 64 bits so the sum cannot overflow before the limit check.
    int64_t cap = static_cast<int64_t>(*k.cap) + *k.grow;
    if (cap > k.limit) return -1;
    if (!ReallocateKind(kind, static_cast<int32_t>(cap), *k.count)) return -1;
    *k.cap = static_cast<int32_t>(cap);
    return 1;
}

int32_t ShrinkKind(Kind kind) {
    KindSizes k = SizesOf(kind);
    // The slack stops add and delete at a boundary from reallocating each time: with step 100 and
    // capacity 400, count 199 shrinks to 300, leaving 101 rows free.
    if (*k.count >= *k.cap - 2 * *k.grow) return 0;
    int32_t cap = *k.cap - *k.grow;
    if (!ReallocateKind(kind, cap, *k.count)) return 0;
    *k.cap = cap;
    return 1;
}

void RecountItems() {
    int32_t items = 0, selected = 0;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        // The same k indexes kinds and selection lists, so selectable kinds must come first in
        // Kind.
        items += *SizesOf(static_cast<Kind>(k)).count;
        selected += editor.sel[k].count;
    }
    store.nof_items = items;
    store.nof_selected = items ? selected : 0;
}

uint32_t ObjPaletteColour(int32_t i) {
    static constexpr uint32_t c[3] = {0x50, 0xA0, 0xF0};
    // C++ remainders keep the sign, so negatives are shifted up: -1 becomes 26.
    i = ((i % kObjPaletteSize) + kObjPaletteSize) % kObjPaletteSize;
    // Entry 8 has digits 2, 2, 0, lowest first, giving 0xFFF0F050.
    return 0xFF000000u | c[i % 3] << 16 | c[(i / 3) % 3] << 8 | c[i / 9];
}
