// The simulation, option and view commands on the scene states, without windows: which frame each
// command takes (undo snapshot, pause, flag only), the flipped value and its check mark.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/selection.h"
#include "engine/pause.h"
#include "engine/reset.h"
#include "main/mainloop.h"
#include "main/optioncmds.h"
#include "main/startup.h"
#include "model/app.h"
#include "model/commands.h"
#include "model/hooks.h"
#include "model/machine.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "panel_fixture.h"
#include "render/record.h"
#include "save/undo.h"

namespace {

// The commands work on process-wide globals, so the setup puts back what these tests count on:
// fresh option state, a 60 Hz adapter with neither drawing flag set, stopped physics and an empty
// undo list. The frame rate isn't set here.
class OptionCommands : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        options = OptionState{};
        render.smallpoints = render.blobfailed = 0;
        render.refreshrate = 60;
        phys.physics.store(0);
        ClearUndo();
    }
    void TearDown() override { phys.physics.store(0); }
};

// One row of the command table. The pointer to member lets a single loop read, check and restore a
// different flag for each row.
struct FrameCase {
    int32_t id;
    int32_t SceneStates::*state;
    char frame;  // 'T' undo and pause, 'P' pause, 'F' flag only
};

}  // namespace

// Runs 21 commands over three scenes, 63 cases, and checks the flipped flag, its check mark, the
// undo count and the run state. 'P' and 'F' rows meet the same expectations here: no snapshot, and
// physics left as it was.
TEST_F(OptionCommands, EachCommandTakesItsFrameOverRunningAndStoppedScenes) {
    using S = SceneStates;
    const std::vector<FrameCase> cases = {
        {ID_O_INFFRICT, &S::inffrict, 'T'},
        {ID_O_GRAVITY, &S::gravity, 'T'},
        {ID_O_EARTH, &S::earth, 'T'},
        {ID_O_FRICTION, &S::friction, 'T'},
        {ID_O_EDIT, &S::edit, 'F'},
        {ID_O_AUTOJOIN, &S::autojoin, 'F'},
        {ID_M_SIMUL_BREAKS, &S::breaks, 'T'},
        {ID_M_SIMUL_BLACKHOLES, &S::blackholes, 'T'},
        {ID_M_SIMUL_WEAKGRAV, &S::weakgrav, 'T'},
        {ID_M_SIMUL_DETERMINISTIC, &S::deterministic, 'T'},
        {ID_M_SIMUL_AUTOSLEEP, &S::autosleep, 'P'},
        {ID_M_OPTIONS_SHOWLCONNS, &S::showlconns, 'F'},
        {ID_M_OPTIONS_SHOWLOGICS, &S::showlogics, 'F'},
        {ID_M_OPTIONS_SHOWRODS, &S::showrods, 'F'},
        {ID_M_OPTIONS_SHOWSTICKS, &S::showsticks, 'F'},
        {ID_M_OPTIONS_SHOWSPRINGS, &S::showsprings, 'F'},
        {ID_M_OPTIONS_SHOWCONSTRAINTS, &S::showconstraints, 'F'},
        {ID_M_OPTIONS_SOUNDON, &S::soundon, 'P'},
        {ID_M_OPTIONS_KBSHORTS1, &S::kbshorts1, 'F'},
        {ID_M_OPTIONS_KBSHORTS2, &S::kbshorts2, 'F'},
        {ID_M_OPTIONS_COLOURSLEEP, &S::coloursleep, 'F'},
    };
    struct Scene {
        const char* name;
        bool running, items;
    };
    for (const Scene& scene : {Scene{"running with items", true, true}, Scene{"running and empty", true, false},
                               Scene{"stopped with items", false, true}}) {
        for (const FrameCase& c : cases) {
            SCOPED_TRACE(std::string(scene.name) + ", command " + std::to_string(c.id));
            // The empty scene depends on this reset, since the cases before it each left a vert
            // behind.
            ResetScene();
            if (scene.items) LoneVert(0, 0);
            phys.physics.store(scene.running ? 1 : 0);
            const int32_t before = shell.states.*c.state;
            const int32_t snapshots = undo.undocount;
            ASSERT_TRUE(OptionCommand(c.id));
            EXPECT_EQ(shell.states.*c.state, before ? 0 : 1);
            EXPECT_EQ(options.checked[c.id], shell.states.*c.state);
            // A snapshot needs all three: a 'T' command, a running scene and an item to save.
            // ID_O_GRAVITY adds one over the running vert, but none when the scene is empty or
            // stopped.
            const bool snapshot = c.frame == 'T' && scene.running && scene.items;
            EXPECT_EQ(undo.undocount > snapshots, snapshot);
            EXPECT_EQ(phys.physics.load(), scene.running ? 1 : 0);  // resumed as it was
            shell.states.*c.state = before;
        }
    }
}

