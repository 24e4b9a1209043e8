// Deletion primitives: one per kind. Each closes the gap in its kind's columns and renumbers every
// reference to the kind (other items, logic operands, selection lists, hover slots, registry maps,
// request queues). Deleting a vert first deletes everything attached to it; deleting an obj
// deletes its verts.
//
// `grew` as for the creation primitives: null, the primitive pauses, refreshes the renderer and
// resumes by itself; not null, batch mode, and *grew says whether columns other than the objs'
// and the grab list's were reallocated (shrunk). `seltail` set: the caller deletes its kind's
// selection list from the end, so when the item is the list's last entry that entry is dropped
// without a search. The caller passes an existing index.
#pragma once

#include <cstdint>
#include <vector>

#include "model/store.h"

// Each returns the kind's new count; DeleteVert returns the number of verts left in its obj,
// which it never deletes, even when empty.
int32_t DeleteVert(int32_t v, int32_t* grew, int32_t seltail);
int32_t DeleteRod(int32_t i, int32_t* grew, int32_t seltail);
int32_t DeleteStick(int32_t i, int32_t* grew, int32_t seltail);
int32_t DeleteSpring(int32_t i, int32_t* grew, int32_t seltail);
int32_t DeletePin(int32_t i, int32_t* grew, int32_t seltail);
int32_t DeleteAnchor(int32_t i, int32_t* grew, int32_t seltail);
int32_t DeleteCharge(int32_t i, int32_t* grew, int32_t seltail);
int32_t DeleteHeat(int32_t i, int32_t* grew, int32_t seltail);
int32_t DeleteHSlot(int32_t i, int32_t* grew, int32_t seltail);
int32_t DeleteVSlot(int32_t i, int32_t* grew, int32_t seltail);
int32_t DeleteRocket(int32_t i, int32_t* grew, int32_t seltail);
int32_t DeleteLogic(int32_t l, int32_t* grew, int32_t seltail);

// Deletes the obj and its verts in one pass over the store; the result is exactly that of
// deleting its verts one at a time in ascending order with DeleteVert. Returns the new `nof_objs`.
int32_t DeleteObj(int32_t o, int32_t* grew);

// [SECTION] Deleting many items at once

// Per kind, one byte per item (sized by the kind's count, or empty for none): 1 = delete.
struct DeletionMarks {
    std::vector<uint8_t> dead[KIND_COUNT];
    // With VertOrder::Given: the marked verts, each once, in the order of their one-at-a-time
    // deletions, by their indices before any of them.
    std::vector<int32_t> vertorder;
};

// The order of one-at-a-time vert deletions whose result a bulk deletion reproduces. It only
// shows in the `firstvert` of objs left without verts, which nothing reads until a vert is added.
enum class VertOrder {
    Descending,    // highest index first, as when a sorted selection is deleted from its end
    AscendingRun,  // one contiguous run, always at its first index, as when an obj is deleted
    Given,         // DeletionMarks::vertorder, as when the request service applies its queues
};

// Sizes every kind's marks by its count, none marked yet where they are new.
void SizeDeletionMarks(DeletionMarks& marks);
// Sizes the marks and marks what hangs on a marked vert: what DeleteVert's cascade would delete
// with it.
void MarkAttachedItems(DeletionMarks& marks);

// Batch mode: deletes every marked item and everything attached to a marked vert, with the
// result of deleting them one at a time with the primitives (verts in `order`). Marks of objs
// delete the obj records only: the caller marks their verts. Returns the reallocation flag.
int32_t DeleteMarkedItems(DeletionMarks& marks, VertOrder order);

// After `removed` items of the kind were taken off its count: the shrink rule applied once per
// removal (at most one step each), with one reallocation. 1 when the columns moved; a shrink the
// allocator cannot serve keeps the larger block.
int32_t ShrinkAfterDeletions(Kind kind, int32_t removed);
