// Deleting items: the one way, many at once. Every marked item goes with everything attached to a
// marked vert, every reference to the kinds (other items, logic operands, selection lists, hover
// slots, registry maps, request queues) is renumbered, and the columns close up once, with the
// result of deleting the items one at a time (tests/reference_deleters.h holds those deleters, the
// reference the tests hold this to).
#pragma once

#include <cstdint>
#include <vector>

#include "model/store.h"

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
// Sizes the marks and marks what hangs on a marked vert: what deleting the vert deletes with it.
void MarkAttachedItems(DeletionMarks& marks);

// Batch mode: deletes every marked item and everything attached to a marked vert, with the result
// of deleting them one at a time (verts in `order`). Marks of objs delete the obj records only:
// the caller marks their verts. Returns the reallocation flag.
int32_t DeleteMarkedItems(DeletionMarks& marks, VertOrder order);

// After `removed` items of the kind were taken off its count: the shrink rule applied once per
// removal (at most one step each), with one reallocation. 1 when the columns moved; a shrink the
// allocator cannot serve keeps the larger block.
int32_t ShrinkAfterDeletions(Kind kind, int32_t removed);