// Turning the flag on sets 390 extra iterations and turning it off sets 0. The 17 and 5 put in
// beforehand would show in the result if the command added to the old value or restored it.
TEST_F(OptionCommands, RigidPrecisionSetsTheExtraIterationsWhateverTheyWere) {
    shell.states.itersextra = 17;
    OptionCommand(ID_M_SIMUL_HIPREC);
    EXPECT_EQ(shell.states.hiprec, 1);
    EXPECT_EQ(shell.states.itersextra, 390);
    shell.states.itersextra = 5;
    OptionCommand(ID_M_SIMUL_HIPREC);
    EXPECT_EQ(shell.states.itersextra, 0);
}

TEST_F(OptionCommands, SpeedsKeepTheRunStateAndCheckExactlyOneItem) {
    for (int32_t running : {0, 1}) {
        for (auto c = std::begin(kSpeeds); c != std::end(kSpeeds); ++c) {
            SCOPED_TRACE(c->command);
            phys.physics.store(running);
            options.recsettingssaved = 1;
            // A leftover grant that the command has to replace: with 1 when stopped or when the
            // row has no lockstep frames, otherwise with the row's own count.
            phys.grantedframes.store(5);
            OptionCommand(c->command);
            EXPECT_EQ(shell.states.speed, c->speed);
            EXPECT_FLOAT_EQ(shell.stepscale, c->stepscale);
            EXPECT_EQ(phys.physics.load(), running);
            EXPECT_EQ(options.recsettingssaved, 0);
            if (!running || c->lockstepframes == 0) EXPECT_EQ(phys.grantedframes.load(), 1);
            else EXPECT_EQ(phys.grantedframes.load(), c->lockstepframes);  // the restart grants its frames
            // Compares addresses, so just the row under test counts as equal; a check mark left on
            // the previous speed fails here.
            for (const SpeedRow& item : kSpeeds) EXPECT_EQ(options.checked[item.command], &item == &*c) << item.command;
        }
    }
    OptionCommand(ID_M_SIMUL_LOWSPEED);
}

// A fixed rate sets both the rate and the milliseconds between frames, 1000 / 25 = 40. Rate 0 is
// server mode and -1 means the adapter's rate, so the interval alone tells what -1 comes to.
TEST_F(OptionCommands, FrameRatesAndTheAdapterRate) {
    OptionCommand(ID_M_WINDOW_FPS25);
    EXPECT_EQ(loop.framerate, 25);
    EXPECT_DOUBLE_EQ(loop.frameinterval, 40);
    OptionCommand(ID_M_WINDOW_SERVERMODE);
    EXPECT_EQ(loop.framerate, 0);
    EXPECT_EQ(options.checked[ID_M_WINDOW_SERVERMODE], 1);
    EXPECT_EQ(options.checked[ID_M_WINDOW_FPS25], 0);
    // Rates up to 90 are used as they are, while 91, 144 and 165 are halved in whole numbers (91 /
    // 2 = 45, 165 / 2 = 82) and 240 is cut to a third, 80. A rate of 0 gives 1 frame a second
    // instead of a division by zero.
    for (const auto& [hz, fps] : std::vector<std::pair<int32_t, int32_t>>{
             {60, 60}, {75, 75}, {90, 90}, {91, 45}, {144, 72}, {165, 82}, {240, 80}, {0, 1}})
        EXPECT_FLOAT_EQ(AdapterFrameInterval(hz), 1000.0f / static_cast<float>(fps)) << hz;
    render.refreshrate = 144;
    OptionCommand(ID_M_WINDOW_ADAPTERFPS);
    EXPECT_EQ(loop.framerate, -1);
    EXPECT_NEAR(loop.frameinterval, 1000.0 / 72, 1e-4);
    OptionCommand(ID_M_WINDOW_FPS30);
}

