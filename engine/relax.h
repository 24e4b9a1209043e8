// The position solver: one relaxation pass over the constraint kinds, with breakage.
#pragma once

#include <cstdint>

#include "engine/random.h"

// One pass over the kinds of `kern.solverkinds`, last entry first, each on this slice of its
// items: collisions, anchors, hslots, vslots, pins, rods, sticks (first ten passes only) and the
// logics that run inside the solver; the collision pairs and, with the packed copy, the rods are
// claimed (`kern.claims` and `kern.rodclaims` opened before the pass). A constraint stretched
// past its limit wakes its verts and, one test in about six, is queued for deletion instead of
// being corrected.
void RelaxConstraints(int32_t slice, int32_t nslices, RandomState& rng);

// Groups `kern.rodorder` by the relaxation slice that owns each rod, for `nslices` slices over the
// current verts: a rod belongs to the slice owning its end of the lower slot. The relaxation uses
// the groups while the slicing and the counts stay the same.
void GroupRodsBySlice(int32_t nslices);
bool RodsGroupedFor(int32_t nslices);

// Before JOB_INTEGRATE, on the physics thread: where the groups of each pair block go, from the
// block's seed in `kern.shuffleseeds`.
void PlaceShuffledPairGroups();
// JOB_INTEGRATE's share of the frame's shuffles: the pair blocks' groups, claimed (`kern.claims`
// opened for `kern.frame.pairslices`) and each shuffled on its block's seed, so the orders do not depend
// on which slice takes which group; and for each relaxation slice b = slice, slice + nslices, ..
// below `kern.frame.pairslices` (LayOutPairs), a Fisher-Yates shuffle of rod group b on a generator
// seeded with `kern.shuffleseeds[b]` and, with the packed copy, the group's list for the passes.
void ShuffleRelaxOrders(int32_t slice, int32_t nslices);
// The pair part of it alone, for pairs built again inside the frame.
void ShufflePairBlocks(int32_t slice);
