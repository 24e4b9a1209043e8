/*
 * Checks a seeded 32-bit random generator together with the unit, range and shuffle operations
 * built on it, and a separate SIMD level query. Fixed seeds are compared with known words first,
 * and later tests use those words to predict what the derived operations return. The rule tying
 * them together is stream position: a unit or range call uses one word and a shuffle of n items
 * uses n, so several tests end by comparing the next word with that of a second state stepped by
 * hand. Statistical tests also run from fixed seeds, so their results repeat from run to run.
 */
#include "engine/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// Expected words come from an independent big-integer model of the generator (seeding by
// s = s * 29943829 - 1 into x0, x1, x2, x3, carry; 20 warm-up steps; each call returns the word on
// entry, then steps).
struct KnownSequence {
    uint32_t seed;
    std::array<uint32_t, 10> words;
};

// Other tests pick rows by index, kKnown[0] for seed 17 and kKnown[2] for seed 18, so the order of
// the rows matters.
const KnownSequence kKnown[] = {
    {17, {0x3e7e9457u, 0xea7a5f4bu, 0x005f990bu, 0x8631ec0cu, 0xcf23065cu, 0xaa2d3d61u, 0x66f80dccu,
          0x914410b0u, 0xfd388bb2u, 0x4f2634eeu}},
    {0, {0x562c640bu, 0x959407e5u, 0x56592fbau, 0xcbadce5du, 0x1d1cf1f9u, 0x35d73ab8u, 0x6493c518u,
         0xb37c1d97u, 0x8e4545a7u, 0xc0d80160u}},
    {18, {0x0026333cu, 0x860ac88fu, 0xe61b3a46u, 0x1bb83670u, 0xc5ab0551u, 0xbe63acccu, 0xa1b09d51u,
          0xc057ba90u, 0x72fbfc22u, 0x896d7570u}},
    {0xffffffffu, {0xb1a15025u, 0x95403d79u, 0xaf91e519u, 0xa41f5cf6u, 0xcb972e7eu, 0x043d0416u,
                   0xa36a9985u, 0x594f5b48u, 0x0c92484bu, 0xc564ca16u}},
};

RandomState Seeded(uint32_t seed) {
    RandomState state;
    SeedRandom(state, seed);
    return state;
}

TEST(RandomKnownAnswers, FirstWordsAfterSeeding) {
    for (const KnownSequence& known : kKnown) {
        SCOPED_TRACE(known.seed);
        RandomState state;
        // The seeding result is the word the next call will hand out.
        EXPECT_EQ(SeedRandom(state, known.seed), known.words[0]);
        for (uint32_t word : known.words) EXPECT_EQ(NextRandomBits(state), word);
    }
}

TEST(RandomKnownAnswers, StateAfterSeeding) {
    RandomState state = Seeded(17);
    EXPECT_EQ(state.one, 1.0);
    EXPECT_EQ(state.reserved, 0u);
    EXPECT_EQ(state.zero, 0u);
    EXPECT_EQ(state.x0, 0x3e7e9457u);
    EXPECT_EQ(state.x1, 0xc77e26cfu);
    EXPECT_EQ(state.x2, 0x6856515cu);
    EXPECT_EQ(state.x3, 0xd6e07243u);
    EXPECT_EQ(state.x4, 0x7ac31efdu);
    EXPECT_EQ(state.carry, 0x3c5781a9u);
    // unit holds the same word as x0, moved into the range from 1 up to but not including 2. A
    // double has 52 fraction bits, so the 32-bit word fits exactly and equality can be tested.
    EXPECT_EQ(state.unit, 1.0 + 0x3e7e9457u * 0x1p-32);
    const uint32_t multipliers[4] = {2111111111u, 1492u, 1776u, 5115u};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(state.multipliers[k], multipliers[k]);
}

// After 37 steps the history words and the carry have all moved on. If seeding left one of them in
// place, the sequence would depart from the known one.
TEST(RandomKnownAnswers, ReseedingDiscardsEarlierState) {
    RandomState state = Seeded(99);
    for (int k = 0; k < 37; ++k) NextRandomBits(state);
    SeedRandom(state, 17);
    for (uint32_t word : kKnown[0].words) EXPECT_EQ(NextRandomBits(state), word);
}

