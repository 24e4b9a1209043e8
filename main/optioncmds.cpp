/*
 * Carries out the commands of the option boxes and of the simulation, options and window menus.
 * OptionCommand tries the boxes first, then SimulCommand, OptionsCommand and WindowCommand until
 * one accepts the id. Values that must not change during a physics step are written between
 * PausePhysics and ResumePhysics, some after an undo snapshot; display flags that other threads
 * merely read are published without a pause. The new value then goes through Check or CheckBox to
 * options.checked and the visible mark.
 */
#include "main/optioncmds.h"

#include <atomic>

#include "editor/pick.h"
#include "editor/selection.h"
#include "editor/viewmessage.h"
#include "engine/pause.h"
#include "main/layout.h"
#include "main/mainloop.h"
#include "main/menus.h"
#include "main/panel.h"
#include "model/app.h"
#include "model/commands.h"
#include "model/machine.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/ui.h"
#include "platform/ui_menu.h"
#include "render/record.h"
#include "save/undo.h"

OptionState options;

namespace {

// The value is recorded first because SetMenuCheck does nothing while the bar is detached.
// MenuBars brings the marks up to date when it attaches the bar again.
void Check(int32_t popup, int32_t id, int32_t value) {
    options.checked[id] = value != 0;
    SetMenuCheck(popup, id, value);
}

// An option box of the main window (CheckDlgButton).
void CheckBox(int32_t id, int32_t value) {
    // Recorded even when there is no main window or no such box.
    options.checked[id] = value != 0;
    if (app.mainwindow)
        if (plat::UiWindow box = plat::ChildById(app.mainwindow, id)) plat::SetCheck(box, value != 0);
}

// A value the physics and render threads read while the GUI thread writes it.
void Publish(int32_t& slot, int32_t value) { std::atomic_ref<int32_t>(slot).store(value, std::memory_order_relaxed); }

// While this is true the commands here still pause the physics for a change but leave out their
// own ResumePhysics.
bool Servicing() { return phys.servicing.load() != 0; }

// One pause holds the physics for the undo step and the change both: a frame held by a long
// query is waited for once, and does not run again between the step and the change.
template <typename Change>
void PausedChange(bool undo, int32_t force, Change change) {
    // `was` is the state before the pause, and ResumePhysics gets it back so that a change does
    // not start physics that stood still. The snapshot precedes change() and so holds the old
    // value. With `was` 0 or an empty store no undo step is made, but the change still is.
    const int32_t was = PausePhysics(force);
    if (undo && was && store.nof_items > 0) PushUndoPaused(was);
    change();
    if (!Servicing()) ResumePhysics(was, force);
}

// Frame T (with the undo snapshot) and Frame P (without): the value flips with the physics held.
int32_t PausedFlip(int32_t& slot, bool undo) {
    // Any nonzero value becomes 0, and 0 becomes 1.
    PausedChange(undo, 0, [&] { slot = slot ? 0 : 1; });
    return slot;
}

// Frame F: only read by the other threads, so no pause.
int32_t Flip(int32_t& slot) {
    Publish(slot, slot ? 0 : 1);
    return slot;
}

// The flip is an argument, so it is finished, and the physics resumed, before the mark is set from
// its result.
void BoxT(int32_t id, int32_t& slot) { CheckBox(id, PausedFlip(slot, true)); }
void SimulT(int32_t id, int32_t& slot) { Check(ID_M_SIMUL, id, PausedFlip(slot, true)); }
void OptionF(int32_t id, int32_t& slot) { Check(ID_M_OPTIONS, id, Flip(slot)); }

void AtomicFlip(int32_t popup, int32_t id, std::atomic<int32_t>& slot) {
    const int32_t v = slot.load() ? 0 : 1;
    slot.store(v);
    // The mark uses the local value, not a second load, and so shows what this command stored.
    Check(popup, id, v);
}

void PhysicsBox() {
    // Stopping takes its undo step inside the stop's own pause; starting has no frame to wait for.
    if (phys.physics.load()) {
        // No ResumePhysics follows: this pause is the stop itself. The hit test then finds what
        // lies under the cursor, and the start branch clears that hover again.
        const int32_t was = PausePhysics(1);
        if (store.nof_items > 0) PushUndoPaused(was);
        HitTest(editor.cursorworld[0], editor.cursorworld[1]);
    } else {
        if (store.nof_items > 0) PushUndo();
        ClearHover();
        if (!Servicing()) ResumePhysics(1, 1);
    }
    // Read back, not assumed: while Servicing() is true the start is skipped, and the record must
    // not claim that it happened.
    options.checked[ID_O_PHYSICS] = phys.physics.load() != 0;
}

// The frame plans its passes from `itersextra`: both change with the physics held.
void Hiprec() {
    SceneStates& s = shell.states;
    // PausedFlip covers a single slot; here two fields must change under one pause, so the flip is
    // written out.
    PausedChange(true, 0, [&] {
        s.hiprec = s.hiprec ? 0 : 1;
        s.itersextra = s.hiprec ? kRigidItersExtra : 0;
    });
    Check(ID_M_SIMUL, ID_M_SIMUL_HIPREC, s.hiprec);
}

// The vertex order and the line indices are renewed before the view is updated, so callers publish
// their new flags first.
void RefreshShownItems() {
    SortVertsByDepth();
    FillLineIndexBuffer();
    UpdateView(0, -2);
}

void Metaballics() {
    // Leaves before anything is published, so the state and its check mark stay as they were.
    if (render.blobfailed || render.smallpoints) return;  // the device cannot draw them
    Publish(shell.states.metaballics, shell.states.metaballics ? 0 : 1);
    RefreshShownItems();
    Check(ID_M_OPTIONS, ID_M_OPTIONS_METABALLICS, shell.states.metaballics);
}

void WhiteBackground() {
    Publish(shell.states.showgrid, shell.states.showgrid ^ kWhiteBackground);
    // Derived from the bit just switched instead of being flipped itself, so the two cannot drift
    // apart. It must be set before ResetDevice, which remakes the grid's colours.
    render.darkbackground = (shell.states.showgrid & kWhiteBackground) == 0;
    ResetDevice(0);  // the grid's colours follow the background
    Check(ID_M_OPTIONS, ID_M_OPTIONS_WHITEBG, !render.darkbackground);
}

// The XOR switches one bit and keeps the other. kSpritesOff has the opposite sense to its menu
// item, which is checked while the bit is clear; the `<` test relies on that bit being the highest
// in use.
void ShowVertBit(int32_t bit) {
    Publish(shell.states.showverts, shell.states.showverts ^ bit);
    UpdateView(0, -2);
    if (bit == kVertsShown) Check(ID_M_OPTIONS, ID_M_OPTIONS_SHOWVERTS, shell.states.showverts & kVertsShown);
    else Check(ID_M_OPTIONS, ID_M_OPTIONS_SHOWSPRITES, shell.states.showverts < kSpritesOff);
}

void ClearText() {
    // Only bit 0 decides, and the result is 0 or 3, the same pair that UM_SET_CLEARTEXT leaves.
    const int32_t v = (shell.states.cleartext & 1) ? 0 : 3;
    Publish(shell.states.cleartext, v);
    // The device multisamples exactly while the setting is off and it can: every switch of a
    // device that can multisample changes that, so it is made again.
    if (!render.nomultisample) ResetDevice(0);
    UpdateView(0, v == 3 ? -1 : -2);
    Check(ID_M_OPTIONS, ID_M_OPTIONS_CLEARTEXT, v & 1);
}

// The order differs by direction: the panel is hidden before the middle window is laid out with
// the narrow margin, and shown only after the layout has made room for it. leftpanel is set before
// each layout.
void ToolColumn() {
    if (shell.states.showtools) {
        ShowToolPanel(plat::kSwHide);
        app.leftpanel = 10;
        shell.states.showtools = 0;
        LayoutMiddleWindow();
    } else {
        shell.states.showtools = 1;
        app.leftpanel = 120;
        LayoutMiddleWindow();
        ShowToolPanel(plat::kSwShow);
    }
    Check(ID_M_WINDOW, ID_M_WINDOW_SHOWTOOLS, shell.states.showtools);
}

// showoptions is set before UpdateSelectionDisplay in both directions, so the display is brought
// up to date for the new state. When showing, that happens before the panel appears.
void OptionColumn() {
    if (shell.states.showoptions) {
        ShowOptionPanel(plat::kSwHide);
        app.rightpanel = 10;
        shell.states.showoptions = 0;
        UpdateSelectionDisplay();
    } else {
        shell.states.showoptions = 1;
        UpdateSelectionDisplay();
        app.rightpanel = 160;
        ShowOptionPanel(plat::kSwShow);
    }
    Check(ID_M_WINDOW, ID_M_WINDOW_SHOWOPTIONS, shell.states.showoptions);
}

void MenuBars() {
    // The attached menu decides, not showmenus, so the command follows what the window really has.
    // Without a main window this is false and the showing branch runs.
    const bool hasmenu = app.mainwindow && plat::WindowMenu(app.mainwindow) != 0;
    if (hasmenu) {
        app.bottommargin = 10;
        if (app.statusbar) plat::ShowUiWindow(app.statusbar, plat::kSwHide);
        plat::SetWindowMenu(app.mainwindow, 0);
        shell.states.showmenus = 0;
    } else {
        app.bottommargin = 30;
        if (app.statusbar) plat::ShowUiWindow(app.statusbar, plat::kSwShow);
        if (app.mainwindow && menus.bar) plat::SetWindowMenu(app.mainwindow, menus.bar);
        shell.states.showmenus = 1;
        // Needs the bar attached: marks changed while it was off were recorded but not drawn.
        SyncMainMenuChecks();
    }
    // Margins and state have changed by now; only the layout is skipped. In fullscreen the view
    // covers the screen, and moving it here would shrink it.
    if (!app.mainwindow || shell.states.fullscreen || !plat::IsUiWindowVisible(app.mainwindow) ||
        plat::IsUiWindowMinimised(app.mainwindow))
        return;
    LayoutMiddleWindow();
    if (app.viewwindow) plat::MoveUiWindow(app.viewwindow, 0, 0, app.viewwidth, app.viewheight);
}

// The editor and the application each keep a view size, and the two must agree.
void SetViewSize(int32_t width, int32_t height) {
    editor.viewwidth = app.viewwidth = width;
    editor.viewheight = app.viewheight = height;
}

// The view window moves out of the middle window to cover the screen above everything, with the
// main window hidden, and back; the device takes the new size each time.
void FullscreenSwitch() {
    SceneStates& s = shell.states;
    const plat::UiWindow view = app.viewwindow;
    if (s.fullscreen) {
        s.fullscreen = 0;
        // The size to return to is measured from the middle window now, not taken from a saved
        // value. It is set before ResetDevice, which takes the new size.
        const plat::UiRect c = plat::ClientRectOf(app.middlewindow);
        SetViewSize(c.Width(), c.Height());
        plat::SetUiWindowParent(view, app.middlewindow);
        plat::SetUiWindowStyle(view, plat::kWsChild | plat::kWsVisible);
        plat::MoveUiWindow(view, 0, 0, app.viewwidth, app.viewheight);
        plat::ShowUiWindow(app.mainwindow, plat::kSwShow);
        ResetDevice(0);
        plat::ActivateUiWindow(app.mainwindow);
    } else {
        s.fullscreen = 1;
        const plat::UiRect screen = plat::ScreenRect();
        SetViewSize(screen.Width(), screen.Height());
        // Placed and kept above before it leaves the middle window, so that it shows once, at
        // its place.
        plat::SetUiWindowStyle(view, plat::kWsPopup | plat::kWsVisible);
        plat::SetUiWindowTopmost(view, true);
        plat::MoveUiWindow(view, screen.left, screen.top, screen.Width(), screen.Height());
        plat::SetUiWindowParent(view, 0);
        // Black until the device draws at the new size.
        SetViewMessage("black");
        // Hidden only after the view has left the middle window; as a child the view would vanish
        // along with it.
        plat::ShowUiWindow(app.mainwindow, plat::kSwHide);
        ResetDevice(0);
        plat::ActivateUiWindow(view);
    }
    plat::SetUiFocus(view);
    // The same copy that Dispatch keeps when the state is changed by message.
    mainwnd.infullscreen = s.fullscreen != 0;
    Check(ID_M_WINDOW, ID_M_WINDOW_FULLSCREEN, s.fullscreen);
}

void WindowSize(int32_t width, int32_t height) {
    if (!app.mainwindow) return;
    // Restored before measuring: a maximised or minimised window would give the wrong corner. The
    // top left corner stays and only the size changes.
    plat::ShowUiWindow(app.mainwindow, plat::kSwRestore);
    const plat::UiRect r = plat::WindowRectOf(app.mainwindow);
    plat::MoveUiWindow(app.mainwindow, r.left, r.top, width, height);
}

// Outer sizes of the window-size commands: the view size itself (253 ..) and with the panels'
// room around it (263 ..).
constexpr int32_t kWindowSizes[7][2] = {{1280, 720}, {1024, 768}, {800, 600}, {640, 480},
                                        {640, 360},  {480, 360},  {320, 240}};

// Speeds are looked up in their table before the switch. False means that the id is not handled
// here, and OptionCommand goes on to the next group.
bool SimulCommand(int32_t id) {
    if (const SpeedRow* row = SpeedOfCommand(id)) {
        SpeedCommand(*row, true);
        return true;
    }
    SceneStates& s = shell.states;
    switch (id) {
        case ID_M_SIMUL_BREAKS: SimulT(id, s.breaks); return true;
        case ID_M_SIMUL_HIPREC: Hiprec(); return true;
        case ID_M_SIMUL_BLACKHOLES: SimulT(id, s.blackholes); return true;
        case ID_M_SIMUL_WEAKGRAV: SimulT(id, s.weakgrav); return true;
        case ID_M_SIMUL_DETERMINISTIC: SimulT(id, s.deterministic); return true;
        case ID_M_SIMUL_HALTONBAD: AtomicFlip(ID_M_SIMUL, id, machine.haltbadlogic); return true;
        // Held like its neighbours but without an undo step, as is the sound setting in
        // OptionsCommand.
        case ID_M_SIMUL_AUTOSLEEP: Check(ID_M_SIMUL, id, PausedFlip(s.autosleep, false)); return true;
        default: return false;
    }
}

bool OptionsCommand(int32_t id) {
    SceneStates& s = shell.states;
    switch (id) {
        case ID_M_OPTIONS_METABALLICS: Metaballics(); return true;
        case ID_M_OPTIONS_SHOWGRID:
            // Switches the grid bit only; the white background shares the variable.
            Publish(s.showgrid, s.showgrid ^ kGridShown);
            Check(ID_M_OPTIONS, id, s.showgrid & kGridShown);
            return true;
        case ID_M_OPTIONS_WHITEBG: WhiteBackground(); return true;
        case ID_M_OPTIONS_SHOWLCONNS: OptionF(id, s.showlconns); return true;
        case ID_M_OPTIONS_SHOWALL: ShowAllOrNone(1); return true;
        case ID_M_OPTIONS_SHOWNONE: ShowAllOrNone(0); return true;
        case ID_M_OPTIONS_SHOWVERTS: ShowVertBit(kVertsShown); return true;
        case ID_M_OPTIONS_SHOWSPRITES: ShowVertBit(kSpritesOff); return true;
        case ID_M_OPTIONS_SHOWLOGICS: OptionF(id, s.showlogics); return true;
        // Rods and sticks also refill the line index buffer, after the flip so that it is built
        // with the new flag. Springs and constraints change only their flag.
        case ID_M_OPTIONS_SHOWRODS: OptionF(id, s.showrods), FillLineIndexBuffer(); return true;
        case ID_M_OPTIONS_SHOWSTICKS: OptionF(id, s.showsticks), FillLineIndexBuffer(); return true;
        case ID_M_OPTIONS_SHOWSPRINGS: OptionF(id, s.showsprings); return true;
        case ID_M_OPTIONS_SHOWCONSTRAINTS: OptionF(id, s.showconstraints); return true;
        case ID_M_OPTIONS_SOUNDON: Check(ID_M_OPTIONS, id, PausedFlip(s.soundon, false)); return true;
        case ID_M_OPTIONS_RECWORKSPACE: AtomicFlip(ID_M_OPTIONS, id, record.recworkspace); return true;
        case ID_M_OPTIONS_RECCURSOR: AtomicFlip(ID_M_OPTIONS, id, record.reccursor); return true;
        case ID_M_OPTIONS_RECBMP: AtomicFlip(ID_M_OPTIONS, id, record.rectobmp); return true;
        case ID_M_OPTIONS_KBSHORTS1: OptionF(id, s.kbshorts1); return true;
        case ID_M_OPTIONS_KBSHORTS2: OptionF(id, s.kbshorts2); return true;
        case ID_M_OPTIONS_COLOURSLEEP: OptionF(id, s.coloursleep); return true;
        case ID_M_OPTIONS_CLEARTEXT: ClearText(); return true;
        default: return false;
    }
}

bool WindowCommand(int32_t id) {
    if (id >= ID_M_WINDOW_W1280X720 && id <= ID_M_WINDOW_W320X240) {
        // The index needs the seven ids to be consecutive and in the order of kWindowSizes, here
        // and in the group below.
        const int32_t* size = kWindowSizes[id - ID_M_WINDOW_W1280X720];
        WindowSize(size[0], size[1]);
        return true;
    }
    if (id >= ID_M_WINDOW_C1280X720 && id <= ID_M_WINDOW_C320X240) {
        const int32_t* size = kWindowSizes[id - ID_M_WINDOW_C1280X720];
        // For 1280 x 720 the outer size becomes 1572 x 810, and for 320 x 240 it becomes 612 x
        // 330.
        WindowSize(size[0] + 292, size[1] + 90);
        return true;
    }
    if (const FrameRateRow* row = FrameRateOfCommand(id)) {
        FrameRateCommand(*row);
        return true;
    }
    switch (id) {
        case ID_M_WINDOW_SHOWTOOLS: ToolColumn(); return true;
        case ID_M_WINDOW_SHOWOPTIONS: OptionColumn(); return true;
        case ID_M_WINDOW_SHOWMENUS: MenuBars(); return true;
        case ID_M_WINDOW_FULLSCREEN:
            // The view leaves the program's own windows only when they are there.
            if (app.mainwindow && app.middlewindow && app.viewwindow) FullscreenSwitch();
            return true;
        default: return false;
    }
}

}  // namespace

