// The quick scan over far collision pairs: it may stop early, but never passes a pair that is
// closer than the distance it was given.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/pairscan.h"
#include "engine/random.h"

namespace {

constexpr float kNear2 = 64;

bool Far(const Vec& a, const Vec& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return !(dx * dx + dy * dy < kNear2);
}

// Scans from every start and checks what each answer claims: every pair before it is far, and it
// lies within the range.
void ExpectSound(const std::vector<uint32_t>& pairs, const std::vector<Vec>& xy) {
    const int32_t n = static_cast<int32_t>(pairs.size());
    for (int32_t i = 0; i <= n; ++i) {
        const int32_t r = SkipFarPairs(pairs.data(), xy.data(), kNear2, i, n);
        ASSERT_GE(r, i);
        ASSERT_LE(r, n);
        for (int32_t j = i; j < r; ++j)
            ASSERT_TRUE(Far(xy[pairs[j] & 0xFFFFu], xy[pairs[j] >> 16])) << "skipped near pair " << j << " from " << i;
    }
}

TEST(PairScan, NeverSkipsANearPairWhereverItStands) {
    RandomState rng;
    SeedRandom(rng, 4);
    std::vector<Vec> xy(4096);
    for (Vec& p : xy) p = {static_cast<float>(RandomUnit(rng) * 400), static_cast<float>(RandomUnit(rng) * 400)};
    // Pairs of entries a few units apart, about one in eight of them near.
    std::vector<uint32_t> pairs;
    for (int32_t k = 0; k < 3001; ++k) {
        const uint32_t a = NextRandomBits(rng) % 4096;
        uint32_t b = a;
        if (RandomUnit(rng) < 0.125) {
            b = (a + 1) % 4096;
            xy[b] = {xy[a].x + static_cast<float>(RandomUnit(rng) * 5), xy[a].y + 1};
        } else {
            while (b == a || !Far(xy[a], xy[b])) b = NextRandomBits(rng) % 4096;
        }
        pairs.push_back(b << 16 | a);
    }
    ExpectSound(pairs, xy);
}

TEST(PairScan, EdgesOfTheDistanceAndPositionsThatAreNoNumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vec a, b;
        bool mayskip;
    } cases[] = {
        {"just inside", {0, 0}, {7.999f, 0}, false},
        {"diagonal inside", {10, 10}, {15.6f, 15.6f}, false},
        {"coincident", {3, 3}, {3, 3}, false},
        {"exactly at the distance", {0, 0}, {0, 8}, true},
        {"far", {0, 0}, {30, -30}, true},
        {"no number", {nan, 0}, {1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's pair at every lane of a run of far pairs, and in the tail.
        for (int32_t at = 0; at < 19; ++at) {
            std::vector<Vec> xy = {{0, 0}, {100, 100}, c.a, c.b};
            std::vector<uint32_t> pairs(19, 1u << 16 | 0u);
            pairs[at] = 3u << 16 | 2u;
            const int32_t r = SkipFarPairs(pairs.data(), xy.data(), kNear2, 0, 19);
            if (!c.mayskip) {
                EXPECT_LE(r, at);
            }
            ExpectSound(pairs, xy);
        }
    }
}

TEST(PairScan, PassesRunsOfFarPairsWithVectors) {
    if (!PairScanHasVectors()) {
        GTEST_SKIP() << "no vector gathers in this build or on this processor";
    }
    std::vector<Vec> xy = {{0, 0}, {50, 0}};
    std::vector<uint32_t> pairs(100, 1u << 16 | 0u);
    EXPECT_GE(SkipFarPairs(pairs.data(), xy.data(), kNear2, 0, 100), 96);
}

}  // namespace
