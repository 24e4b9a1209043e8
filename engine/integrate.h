// The position step of the verts and the spreading of its displacement over the relaxation.
#pragma once

#include <cstdint>

#include "engine/random.h"

// Sleep decision, previous position, inertia, gravity and heat jitter of the slice's verts into
// the accumulators. With `autosleep` off every vert is kept awake (a counter of 255 stays).
void IntegrateVerts(int32_t slice, int32_t nslices, RandomState& rng);

// Moves the active verts of the slice by this relaxation pass's share of their accumulated
// displacement (pass `kern.solveriter`, 0..9) and holds them above the ground. The frame runs it
// as slice 0 of 1: the friction draw picks the source of the whole pass.
void ApplyForces(int32_t slice, int32_t nslices, RandomState& rng);
