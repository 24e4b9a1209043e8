// Growth, shrinking and bookkeeping shared by the store primitives.
#pragma once

#include <cstdint>

#include "model/store.h"

// Allocates every kind at its start capacity, with the selection lists, the registry maps and the
// queue marks beside them. Called once at start-up.
void AllocateStore();

// Makes room for one more item: 0 when there was room, 1 when the columns moved, -1 when the
// kind is at its limit or the allocator failed (the kind is then unchanged).
int32_t GrowKind(Kind kind);
// After a deletion: drops one growth step while more than two stand empty. 1 when the columns
// moved. A shrink the allocator cannot serve keeps the larger block.
int32_t ShrinkKind(Kind kind);
// Returns a kind to its start capacity with count 0.
void ResetKindCapacity(Kind kind);

// `nof_items` and `nof_selected` after a count changed.
void RecountItems();

// The obj palette: kObjPaletteSize colours, entry i (taken modulo the size) of red, green and blue
// from {0x50, 0xA0, 0xF0} by the base-3 digits of i. The view steps `paletteidx` kObjPaletteStep
// entries on before each obj it makes (AdvanceObjPalette), so neighbouring objs differ clearly.
constexpr int32_t kObjPaletteSize = 27;
constexpr int32_t kObjPaletteStep = 8;
uint32_t ObjPaletteColour(int32_t i);
inline int32_t NextPaletteIndex(int32_t i) { return (i + kObjPaletteStep) % kObjPaletteSize; }
