// The tool state machine of the view: what a left press, the moves that follow it and the left
// release do with the current tool (`curmode`), including the gestures of the two selection tools
// (pick, toggle, drag, box, operand link). GUI thread only.
#pragma once

#include <cstdint>

#include "model/app.h"

// The tool without a button (the others are the tool buttons' ids, ID_T_SELECT ... ID_T_DRAW).
constexpr int32_t ID_T_NONE = 139;

// The three parts the view calls: on a left press, at the end of each handled mouse move, and on
// a left release. wparam holds the kMod* flags of the message, lparam its client point.
void ToolPress(uintptr_t wparam, intptr_t lparam);
void ToolMove(uintptr_t wparam);
void ToolRelease(uintptr_t wparam, intptr_t lparam);

// Ends a drag that lost the mouse: grabbed verts are released without their old velocity.
void EndDrag();

// Selects the items inside the rectangle (x1 <= x2, y1 <= y2) of the shown kinds; with toggle
// each item inside changes its membership instead.
void BoxSelect(int32_t toggle, float x1, float y1, float x2, float y2);

// The Select menu commands: "Select &all", "Inver&t selection", "E&xtend selection" (beeps when
// nothing is selected) and "Select &none".
void SelectAllCommand();
void InvertSelectionCommand();
void ExtendSelectionMenuCommand();
void SelectNoneCommand();
