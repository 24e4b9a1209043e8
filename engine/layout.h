// The space order of the relaxation's packed copy of the vert positions.
//
// Vert numbers follow the order in which the verts were made, which says little about where they
// are. The packed copy numbers them by place instead (a Z-order over the grid cells), and the
// binning, the force spreading and the write-back take their blocks of that order, so each
// relaxation block works on one compact region of the scene and the blocks do not keep taking
// cache lines from each other. The order is remade from the positions every kReorderFrames
// frames, when the number of verts changes and when the scene is replaced; in between it grows
// stale but stays an order of all the verts. An edit that keeps the count (a constraint that
// breaks, a vert moved by hand) leaves it: remaking it took a millisecond or two on the physics
// thread alone, after each of the dozens of breaks a big scene can have in a few seconds.
// In deterministic mode the order is the vert numbers themselves, so the binning and the
// integration take the verts, and make their draws, in the order the frame's sequence gives.
#pragma once

#include <cstdint>

#include "engine/random.h"

constexpr int32_t kReorderFrames = 64;

// The steps of making the order, a stable radix sort by the cells' Z-order: each runs on every
// block of a job (OrderBlock) before the next starts.
enum SlotOrderStep : int32_t {
    ORDER_COUNT_LOW,     // the verts' keys, and how many of each block's verts have each low digit
    ORDER_FILE_LOW,      // each block's verts into the scratch list by low digit
    ORDER_COUNT_HIGH,    // how many of each block of the scratch list have each high digit
    ORDER_FILE_HIGH,     // the scratch list into the order by high digit
    ORDER_INVERT,        // the slot of each vert
};

// Remakes the order when there is none for the current verts or it is kReorderFrames frames old;
// otherwise counts one more frame. Physics thread, between jobs. Each step goes to `post` as
// JOB_ORDER, which runs it on all `nblocks` blocks and returns when they are done (a frame's
// PostJob); without it, every step runs here as block 0 of 1.
void RefreshSlotOrder(void (*post)(int32_t job, RandomState& own) = nullptr, int32_t nblocks = 1);
// Block `block` of `nblocks` of the step `kern.orderstep` (JOB_ORDER).
void OrderBlock(int32_t block, int32_t nblocks);
// Drops the order (when the scene is replaced); the next RefreshSlotOrder makes a new one.
void ForgetSlotOrder();
// Copies the positions of slots [begin, end) into the packed copy.
void PackSlots(int32_t begin, int32_t end);
// Writes the packed positions of slot block b of N back into the vert records.
void WriteBackSlots(int32_t block, int32_t nblocks);
