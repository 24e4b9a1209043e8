// Editor commands that change the scene through the store primitives: deleting the selection and
// the grab list of verts held by the mouse.
#pragma once

#include <cstdint>

// The Delete command (also after Cut): deletes every selected item, whatever hangs on the
// selected verts, and the objs of selected verts that are left without verts; leaves the
// selection empty. Pauses the physics itself. Works in one pass over the store, with the result
// of DeleteSelectionStepwise.
void DeleteSelection();
// The same with the primitives one item at a time, each selection list sorted and deleted from
// its end. The reference that DeleteSelection must match.
void DeleteSelectionStepwise();

// Appends vert v to the grab list with its position as the target and its velocity; the index of
// the entry, or -1 when the list is at 65536 entries.
int32_t GrabVert(int32_t v);
// Takes the grabs of the selected verts off the list; with `restore` each such vert gets back the
// velocity it had when grabbed. Nothing happens while `active` is 0. Returns 0.
int32_t ReleaseGrabs(int32_t active, int32_t restore);
