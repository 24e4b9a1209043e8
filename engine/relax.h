// The position solver: one relaxation pass over the constraint kinds, with breakage. Each kernel
// is handed the frame's context (`FrameContext`) whose counts and flags it reads and sets.
#pragma once

#include <cstdint>

#include "engine/random.h"

struct FrameContext;

// One pass over the kinds of `kern.solverkinds`, last entry first, each on this block of its
// items: collisions, anchors, hslots, vslots, pins, rods, sticks (first ten passes only) and the
// logics that run inside the solver; the collision pairs and, with the packed copy, the rods are
// claimed (`kern.claims` and `kern.rodclaims` opened before the pass). A constraint stretched
// past its limit wakes its verts and, one test in about six, is queued for deletion instead of
// being corrected.
void RelaxConstraints(FrameContext& frame, int32_t block, int32_t nblocks, RandomState& rng);

// Groups `kern.rodorder` by the relaxation block that owns each rod, for `nblocks` blocks over the
// current verts: a rod belongs to the block owning its end of the lower slot. The relaxation uses
// the groups while the count of blocks and the item counts stay the same.
void GroupRodsByBlock(int32_t nblocks);
bool RodsGroupedFor(int32_t nblocks);

// Before JOB_INTEGRATE, on the physics thread: where the groups of each pair block go, from the
// block's seed in `kern.shuffleseeds`.
void PlaceShuffledPairGroups(const FrameContext& frame);
// JOB_INTEGRATE's share of the frame's shuffles: the pair blocks' groups, claimed (`kern.claims`
// opened for `frame.pairblocks`) and each shuffled on its block's seed, so the orders do not
// depend on which thread takes which group; and for each relaxation block b = block, block +
// nblocks, .. below `frame.pairblocks` (LayOutPairs), a Fisher-Yates shuffle of rod group b on a
// generator seeded with `kern.shuffleseeds[b]` and, with the packed copy, the group's list for
// the passes.
void ShuffleRelaxOrders(FrameContext& frame, int32_t block, int32_t nblocks);
// The pair part of it alone, for pairs built again inside the frame.
void ShufflePairBlocks(const FrameContext& frame, int32_t block);
