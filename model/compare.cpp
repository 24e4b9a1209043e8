/*
 * Orders records by one key after another, returning at the first that differs. Each comparator
 * takes untyped pointers and copies the records out before comparing, so it fits qsort as well as
 * LessBy.
 */
#include "model/compare.h"

#include <cmath>
#include <cstring>

#include "model/store.h"

namespace {

// Copying bytes works at any alignment and for any record that begins with a T.
template <class T>
T Load(const void* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Comparing instead of subtracting cannot overflow, as INT32_MIN minus 1 would.
template <class T>
int Sign(T a, T b) {
    return (a > b) - (a < b);
}

// Ascending, with NaN after every number.
int CompareFloatKeys(float a, float b) {
    bool anan = std::isnan(a), bnan = std::isnan(b);
    if (anan || bnan) return anan == bnan ? 0 : (anan ? 1 : -1);
    return Sign(a, b);
}

}  // namespace

int CompareIds(const void* a, const void* b) { return Sign(Load<int32_t>(a), Load<int32_t>(b)); }

int CompareColours(const void* a, const void* b) { return Sign(Load<uint32_t>(a), Load<uint32_t>(b)); }

int CompareHitCandidates(const void* a, const void* b) {
    HitCandidate x = Load<HitCandidate>(a), y = Load<HitCandidate>(b);
    if (int c = Sign(x.kind, y.kind)) return c;
    if (int c = CompareFloatKeys(x.dist2, y.dist2)) return c;
    if (int c = CompareFloatKeys(x.depth, y.depth)) return c;
    // Arguments swapped: on a full tie the higher index comes first.
    return Sign(y.index, x.index);
}

int CompareDepthDesc(const void* a, const void* b) {
    DepthEntry x = Load<DepthEntry>(a), y = Load<DepthEntry>(b);
    bool xnan = std::isnan(x.z), ynan = std::isnan(y.z);
    if (xnan != ynan) return xnan ? 1 : -1;
    if (xnan || x.z == y.z) return Sign(x.index, y.index);
    return y.z < x.z ? -1 : 1;
}

// The exact reverse of CompareDepthDesc for numbers, ties included, but NaN still goes last.
int CompareDepthAsc(const void* a, const void* b) {
    DepthEntry x = Load<DepthEntry>(a), y = Load<DepthEntry>(b);
    bool xnan = std::isnan(x.z), ynan = std::isnan(y.z);
    if (xnan != ynan) return xnan ? 1 : -1;
    if (xnan || x.z == y.z) return Sign(y.index, x.index);
    return x.z < y.z ? -1 : 1;
}
