// The relaxation's quick pass over collision pairs that are too far apart to need a correction.
#pragma once

#include <cstdint>

#include "engine/kernels.h"

// The first pair of pairs[i .. end) (each V2 << 16 | V1, entries of `xy`) whose two positions may
// lie closer than `near2` squared, or a later pair when fewer than a vector's worth are left to
// test: every pair before the result is at least that far apart as the positions stand. Each
// position is read as one 8-byte load, as the relaxation's own accesses are.
int32_t SkipFarPairs(const uint32_t* pairs, const Vec* xy, float near2, int32_t i, int32_t end);

// Whether SkipFarPairs tests several pairs at a time on this processor and in this build.
bool PairScanHasVectors();
