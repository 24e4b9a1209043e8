// The states older text versions lack, filled as those versions meant them.
#include <gtest/gtest.h>

#include "model/messages.h"
#include "save/versions.h"

namespace {

// Each slot starts at -7, which no filled-in value here equals, so a slot still at -7 afterwards
// was left alone.
TEST(OlderStates, EachVersionKeepsWhatItCarriesAndFillsTheRest) {
    struct Case {
        int32_t nstates;
        int32_t showrods, showconstraints;  // as read, where the version carries them
        int32_t showsticks, showsprings, showlogics;
    };
    // In the first 24 row rods 0 and constraints 1 go in, so sticks must come out 0 and springs 1;
    // the next row swaps both. Logics come out 1 either way, so they follow neither input.
    const Case cases[] = {
        {19, -7, -7, 1, 1, 1},  // before showrods: everything shown
        {24, 0, 1, 0, 1, 1},    // sticks with the rods, springs with the constraints
        {24, 1, 0, 1, 0, 1},
        {28, 0, 0, -7, -7, -7}, // carries all of these
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nstates);
        StatesLine t;
        for (int32_t& v : t.v) v = -7;  // "as read" marker
        t.v[STATE_SHOWRODS] = c.showrods;
        t.v[STATE_SHOWCONSTRAINTS] = c.showconstraints;
        FillOlderStates(&t, c.nstates);
        // Slots below nstates count as read from the text and must survive. The two set from the
        // case are skipped, since with 19 states rods go from -7 to 1.
        for (int32_t s = 3; s < c.nstates; ++s)
            if (s != STATE_SHOWRODS && s != STATE_SHOWCONSTRAINTS) {
                EXPECT_EQ(t.v[s], -7) << s;
            }
        if (c.nstates == 19) {
            EXPECT_EQ(t.v[STATE_SHOWRODS], 1);
            EXPECT_EQ(t.v[STATE_NONMETABALLIC], 1);
            EXPECT_EQ(t.v[STATE_ADIABATICS], 0);
        }
        EXPECT_EQ(t.v[STATE_SHOWSTICKS], c.showsticks);
        EXPECT_EQ(t.v[STATE_SHOWSPRINGS], c.showsprings);
        EXPECT_EQ(t.v[STATE_SHOWLOGICS], c.showlogics);
        if (c.nstates < 28) {
            EXPECT_EQ(t.v[STATE_SHOWLCONNS], 0);
        }
        // These are expected for each row, the 28 one included, so none of the versions tried
        // carries them.
        EXPECT_EQ(t.v[STATE_SHOWTOOLS], 1);
        EXPECT_EQ(t.v[STATE_SHOWMENUS], 1);
        EXPECT_EQ(t.v[STATE_FULLSCREEN], 0);
        EXPECT_EQ(t.v[STATE_CURMODE], kFirstToolId);
        EXPECT_EQ(t.v[STATE_AUTOROD], 1);
        EXPECT_EQ(t.v[STATE_SOUNDON], 0);
        EXPECT_EQ(t.v[STATE_AUTOSTART], 0);
        EXPECT_EQ(t.v[STATE_NOHSIZE], 0);
        EXPECT_EQ(t.v[STATE_WIDTH], -1);
        EXPECT_EQ(t.v[STATE_HEIGHT], -1);
    }
    // With the full count nothing is missing, so every slot, the first three included, must keep
    // its marker.
    StatesLine current;
    for (int32_t& v : current.v) v = -7;
    FillOlderStates(&current, kStateCount);
    for (int32_t v : current.v) EXPECT_EQ(v, -7);
}

}  // namespace
