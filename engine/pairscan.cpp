#include "engine/pairscan.h"

// Eight pairs a step with vector gathers where the processor has them. Under the thread
// sanitizer the scan is left to the relaxation's own tests, whose accesses it can follow.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define PAIRSCAN_VECTORS 1
#include <immintrin.h>
#endif

namespace {

int32_t TestEveryPair(const uint32_t*, const Vec*, float, int32_t i, int32_t) { return i; }

#if PAIRSCAN_VECTORS
__attribute__((target("avx2"))) int32_t SkipFarPairsAvx2(const uint32_t* pairs, const Vec* xy, float near2,
                                                         int32_t i, int32_t end) {
    const long long* base = reinterpret_cast<const long long*>(xy);
    const __m256 near = _mm256_set1_ps(near2);
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    for (; i + 8 <= end; i += 8) {
        const __m256i ee = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + i));
        const __m256i e1 = _mm256_and_si256(ee, low), e2 = _mm256_srli_epi32(ee, 16);
        // Positions of pairs 0-3 and 4-7, x and y side by side.
        const __m256 a0 = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(e1), 8));
        const __m256 a1 = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(e1, 1), 8));
        const __m256 b0 = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(e2), 8));
        const __m256 b1 = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(e2, 1), 8));
        const __m256 d0 = _mm256_sub_ps(b0, a0), d1 = _mm256_sub_ps(b1, a1);
        // dx * dx + dy * dy, in the lane order pairs 0 1 4 5 | 2 3 6 7.
        const __m256 r2 = _mm256_hadd_ps(_mm256_mul_ps(d0, d0), _mm256_mul_ps(d1, d1));
        const uint32_t m = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(r2, near, _CMP_LT_OQ)));
        if (m == 0) continue;
        const uint32_t inorder = (m & 0x03u) | (m & 0x0Cu) << 2 | (m & 0x30u) >> 2 | (m & 0xC0u);
        return i + __builtin_ctz(inorder);
    }
    return i;
}
#endif

using Scan = int32_t (*)(const uint32_t*, const Vec*, float, int32_t, int32_t);

Scan ChooseScan() {
#if PAIRSCAN_VECTORS
    if (__builtin_cpu_supports("avx2")) return SkipFarPairsAvx2;
#endif
    return TestEveryPair;
}

}  // namespace

int32_t SkipFarPairs(const uint32_t* pairs, const Vec* xy, float near2, int32_t i, int32_t end) {
    static const Scan scan = ChooseScan();
    return scan(pairs, xy, near2, i, end);
}

bool PairScanHasVectors() { return ChooseScan() != TestEveryPair; }
