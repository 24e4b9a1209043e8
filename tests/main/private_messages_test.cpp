// The main window's private messages: items by file id, states through their commands, refusals.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "engine/create.h"
#include "model/hooks.h"
#include "model/machine.h"
#include "model/messages.h"
#include "model/registry.h"
#include "model/shell.h"
#include "model/store.h"
#include "model/units.h"
#include "support.h"

namespace {

// Makes a message parameter from a signed number. A negative id becomes a huge unsigned one, which
// the handlers must refuse.
uintptr_t W(intptr_t v) { return static_cast<uintptr_t>(v); }

std::vector<int32_t> commands;
// Stands in for the application's command handler through modelhooks.runcommand, noting each id in
// order and running nothing.
intptr_t RecordCommand(int32_t id) {
    commands.push_back(id);
    return 0;
}

// Builds one small scene with an item of each kind the messages address. The hook is empty unless
// a test installs the recorder.
class PrivateMessages : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        shell.states = SceneStates{};
        shell.stepscale = 1;
        commands.clear();
        modelhooks.runcommand = nullptr;
        const int32_t obj = NewObj(nullptr);
        a_ = NewVert(obj, 10, 20, nullptr);
        b_ = NewVert(obj, 13, 24, nullptr);  // 5 from a
        store.verts.rec[a_].tu = 9.5f;        // moving +0.5 a step in x
        spring_ = NewSpring(a_, b_, nullptr);
        rocket_ = NewRocket(a_, nullptr);
        charge_ = NewCharge(a_, nullptr);
        heat_ = NewHeat(b_, nullptr);
        logic_ = NewLogic(-3.25f, 7, nullptr);
        // Has to come after the items are made, as the ids are given to the items then in the
        // store.
        ResetRegistry();  // every id names the item of its index
    }
    // The states this suite sets are not left to the suites after it.
    void TearDown() override {
        // The hook and the states are globals, so they would otherwise outlive the fixture.
        modelhooks.runcommand = nullptr;
        shell.states = SceneStates{};
    }

    int32_t a_ = -1, b_ = -1, spring_ = -1, rocket_ = -1, charge_ = -1, heat_ = -1, logic_ = -1;
};

TEST_F(PrivateMessages, ItemGettersScaleBy1000AndTruncate) {
    store.springs.len[spring_] = 7;
    store.springs.k[spring_] = 6.4000007e-5f * 10;  // a spring constant of 1 as the panel shows it
    struct Case {
        uint32_t msg;
        uintptr_t id;
        intptr_t value;
    };
    // The moving vert does 0.5 a step, and 0.5 / 0.008 = 62.5, sent as 62500. The spring is 5 long
    // with a rest length of 7 and a constant of 1, so its force is 2, sent as 2000.
    const Case cases[] = {
        {UM_GET_VERT_X, W(a_), 10000}, {UM_GET_VERT_Y, W(b_), 24000},
        {UM_GET_VERT_VX, W(a_), 62500}, {UM_GET_VERT_VY, W(a_), 0},
        {UM_GET_SPRING_CURLEN, W(spring_), 5000}, {UM_GET_SPRING_FORCE, W(spring_), 2000},
        {UM_GET_LOGIC_X, W(logic_), -3250}, {UM_GET_LOGIC_Y, W(logic_), 7000},
    };
    for (const Case& c : cases) EXPECT_EQ(SendMainMessage(c.msg, c.id, 0), c.value) << c.msg;
}

