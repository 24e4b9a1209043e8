// Joining verts that lie on top of each other: every item that refers to the one is moved onto
// the other, and the emptied vert is deleted. GUI thread only.
#pragma once

#include <cstdint>

// The squared distance below which two verts join: min(snapsize, 8)^2 - 2 (f32), so that two
// neighbouring verts of one shape, at least snapsize apart, never join.
float JoinBound();
// Moves every reference to vert from onto vert to: the ends of rods (with their counters),
// sticks, springs and pins, the one-vert items, hslot carriers, rocket rotation verts, vert
// operands of logics, a heat when to has none, the colour, and a sprite with its text.
void RedirectVertRefs(int32_t from, int32_t to);
// "&Join overlapping": each selected vert merges into the first later selected vert that lies
// within the join distance; the merged verts are deleted, the survivors' items are added to the
// selection and their rest lengths and guides brought up to date. Pauses the physics itself.
void JoinOverlapping();
// After a shape build into obj (inside the caller's pause): the obj's verts fuse with the verts
// of its layer that lie on them. Leaves nothing selected.
void AutojoinObj(int32_t obj);
// The Edit menu's "&Join overlapping": with something selected, an undo step and the join; with
// nothing selected, a beep.
void JoinCommand();
