/*
 * Checks the comparators that std::sort uses through the LessBy adapter, and the integer ones by
 * direct call. Small hand-made lists pin down the order and the tie-breaks by comparing the sorted
 * entries' indices. A large random list with NaN keys then checks that the order stays consistent,
 * without which std::sort has undefined behaviour.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "model/compare.h"
#include "model/store.h"

namespace {

template <class T>
std::vector<int32_t> SortedIndices(std::vector<T> v, bool (*less)(const T&, const T&)) {
    std::sort(v.begin(), v.end(), less);
    std::vector<int32_t> out;
    for (const T& e : v) out.push_back(e.index);
    return out;
}

TEST(Comparators, DepthOrders) {
    std::vector<DepthEntry> z = {{0.5f, 0}, {0.2f, 1}, {0.5f, 2}};
    EXPECT_EQ(SortedIndices(z, LessBy<CompareDepthDesc, DepthEntry>), (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(SortedIndices(z, LessBy<CompareDepthAsc, DepthEntry>), (std::vector<int32_t>{1, 2, 0}));
}

// Kind decides first, so the kind 28 entry comes last despite its distance of 0.1. Then distance 1
// beats 9, depth 0.2 beats 0.5, and index 4 beats 3 on a full tie.
TEST(Comparators, HitCandidatesByKindDistanceDepthThenHigherIndex) {
    std::vector<HitCandidate> c = {
        {28, 0, 0.1f, 0}, {12, 1, 9.0f, 0}, {12, 2, 1.0f, 0.5f}, {12, 3, 1.0f, 0.2f}, {12, 4, 1.0f, 0.2f}};
    EXPECT_EQ(SortedIndices(c, LessBy<CompareHitCandidates, HitCandidate>), (std::vector<int32_t>{4, 3, 2, 1, 0}));
}

TEST(Comparators, IntegerKeysKeepTheirSignAtTheExtremes) {
    int32_t lo = INT_MIN, hi = INT_MAX;
    // Subtracting these keys would overflow an int, so the sign has to come from comparisons.
    EXPECT_LT(CompareIds(&lo, &hi), 0);
    EXPECT_GT(CompareIds(&hi, &lo), 0);
    EXPECT_EQ(CompareIds(&lo, &lo), 0);
    // Read as signed, this colour would be -1 and sort below 1.
    uint32_t a = 0xFFFFFFFFu, b = 1;
    EXPECT_EQ(CompareColours(&a, &b), 1);
    EXPECT_EQ(CompareColours(&b, &a), -1);
}

// std::sort needs a strict weak order; NaN keys must not break it (run under the sanitizers).
TEST(Comparators, NaNKeysSortLastAndKeepAStrictWeakOrder) {
    std::mt19937 rng(7);
    std::vector<DepthEntry> z;
    std::vector<HitCandidate> h;
    for (int32_t i = 0; i < 10000; ++i) {
        // Fifty possible values among 10000 entries make ties frequent, and about one key in ten
        // is NaN.
        float key = rng() % 10 == 0 ? NAN : static_cast<float>(rng() % 50) / 10;
        z.push_back({key, i});
        h.push_back({static_cast<int32_t>(rng() % 3), i, key, rng() % 7 == 0 ? NAN : 0.5f});
    }
    for (auto less : {LessBy<CompareDepthDesc, DepthEntry>, LessBy<CompareDepthAsc, DepthEntry>}) {
        std::vector<DepthEntry> s = z;
        std::sort(s.begin(), s.end(), less);
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end(), less));
        auto firstnan = std::find_if(s.begin(), s.end(), [](const DepthEntry& e) { return std::isnan(e.z); });
        EXPECT_TRUE(std::all_of(firstnan, s.end(), [](const DepthEntry& e) { return std::isnan(e.z); }));
        for (size_t i = 0; i < 200; ++i)  // irreflexive and asymmetric on random pairs
            for (size_t j = 0; j < 200; ++j)
                ASSERT_FALSE(less(s[i], s[j]) && less(s[j], s[i]));
    }
    std::sort(h.begin(), h.end(), LessBy<CompareHitCandidates, HitCandidate>);
    EXPECT_TRUE(std::is_sorted(h.begin(), h.end(), LessBy<CompareHitCandidates, HitCandidate>));
}

}  // namespace
