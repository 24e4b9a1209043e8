#include "engine/random.h"

#include <atomic>
#include <bit>
#include <utility>

#include "platform/sys.h"

namespace {

constexpr uint32_t kMultipliers[4] = {2111111111u, 1492u, 1776u, 5115u};
constexpr uint64_t kOneBits = 0x3FF0000000000000ull;  // the bit pattern of 1.0

// One advance of the generator. Each product is u32 x u32 in 64 bits; the sum cannot overflow
// (the multipliers add up to well below 2^32).
void Step(RandomState& s) {
    uint64_t sum = uint64_t(s.multipliers[0]) * s.x3 + uint64_t(s.multipliers[1]) * s.x2 +
                   uint64_t(s.multipliers[2]) * s.x1 + uint64_t(s.multipliers[3]) * s.x0 + s.carry;
    s.x4 = s.x3;
    s.x3 = s.x2;
    s.x2 = s.x1;
    s.x1 = s.x0;
    s.x0 = uint32_t(sum);
    s.carry = uint32_t(sum >> 32);
    // x0 goes into the 32 mantissa bits just below the leading one: 1 + x0 * 2^-32, no division.
    s.unit = std::bit_cast<double>(kOneBits | (uint64_t(s.x0) << 20));
}

template <class T>
void Shuffle(RandomState& state, T* items, int32_t n) {
    for (int32_t i = n - 1; i >= 0; --i) {
        int32_t j = RandomRange(state, 0, i);
        std::swap(items[i], items[j]);
    }
}

RandomState g_shared_state{};

std::atomic<int32_t> g_simd_level{-1};

int32_t ProbeSimdLevel() {
    int32_t level = 4;  // SSE2 is part of every x86-64 processor
    uint32_t ecx = plat::CpuFeatureFlags1Ecx();
    // SSE3, SSSE3, SSE4.1, SSE4.2, counted up to the first one missing.
    for (unsigned bit : {0u, 9u, 19u, 20u}) {
        if (!(ecx & (1u << bit))) break;
        ++level;
    }
    return level;
}

}  // namespace

uint32_t SeedRandom(RandomState& state, uint32_t seed) {
    state = RandomState{};
    state.one = 1.0;
    for (int k = 0; k < 4; ++k) state.multipliers[k] = kMultipliers[k];
    uint32_t* targets[5] = {&state.x0, &state.x1, &state.x2, &state.x3, &state.carry};
    uint32_t s = seed;
    for (uint32_t* target : targets) {
        s = s * 29943829u - 1u;
        *target = s;
    }
    for (int k = 0; k < 20; ++k) Step(state);
    return state.x0;
}

uint32_t NextRandomBits(RandomState& state) {
    uint32_t bits = state.x0;
    Step(state);
    return bits;
}

double RandomUnit(RandomState& state) {
    // Exact: unit holds 1 + x0 * 2^-32 with x0 < 2^32, so the difference is below 1.
    double result = state.unit - state.one;
    Step(state);
    return result;
}

int32_t RandomRange(RandomState& state, int32_t min, int32_t max) {
    uint32_t b = state.x0;
    Step(state);
    // The difference is taken in 64 bits: a 32-bit one would wrap to a small positive span when min
    // lies 2^31 or more above max, and the call would return a value outside the bounds.
    int64_t span = int64_t(max) - int64_t(min);
    if (span < 0 || span > INT32_MAX) return INT32_MIN;
    uint32_t offset = uint32_t((uint64_t(b) * (uint64_t(span) + 1)) >> 32);
    return int32_t(int64_t(min) + offset);
}

void DrawRisingRanges(RandomState& state, int32_t* draws, int32_t n) {
    // A local copy: the draws could alias the state's words, which would send every step of the
    // generator through memory.
    RandomState local = state;
    for (int32_t i = 0; i < n; ++i) draws[i] = RandomRange(local, 0, i);
    state = local;
}

void ShuffleIndices(RandomState& state, uint8_t* items, int32_t n) { Shuffle(state, items, n); }
void ShuffleIndices(RandomState& state, uint16_t* items, int32_t n) { Shuffle(state, items, n); }
void ShuffleIndices(RandomState& state, int32_t* items, int32_t n) { Shuffle(state, items, n); }

uint32_t SeedRandomShared(uint32_t seed) { return SeedRandom(g_shared_state, seed); }
uint32_t NextRandomBitsShared() { return NextRandomBits(g_shared_state); }
double RandomUnitShared() { return RandomUnit(g_shared_state); }
int32_t RandomRangeShared(int32_t min, int32_t max) { return RandomRange(g_shared_state, min, max); }

int32_t GetSimdLevel() {
    int32_t level = g_simd_level.load(std::memory_order_relaxed);
    if (level >= 0) return level;
    // Two first callers may both probe; they store the same value.
    level = ProbeSimdLevel();
    g_simd_level.store(level, std::memory_order_relaxed);
    return level;
}