TEST_F(PrivateMessages, ItemSettersWriteTheirColumnsInTheirUnits) {
    EXPECT_EQ(SendMainMessage(UM_SET_VERT_X, W(a_), 12500), 0);
    EXPECT_FLOAT_EQ(store.verts.rec[a_].x, 12.5f);
    // Setting x moves tu by the same amount: x goes from 10 to 12.5 and tu from 9.5 to 12.
    EXPECT_FLOAT_EQ(store.verts.rec[a_].x - store.verts.rec[a_].tu, 0.5f) << "the velocity stays";
    SendMainMessage(UM_SET_VERT_VY, W(b_), 1000);
    EXPECT_NEAR(store.verts.rec[b_].y - store.verts.rec[b_].tv, kStep, 1e-5);
    SendMainMessage(UM_SET_SPRING_LEN, W(spring_), 4000);
    EXPECT_FLOAT_EQ(store.springs.len[spring_], 4);
    SendMainMessage(UM_SET_SPRING_K, W(spring_), 2000);
    EXPECT_FLOAT_EQ(store.springs.k[spring_], 2 * kTenDt2);
    // 250000 stands for 250, and 250 * 0.008 = 2.
    SendMainMessage(UM_SET_SPRING_D, W(spring_), 250000);
    EXPECT_FLOAT_EQ(store.springs.d[spring_], 2);
    // The angle arrives in thousandths of a degree, so 90000 is a right angle and is stored in
    // radians.
    SendMainMessage(UM_SET_ROCKET_ANGLE, W(rocket_), 90000);
    EXPECT_NEAR(store.rockets.angle[rocket_], 1.5707964f, 1e-6);
    SendMainMessage(UM_SET_CHARGE, W(charge_), -5000);
    EXPECT_FLOAT_EQ(store.charges.charge[charge_], -5 * kChargeScale);
    SendMainMessage(UM_SET_HEAT, W(heat_), 1000);
    EXPECT_FLOAT_EQ(store.heats.heat[heat_], kTenDt2);
    SendMainMessage(UM_SET_LOGIC_Y, W(logic_), -1);
    EXPECT_FLOAT_EQ(store.logics.rec[logic_].y, -0.001f);
}

TEST_F(PrivateMessages, BadIdsAreRefusedAndChangeNothing) {
    const PointVertex before = store.verts.rec[a_];
    registry.reg[KIND_VERT].entries[1] = 99;  // an entry naming no vert any more
    SendMainMessage(UM_SET_REG_VERT, 5, a_);   // ids 2 .. 4 become gaps
    // Tries a negative id, a stale entry, a gap, an id past the end and one above 32 bits. The
    // last would turn into id 0, a valid vert, if it were cut to 32 bits before the check.
    for (uintptr_t id : {W(-1), W(1), W(3), W(6), W(intptr_t{1} << 40)}) {
        EXPECT_EQ(SendMainMessage(UM_GET_VERT_X, id, 0), INT_MIN) << static_cast<intptr_t>(id);
        EXPECT_EQ(SendMainMessage(UM_SET_VERT_X, id, 1000), INT_MIN) << static_cast<intptr_t>(id);
    }
    EXPECT_EQ(SendMainMessage(UM_GET_VERT_X, 5, 0), 10000);
    // The setter calls above wrote nothing: the whole record of vert a is compared, not only its
    // x.
    EXPECT_EQ(std::memcmp(&before, &store.verts.rec[a_], sizeof before), 0);
    EXPECT_EQ(SendMainMessage(UM_SET_REG_VERT, 0, store.nof_verts), INT_MIN) << "an index past the count";
    EXPECT_EQ(SendMainMessage(UM_SET_REG_VERT, W(INT32_MAX), 0), INT_MIN) << "an id no map may grow to";
    EXPECT_EQ(SendMainMessage(UM_GET_SPRING_CURLEN, W(spring_ + 1), 0), INT_MIN);
}

TEST_F(PrivateMessages, GettersSaturateShortOfTheRefusal) {
    // 3e6 * 1000 does not fit in 32 bits, so the result is held at the limit. The lower limit
    // stops one short of INT_MIN, because that value means a refusal. A NaN reads as 0.
    store.verts.rec[a_].x = 3e6f;
    store.verts.rec[b_].x = -3e6f;
    EXPECT_EQ(SendMainMessage(UM_GET_VERT_X, W(a_), 0), INT32_MAX);
    EXPECT_EQ(SendMainMessage(UM_GET_VERT_X, W(b_), 0), INT32_MIN + 1);
    store.verts.rec[a_].x = NAN;
    EXPECT_EQ(SendMainMessage(UM_GET_VERT_X, W(a_), 0), 0);
}

