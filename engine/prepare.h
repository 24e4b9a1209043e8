// The preparation that rebuilds the per-frame tables after any change of the scene's structure.
#pragma once

#include <cstdint>

#include "engine/random.h"

// Runs when `prepared` is 0: stale batch trackers, queued marks, and, unless only the queues
// changed, the generators (with `deterministic`: the workers' through `reseedpool` when not null,
// and `rng` with 17) and PrepareTables. Sets `prepared`; returns false when a bad logic halted
// the physics (`prepared` stays 0).
bool PrepareFrame(RandomState& rng, void (*reseedpool)(RandomState& rng));

// The tables of the preparation: the no-collide table, the charge pairs, the identity visiting
// orders, the logics' validation and the solver kinds. False when a bad logic halted the physics.
bool PrepareTables(RandomState& rng);

// Kind codes 1..8 of the kinds present, in ascending order, into `kern.solverkinds`.
void BuildSolverKinds();
// Every pair of charge items that acts, into `kern.chargepairs`.
void BuildChargePairs();