TEST_F(OptionCommands, ShowNoneHidesEverythingAndShowAllBringsItBackWithSprites) {
    // Grid and connections are switched on first to show that neither command touches them: both
    // must still be 1 at the end.
    shell.states.showgrid = 1;
    shell.states.showlconns = 1;
    OptionCommand(ID_M_OPTIONS_SHOWNONE);
    const SceneStates& s = shell.states;
    // In showverts the value 1 shows the verts and the value 2 hides their sprites, so 2 is
    // everything off and 1 is verts with sprites.
    EXPECT_EQ(s.showverts, 2);
    EXPECT_EQ(s.showlogics + s.showrods + s.showsticks + s.showsprings + s.showconstraints, 0);
    EXPECT_EQ(options.checked[ID_M_OPTIONS_SHOWSPRITES], 0);
    EXPECT_EQ(options.checked[ID_M_OPTIONS_SHOWRODS], 0);
    OptionCommand(ID_M_OPTIONS_SHOWALL);
    EXPECT_EQ(s.showverts, 1);
    EXPECT_EQ(s.showlogics + s.showrods + s.showsticks + s.showsprings + s.showconstraints, 5);
    EXPECT_EQ(options.checked[ID_M_OPTIONS_SHOWSPRITES], 1);
    EXPECT_EQ(options.checked[ID_M_OPTIONS_SHOWCONSTRAINTS], 1);
    EXPECT_EQ(s.showgrid, 1);
    EXPECT_EQ(s.showlconns, 1);
}

TEST_F(OptionCommands, BitStatesFlipTheirOwnBit) {
    shell.states.showgrid = 0;  // no grid, the dark sky
    OptionCommand(ID_M_OPTIONS_WHITEBG);
    // showgrid carries two flags: 1 is the grid and 2 the white background. From 0 the background
    // command gives 2, and the grid command then gives 2 + 1 = 3 without losing it.
    EXPECT_EQ(shell.states.showgrid, 2);
    EXPECT_EQ(render.darkbackground, 0);
    EXPECT_EQ(options.checked[ID_M_OPTIONS_WHITEBG], 1);
    OptionCommand(ID_M_OPTIONS_SHOWGRID);
    EXPECT_EQ(shell.states.showgrid, 3);
    OptionCommand(ID_M_OPTIONS_SHOWSPRITES);
    // Flips the value 2 on top of the shown verts, 1 to 3. That bit hides the sprites, so its
    // check mark runs the other way and goes to 0.
    EXPECT_EQ(shell.states.showverts, 3);
    EXPECT_EQ(options.checked[ID_M_OPTIONS_SHOWSPRITES], 0);
    OptionCommand(ID_M_OPTIONS_CLEARTEXT);
    EXPECT_EQ(shell.states.cleartext, 3);
    OptionCommand(ID_M_OPTIONS_CLEARTEXT);
    EXPECT_EQ(shell.states.cleartext, 0);
}

TEST_F(OptionCommands, MetaballicsStayOffWhenTheDeviceCannotDrawThem) {
    // smallpoints makes the command leave the flag at 0; once it is cleared, the same command
    // turns the flag on.
    render.smallpoints = 1;
    OptionCommand(ID_M_OPTIONS_METABALLICS);
    EXPECT_EQ(shell.states.metaballics, 0);
    render.smallpoints = 0;
    OptionCommand(ID_M_OPTIONS_METABALLICS);
    EXPECT_EQ(shell.states.metaballics, 1);
    OptionCommand(ID_M_OPTIONS_METABALLICS);
}