// All operations draw from one stream: each consumes exactly one word.
TEST(RandomKnownAnswers, MixedOperationsShareOneStream) {
    const auto& w = kKnown[0].words;
    RandomState state = Seeded(17);
    EXPECT_EQ(RandomUnit(state), w[0] * 0x1p-32);
    // This range has 2^31 values, so scaling the word by 2^31 / 2^32 is a shift right by one:
    // 0xea7a5f4b gives 0x753d2fa5. The next line does the same from a negative minimum.
    EXPECT_EQ(RandomRange(state, 0, INT32_MAX), int32_t(w[1] >> 1));
    EXPECT_EQ(RandomRange(state, INT32_MIN, -1), INT32_MIN + int32_t(w[2] >> 1));
    EXPECT_EQ(RandomRange(state, 3, 2), INT32_MIN);  // refused, but the word is still used up
    EXPECT_EQ(NextRandomBits(state), w[4]);
    EXPECT_EQ(RandomUnit(state), w[5] * 0x1p-32);
    // A range of one value has a fixed answer but still uses w[6], which is why the next call
    // returns w[7].
    EXPECT_EQ(RandomRange(state, 5, 5), 5);
    EXPECT_EQ(NextRandomBits(state), w[7]);
}

// The range has 2001 values. The first word, 0x3e7e9457, is about 0.24412 of 2^32, and 0.24412 *
// 2001 is 488.48, cut to 488, so the result is -1000 + 488 = -512. Taking a remainder instead of
// scaling would give other values.
TEST(RandomKnownAnswers, RangeScalesTheWord) {
    RandomState state = Seeded(17);
    const int32_t expected[] = {-512, 832, -998, 48, 619, 330, -196, 135};
    for (int32_t value : expected) EXPECT_EQ(RandomRange(state, -1000, 1000), value);
}

TEST(RandomSequences, SameSeedRepeatsDifferentSeedDiffers) {
    RandomState a = Seeded(17), b = Seeded(17), c = Seeded(18);
    int differing = 0;
    for (int k = 0; k < 1000; ++k) {
        uint32_t wa = NextRandomBits(a);
        ASSERT_EQ(wa, NextRandomBits(b)) << "draw " << k;
        differing += wa != NextRandomBits(c);
    }
    EXPECT_GT(differing, 990);
}

// The shared functions work on one state outside the test, so it has to be seeded before the
// comparison. Both sides use three words in each pass, and a slip in any one call would upset the
// passes after it.
TEST(RandomSequences, SharedStateRunsTheSameGenerator) {
    RandomState own = Seeded(18);
    EXPECT_EQ(SeedRandomShared(18), kKnown[2].words[0]);
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(NextRandomBitsShared(), NextRandomBits(own));
        EXPECT_EQ(RandomUnitShared(), RandomUnit(own));
        EXPECT_EQ(RandomRangeShared(-7, 9), RandomRange(own, -7, 9));
    }
}

TEST(RandomUnitBounds, EndsOfTheWordRange) {
    // History all zero with the carry full: the next step generates exactly 0xffffffff.
    RandomState state = Seeded(1);
    state.x0 = state.x1 = state.x2 = state.x3 = 0;
    state.unit = 1.0;  // matches x0 = 0
    state.carry = 0xffffffffu;
    EXPECT_EQ(RandomUnit(state), 0.0);
    // The first call returned the word on entry, 0, and then stepped. With zero history the
    // products add nothing, so the new word is the carry alone.
    ASSERT_EQ(state.x0, 0xffffffffu);
    double top = RandomUnit(state);
    // This is the largest unit value, 0xffffffff / 2^32. A 32-bit float would round it to 1.0 and
    // break the half-open range.
    EXPECT_EQ(top, 1.0 - 0x1p-32);
    EXPECT_LT(top, 1.0);
}

TEST(RandomUnitBounds, ManyDrawsStayInHalfOpenUnitOnTheGrid) {
    for (uint32_t seed : {0u, 17u, 18u, 123456789u}) {
        SCOPED_TRACE(seed);
        RandomState state = Seeded(seed);
        double lowest = 1.0, highest = 0.0, sum = 0.0;
        const int draws = 200000;
        for (int k = 0; k < draws; ++k) {
            double u = RandomUnit(state);
            ASSERT_GE(u, 0.0);
            ASSERT_LT(u, 1.0);
            double scaled = u * 0x1p32;
            // Multiplying by a power of two is exact in a double, so a unit value with bits finer
            // than 2^-32 would show up as a fraction here.
            ASSERT_EQ(scaled, double(uint32_t(scaled)));  // a multiple of 2^-32
            lowest = std::min(lowest, u);
            highest = std::max(highest, u);
            sum += u;
        }
        // About 20 of the 200000 draws should fall below 1e-4, and as many above 1 - 1e-4. The
        // mean has a standard error of about 0.00065, far inside the 0.005 allowed.
        EXPECT_LT(lowest, 1e-4);
        EXPECT_GT(highest, 1.0 - 1e-4);
        EXPECT_NEAR(sum / draws, 0.5, 0.005);
    }
}

