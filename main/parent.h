// The main window's procedure: message routing, layout on resize, the close path and the commands.
#pragma once

#include <cstdint>

#include "model/store.h"
#include "platform/ui.h"

// Messages of the main window beyond the layer's own.
constexpr uint32_t kMsgWindowPosChanging = 0x0046;
constexpr uint32_t kMsgCopyData = 0x004A;
constexpr uint32_t kMsgSizing = 0x0214;
// Posted by the frame conversion thread when it ends (not one other programs may send).
constexpr uint32_t UM_CONVERTED = 0x8000 + 320;
// Posted by the record command when a frame could not be written.
constexpr uint32_t UM_RECORDSTOPPED = 0x8000 + 321;

// The timer that ends a resize: the toolkit tells no start and end of a frame drag, so a resize
// counts as one drag until the sizes stop coming for `resizequietms`.
constexpr uintptr_t kResizeTimer = 0x5A01;

struct ParentState {
    int32_t lastseltool = 110;   // the last select tool (110 or 111)
    int32_t lasttool = 0;        // the last other tool
    int32_t cursorx = 0, cursory = 0;  // the cursor point in the view's client pixels, taken before each command
    uint32_t resizequietms = 150;
    int32_t closing = 0;         // the close path is running (its save prompt may pump messages)
};

extern ParentState parent;

intptr_t ParentWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// The command handlers' common entry: runs command `id` as WM_COMMAND does (any notification
// code), after taking the cursor point. Returns the handler's result.
intptr_t RunCommand(int32_t id, intptr_t lparam);
// The cursor point's world position, unsnapped.
void CursorWorldPoint(float* x, float* y);
// Chooses the tool of `id` (110 .. 130, 139): cursor, ghost, selection, buttons, first ghost point.
void ToolCommand(int32_t id);
// Holds the dragged edges of a proposed window rectangle (`edge` 1 .. 8 as the frame names them)
// so that it stays at least `minwidth` x `minheight`.
void ClampSizingRect(uintptr_t edge, plat::UiRect* proposed, int32_t minwidth, int32_t minheight);
// Gives the window manager the frame's drag rules as they stand now (the physics may have started
// or stopped since): called on every pass of the main loop.
void KeepFrameLimits();
// The close path: the save prompt, then the scene is emptied and the window destroyed. False when
// the user kept the window open.
bool CloseMainWindow(plat::UiWindow window);
