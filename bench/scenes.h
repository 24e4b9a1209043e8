// Named scenes built in code, shared by physbench, the benchmarks and the tests, so every figure
// is about the same scene.
#pragma once

#include <cstdint>
#include <string>

// Empties the store and builds the scene; false for an unknown name or a scene past the limits.
//   pile: `verts` verts in all: free verts of one obj on a 10-unit lattice, round(sqrt(2 verts)) columns wide,
//         jittered, just above the ground, between two walls of anchored verts.
//   grid: an S x S rod grid (S = round(sqrt(verts))), each vert joined to its left and upper
//         neighbour, the middle seven verts of the top row anchored.
//   net:  a 128 x 128 rod net anchored at its top corners, with the remaining verts as a pile
//         dropped onto it from above.
bool BuildScene(const std::string& name, int32_t verts);

// A hash of every vert position, equal across runs that must be equal.
uint64_t StateHash();
