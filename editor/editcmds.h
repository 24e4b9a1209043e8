// The Edit-menu commands and editor keys that act on the selection: each refuses as its menu item
// does when there is nothing to act on, otherwise takes one undo step, holds the physics paused
// while it changes the scene and resynchronises the graphics once. The main window's command
// routing and key handling call these. GUI thread only.
#pragma once

#include <cstdint>

// Rotation steps of the arrow keys with Ctrl: one degree and fifteen degrees, in radians.
constexpr float kRotateSmall = 0.017453292f;
constexpr float kRotateLarge = 0.2617994f;

// An arrow key (37 Left, 38 Up, 39 Right, 40 Down) with Ctrl held or not: with verts or logics
// selected, moves them by one unit or, with Ctrl, turns them (Left +1 degree, Up +15, Right -1,
// Down -15) and returns 1; 0 without such a selection or for another key (the caller pans).
int32_t EditArrowKey(int32_t key, int32_t ctrl);

// "Flip vertically" / "Flip horizontally": nothing without selected verts or logics.
void FlipCommand(int32_t vertically);
// "R&asterize verts": a beep when nothing is selected or the grid step is below 1.
void RasterizeCommand();
// "R&elax selected": nothing when nothing but verts is selected.
void RelaxCommand();
