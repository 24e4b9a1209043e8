// Three-way comparators for sorting, shared by the store, the renderer, the editor and the file
// code, with an adapter for std::sort.
//
// Float keys follow the plain order; a NaN key sorts after every number and equals another NaN,
// so each comparator is a strict weak order even on corrupted positions (std::sort reads out of
// bounds when it is not).
#pragma once

#include <cstdint>

// A pick candidate under the cursor.
struct HitCandidate {
    int32_t kind;
    int32_t index;
    float dist2;  // squared distance to the cursor
    float depth;
};

int CompareIds(const void* a, const void* b);           // first i32 ascending
int CompareColours(const void* a, const void* b);       // first u32 ascending
int CompareHitCandidates(const void* a, const void* b); // kind, distance, depth up; index down
int CompareDepthDesc(const void* a, const void* b);     // (z, index): z down, index up
int CompareDepthAsc(const void* a, const void* b);      // (z, index): z up, index down

template <int (*Compare)(const void*, const void*), class T>
bool LessBy(const T& a, const T& b) {
    return Compare(&a, &b) < 0;
}
