// The space order of the relaxation's packed copy of the vert positions.
//
// Vert numbers follow the order in which the verts were made, which says little about where they
// are. The packed copy numbers them by place instead (a Z-order over the grid cells), and the
// binning, the force spreading and the write-back take their slices of that order, so each
// relaxation slice works on one compact region of the scene and the slices do not keep taking
// cache lines from each other. The order is remade from the positions every kReorderFrames
// frames, when the number of verts changes and when the scene is replaced; in between it grows
// stale but stays an order of all the verts. An edit that keeps the count (a constraint that
// breaks, a vert moved by hand) leaves it: remaking it took a millisecond or two on the physics
// thread alone, after each of the dozens of breaks a big scene can have in a few seconds.
// In deterministic mode the order is the vert numbers themselves, so the binning and the
// integration take the verts, and make their draws, in the order the frame's sequence gives.
#pragma once

#include <cstdint>

constexpr int32_t kReorderFrames = 64;

// Remakes the order when there is none for the current verts or it is kReorderFrames frames old;
// otherwise counts one more frame. Physics thread, between jobs.
void RefreshSlotOrder();
// Drops the order (when the scene is replaced); the next RefreshSlotOrder makes a new one.
void ForgetSlotOrder();
// Copies the positions of slot slice s of N into the packed copy.
void PackSlots(int32_t slice, int32_t nslices);
// Writes the packed positions of slot slice s of N back into the vert records.
void WriteBackSlots(int32_t slice, int32_t nslices);