struct RangeCase {
    int32_t min, max;
    // A refused call returns INT32_MIN. The ranges starting at INT32_MIN can return that value as
    // a proper result too, so the value alone does not tell the two apart.
    bool refused;
};

TEST(RandomRangeBounds, TableOfBounds) {
    // Bounds are accepted when max - min lies from 0 to 2^31 - 1: -1 to INT32_MAX - 1 just fits
    // and -1 to INT32_MAX is one too wide. In the last two rows the 32-bit difference wraps to 1
    // and to 2^31 - 1, which both look acceptable, so min > max has to be caught separately.
    const RangeCase cases[] = {
        {5, 5, false},
        {0, 1, false},
        {-3, 3, false},
        {0, INT32_MAX, false},
        {INT32_MIN, -1, false},
        {-1, INT32_MAX - 1, false},
        {INT32_MIN, INT32_MIN, false},
        {INT32_MAX, INT32_MAX, false},
        {3, 2, true},
        {0, -1, true},
        {-1, INT32_MAX, true},  // 2^31 apart
        {INT32_MIN, 0, true},
        {INT32_MIN, INT32_MAX, true},
        // min far above max: a 32-bit difference would wrap to a small positive span.
        {INT32_MAX, INT32_MIN, true},
        {1 << 30, -(1 << 30) - 1, true},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.min << ", " << c.max << "]");
        RandomState state = Seeded(17), reference = Seeded(17);
        for (int k = 0; k < 2000; ++k) {
            int32_t value = RandomRange(state, c.min, c.max);
            // Stepped once for each range call, refused or not, so that the two states can be
            // compared after the loop.
            NextRandomBits(reference);
            if (c.refused) {
                ASSERT_EQ(value, INT32_MIN);
            } else {
                ASSERT_GE(value, c.min);
                ASSERT_LE(value, c.max);
            }
        }
        EXPECT_EQ(NextRandomBits(state), NextRandomBits(reference)) << "one step per call";
    }
}

TEST(RandomRangeBounds, SmallRangeHitsEveryValueEvenly) {
    for (uint32_t seed : {0u, 17u, 19u}) {
        SCOPED_TRACE(seed);
        RandomState state = Seeded(seed);
        std::array<int, 7> counts{};
        const int draws = 100000;
        for (int k = 0; k < draws; ++k) {
            int32_t value = RandomRange(state, -3, 3);
            ASSERT_GE(value, -3);
            ASSERT_LE(value, 3);
            ++counts[value + 3];
        }
        // Each of the seven values is expected about 14285 times with a standard deviation near
        // 111, so 600 leaves more than five deviations.
        for (int count : counts) EXPECT_NEAR(count, draws / 7, 600);
    }
}

TEST(RandomShuffle, KnownOrder) {
    RandomState state = Seeded(17);
    std::array<int32_t, 10> items;
    std::iota(items.begin(), items.end(), 0);
    ShuffleIndices(state, items.data(), 10);
    // The order matches a shuffle that fills from the end. The first word scaled to 0..9 gives 2,
    // so items 9 and 2 swap and 2 ends up last; the second scaled to 0..8 gives 8, which stays;
    // the third scaled to 0..7 gives 0, which puts 0 at index 7.
    EXPECT_EQ(items, (std::array<int32_t, 10>{7, 9, 5, 1, 6, 4, 3, 0, 8, 2}));
    // Ten draws, including the one for the last position that always swaps with itself.
    EXPECT_EQ(NextRandomBits(state), 0x4684aa10u);
}

// The draws depend on the item count and not on the element width, so three equal states must give
// the same order.
TEST(RandomShuffle, EveryElementTypeGivesTheSameOrder) {
    RandomState a = Seeded(17), b = Seeded(17), c = Seeded(17);
    std::array<uint8_t, 5> bytes{0, 1, 2, 3, 4};
    std::array<uint16_t, 5> shorts{0, 1, 2, 3, 4};
    std::array<int32_t, 5> ints{0, 1, 2, 3, 4};
    ShuffleIndices(a, bytes.data(), 5);
    ShuffleIndices(b, shorts.data(), 5);
    ShuffleIndices(c, ints.data(), 5);
    EXPECT_EQ(ints, (std::array<int32_t, 5>{2, 4, 0, 3, 1}));
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(bytes[k], ints[k]);
        EXPECT_EQ(shorts[k], ints[k]);
    }
}

