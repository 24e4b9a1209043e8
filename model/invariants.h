// The store's invariants: counts within capacities and limits, obj ranges that cover the verts,
// every item's vert references naming verts that exist, the rod counts of the verts, the heats'
// back references, the selection lists and the totals. Not the logics' operands: a scene may name
// items that are not there, which validation reports. The tests check them after what they do
// (with what their own scenes keep besides, tests/support.h); the store primitives (engine/)
// check them after each edit where REVARUZ_CHECKS is defined.
#pragma once

#include <string>

// Whether the totals `nof_items` and `nof_selected` are due: not in a batch of creations whose
// caller fills the selection lists after them and recounts once (UpdateSelectionSummary).
enum class StoreTotals : bool { Due, Pending };

// The first invariant the store breaks; empty when it keeps them all.
std::string BrokenStoreInvariant(StoreTotals totals = StoreTotals::Due);
// Whether it keeps them; the first broken one goes to stderr. For REVARUZ_CHECK (platform/check.h):
// a walk over every item, so never called where checks are compiled out.
bool StoreInvariantsHold(StoreTotals totals = StoreTotals::Due);
