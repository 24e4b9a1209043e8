// The id registry: per kind, a map from the file id under which other programs, logic messages
// and model texts know an item to the item's current index. The store primitives renumber it.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "model/store.h"

constexpr int32_t kGrowReg = 8;  // `grow_reg`
// File ids stop here: a map costs four bytes per id up to the largest one set, and a message
// from any program may ask for any id.
constexpr int32_t kMaxRegistryId = 1 << 20;

struct RegistryMap {
    Column<int32_t> entries;  // entry f: the index registered under file id f, or -1
    int32_t count = 0;        // `nof_reg_<kind>`: ids 0 .. count - 1 have an entry
    int32_t cap = 0;          // `cap_reg_<kind>`
};

struct Registry {
    RegistryMap reg[KIND_COUNT];  // `reg_verts` ... `reg_objs`, indexed by Kind
};

extern Registry registry;

// Empties every map at the start capacity.
void ResetRegistryMaps();
// Renumbering after a vert was inserted at `pos` or an item of `kind` deleted at `index`.
void RenumberRegistryInsert(Kind kind, int32_t pos);
void RenumberRegistryDelete(Kind kind, int32_t index);

// Entry operations behind the registry messages: INT_MIN when refused.
int32_t SetRegistryEntry(Kind kind, int32_t fileid, int32_t index);
int32_t GetRegistryEntry(Kind kind, int32_t fileid);
// "Reg reset": every map becomes the identity over the kind's current items.
int32_t ResetRegistry();

// The id maps: scratch (key, value) pairs that a reader or writer of text fills for one operation,
// sorts by key and searches by bisection. Kept between uses so that they rarely allocate.
struct IdPair {
    int32_t key;
    int32_t value;
};
static_assert(sizeof(IdPair) == 2 * sizeof(int32_t));

struct IdMaps {
    std::vector<IdPair> kind[KIND_COUNT];  // indexed by Kind
    std::vector<int32_t> groups;           // the distinct group numbers of a text, ascending
};

extern IdMaps idmaps;

// Sorts by key, and pairs of equal keys by value, so that lookups are repeatable.
void SortIdPairs(std::vector<IdPair>& pairs);

// Position of a pair with the key in a map of n (key, value) pairs sorted by key, or -1.
int32_t FindIdIndex(const int32_t* pairs, int32_t n, int32_t key);
inline int32_t FindIdIndex(const IdPair* pairs, int32_t n, int32_t key) {
    return FindIdIndex(reinterpret_cast<const int32_t*>(pairs), n, key);
}
// The first of the pairs that hold the key (the one with the smallest value after SortIdPairs).
int32_t FindFirstIdIndex(const IdPair* pairs, int32_t n, int32_t key);
