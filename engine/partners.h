// The test of a vert against every collision candidate around it, many candidates at a time.
//
// The pair builder gathers the verts of a cell, and of its eight neighbours, once per cell into
// candidate lists; each vert of the cell then takes its partners from the lists, in list order.
#pragma once

#include <cstdint>

#include "engine/kernels.h"

// What a candidate is matched on: its body (obj | carries rods << 16, as in the pair key) and
// whether it is active this frame.
constexpr uint32_t kCandidateBody = 0x1FFFFu;
constexpr uint32_t kCandidateActive = 1u << 31;

// A body no candidate has: the body a vert that carries no rods refuses, and what a cell whose
// verts share no rod body has in common.
constexpr uint32_t kNoRodBody = ~0u;

// Room for a cell's verts or its eight neighbours', and for a vector's worth read past the end.
constexpr int32_t kCandidateLimit = 8 * kCellCapacity;
constexpr int32_t kCandidateSlack = 8;

struct CandidateList {
    int32_t n = 0;
    alignas(32) int32_t vert[kCandidateLimit + kCandidateSlack];
    alignas(32) int32_t entry[kCandidateLimit + kCandidateSlack];  // what a pair names it by
    alignas(32) uint32_t tag[kCandidateLimit + kCandidateSlack];  // body | kCandidateActive
    alignas(32) float depth[kCandidateLimit + kCandidateSlack];
    // With the skin: where each was binned and how far it may move (kern.refxy, kern.reach).
    alignas(32) float x[kCandidateLimit + kCandidateSlack];
    alignas(32) float y[kCandidateLimit + kCandidateSlack];
    alignas(32) float reach[kCandidateLimit + kCandidateSlack];
};

// The vert looking for partners.
struct Seeker {
    int32_t vert;
    int32_t entry;
    uint32_t refusedbody;  // its body when it carries rods, else kNoRodBody
    bool active;
    float depth;
    bool skin;           // leave out the candidates out of reach (the lists hold x, y and reach)
    float x, y, reach;   // with the skin: where it was binned and how far it may move
};

// Writes entry(o) << 16 | entry(f) for every candidate o of list[begin, n) that pairs with
// seeker f, in list order, and returns how many: o above f when `above`, not of the body f
// refuses, active when f is not, at f's depth exactly (so never where a depth is no number), and
// with the skin, binned closer to f than the collision distance and both reaches together.
// Writes up to kCandidateSlack entries past those it returns.
int32_t FindPartners(const CandidateList& list, int32_t begin, const Seeker& f, bool above, uint32_t* out);

// Whether FindPartners tests several candidates at a time on this processor.
bool PartnerSearchHasVectors();
