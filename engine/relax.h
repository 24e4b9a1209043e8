// The position solver: one relaxation pass over the constraint kinds, with breakage.
#pragma once

#include <cstdint>

#include "engine/random.h"

// One pass over the kinds of `kern.solverkinds`, last entry first, each on this slice of its
// items: collisions, anchors, hslots, vslots, pins, rods, sticks (first ten passes only) and the
// logics that run inside the solver. A constraint stretched past its limit wakes its verts and,
// one test in about six, is queued for deletion instead of being corrected.
void RelaxConstraints(int32_t slice, int32_t nslices, RandomState& rng);
