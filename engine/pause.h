// The pause and resume handshake with the physics thread, around every change of the store.
#pragma once

#include <cstdint>

#include "model/physics.h"

// How long a pause waits for the frame before it shows the busy cursor.
constexpr uint32_t kPauseBusyCursorMs = 100;
// How long a pause waits for a frame held by a scene's database query before it stops the query:
// a report that takes a while is waited for, one that would hold the user for ever is not. While
// the program closes, the query is stopped at once.
constexpr uint32_t kPauseStopsQueryMs = 15000;

// Stops the physics between two frames; returns whether it was running.
int32_t PausePhysics(int32_t force);
// Lets a paused physics run again when it was running before.
void ResumePhysics(int32_t wasRunning, int32_t restartTimer);
// The resume that the store primitives do inline after an edit: no run timer, skipped while the
// request service runs (the physics thread is held there anyway).
void ResumeAfterEdit(int32_t wasRunning);