void SpeedCommand(const SpeedRow& speed, bool undo) {
    options.recsettingssaved = 0;
    // The frame grant is written before the event is set, so a thread that the event wakes finds
    // it.
    PausedChange(undo, 1, [&] {
        SetSpeed(speed);
        phys.grantedframes.exchange(1);
        phys.wakeevent.Set();
    });
    // Checks one row and unchecks the others. The row is recognised by its address, so `speed`
    // must be an element of kSpeeds itself; an equal copy would clear all the marks.
    for (const SpeedRow& row : kSpeeds) Check(ID_M_SIMUL, row.command, &row == &speed);
}

void FrameRateCommand(const FrameRateRow& rate) {
    options.recsettingssaved = 0;
    // Rate and interval change under one pause so that they match when the physics runs again. No
    // undo step is taken. As with speeds, the row must come from kFrameRates itself for its mark
    // to be set.
    const int32_t was = PausePhysics(1);
    loop.framerate = rate.framerate;
    loop.frameinterval = FrameIntervalOf(rate, render.refreshrate);
    if (!Servicing()) ResumePhysics(was, 1);
    for (const FrameRateRow& row : kFrameRates) Check(ID_M_WINDOW, row.command, &row == &rate);
}

// `v` must be 0 or 1, since it is stored as the flag itself. showverts is overwritten whole: 1
// shows vertices and sprites, 0 hides both. Link flags in showlconns and the grid are not touched.
void ShowAllOrNone(int32_t v) {
    SceneStates& s = shell.states;
    Publish(s.showverts, v ? kVertsShown : kSpritesOff);
    Check(ID_M_OPTIONS, ID_M_OPTIONS_SHOWVERTS, v);
    Check(ID_M_OPTIONS, ID_M_OPTIONS_SHOWSPRITES, s.showverts < kSpritesOff);
    Publish(s.showlogics, v);
    // Relies on the item ids in this range being consecutive; the constraints item gets its own
    // call below.
    for (int32_t item = ID_M_OPTIONS_SHOWLOGICS; item <= ID_M_OPTIONS_SHOWSPRINGS; ++item) Check(ID_M_OPTIONS, item, v);
    Publish(s.showrods, v);
    Publish(s.showsticks, v);
    Publish(s.showsprings, v);
    Publish(s.showconstraints, v);
    Check(ID_M_OPTIONS, ID_M_OPTIONS_SHOWCONSTRAINTS, v);
    RefreshShownItems();
}

// Sets the mark only; PhysicsBox is what starts and stops the physics.
void CheckPhysicsBox(int32_t checked) { CheckBox(ID_O_PHYSICS, checked); }

bool OptionCommand(int32_t id) {
    SceneStates& s = shell.states;
    switch (id) {
        case ID_O_PHYSICS: PhysicsBox(); return true;
        case ID_O_INFFRICT: BoxT(id, s.inffrict); return true;
        case ID_O_GRAVITY: BoxT(id, s.gravity); return true;
        case ID_O_EARTH: BoxT(id, s.earth); return true;
        case ID_O_FRICTION: BoxT(id, s.friction); return true;
        // Edit and autojoin are flipped without a pause or an undo step, unlike the four boxes
        // above.
        case ID_O_EDIT: CheckBox(id, Flip(s.edit)); return true;
        case ID_O_AUTOJOIN: CheckBox(id, Flip(s.autojoin)); return true;
        default: break;
    }
    // Stops at the first group that accepts the id; false means that none did.
    return SimulCommand(id) || OptionsCommand(id) || WindowCommand(id);
}
