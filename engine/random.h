// Per-thread random numbers for the physics step.
//
// Every physics thread owns one RandomState and passes it to each kernel it runs, so threads never
// share generator state and a run with fixed seeds and fixed slicing repeats exactly. The generator
// is a four-lag multiply-with-carry ("Mother of All") computed 32 bits at a time. Every operation
// returns what the state holds on entry and then advances one step, so a call delivers the word the
// previous call generated.
#pragma once

#include <cstddef>
#include <cstdint>

// Field order and alignment are kept so the four history words and the four multipliers can be read
// as 16-byte vectors; the scalar code below does not depend on it.
struct alignas(16) RandomState {
    double one;         // always 1.0; subtracted from `unit` to get [0, 1)
    uint32_t reserved;  // 0
    uint32_t x4;        // oldest history word, written by each step, never read
    uint32_t x3, x2, x1;
    uint32_t x0;        // newest generated word
    uint32_t carry;
    uint32_t zero;      // always 0, so carry and zero read together as a 64-bit carry
    double unit;        // 1 + x0 * 2^-32, built by placing x0 into the mantissa
    uint32_t multipliers[4];  // 2111111111, 1492, 1776, 5115 (for x3, x2, x1, x0)
};

static_assert(offsetof(RandomState, x3) == 16, "history words form one aligned vector");
static_assert(offsetof(RandomState, carry) == 32, "carry and zero form one 64-bit word");
static_assert(offsetof(RandomState, unit) == 40);
static_assert(offsetof(RandomState, multipliers) == 48, "multipliers form one aligned vector");
static_assert(sizeof(RandomState) == 64);

// Fills the whole state from `seed` and advances 20 steps; returns the word of the last step.
// A state must be seeded before any other use.
uint32_t SeedRandom(RandomState& state, uint32_t seed);

// 32 random bits.
uint32_t NextRandomBits(RandomState& state);

// A multiple of 2^-32 in [0, 1); 0.0 only when the generated word is 0.
double RandomUnit(RandomState& state);
// One draw that comes out true with the chance given (RandomUnit below it).
inline bool DrawChance(RandomState& state, double chance) { return RandomUnit(state) < chance; }

// A uniform integer in [min, max]. When min is above max, or the bounds are 2^31 or more apart, the
// result is INT32_MIN. Advances one step either way.
int32_t RandomRange(RandomState& state, int32_t min, int32_t max);

// Fisher-Yates shuffle of items[0 .. n): for i from n - 1 down to 0, swap items i and
// RandomRange(state, 0, i). The draw for i = 0 is kept so the number of draws is always n.
void ShuffleIndices(RandomState& state, uint8_t* items, int32_t n);
void ShuffleIndices(RandomState& state, uint16_t* items, int32_t n);
void ShuffleIndices(RandomState& state, int32_t* items, int32_t n);

// The draws of ShuffleIndices over n items, made ahead of its swaps: draws[i] =
// RandomRange(state, 0, i) for i from n - 1 down to 0, in that order.
void DrawFallingRanges(RandomState& state, int32_t* draws, int32_t n);

// draws[i] uniform in [0, i] for i = 0 .. n - 1: the draws of an "inside-out" shuffle. Each is a
// hash of `seed` and i, so they need no generator state and are made many at a time.
void DrawRisingRanges(uint32_t seed, int32_t* draws, int32_t n);
// The seed of the k-th of several sets of draws made from one seed.
uint32_t SubSeed(uint32_t seed, int32_t k);

// The same operations on one module-wide state. Not safe for concurrent callers; the physics code
// always passes its own thread's state instead.
uint32_t SeedRandomShared(uint32_t seed);
uint32_t NextRandomBitsShared();
double RandomUnitShared();
int32_t RandomRangeShared(int32_t min, int32_t max);

// The processor's vector-instruction level: 4 SSE2, 5 SSE3, 6 SSSE3, 7 SSE4.1, 8 SSE4.2. Probed
// once and cached; safe to call from any thread.
int32_t GetSimdLevel();
