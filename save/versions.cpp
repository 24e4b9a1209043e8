#include "save/versions.h"

#include <algorithm>

#include "model/messages.h"
#include "model/states.h"

void FillOlderStates(StatesLine* t, int32_t nstates) {
    int32_t* v = t->v;
    for (int32_t slot = std::max(nstates, 0); slot < kStateCount; ++slot) v[slot] = kSceneStates[slot].missing;
    // Versions with 24 states stop at nonmetaballic: sticks showed with the rods, springs with the
    // other constraints.
    if (nstates <= STATE_SHOWSTICKS) v[STATE_SHOWSTICKS] = v[STATE_SHOWRODS];
    if (nstates <= STATE_SHOWSPRINGS) v[STATE_SHOWSPRINGS] = v[STATE_SHOWCONSTRAINTS];
}
