// The view window and the middle window that holds it: navigation, painting, mouse and editor keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/app.h"
#include "platform/ui.h"

constexpr int32_t kZoomLevels = 53;
extern const float kZoomLadder[kZoomLevels];

// The view window's own records beside the windows of `app`.
struct ViewWindow {
    int32_t sizingstate = 0; // the main window's frame is being dragged
    std::string status[6];   // the status bar parts as the view last wrote them
    std::vector<std::string> messages;  // tool limit messages shown
    int32_t paints = 0;      // frames drawn by the paint handler
    int32_t resets = 0;      // device resets asked for by a new size
};

extern ViewWindow viewwnd;

intptr_t ViewWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t MiddleWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// The ladder level `notches` steps away from the level nearest to `zoom`.
float NextZoomLevel(float zoom, float notches);
// Ladder index nearest to `to` minus ladder index nearest to `from`.
int32_t CountZoomSteps(float from, float to);
// Index of the ladder level nearest to a zoom (half-way values go up).
int32_t NearestZoomLevel(float zoom);

// The snap rule of mouse messages: on when Shift (in the message's flags) and the Caps Lock
// toggle are both on or both off; a snapped coordinate is the nearest multiple of 10.
bool SnapOn(uintptr_t wparam);
float SnapToTen(float v);
// Where the pointer is now, in the view's client pixels (outside the view too); false when the
// window layer cannot tell.
bool ViewCursorPoint(int32_t* x, int32_t* y);
// The world point shown at a client pixel of the view.
float WorldX(int32_t px);
float WorldY(int32_t py);

// Status bar part text, through the window layer when it is there.
void SetStatusPart(int32_t part, const std::string& text);
// Takes or gives up the mouse capture of the view.
void SetViewCapture(int32_t on);
