// The private messages that act on the main window itself: printing, the end of start-up's
// cursors, the window-size states, the recording states and the frame rate. The others are
// served by ServeMainMessage
// (model/messages.h). GUI thread only.
#pragma once

#include <cstdint>

// True when `message` is one of these; then `result` holds its answer.
bool HandleWindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t* result);
// The main window's outer size as scene files keep it: -1, -1 while maximised.
void MainWindowOuterSize(int32_t* width, int32_t* height);
// How the main window first shows at the end of start-up: as the start asked, and maximised
// when the start asked for nothing else and the opened scene asks for the largest window.
int32_t StartShowCommand();
