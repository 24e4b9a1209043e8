// The pause and resume handshake with the physics thread, around every change of the store.
#pragma once

#include <cstdint>

#include "model/physics.h"

// How long a pause waits for a database query of the frame before it stops the query.
constexpr uint32_t kPauseStopsQueryMs = 250;

// Stops the physics between two frames; returns whether it was running.
int32_t PausePhysics(int32_t force);
// Lets a paused physics run again when it was running before.
void ResumePhysics(int32_t wasRunning, int32_t restartTimer);
// The resume that the store primitives do inline after an edit: no run timer, skipped while the
// request service runs (the physics thread is held there anyway).
void ResumeAfterEdit(int32_t wasRunning);
