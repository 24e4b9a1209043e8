// The option boxes and the Simul, Options and Window menus: each command changes one or a few
// scene states or menu settings, tells the physics thread or the renderer, and sets its check.
//
// Three frames recur. A simulation toggle (T) takes an undo snapshot when the scene runs with
// items, pauses the physics, flips the value and resumes; a paused toggle (P) is the same without
// the snapshot; a flag toggle (F) only flips the value, which the physics and render code only
// read, with an atomic store. The state messages of the main window and the scene loaders reach
// the same handlers. GUI thread only.
#pragma once

#include <cstdint>

#include "model/states.h"

struct OptionState {
    int32_t recsettingssaved = 0;  // the recording settings were written since the last change
    // The check mark each command id (below 400) was last given, for the boxes and the menus.
    int32_t checked[400] = {};
};

extern OptionState options;

// The handler of a simulation, option or view command; false when the id is none of them.
bool OptionCommand(int32_t id);
// The run timer's check on the "Physics  (F5)" box: set whenever a run starts (the box, F5, a
// scene that starts itself), cleared when a full pause stops it.
void CheckPhysicsBox(int32_t checked);

// The speed command: `speed` with its `stepscale`, 1 granted frame, the check on the speed's item
// alone; with `undo`, an undo step first when the scene runs with items. Without `undo` for the
// recording, whose own change of speed, put back when it stops, is no edit of the scene.
void SpeedCommand(const SpeedRow& speed, bool undo);
// The frame-rate command: `framerate` and `frameinterval`, the check on the rate's item alone.
void FrameRateCommand(const FrameRateRow& rate);
// Show all (v 1) or none (v 0) of the vertices, sprites, logics, rods, sticks, springs and
// constraints.
void ShowAllOrNone(int32_t v);
