// The relaxation's quick pass over collision pairs that are too far apart to need a correction.
#pragma once

#include <cstdint>

#include "engine/kernels.h"

// Skips the far pairs at the front of pairs[i .. end) (each V2 << 16 | V1, entries of `xy`): every
// pair before the result lies at least sqrt(`near2`) apart as the positions stand. It stops at the
// first pair that may lie closer, or at the first one left untested (fewer than a vector's worth
// remain, or the processor has no vectors for it). Each position is one 8-byte load, as the
// relaxation's own accesses are.
int32_t SkipFarPairs(const uint32_t* pairs, const Vec* xy, float near2, int32_t i, int32_t end);

// Whether SkipFarPairs tests several pairs at a time on this processor and in this build.
bool PairScanHasVectors();