// With the application's window the setters send the commands of the menu items and option
// boxes; the cases list the commands each request sends from the given state.
TEST_F(PrivateMessages, StateSettersSendTheirCommandsOnlyWhenTheStateDiffers) {
    modelhooks.runcommand = RecordCommand;
    // before puts the scene in the starting state, and sent lists the command ids expected in
    // order, empty when the request changes nothing or is refused.
    struct Case {
        const char* what;
        void (*before)();
        uint32_t msg;
        intptr_t wParam;
        std::vector<int32_t> sent;
    };
    // Bit sets send one command for each bit that differs: showgrid from 0 to 3 sends both,
    // showverts from 1 to 3 only the second. The tool is taken from the low 16 bits, so 0x10000 +
    // 115 selects 115.
    const Case cases[] = {
        {"gravity off", [] { shell.states.gravity = 1; }, UM_SET_GRAVITY, 0, {142}},
        {"2 is on, not a switch", [] { shell.states.gravity = 1; }, UM_SET_GRAVITY, 2, {}},
        {"both grid bits", [] { shell.states.showgrid = 0; }, UM_SET_SHOWGRID, 3, {303, 304}},
        {"the second vert bit", [] { shell.states.showverts = 1; }, UM_SET_SHOWVERTS, 3, {369}},
        {"a frame lockstep", [] { shell.states.speed = 0; }, UM_SET_SPEED, 12, {292}},
        {"no such speed", [] { shell.states.speed = 0; }, UM_SET_SPEED, 5, {}},
        {"slow motion", [] { shell.states.speed = 0; }, UM_SET_SLOWMOTION, 1, {286}},
        {"not slow motion", [] { shell.states.speed = 0; }, UM_SET_SLOWMOTION, 0, {}},
        {"show all, always", [] {}, UM_SET_SHOWALL, 0, {306}},
        {"a tool", [] {}, UM_SET_CURMODE, 0x10000 + 115, {115}},
        {"no raw commands", [] {}, UM_SET_CURMODE, 209, {}},
        {"clear text by bit 0", [] { shell.states.cleartext = 0; }, UM_SET_CLEARTEXT, 2, {}},
        {"clear text on", [] { shell.states.cleartext = 0; }, UM_SET_CLEARTEXT, 1, {367}},
        {"halt on bad logic", [] { machine.haltbadlogic.store(0); }, UM_SET_HALTONBAD, 1, {295}},
        {"physics", [] {}, UM_SET_PHYSICS, 1, {140}},
        {"stored as given", [] {}, UM_SET_NOZOOM, 9, {}},
        {"no handler", [] {}, UM_SET_ADIABATICS, 1, {285}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        // Cleared for each case, after its starting state is set, so only this request's commands
        // are compared.
        commands.clear();
        SendMainMessage(c.msg, W(c.wParam), 0);
        EXPECT_EQ(commands, c.sent);
    }
    EXPECT_EQ(SendMainMessage(UM_SET_SHOWALL, 0, 0), 1);
    // The reply is the current autorod state, while the requested value shows up in the option
    // box's text. A value outside the choices leaves that text alone.
    EXPECT_EQ(SendMainMessage(UM_SET_AUTOROD, 2, 0), shell.states.autorod);
    EXPECT_EQ(mainwnd.autorodtext, "2");
    EXPECT_EQ(SendMainMessage(UM_SET_AUTOROD, 3, 0), shell.states.autorod);
    EXPECT_EQ(mainwnd.autorodtext, "2") << "3 is no autorod value";
}

TEST_F(PrivateMessages, GettersReadTheStatesAsStored) {
    shell.states.gravity = 0;
    // States come back as they are, not scaled by 1000 like item values, so both grid bits are
    // read as 3.
    shell.states.showgrid = 3;
    shell.states.speed = 1;
    shell.states.curmode = 120;
    machine.haltbadlogic.store(1);
    EXPECT_EQ(SendMainMessage(UM_GET_GRAVITY, 0, 0), 0);
    EXPECT_EQ(SendMainMessage(UM_GET_SHOWGRID, 0, 0), 3);
    // Slow motion has no state of its own here; it is read from speed being 1.
    EXPECT_EQ(SendMainMessage(UM_GET_SLOWMOTION, 0, 0), 1);
    EXPECT_EQ(SendMainMessage(UM_GET_SPEED, 0, 0), 1);
    EXPECT_EQ(SendMainMessage(UM_GET_CURMODE, 0, 0), 120);
    EXPECT_EQ(SendMainMessage(UM_GET_HALTONBAD, 0, 0), 1);
    // This flag lives in machine, which TearDown does not reset, so the test puts it back itself.
    machine.haltbadlogic.store(0);
}

}  // namespace
