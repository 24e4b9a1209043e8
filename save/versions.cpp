#include "save/versions.h"

#include "model/messages.h"

void FillOlderStates(StatesLine* t, int32_t nstates) {
    if (nstates >= kStateCount) return;
    int32_t* v = t->v;
    auto fill = [&](int32_t slot, int32_t value) {
        if (slot >= nstates) v[slot] = value;
    };
    // Versions with 19 states stop at the line width.
    fill(STATE_ADIABATICS, 0);
    fill(STATE_SHOWRODS, 1);
    fill(STATE_SHOWCONSTRAINTS, 1);
    fill(STATE_SHOWVERTS, 1);
    fill(STATE_NONMETABALLIC, 1);
    // Versions with 24 stop at nonmetaballic: sticks showed with the rods, springs with the other
    // constraints.
    fill(STATE_SHOWLOGICS, 1);
    fill(STATE_SHOWSTICKS, v[STATE_SHOWRODS]);
    fill(STATE_SHOWSPRINGS, v[STATE_SHOWCONSTRAINTS]);
    fill(STATE_SHOWLCONNS, 0);
    // Versions with 28 stop at showlconns; nothing after it existed before the current version.
    fill(STATE_SHOWTOOLS, 1);
    fill(STATE_SHOWOPTIONS, 1);
    fill(STATE_SHOWMENUS, 1);
    fill(STATE_FULLSCREEN, 0);
    fill(STATE_CURMODE, kFirstToolId);
    fill(STATE_KBSHORTS1, 1);
    fill(STATE_KBSHORTS2, 1);
    fill(STATE_CLEARTEXT, 0);
    fill(STATE_AUTOROD, 1);
    for (int32_t s = STATE_SOUNDON; s <= STATE_NOHSIZE; ++s) fill(s, 0);
    fill(STATE_WIDTH, -1);  // maximised
    fill(STATE_HEIGHT, -1);
}
