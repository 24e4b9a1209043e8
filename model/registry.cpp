/*
 * Keeps the per-kind maps from file ids to current item indices, and searches sorted id pairs.
 * Entries below a map's count hold an index or -1, while the slots from count up to cap mean
 * nothing until SetRegistryEntry fills them. The two renumber functions keep ids on the same items
 * when indices shift. Pair lookups bisect, so SortIdPairs must have run first.
 */
#include "model/registry.h"

#include <algorithm>
#include <new>

Registry registry;
IdMaps idmaps;

namespace {

// Swaps only after the new block is allocated, so a failure leaves the map as it was. Shrinking
// does not lower count; the caller has to set it.
bool ResizeMap(RegistryMap& map, int32_t cap) {
    Column<int32_t> fresh = map.entries.Resized(cap, map.count < cap ? map.count : cap);
    if (!fresh.allocated()) return false;
    map.entries.swap(fresh);
    map.cap = cap;
    return true;
}

}  // namespace

void ResetRegistryMaps() {
    for (RegistryMap& map : registry.reg) {
        map.count = 0;
        // A failed resize is tolerated while an older block exists: the map is then empty at its
        // old capacity.
        if (!ResizeMap(map, kGrowReg) && !map.entries.allocated()) throw std::bad_alloc();
    }
}

void RenumberRegistryInsert(Kind kind, int32_t pos) {
    RegistryMap& map = registry.reg[kind];
    for (int32_t f = 0; f < map.count; ++f)
        if (map.entries[f] >= pos) ++map.entries[f];
}

void RenumberRegistryDelete(Kind kind, int32_t index) {
    RegistryMap& map = registry.reg[kind];
    for (int32_t f = 0; f < map.count; ++f) {
        // Deleting index 3 turns entries 2, 3 and 5 into 2, -1 and 4.
        int32_t& e = map.entries[f];
        if (e == index) e = -1;
        else if (e > index) --e;
    }
}

int32_t SetRegistryEntry(Kind kind, int32_t fileid, int32_t index) {
    RegistryMap& map = registry.reg[kind];
    if (fileid < 0 || fileid >= kMaxRegistryId || index < 0 || index >= *SizesOf(kind).count) return INT_MIN;
    // With cap 8 and id 20 this gives 8 + 8 + 8 = 24.
    if (fileid >= map.cap) {
        // Whole growth steps until the capacity is above the id, in one step.
        int32_t cap = map.cap + (fileid - map.cap) / kGrowReg * kGrowReg + kGrowReg;
        if (!ResizeMap(map, cap)) return INT_MIN;
    }
    // Ids skipped over must read as unregistered: with count 3 and id 6, slots 3 to 6 become -1
    // before the count rises to 7.
    for (int32_t f = map.count; f <= fileid; ++f) map.entries[f] = -1;
    if (fileid >= map.count) map.count = fileid + 1;
    map.entries[fileid] = index;
    return fileid;
}

// An unregistered id below count gives -1, an id outside the map INT_MIN.
int32_t GetRegistryEntry(Kind kind, int32_t fileid) {
    const RegistryMap& map = registry.reg[kind];
    if (fileid < 0 || fileid >= map.count) return INT_MIN;
    return map.entries[fileid];
}

int32_t ResetRegistry() {
    for (int32_t k = 0; k < KIND_COUNT; ++k) {
        KindSizes sizes = SizesOf(static_cast<Kind>(k));
        RegistryMap& map = registry.reg[k];
        // A map that cannot grow keeps its old block and registers nothing rather than
        // pretending to cover items it has no room for.
        if (map.cap != *sizes.cap && !ResizeMap(map, *sizes.cap)) {
            map.count = 0;
            continue;
        }
        for (int32_t i = 0; i < *sizes.count; ++i) map.entries[i] = i;
        map.count = *sizes.count;
    }
    return 0;
}

int32_t FindIdIndex(const int32_t* pairs, int32_t n, int32_t key) {
    auto keyat = [&](int32_t i) { return pairs[2 * i]; };
    if (n <= 0) return -1;
    if (key == keyat(0)) return 0;
    if (key < keyat(0)) return -1;
    if (key == keyat(n - 1)) return n - 1;
    if (key > keyat(n - 1)) return -1;
    // Maps whose keys equal their positions are answered here without bisection.
    if (key >= 0 && key < n && keyat(key) == key) return key;
    int32_t lo = 0, hi = n;
    // The end keys are ruled out by now, so the key lies strictly between them; hi may start at n
    // because mid stays below it.
    while (hi - lo > 1) {
        int32_t mid = lo + (hi - lo) / 2;
        if (key == keyat(mid)) return mid;
        if (key < keyat(mid)) hi = mid;
        else lo = mid;
    }
    int32_t at = key <= keyat(lo) ? lo : hi;
    return at < n && keyat(at) == key ? at : -1;
}

void SortIdPairs(std::vector<IdPair>& pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const IdPair& a, const IdPair& b) {
        return a.key != b.key ? a.key < b.key : a.value < b.value;
    });
}

int32_t FindFirstIdIndex(const IdPair* pairs, int32_t n, int32_t key) {
    // Bisection may land on any of several equal keys, so step back to the first; a miss of -1
    // skips the loop.
    int32_t at = FindIdIndex(pairs, n, key);
    while (at > 0 && pairs[at - 1].key == key) --at;
    return at;
}