TEST_F(OptionCommands, MenuSettingsOutsideTheScene) {
    // These two settings live outside the scene states and the setup above doesn't restore them,
    // so each command runs twice to end where it began.
    const int32_t halt = machine.haltbadlogic.load();
    OptionCommand(ID_M_SIMUL_HALTONBAD);
    EXPECT_EQ(machine.haltbadlogic.load(), halt ? 0 : 1);
    OptionCommand(ID_M_SIMUL_HALTONBAD);
    const int32_t bmp = record.rectobmp.load();
    OptionCommand(ID_M_OPTIONS_RECBMP);
    EXPECT_EQ(record.rectobmp.load(), bmp ? 0 : 1);
    OptionCommand(ID_M_OPTIONS_RECBMP);
    EXPECT_FALSE(OptionCommand(ID_M_SIMUL_ADIABATICS));  // no handler
    EXPECT_FALSE(OptionCommand(ID_M_FILE_OPEN));
}

TEST_F(OptionCommands, ThePhysicsBoxStartsAndStopsWithASnapshot) {
    LoneVert(0, 0);
    OptionCommand(ID_O_PHYSICS);
    EXPECT_EQ(phys.physics.load(), 1);
    // The setup emptied the undo list, so starting takes exactly one snapshot. Stopping must add
    // at least one more, hence the looser check below.
    EXPECT_EQ(undo.undocount, 1);
    OptionCommand(ID_O_PHYSICS);
    EXPECT_EQ(phys.physics.load(), 0);
    EXPECT_GE(undo.undocount, 2);
    EXPECT_EQ(options.checked[ID_O_PHYSICS], 0);
}

// Hiding a column leaves a margin of 10, and showing it again gives 120 for the tools and 160 for
// the options. Both have to be visible at the start, as the commands only flip.
TEST_F(OptionCommands, TheColumnsSetTheirMarginsAndTheirChecks) {
    OptionCommand(ID_M_WINDOW_SHOWTOOLS);
    EXPECT_EQ(shell.states.showtools, 0);
    EXPECT_EQ(app.leftpanel, 10);
    OptionCommand(ID_M_WINDOW_SHOWTOOLS);
    EXPECT_EQ(app.leftpanel, 120);
    OptionCommand(ID_M_WINDOW_SHOWOPTIONS);
    EXPECT_EQ(shell.states.showoptions, 0);
    EXPECT_EQ(app.rightpanel, 10);
    OptionCommand(ID_M_WINDOW_SHOWOPTIONS);
    EXPECT_EQ(app.rightpanel, 160);
    EXPECT_EQ(options.checked[ID_M_WINDOW_SHOWOPTIONS], 1);
}

namespace {

int32_t resets = 0;

// The main, middle and view windows of the program on the headless window model.
class FullscreenSwitch : public OptionCommands {
protected:
    void SetUp() override {
        OptionCommands::SetUp();
        plat::HeadlessReset();
        ResetAppState();
        plat::uiw.screen = plat::UiRect{0, 0, 1280, 1024};
        plat::WindowClassInfo c;
        c.proc = plat::DefaultWindowProc;
        for (const char* name : {"Plain", "PlainMiddle", "PlainView"}) {
            c.name = name;
            plat::RegisterWindowClass(c);
        }
        app.mainwindow = plat::CreateUiWindow(0, "Plain", "Rev Aruz", plat::kWsOverlappedWindow, 40, 30, 1000, 700, 0, 0);
        plat::uiw.mainwindow = app.mainwindow;
        plat::ShowUiWindow(app.mainwindow, plat::kSwShow);
        // 720 by 660 with a client edge of 2 on each side leaves 716 by 656, the size given to the
        // view window and to the recorded view sizes.
        app.middlewindow = plat::CreateUiWindow(plat::kWsExClientEdge, "PlainMiddle", "", plat::kWsChild | plat::kWsVisible,
                                                120, 10, 720, 660, app.mainwindow, 0);
        app.viewwindow = plat::CreateUiWindow(0, "PlainView", "", plat::kWsChild | plat::kWsVisible, 0, 0, 716, 656,
                                              app.middlewindow, 0);
        editor.viewwidth = app.viewwidth = 716;
        editor.viewheight = app.viewheight = 656;
        resets = 0;
        modelhooks.devicereset = [] { return ++resets, 0; };
    }
    void TearDown() override {
        modelhooks.devicereset = nullptr;
        shell.states.fullscreen = 0;
        mainwnd.infullscreen = false;
        plat::HeadlessReset();
        ResetAppState();
        OptionCommands::TearDown();
    }
};

}  // namespace

