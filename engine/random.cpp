#include "engine/random.h"

#include <atomic>
#include <bit>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

void DrawFallingRanges(RandomState& state, int32_t* draws, int32_t n) {
    // On a copy, which the stores to `draws` cannot alias: it stays in registers.
    RandomState s = state;
    for (int32_t i = n - 1; i >= 0; --i) {
        const uint32_t b = s.x0;
        Step(s);
        draws[i] = static_cast<int32_t>((uint64_t(b) * (uint64_t(i) + 1)) >> 32);
    }
    state = s;
}

namespace {

constexpr uint32_t kWeyl = 0x9E3779B9u, kMix1 = 0x7FEB352Du, kMix2 = 0x846CA68Bu;

// A bijective 32-bit mixer over a Weyl sequence: distinct i give distinct, well-spread words.
inline uint32_t HashedWord(uint32_t seed, int32_t i) {
    uint32_t x = seed + static_cast<uint32_t>(i) * kWeyl;
    x ^= x >> 16;
    x *= kMix1;
    x ^= x >> 15;
    x *= kMix2;
    x ^= x >> 16;
    return x;
}
// The word scaled by i + 1: a draw from [0, i].
inline int32_t HashedRange(uint32_t seed, int32_t i) {
    return static_cast<int32_t>((uint64_t(HashedWord(seed, i)) * (uint64_t(i) + 1)) >> 32);
}

void DrawRisingRangesPlain(uint32_t seed, int32_t* draws, int32_t n) {
    for (int32_t i = 0; i < n; ++i) draws[i] = HashedRange(seed, i);
}

#if defined(__x86_64__)
// The same draws, eight at a time.
__attribute__((target("avx2"))) void DrawRisingRangesAvx2(uint32_t seed, int32_t* draws, int32_t n) {
    const __m256i weyl = _mm256_set1_epi32(static_cast<int32_t>(kWeyl));
    const __m256i mix1 = _mm256_set1_epi32(static_cast<int32_t>(kMix1));
    const __m256i mix2 = _mm256_set1_epi32(static_cast<int32_t>(kMix2));
    const __m256i base = _mm256_set1_epi32(static_cast<int32_t>(seed));
    const __m256i one = _mm256_set1_epi32(1), eight = _mm256_set1_epi32(8);
    __m256i i = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8, i = _mm256_add_epi32(i, eight)) {
        __m256i x = _mm256_add_epi32(base, _mm256_mullo_epi32(i, weyl));
        x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 16));
        x = _mm256_mullo_epi32(x, mix1);
        x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 15));
        x = _mm256_mullo_epi32(x, mix2);
        x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 16));
        // The high words of x * (i + 1): even lanes from one 32 x 32 -> 64 product, odd from another.
        const __m256i range = _mm256_add_epi32(i, one);
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(x, range), 32);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(range, 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(draws + k), _mm256_blend_epi32(even, odd, 0xAA));
    }
    for (; k < n; ++k) draws[k] = HashedRange(seed, k);
}
#endif

using DrawRanges = void (*)(uint32_t, int32_t*, int32_t);

DrawRanges ChooseDrawRanges() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return DrawRisingRangesAvx2;
#endif
    return DrawRisingRangesPlain;
}

}  // namespace

void DrawRisingRanges(uint32_t seed, int32_t* draws, int32_t n) {
    static const DrawRanges draw = ChooseDrawRanges();
    draw(seed, draws, n);
}

uint32_t SubSeed(uint32_t seed, int32_t k) { return HashedWord(~seed, k); }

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
