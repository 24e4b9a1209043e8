// The view message: a text the view shows in place of a frame (GUI thread).
#pragma once

#include <string>

#include "platform/ui.h"

// Makes `text` the view message and repaints the view now, unless it already holds that text.
void SetViewMessage(const std::string& text);
// A last repaint with an empty message, then no message: frames show again.
void ClearViewMessage();
// For the view's painting: the message's background and text, or nothing when there is none
// (false). "black" paints the view black without text.
bool PaintViewMessage(plat::UiWindow view);
