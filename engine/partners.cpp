/*
 * Matches one seeker vert against a candidate list and writes a packed pair for each candidate
 * that passes, in list order. FindPartners picks an implementation on its first call and keeps it:
 * a plain loop over single candidates, or an AVX2 loop over eight at a time. Both apply the same
 * tests, so a condition changed in one has to change in the other. The vector loop also reads past
 * the list's end and writes past the returned count, and relies on the slack in both arrays.
 */
#include "engine/partners.h"

#include <array>

#if defined(__x86_64__)
#define PARTNERS_VECTORS 1
#include <immintrin.h>
#endif

namespace {

// The distance test is negated so that a position that is no number fails it and the candidate is
// refused. A seeker with kNoRodBody refuses no body, because a tag masked to 17 bits can never
// equal all ones.
bool Pairs(const CandidateList& list, int32_t i, const Seeker& f, bool above) {
    const uint32_t tag = list.tag[i];
    if (f.skin) {
        const float dx = list.x[i] - f.x, dy = list.y[i] - f.y, within = kCollisionDistance + f.reach + list.reach[i];
        if (!(dx * dx + dy * dy < within * within)) return false;
    }
    return (!above || list.vert[i] > f.vert) && (tag & kCandidateBody) != f.refusedbody &&
           (f.active || (tag & kCandidateActive)) && list.depth[i] == f.depth;
}

int32_t FindPartnersPlain(const CandidateList& list, int32_t begin, const Seeker& f, bool above, uint32_t* out) {
    int32_t n = 0;
    for (int32_t i = begin; i < list.n; ++i) {
        // Entry 5 found by seeker entry 3 gives 0x00050003; the seeker's entry must fit in 16 bits
        // or it would spill into the candidate's half.
        if (Pairs(list, i, f, above)) out[n++] = static_cast<uint32_t>(list.entry[i]) << 16 | static_cast<uint32_t>(f.entry);
    }
    return n;
}

#if PARTNERS_VECTORS
// For each 8-bit mask, the lanes it selects moved to the front, in order.
constexpr std::array<std::array<int32_t, 8>, 256> MakeCompressTable() {
    // Mask 0x26 has bits 1, 2 and 5 set, so its row begins 1, 2, 5; the unused places stay 0 and
    // merely repeat lane 0 in the output.
    std::array<std::array<int32_t, 8>, 256> t{};
    for (int32_t m = 0; m < 256; ++m) {
        int32_t k = 0;
        for (int32_t lane = 0; lane < 8; ++lane)
            if (m & (1 << lane)) t[m][k++] = lane;
    }
    return t;
}
// Each row is 32 bytes, so aligning the table aligns every row, as the aligned load in the search
// requires.
alignas(32) constexpr std::array<std::array<int32_t, 8>, 256> kCompress = MakeCompressTable();

template <bool Skin>
__attribute__((target("avx2,popcnt"))) int32_t FindPartnersAvx2(const CandidateList& list, int32_t begin,
                                                                const Seeker& f, bool above, uint32_t* out) {
    const __m256i self = _mm256_set1_epi32(f.vert);
    const __m256i selfentry = _mm256_set1_epi32(f.entry);
    const __m256i refused = _mm256_set1_epi32(static_cast<int32_t>(f.refusedbody));
    const __m256i body = _mm256_set1_epi32(static_cast<int32_t>(kCandidateBody));
    const __m256i activebit = _mm256_set1_epi32(static_cast<int32_t>(kCandidateActive));
    const __m256i zero = _mm256_setzero_si256();
    // All ones when only active candidates will do.
    const __m256i sleeping = f.active ? zero : _mm256_set1_epi32(-1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 depth = _mm256_set1_ps(f.depth);
    const __m256 fx = _mm256_set1_ps(f.x), fy = _mm256_set1_ps(f.y);
    const __m256 freach = _mm256_set1_ps(kCollisionDistance + f.reach);
    const __m256i end = _mm256_set1_epi32(list.n);
    int32_t n = 0;
    for (int32_t i = begin; i < list.n; i += 8) {
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(list.vert + i));
        const __m256i tag = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(list.tag + i));
        const __m256 d = _mm256_loadu_ps(list.depth + i);
        // Masks off lanes at or past list.n, whose contents mean nothing: with n = 10, the step at
        // i = 8 keeps only lanes 0 and 1.
        __m256i ok = _mm256_cmpgt_epi32(end, _mm256_add_epi32(_mm256_set1_epi32(i), lanes));
        if (above) ok = _mm256_and_si256(ok, _mm256_cmpgt_epi32(u, self));
        ok = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_and_si256(tag, body), refused), ok);
        const __m256i asleep = _mm256_cmpeq_epi32(_mm256_and_si256(tag, activebit), zero);
        ok = _mm256_andnot_si256(_mm256_and_si256(asleep, sleeping), ok);
        ok = _mm256_and_si256(ok, _mm256_castps_si256(_mm256_cmp_ps(d, depth, _CMP_EQ_OQ)));
        if constexpr (Skin) {
            const __m256 dx = _mm256_sub_ps(_mm256_loadu_ps(list.x + i), fx);
            const __m256 dy = _mm256_sub_ps(_mm256_loadu_ps(list.y + i), fy);
            const __m256 within = _mm256_add_ps(_mm256_loadu_ps(list.reach + i), freach);
            const __m256 r2 = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
            ok = _mm256_and_si256(ok, _mm256_castps_si256(_mm256_cmp_ps(r2, _mm256_mul_ps(within, within), _CMP_LT_OQ)));
        }
        const uint32_t m = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(ok)));
        if (m == 0) continue;
        const __m256i entry = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(list.entry + i));
        const __m256i pairs = _mm256_or_si256(_mm256_slli_epi32(entry, 16), selfentry);
        const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(kCompress[m].data()));
        // All eight lanes are stored, but n grows only by the matches, so the next store
        // overwrites the leftovers: after three matches it starts at out[3].
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n), _mm256_permutevar8x32_epi32(pairs, order));
        n += __builtin_popcount(m);
    }
    return n;
}
// Tests the skin once per call, so the loop has no branch for it and never loads x, y and reach
// without it.
__attribute__((target("avx2,popcnt"))) int32_t FindPartnersAvx2Either(const CandidateList& list, int32_t begin,
                                                                      const Seeker& f, bool above, uint32_t* out) {
    return f.skin ? FindPartnersAvx2<true>(list, begin, f, above, out) : FindPartnersAvx2<false>(list, begin, f, above, out);
}
#endif

using Find = int32_t (*)(const CandidateList&, int32_t, const Seeker&, bool, uint32_t*);

Find ChooseFind() {
#if PARTNERS_VECTORS
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return FindPartnersAvx2Either;
#endif
    return FindPartnersPlain;
}

}  // namespace

int32_t FindPartners(const CandidateList& list, int32_t begin, const Seeker& f, bool above, uint32_t* out) {
    static const Find find = ChooseFind();
    return find(list, begin, f, above, out);
}

bool PartnerSearchHasVectors() { return ChooseFind() != FindPartnersPlain; }
