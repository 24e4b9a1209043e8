// What older versions of the scene text lack: the states after the last one their states line
// carries, filled with the values those versions stood for.
#pragma once

#include <cstdint>

#include "save/format.h"

// Fills every state at or after slot `nstates` (19, 24 or 28 in the older versions; 50 fills
// nothing) as a text of that version means it. The states before stay as read.
void FillOlderStates(StatesLine* t, int32_t nstates);
