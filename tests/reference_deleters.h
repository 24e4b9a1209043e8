// The one-at-a-time deleters that the bulk deletion (DeleteMarkedItems, engine/delete.h) must
// match: every item goes by itself, so every deletion moves the columns above it. Only the tests
// and the benchmarks call them.
//
// One per kind. Each closes the gap in its kind's columns and renumbers every reference to the
// kind (other items, logic operands, selection lists, hover slots, registry maps, request queues).
// Deleting a vert first deletes everything attached to it; deleting an obj deletes its verts.
//
// `grew` as for the creation primitives: null, the deleter pauses, refreshes the renderer and
// resumes by itself; not null, batch mode, and *grew says whether columns other than the objs'
// and the grab list's were reallocated (shrunk). `seltail` set: the caller deletes its kind's
// selection list from the end, so when the item is the list's last entry that entry is dropped
// without a search. The caller passes an existing index.
#pragma once

#include <cstdint>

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

// DeleteObj made of DeleteVert calls, the obj's first vert each time, then the emptied obj's
// record. Returns the new `nof_objs`; `grew` as for the primitives.
int32_t DeleteObjStepwise(int32_t o, int32_t* grew);
// DeleteSelection made of the primitives: each selection list sorted and deleted from its end with
// `seltail`, kind by kind (constraints and logics, then verts), then every obj of a selected vert
// left without verts, highest first. Pauses the physics itself.
void DeleteSelectionStepwise();