TEST_F(FullscreenSwitch, TheViewCoversTheScreenAndComesBackAtTheMiddleWindowsSize) {
    using namespace plat;
    // The middle window changed size since the view was last fitted: leaving takes its client.
    MoveUiWindow(app.middlewindow, 120, 10, 704, 604);
    ASSERT_TRUE(OptionCommand(ID_M_WINDOW_FULLSCREEN));
    EXPECT_EQ(shell.states.fullscreen, 1);
    EXPECT_TRUE(mainwnd.infullscreen);
    EXPECT_EQ(options.checked[ID_M_WINDOW_FULLSCREEN], 1);
    // Going full screen takes the view out of the middle window: no parent, a popup style in place
    // of the child style, and topmost, so that it can cover the whole 1280 by 1024 screen.
    EXPECT_EQ(ParentOf(app.viewwindow), 0u);
    EXPECT_EQ(WindowOf(app.viewwindow)->style, kWsPopup | kWsVisible);
    EXPECT_NE(WindowOf(app.viewwindow)->exstyle & kWsExTopmost, 0u);
    EXPECT_EQ(WindowRectOf(app.viewwindow), (UiRect{0, 0, 1280, 1024}));
    EXPECT_EQ(ClientRectOf(app.viewwindow), (UiRect{0, 0, 1280, 1024}));
    EXPECT_EQ(app.viewwidth, 1280);
    EXPECT_EQ(editor.viewheight, 1024);
    EXPECT_FALSE(IsUiWindowVisible(app.mainwindow));
    EXPECT_TRUE(IsUiWindowVisible(app.viewwindow));
    EXPECT_TRUE(app.hasviewmessage);
    EXPECT_EQ(app.viewmessage, "black");
    // One device reset per switch, as the view takes a new size each time: 1 here, 2 after coming
    // back.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(uiw.active, app.viewwindow);
    EXPECT_EQ(uiw.focus, app.viewwindow);

    // Nothing lays the hidden window out meanwhile.
    OptionCommand(ID_M_WINDOW_SHOWMENUS);
    EXPECT_EQ(WindowRectOf(app.viewwindow), (UiRect{0, 0, 1280, 1024}));
    OptionCommand(ID_M_WINDOW_SHOWMENUS);

    ASSERT_TRUE(OptionCommand(ID_M_WINDOW_FULLSCREEN));
    EXPECT_EQ(shell.states.fullscreen, 0);
    EXPECT_FALSE(mainwnd.infullscreen);
    EXPECT_EQ(options.checked[ID_M_WINDOW_FULLSCREEN], 0);
    EXPECT_EQ(ParentOf(app.viewwindow), app.middlewindow);
    EXPECT_EQ(WindowOf(app.viewwindow)->style, kWsChild | kWsVisible);
    EXPECT_EQ(WindowOf(app.viewwindow)->exstyle & kWsExTopmost, 0u);
    // The child's rect is relative to the middle window. That window is now 704 by 604, and 2 on
    // each side for its edge leaves 700 by 600, not the 716 by 656 from before.
    EXPECT_EQ(WindowRectOf(app.viewwindow), (UiRect{0, 0, 700, 600}));
    EXPECT_EQ(app.viewwidth, 700);
    EXPECT_EQ(editor.viewwidth, 700);
    EXPECT_EQ(app.viewheight, 600);
    EXPECT_EQ(editor.viewheight, 600);
    EXPECT_TRUE(IsUiWindowVisible(app.mainwindow));
    EXPECT_TRUE(IsUiWindowVisible(app.viewwindow));
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(uiw.active, app.mainwindow);
    EXPECT_EQ(uiw.focus, app.viewwindow);
}

TEST_F(FullscreenSwitch, WithoutTheProgramsWindowsNothingChanges) {
    app.viewwindow = 0;
    // Still true, because the command is known; without a view window it just flips no flag and
    // resets no device.
    EXPECT_TRUE(OptionCommand(ID_M_WINDOW_FULLSCREEN));
    EXPECT_EQ(shell.states.fullscreen, 0);
    EXPECT_EQ(resets, 0);
}
