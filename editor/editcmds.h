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

// [SECTION] Item commands

// The handlers of "O&bjectify", "Heat/Charge/Anchor selected verts", the four conversions,
// "&Group" and "U&ngroup": a beep when nothing is selected, else one undo step and the operation.
void ObjectifyCommand();
void HeatVertsCommand();
void ChargeVertsCommand();
void AnchorVertsCommand();
void SticksToRodsCommand();
void SpringsToRodsCommand();
void RodsToSticksCommand();
void RodsToSpringsCommand();
void GroupCommand();
void UngroupCommand();

// Moves the selected verts into obj (just made, the last obj): last selected first, at rest, with
// the obj's depth, keeping their colour, text, sprite and everything that hangs on them. They end
// deselected; their objs stay, even when emptied. Inside the caller's pause.
void Objectify(int32_t obj);
// A heat, charge or anchor on every selected vert that has none of the kind, each new item
// selected; stops at the kind's limit. Pause and resynchronisation their own.
void HeatSelectedVerts();
void ChargeSelectedVerts();
void AnchorSelectedVerts();
// Each selected item of the first kind becomes one of the second between the same verts with the
// same rest length (group -1), selected. At the new kind's limit the rest stay as they were.
void ConvertSticksToRods();
void ConvertSpringsToRods();
void ConvertRodsToSticks();
void ConvertRodsToSprings();
// A new group id (or -1 once the ids are used up) on every selected item and on the objs of the
// selected verts; Ungroup sets -1.
void GroupSelection();
void UngroupSelection();

// [SECTION] Deleting

// "&Delete" (and the deletion of "Cu&t"): a beep when nothing is selected, else one undo step
// and DeleteSelection.
void DeleteCommand();
