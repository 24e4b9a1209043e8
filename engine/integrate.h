// The position step of the verts and the spreading of its displacement over the relaxation.
#pragma once

#include <cstdint>

#include "engine/random.h"

// Sleep decision, previous position, inertia, gravity and heat jitter of the block's verts into
// the accumulators. With `autosleep` off every vert is kept awake (a counter of 255 stays). With
// `kern.frame.plan.packedpositions` the verts' positions are first copied into the packed copy. Unless
// `deterministic`, the verts are claimed (`kern.vertclaims` opened before the job), so a block
// done early takes verts off the others.
void IntegrateVerts(int32_t block, int32_t nblocks, RandomState& rng);

// The draw before each force-spreading pass: with `friction` on, about one pass in a hundred moves
// the verts by their friction copies instead of their accumulators (`kern.frame.frictionpass`).
void ChooseForceSource(RandomState& rng);

// Moves the active verts by this relaxation pass's share of their accumulated displacement (pass
// `kern.frame.solveriter`, 0..9) and holds them above the ground, by the source ChooseForceSource
// picked for the whole pass. With several blocks the verts are claimed (`kern.claims` opened
// before the job), so each is moved once, by whichever block takes it.
void ApplyForces(int32_t block, int32_t nblocks);
