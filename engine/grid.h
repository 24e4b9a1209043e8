// Binning into the collision grid, the collision pairs and the pair forces of a step. Each kernel
// is handed the frame's context (`FrameContext`) whose counts and flags it reads and sets.
#pragma once

#include <cstdint>

#include "engine/random.h"

struct FrameContext;

// Squared separations at or below it are degenerate (the two verts coincide), for the pair forces
// and the relaxation alike.
constexpr float kTiny = 1.0f / 65536;

// Clears the accumulators of the block's verts, keeps them in the world box (black holes request
// the deletion of what reaches its edge), and files them into the grid. A position that is no
// number is put back on the previous position first, so no vert can index outside the grid. With
// several blocks the verts are claimed a chunk at a time (`kern.claims` opened before the job),
// so a block done early takes chunks off the others.
void BinVerts(FrameContext& frame, int32_t block, int32_t nblocks, RandomState& rng);

// After BinVerts ran on every block of `nblocks`: closes the gaps between the cells the chunks
// started, so `occupiedcells` lists them block by block (`kern.cellbegin`).
void GatherOccupiedCells(FrameContext& frame, int32_t nblocks);

// The collision pairs of the block's occupied cells, then the rocket, spring and charge forces of
// the block's items into the accumulators. With several blocks the cells are claimed a few at a
// time (`kern.claims` opened before the job), so a block done early builds the others' pairs.
void BuildPairsAndForces(FrameContext& frame, int32_t block, int32_t nblocks, RandomState& rng);
// The collision pairs alone (the first part of BuildPairsAndForces).
void BuildCollisionPairs(FrameContext& frame, int32_t block, int32_t nblocks);

// Which objs never collide with each other: those joined by a pin (an obj pinned to itself does
// not collide within itself).
void BuildNoCollideTable();

// The grid cell of a position inside the world box.
int32_t CellIndexOf(float x, float y);

// After BuildPairsAndForces ran on every block of `nblocks`: orders the chunks of found pairs by
// the occupied cells they were found in and, in a cell, by when they were found, and says where
// each goes in `kern.pairs`.
void LayOutPairs(FrameContext& frame, int32_t nblocks);
// The relaxation's blocks of the `npairs` laid-out pairs (`kern.pairblockbegin`): of equal cost by
// what the blocks cost per pair since the last call, even shares when nothing was measured for
// this count of blocks. Clears the costs.
void SizePairBlocks(int32_t nblocks, int32_t npairs);
// The shuffle of the laid-out pairs [begin, end) (a block) and their heat flags into `kern.pairs`
// [begin, end), in an order drawn from `seed`; with the packed copy in use, as pairs of slots. The
// order keeps each `kPairGroup` laid-out pairs from `begin` on together, in one of their orders,
// and the groups in one of theirs, each about equally likely. It is made in two steps, so that
// the groups can be shuffled on several threads: where each of the block's PairGroups groups goes
// (place[g], in `kern.pairs`), then group g into its place.
int32_t PairGroups(int32_t begin, int32_t end);
void PlacePairGroups(uint32_t seed, int32_t begin, int32_t end, int32_t* place);
void ShufflePairGroup(const FrameContext& frame, uint32_t seed, int32_t begin, int32_t end, int32_t g, int32_t place);
// The deterministic mode's form, on the physics thread: every pair laid out in the order found,
// then shuffled from the last entry down with the thread's own generator. With `listnear`, also
// lists the near pairs of the shuffled list (kern.nearpairs), which name slots of the packed copy.
void LayOutAndShufflePairs(FrameContext& frame, RandomState& rng, bool listnear = false);
