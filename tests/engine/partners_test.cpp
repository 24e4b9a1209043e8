// The candidate test of the pair builder: the partners it finds, in list order, against a plain
// statement of the rules, for lists of every length and every start.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/partners.h"
#include "engine/random.h"

namespace {

// This is the plain form of the rules, one entry at a time. All of them must hold, so their order
// cannot change the answer. Vert order is strict: a seeker with vert 120 refuses 120 and takes
// 121.
bool Expected(const CandidateList& l, int32_t i, const Seeker& f, bool above) {
    if (above && !(l.vert[i] > f.vert)) return false;
    // The masked body is compared whole: refusing 3 | 1 << 16 still admits body 3 and body 4 | 1
    // << 16.
    if ((l.tag[i] & kCandidateBody) == f.refusedbody) return false;
    if (!f.active && !(l.tag[i] & kCandidateActive)) return false;
    if (f.skin) {
        // With reaches 1.5 and 2 the limit is 11.5, and a candidate exactly that far away is
        // refused.
        const float dx = l.x[i] - f.x, dy = l.y[i] - f.y, within = 8 + f.reach + l.reach[i];
        if (!(dx * dx + dy * dy < within * within)) return false;
    }
    return l.depth[i] == f.depth;
}

// Starting at `list.n` as well covers the empty range, where no pair may be reported.
void ExpectPartners(const CandidateList& list, const Seeker& f, bool above) {
    constexpr uint32_t kUntouched = 0xDEADBEEFu;
    for (int32_t begin = 0; begin <= list.n; ++begin) {
        std::vector<uint32_t> want;
        // The candidate's entry fills the upper 16 bits and the seeker's the lower: entries 5 and
        // 777 give 5 * 65536 + 777 = 328457.
        for (int32_t i = begin; i < list.n; ++i)
            if (Expected(list, i, f, above)) want.push_back(static_cast<uint32_t>(list.entry[i]) << 16 | static_cast<uint32_t>(f.entry));
        // FindPartners may scribble up to `kCandidateSlack` slots beyond its count. The second
        // slack keeps watched slots behind those even when every candidate matches.
        std::vector<uint32_t> out(list.n + 2 * kCandidateSlack, kUntouched);
        const int32_t n = FindPartners(list, begin, f, above, out.data());
        ASSERT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + n), want) << "from " << begin;
        for (size_t j = n + kCandidateSlack; j < out.size(); ++j) ASSERT_EQ(out[j], kUntouched) << "wrote past the slack";
    }
}

TEST(Partners, EveryRuleOnRandomListsOfEveryLength) {
    RandomState rng;
    SeedRandom(rng, 11);
    auto pick = [&](int32_t n) { return RandomRange(rng, 0, n - 1); };
    const float depths[] = {0.0f, -0.0f, 1.5f, std::numeric_limits<float>::quiet_NaN()};
    const uint32_t bodies[] = {3, 3 | 1u << 16, 4 | 1u << 16, 0};
    auto list = std::make_unique<CandidateList>();
    // Together with every start, these lengths leave remainders of all sizes around groups of
    // eight; 23 is two groups and seven over.
    for (int32_t len : {0, 1, 7, 8, 9, 23, 64}) {
        list->n = len;
        for (int32_t i = 0; i < len; ++i) {
            list->vert[i] = 100 + pick(40);
            // Staying below 65536 keeps the entry within its half of the pair.
            list->entry[i] = pick(60000);  // the pairs name entries, the tests compare verts
            list->tag[i] = bodies[pick(4)] | (pick(2) ? kCandidateActive : 0);
            list->depth[i] = depths[pick(4)];
            // Binned up to 30 units from the seeker at (0, 0), with reaches up to 4 (or none reachable).
            list->x[i] = static_cast<float>(60 * RandomUnit(rng) - 30);
            list->y[i] = static_cast<float>(60 * RandomUnit(rng) - 30);
            // The limit is then at most 8 + 1.5 + 4 = 13.5, well inside the 30 unit spread, so the
            // distance rule both accepts and refuses.
            list->reach[i] = static_cast<float>(4 * RandomUnit(rng));
        }
        for (float z : depths)
            for (uint32_t refused : {kNoRodBody, 3u | 1u << 16})
                for (bool active : {false, true})
                    for (bool above : {false, true})
                        for (bool skin : {false, true}) {
                            SCOPED_TRACE(testing::Message() << "len " << len << " z " << z << " refused " << refused
                                                            << " active " << active << " above " << above << " skin " << skin);
                            ExpectPartners(*list, Seeker{120, 777, refused, active, z, skin, 0, 0, 1.5f}, above);
                        }
    }
}

TEST(Partners, DepthsCompareAsNumbers) {
    auto list = std::make_unique<CandidateList>();
    list->n = 3;
    const float depths[] = {-0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()};
    for (int32_t i = 0; i < 3; ++i) {
        // Verts 10 to 12 lie above the seeker's 1, and with active tags and no skin test only the
        // depth decides.
        list->vert[i] = list->entry[i] = 10 + i;
        list->tag[i] = kCandidateActive;
        list->depth[i] = depths[i];
    }
    uint32_t out[3 + kCandidateSlack];
    // -0 and +0 are one depth; a depth that is no number matches nothing, not even itself.
    EXPECT_EQ(FindPartners(*list, 0, Seeker{1, 1, kNoRodBody, true, 0.0f, false, 0, 0, 0}, true, out), 2);
    EXPECT_EQ(FindPartners(*list, 0, Seeker{1, 1, kNoRodBody, true, std::nanf(""), false, 0, 0, 0}, true, out), 0);
}

}  // namespace
