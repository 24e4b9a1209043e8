// Named scenes built in code, shared by physbench, the benchmarks and the tests, so every figure
// is about the same scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Every pair of verts that could collide (the same depth, not two rod-carrying verts of one obj,
// no pin between their objs) and lie closer than the collision distance, as the positions stand:
// V1 | V2 << 16 with V1 < V2, in ascending order. Found by brute force over a fine grid, not by
// the engine's pair builder, so the two can be compared.
std::vector<uint32_t> TouchingPairs();

// What a pile looks like at the end of a run.
struct PileFigures {
    int32_t outside = 0;       // free verts past a wall (left of the leftmost anchor or right of the
                               // rightmost) or under the ground's surface (y = 0)
    int64_t touching = 0;      // pairs closer than the collision distance (TouchingPairs)
    double overlapmean = 0;    // their mean overlap, 1 - distance / 8
    double overlapmax = 0;
    double speedp99 = 0;       // units per second (at 125 frames a second) of the fastest 1 % of the free verts
};
PileFigures MeasurePile();
