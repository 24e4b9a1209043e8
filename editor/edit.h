// Editor commands that change the scene through the store primitives: deleting the selection and
// the grab list of verts held by the mouse.
#pragma once

#include <cstdint>

// The Delete command (also after Cut): deletes every selected item, whatever hangs on the
// selected verts, and the objs of selected verts that are left without verts; leaves the
// selection empty. Pauses the physics itself. Works in one pass over the store, with the result
// of deleting the items one at a time with the primitives, each selection list sorted and deleted
// from its end.
void DeleteSelection();

// Appends vert v to the grab list with its position as the target and its velocity; the index of
// the entry, or -1 when the list is at 65536 entries.
int32_t GrabVert(int32_t v);
// Puts every selected vert on the grab list in list order (`grabidx` parallel to the vert
// selection), under one pause; the position in the vert selection of `hovered`, or -1.
int32_t GrabSelectedVerts(int32_t hovered);
// Whether the grab entries still belong to the selected verts as the drag start made them.
bool DragGrabsValid();
// Takes the grabs of the selected verts off the list; with `restore` each such vert gets back the
// velocity it had when grabbed. Nothing happens while `active` is 0. Returns 0.
int32_t ReleaseGrabs(int32_t active, int32_t restore);
// The end of a drag's hold: ReleaseGrabs, then the drag's entries of verts that are no longer
// selected, so that none is left held. Nothing happens while `active` is 0.
void ReleaseDragGrabs(int32_t active, int32_t restore);

// Adds (dx, dy) to the selected verts and logics. With `editmode` the verts keep their velocity
// and the constraints on them follow (EditModeFollowUp); with `grabs` the drag's grab targets and
// reference point move too, and while the scene runs outside edit mode only the targets move.
void MoveSelection(float dx, float dy, int32_t editmode, int32_t grabs);
// After selected verts moved in edit mode: rest lengths of rods, sticks and unlinked springs with
// one selected end, and the anchors, hslots and vslots of selected verts, follow. Nothing without
// selected verts. The six steps, in this order, are also called alone by the side panel.
void EditModeFollowUp();
// Rest length := current length for each item of the kind with a selected end: anyend 0, exactly
// one selected end and the item not selected (nothing when all are selected); anyend set, any
// item with at least one selected end. Linked springs keep theirs.
void RemeasureRods(int32_t anyend);
void RemeasureSticks(int32_t anyend);
void RemeasureSprings(int32_t anyend);
// The anchors, hslots held at a fixed y or x, and vslots of selected verts take their verts'
// positions.
void MoveAnchorsWithVerts();
void MoveHSlotsWithVerts();
void MoveVSlotsWithVerts();

// Turns the selected verts and logics about their mean position by angle (radians,
// counter-clockwise with y up); items at the centre stay. Vert rule and follow-up as for moves.
void RotateSelection(float angle, int32_t editmode, int32_t grabs);
// Mirror the selected verts and logics about their mean y (vertically) or mean x.
void FlipVertically(int32_t editmode, int32_t grabs);
void FlipHorizontally(int32_t editmode, int32_t grabs);
// Snaps the selected verts (keeping their velocity) and logics to the `snapsize` grid, then the
// follow-up in edit mode. 0, changing nothing, when `snapsize` is below 1.
int32_t RasterizeVerts();
// The selected rods, sticks and unlinked springs take their current lengths as rest lengths; the
// selected anchors, fixed hslots and vslots take their verts' positions.
void RelaxSelected();