TEST(RandomShuffle, PermutationAndRepeatableForASeed) {
    for (uint32_t seed : {0u, 17u, 18u}) {
        // The small sizes are edge cases: 0 items must use no word, and 1 item uses one although
        // nothing can move.
        for (int32_t n : {0, 1, 2, 3, 100, 5000}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " n " << n);
            std::vector<uint16_t> first(n), second(n);
            std::iota(first.begin(), first.end(), uint16_t(0));
            second = first;
            RandomState a = Seeded(seed), b = Seeded(seed), count = Seeded(seed);
            ShuffleIndices(a, first.data(), n);
            ShuffleIndices(b, second.data(), n);
            EXPECT_EQ(first, second);
            std::vector<uint16_t> sorted = first;
            std::sort(sorted.begin(), sorted.end());
            for (int32_t k = 0; k < n; ++k) ASSERT_EQ(sorted[k], k);
            for (int32_t k = 0; k < n; ++k) NextRandomBits(count);
            EXPECT_EQ(NextRandomBits(a), NextRandomBits(count)) << "exactly n draws";
        }
    }
}

TEST(RandomShuffle, EveryOrderOfThreeOccurs) {
    RandomState state = Seeded(18);
    std::array<int, 6> seen{};
    for (int k = 0; k < 6000; ++k) {
        std::array<uint8_t, 3> items{0, 1, 2};
        ShuffleIndices(state, items.data(), 3);
        int code = 0;
        std::array<uint8_t, 3> order{0, 1, 2};
        // Counts the steps from 0, 1, 2 in lexicographic order, so 0, 2, 1 is code 1 and 2, 1, 0
        // is code 5. The loop ends only if the shuffle has kept the three values, because
        // next_permutation wraps round to the start.
        while (order != items) {
            std::next_permutation(order.begin(), order.end());
            ++code;
        }
        ++seen[code];
    }
    for (int count : seen) EXPECT_NEAR(count, 1000, 150);
}

// The inside-out shuffle's draws: in range, repeatable, and even at each position over seeds,
// whether a position falls in the eight-at-a-time part or the tail (n = 13).
TEST(RisingRanges, InRangeRepeatableAndEven) {
    constexpr int32_t n = 13;
    std::array<std::array<int, n>, n> counts{};
    const int seeds = 26000;
    for (int s = 0; s < seeds; ++s) {
        std::array<int32_t, n> draws{}, again{};
        // The function takes a seed and not a state, so the second call starts afresh and must
        // repeat the first.
        DrawRisingRanges(static_cast<uint32_t>(s), draws.data(), n);
        DrawRisingRanges(static_cast<uint32_t>(s), again.data(), n);
        ASSERT_EQ(draws, again);
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_GE(draws[i], 0);
            ASSERT_LE(draws[i], i);
            ++counts[i][draws[i]];
        }
    }
    // Position 0 can hold only 0, so there is nothing to compare there. At position 12 each value
    // is expected 26000 / 13 = 2000 times, with 240 allowed either way.
    for (int32_t i = 1; i < n; ++i)
        for (int32_t v = 0; v <= i; ++v) EXPECT_NEAR(counts[i][v], seeds / (i + 1), 0.12 * seeds / (i + 1)) << i;
    // A longer run gives the same first draws as a short one: the vector part and the tail agree.
    std::array<int32_t, 40> longer{};
    std::array<int32_t, 5> shorter{};
    // Forty is five full groups of eight, while 5 is less than one group, so the same first
    // positions are drawn by both paths.
    DrawRisingRanges(7, longer.data(), 40);
    DrawRisingRanges(7, shorter.data(), 5);
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()));
}

TEST(SimdLevel, MatchesFeatureFlagsAndIsStable) {
    int32_t level = GetSimdLevel();
    EXPECT_GE(level, 4);
    EXPECT_LE(level, 8);
#if defined(__x86_64__) || defined(__i386__)
    // The level counts an unbroken chain from 4: a processor with SSE3 and SSSE3 but no SSE4.1
    // gives 6. The nesting stops at the first gap, even if a later feature is reported.
    int expected = 4;
    if (__builtin_cpu_supports("sse3")) {
        ++expected;
        if (__builtin_cpu_supports("ssse3")) {
            ++expected;
            if (__builtin_cpu_supports("sse4.1")) {
                ++expected;
                if (__builtin_cpu_supports("sse4.2")) ++expected;
            }
        }
    }
    EXPECT_EQ(level, expected);
#endif
    std::vector<std::thread> threads;
    std::array<int32_t, 4> results{};
    // Each thread writes its own slot and all are joined before the slots are read, so the array
    // needs no lock.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&results, t] { results[t] = GetSimdLevel(); });
    for (std::thread& thread : threads) thread.join();
    for (int32_t result : results) EXPECT_EQ(result, level);
}

}  // namespace
