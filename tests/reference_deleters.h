// The one-at-a-time deleters that the bulk deletions must match: every item goes through its
// deletion primitive, so every deletion moves the columns above it. Only the tests and the
// benchmarks call them.
#pragma once

#include <cstdint>

// DeleteObj made of DeleteVert calls, the obj's first vert each time, then the emptied obj's
// record. Returns the new `nof_objs`; `grew` as for the primitives.
int32_t DeleteObjStepwise(int32_t o, int32_t* grew);
// DeleteSelection made of the primitives: each selection list sorted and deleted from its end with
// `seltail`, kind by kind (constraints and logics, then verts), then every obj of a selected vert
// left without verts, highest first. Pauses the physics itself.
void DeleteSelectionStepwise();
