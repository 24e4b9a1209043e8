#include "main/parent.h"

#include <cstdlib>

#include "editor/selection.h"
#include "editor/tools.h"
#include "editor/view.h"
#include "engine/pause.h"
#include "engine/reset.h"
#include "main/editkey.h"
#include "main/errors.h"
#include "main/filecmds.h"
#include "main/hooks.h"
#include "main/layout.h"
#include "main/mainloop.h"
#include "main/menus.h"
#include "main/optioncmds.h"
#include "main/panel.h"
#include "main/paneledit.h"
#include "main/privmsg.h"
#include "model/app.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/states.h"
#include "platform/ui_menu.h"
#include "platform/ui_sizelimits.h"
#include "render/print.h"
#include "render/record.h"
#include "save/files.h"
#include "save/undo.h"

using namespace plat;

ParentState parent;

namespace {

// [SECTION] Layout

constexpr int32_t kTopMargin = 10;

struct ControlPlace {
    int32_t id;
    int32_t column;  // 0 the option column, 1 the one 75 pixels right of it
    int32_t y;
};

// Where the option boxes and the selection panel's controls go; only their position changes.
constexpr ControlPlace kControlPlaces[] = {
    {ID_O_EDIT, 0, 10},      {ID_O_AUTOJOIN, 0, 30},  {ID_O_PHYSICS, 0, 50},   {ID_O_INFFRICT, 0, 70},
    {ID_O_GRAVITY, 0, 90},   {ID_O_EARTH, 0, 110},    {ID_O_FRICTION, 0, 130}, {ID_P_TITLE, 0, 158},
    {ID_P_FIELD1, 0, 190},   {ID_P_EDIT1, 0, 190},    {ID_P_FIELD1 + 2, 1, 190}, {ID_P_EDIT1 + 2, 1, 190},
    {ID_P_FIELD1 + 4, 0, 210}, {ID_P_EDIT1 + 4, 0, 210}, {ID_P_TYPE, 0, 210},  {ID_P_TYPECOMBO, 0, 210},
    {ID_P_FIELD1 + 6, 1, 210}, {ID_P_COLOUR, 1, 210},  {ID_P_EDIT1 + 6, 1, 210},
    {ID_P_FIELD1 + 8, 0, 230}, {ID_P_EDIT1 + 8, 0, 230}, {ID_P_FIELD1 + 10, 1, 230}, {ID_P_EDIT1 + 10, 1, 230},
    {ID_P_FIELD1 + 12, 0, 250}, {ID_P_EDIT1 + 12, 0, 250}, {ID_P_FIELD1 + 14, 1, 250}, {ID_P_EDIT1 + 14, 1, 250},
    {ID_P_FIELD1 + 16, 0, 270}, {ID_P_EDIT1 + 16, 0, 270}, {ID_P_FIELD1 + 18, 1, 270}, {ID_P_EDIT1 + 18, 1, 270},
    {ID_P_FIELD11, 0, 290},  {ID_P_EDIT11, 0, 290},
};

void MoveControl(UiWindow window, int32_t id, int32_t x, int32_t y) {
    UiWindow c = ChildById(window, id);
    if (!c) return;
    UiRect r = WindowRectOf(c);
    if (r.left != x || r.top != y) MoveUiWindow(c, x, y, r.Width(), r.Height());
}

void LayoutMainWindow(UiWindow window, uintptr_t kind, intptr_t lparam) {
    if (shell.states.fullscreen || (kind != kSizeRestored && kind != kSizeMaximized)) return;
    UiRect client = ClientRectOf(window);
    int32_t mw = client.Width() - app.leftpanel - app.rightpanel;
    LayoutMiddleWindow();
    if (app.statusbar) SendUiMessage(app.statusbar, kMsgSize, kind, lparam);
    int32_t x = app.leftpanel + mw + 10;
    for (const ControlPlace& p : kControlPlaces) MoveControl(window, p.id, x + 75 * p.column, p.y);
    if (render.fsminimised) {
        // Restored after a failed frame in fullscreen minimised it: back into fullscreen, drawing
        // and running as before.
        render.fsminimised = 0;
        mainwnd.guiready = render.savedguiready;
        SendUiMessage(window, UM_SET_FULLSCREEN, 1, 0);
        if (!phys.servicing.load()) ResumePhysics(render.savedrunstate, 1);
    }
    if (mainwnd.fullscreenpending) {
        // A scene opened as the scene asked for fullscreen: it comes now that the layout stands.
        mainwnd.fullscreenpending = 0;
        mainwnd.guiready = mainwnd.pendingguiready;
        SendUiMessage(window, UM_SET_FULLSCREEN, 1, 0);
        if (!phys.servicing.load()) ResumePhysics(mainwnd.pendingautostart, 1);
    }
}

// The view hears the window being minimised, restored, hidden or shown, as a window it owns
// would: its drawing stops and starts with it.
void TellViewItIsShown(UiWindow window) {
    constexpr intptr_t kParentClosing = 1, kParentOpening = 3;
    if (!app.viewwindow || shell.states.fullscreen) return;
    const bool open = IsUiWindowVisible(window) && !IsUiWindowMinimised(window);
    SendUiMessage(app.viewwindow, kMsgShowWindow, open ? 1 : 0, open ? kParentOpening : kParentClosing);
}

// The end of a frame drag: the middle window takes its size once, with the device reset it needs.
void EndSizing(UiWindow window) {
    if (viewwnd.sizingstate == 0) return;
    viewwnd.sizingstate = 0;
    KillUiTimer(window, kResizeTimer);
    if (!app.middlewindow) return;
    UiRect c = ClientRectOf(window);
    int32_t mw = c.Width() - app.leftpanel - app.rightpanel, mh = c.Height() - (app.bottommargin + kTopMargin);
    PostUiMessage(app.middlewindow, kMsgSize, kSizeRestored, PointLParam(mw, mh));
}

// A user's resize arrives as a run of sizes without a start or an end; the run counts as one
// drag of the frame, which ends when no size has come for a moment.
void NoteResize(UiWindow window, uintptr_t kind) {
    if (kind != kSizeRestored || shell.states.fullscreen) {
        EndSizing(window);
        return;
    }
    if (viewwnd.sizingstate == 0) viewwnd.sizingstate = 1;
    SetUiTimer(window, kResizeTimer, parent.resizequietms);
}

// The frame's drag rules: the least size, and while the physics steps the width and the height
// that `nowsize` and `nohsize` keep.
UiSizeLimits FrameLimits() {
    // The height bound is built from the panel widths too.
    const int32_t bound = app.leftpanel + app.rightpanel;
    const bool running = phys.physicsbusy.load() != 0;
    return UiSizeLimits{bound + 200, bound + 120, running && shell.states.nowsize != 0,
                        running && shell.states.nohsize != 0};
}

void Sizing(UiWindow window, uintptr_t edge, UiRect* proposed) {
    if (viewwnd.sizingstate == 1) viewwnd.sizingstate = 3;
    const UiSizeLimits limits = FrameLimits();
    const UiRect current = WindowRectOf(window);
    if (limits.keepwidth) proposed->left = current.left, proposed->right = current.right;
    if (limits.keepheight) proposed->top = current.top, proposed->bottom = current.bottom;
    ClampSizingRect(edge, proposed, limits.minwidth, limits.minheight);
}

// [SECTION] Tools

struct ToolRow {
    int32_t id;
    int32_t* cursor;    // in `app`; null: the system cross
    int32_t ghostmode;  // -1 none
    int32_t ghostlist;  // the textures the ghost is drawn with
    int32_t ghosts;
    int32_t selection;  // -1 kept, else the ClearSelection mode
};

constexpr int32_t kGhostUnchanged = -100;

const ToolRow kTools[] = {
    {ID_T_SELECT, &app.cursor_hand, -1, kGhostUnchanged, 0, -1},
    {ID_T_SELVERT, &app.cursor_uparrow, -1, kGhostUnchanged, 0, -1},
    {ID_T_VERTEX, &app.cursor_arrow, 1, SG_SBOLL, 1, 2},
    {ID_T_ROD, &app.cursor_arrow, 2, kGhostListRod, 1, 0},
    {ID_T_STICK, &app.cursor_arrow, 2, kGhostListMatch, 1, 0},
    {ID_T_ANCHOR, &app.cursor_arrow, 2, SG_ANCHOR, 1, 0},
    {ID_T_PIN, &app.cursor_arrow, 2, SG_PIN, 1, 0},
    {ID_T_SPRING, &app.cursor_arrow, 2, SG_SPRING, 1, 0},
    {ID_T_HSLOT, &app.cursor_arrow, 2, SG_HSLOT, 1, 0},
    {ID_T_VSLOT, &app.cursor_arrow, 2, SG_VSLOT, 1, 0},
    {ID_T_ROCKET, &app.cursor_arrow, 2, SG_ROCKET, 1, 0},
    {ID_T_FULLRECT, nullptr, 3, SG_SBOLL, 0, 0},
    {ID_T_RECT, nullptr, 3, SG_SBOLL, 0, 0},
    {ID_T_ELLIPSE, nullptr, 3, SG_SBOLL, 0, 0},
    {ID_T_LINE, nullptr, 3, SG_SBOLL, 0, 0},
    {ID_T_CHARGE, &app.cursor_arrow, 2, SG_CHARGE, 1, 0},
    {ID_T_HEAT, &app.cursor_arrow, 2, SG_FLAME, 1, 0},
    {ID_T_LOGIC, &app.cursor_arrow, 5, SG_LOGIC, 1, 0},
    {ID_T_FULLDRAW, &app.cursor_pen, 4, SG_SBOLL, 1, 0},
    {ID_T_SELDRAW, &app.cursor_pen, -1, kGhostUnchanged, 0, 0},
    {ID_T_DRAW, &app.cursor_pen, 4, SG_SBOLL, 1, 0},
    {ID_T_NONE, &app.cursor_arrow, -1, kGhostUnchanged, 0, -1},
};

constexpr uint32_t kWhiteGhost = 0x64FFFFFFu;

// The first ghost point shows where the tool will place its item before the mouse moves.
void PrimeGhost(int32_t mode) {
    if (mode < 1 || mode == 3) return;
    PointVertex& g = editor.ghosts[0];
    float zoom = shell.states.zoom;
    float x = 0, y = 0;
    CursorWorldPoint(&x, &y);
    if (mode == 1 || mode == 5) {
        if (SnapOn(QueryModifiers())) x = SnapToTen(x), y = SnapToTen(y);
        g.x = x, g.y = y;
        g.psize = 8 * zoom;
    } else {
        float d = 4 * zoom + 24;
        float dx = mode == 2 ? 24 : d / 1.118f, dy = mode == 2 ? 24 : d / 2.236f;
        g.x = x + dx / zoom;
        g.y = y - dy / zoom;
        g.psize = mode == 2 ? 32 : 8 * zoom;
    }
    g.z = -0.005f;
    g.tu = static_cast<float>(parent.cursorx);
    g.tv = static_cast<float>(parent.cursory);
    if (mode == 2 || mode == 5) g.colour = kWhiteGhost;
    else TintGhostPoints();
}

// [SECTION] Commands

// Where the mouse is now; without a live position, where it last moved over the view.
void TakeCursorPoint() {
    int32_t x = 0, y = 0;
    if (!ViewCursorPoint(&x, &y)) x = editor.mousex, y = editor.mousey;
    parent.cursorx = x, parent.cursory = y;
}

void FocusView() {
    if (app.viewwindow) SetUiFocus(app.viewwindow);
}

// The spin edits take typed numbers in their range; others are ignored.
void SpinEditChanged(UiWindow window, int32_t id) {
    int32_t value = std::atoi(UiWindowText(ChildById(window, id)).substr(0, 1023).c_str());
    const SceneState* row = StateOfEditBox(id);
    if (row && value >= row->lo && value <= row->hi) shell.states.*row->field = value;
}

bool IsSpinEdit(int32_t id) { return StateOfEditBox(id) != nullptr; }

intptr_t Command(UiWindow window, uintptr_t wparam, intptr_t lparam) {
    const uint32_t code = static_cast<uint32_t>(wparam >> 16) & 0xFFFF;
    const int32_t id = static_cast<int32_t>(wparam & 0xFFFF);
    if (code == kEnChange && IsSpinEdit(id)) {
        SpinEditChanged(window, id);
        return 0;
    }
    if ((code == kEnSetFocus && IsSpinEdit(id)) || (code == kBnSetFocus && id >= 110 && id <= 146)) {
        FocusView();
        return 0;
    }
    // The side panel's fields, swatch and editors, and an open editor's keys.
    intptr_t panelresult = 0;
    if (PanelEditCommand(id, code, &panelresult)) return panelresult;
    // While a side-panel editor is open, its keys and its losing the focus belong to it.
    if (shell.paneledit &&
        (id == kCmdOk || id == kCmdCancel || id == 45 || code == kEnKillFocus || code == kCbnKillFocus))
        return 0;
    return RunCommand(id, lparam);
}

bool ToolkitFileDialogOf(const FileDialogRequest& request, std::string* chosen) {
    ToolkitFileRequest r;
    r.save = request.save;
    r.title = request.title;
    r.defext = request.defext;
    r.filters = request.filters;
    r.proposed = request.proposed;
    return ToolkitFileDialog(r, chosen);
}

}  // namespace

void CursorWorldPoint(float* x, float* y) {
    *x = WorldX(parent.cursorx);
    *y = WorldY(parent.cursory);
}

void KeepFrameLimits() {
    if (app.mainwindow) SetUiWindowSizeLimits(app.mainwindow, FrameLimits());
}

void ClampSizingRect(uintptr_t edge, UiRect* r, int32_t minwidth, int32_t minheight) {
    // Frame edges: 1 left, 2 right, 3 top, 4 top left, 5 top right, 6 bottom, 7 bottom left,
    // 8 bottom right.
    bool left = edge == 1 || edge == 4 || edge == 7, right = edge == 2 || edge == 5 || edge == 8;
    bool top = edge >= 3 && edge <= 5, bottom = edge >= 6 && edge <= 8;
    if (r->Width() < minwidth) {
        if (left) r->left = r->right - minwidth;
        if (right) r->right = r->left + minwidth;
    }
    if (r->Height() < minheight) {
        if (top) r->top = r->bottom - minheight;
        if (bottom) r->bottom = r->top + minheight;
    }
}

void ToolCommand(int32_t id) {
    const ToolRow* row = nullptr;
    for (const ToolRow& t : kTools)
        if (t.id == id) row = &t;
    if (!row) return;
    editor.cursormode = render.cursormode = row->ghostmode;
    if (row->ghostlist != kGhostUnchanged) render.ghostlist = row->ghostlist;
    render.ghosttexidx = row->ghostmode == 2 ? 5 : ZoomBucket(1);
    editor.nof_ghosts = row->ghosts;
    if (row->selection >= 0) ClearSelection(row->selection);
    shell.states.curmode = id;
    CheckToolButton(id);
    if (id == ID_T_SELECT || id == ID_T_SELVERT) parent.lastseltool = id;
    else parent.lasttool = id;
    int32_t cursor = row->cursor ? *row->cursor : app.cursor_cross;
    if (cursor != app.toolcursor) {
        app.toolcursor = cursor;
        if (app.viewwindow) {
            SetClassCursor(app.viewwindow, cursor);
            if (editor.ghostshown) SetUiCursor(cursor);
        }
    }
    PrimeGhost(row->ghostmode);
}

intptr_t RunCommand(int32_t id, intptr_t lparam) {
    TakeCursorPoint();
    if (IsToolId(id)) {
        ToolCommand(id);
        return 0;
    }
    intptr_t result = 0;
    if (id >= 202 && id <= 369 && FileCommand(id, lparam, &result)) return result;
    if ((id >= 140 && id <= 146) || (id >= 202 && id <= 369)) OptionCommand(id);
    return 0;
}

bool CloseMainWindow(UiWindow window) {
    EndIfFatalErrorShown();
    // A close a signal asked for shows its own prompt.
    plat::AnswerBoxesAtOnce(false);
    if (parent.closing || CloseWaitsForRecording()) return false;
    parent.closing = 1;
    // A modified scene is not lost unasked in fullscreen either: the window leaves fullscreen for
    // the prompt.
    if (shell.states.fullscreen && store.nof_items > 0 && SceneModified()) SendUiMessage(window, UM_SET_FULLSCREEN, 0, 0);
    bool close = SavePrompt(true);
    parent.closing = 0;
    if (!close) return false;
    app.ending = 1;
    ClearUndo();
    shell.scenepath.clear();
    SetSceneTitle();
    ResetScene();
    DestroyUiWindow(window);
    return true;
}

intptr_t ParentWndProc(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case kMsgCreate:
            if (InstallToolkitMenus(window)) filedialogs.show = ToolkitFileDialogOf;
            CreateMainMenu(window);
            CreateStatusBar(window);
            CreateAccelerators();
            loop.translateaccel = TranslateShortcuts;
            InstallParentHooks();
            SetUiWindowText(window, SceneTitleText());
            return 0;
        case kMsgDestroy:
            mainwnd.guiready = 0;
            PostQuit(0);
            return 0;
        case kMsgClose: CloseMainWindow(window); return 0;
        case kMsgSize:
            NoteResize(window, wparam);
            LayoutMainWindow(window, wparam, lparam);
            TellViewItIsShown(window);
            return 0;
        case kMsgShowWindow:
            TellViewItIsShown(window);
            return 0;
        case kMsgSizing:
            if (lparam) Sizing(window, wparam, reinterpret_cast<UiRect*>(lparam));
            return 1;
        case kMsgEnterSizeMove: viewwnd.sizingstate = 1; return 0;
        case kMsgExitSizeMove:
        case kMsgCaptureChanged: EndSizing(window); return 0;
        case kMsgTimer:
            if (wparam == kResizeTimer) {
                EndSizing(window);
                return 0;
            }
            break;
        case kMsgWindowPosChanging: return 0;
        case kMsgPaint:
            // The toolkit paints the middle window with its parent; a repaint from here would
            // only recurse.
            if (shell.states.fullscreen) return 0;
            break;
        case kMsgNcPaint:
            if (shell.states.fullscreen) return 0;
            break;
        case kMsgSetFocus:
            // A click on a panel field hands the toolkit's focus to this window just before the
            // field's editor takes it: the editor keeps the keyboard.
            if (!shell.paneledit) FocusView();
            return 0;
        case kMsgActivateApp:
            if (app.middlewindow) PostUiMessage(app.middlewindow, message, wparam, lparam);
            return 0;
        case kMsgCopyData: return 1;
        case kMsgCtlColorStatic:
            if (panel.swatchbrush && ControlId(static_cast<UiWindow>(lparam)) == ID_P_COLOUR) return panel.swatchbrush;
            break;
        case kMsgCommand: return Command(window, wparam, lparam);
        case UM_OPEN:
            // The start-up's open: the path is the command line's, whole, whatever its length.
            if (lparam == 1 && app.hasfile) OpenSceneFile(app.fileargument, 1);
            return 0;
        case UM_PRINT:
            // The name is the message's own copy, so the vert it came from may be gone.
            if (shell.states.fullscreen) return 1;
            if (wparam == 2) ExportPdf(CurrentMessageText());
            else PrintScene(wparam == 1 ? 1 : 0);
            return 1;
        case UM_CONVERTPROGRESS:
            if (const char* text = CurrentMessageText()) SetStatusText(app.statusbar, SBP_VIEW, text);
            return 0;
        case UM_COPY: return CopySelectionToClipboard("main/UM_COPY");
        case UM_CONVERTED: FrameConversionEnded(); return 0;
        case UM_RECORDSTOPPED: RecordingStopped(); return 0;
        case UM_EDITKEY: return HandleEditKey(wparam, lparam);
        case UM_PASTE:
            return PasteClipboardAt(static_cast<float>(static_cast<intptr_t>(wparam)), static_cast<float>(lparam));
        default: {
            intptr_t result = 0;
            if (HandleWindowMessage(message, wparam, lparam, &result)) return result;
            if (message >= kWmApp + 101 && message <= kWmApp + 627)
                return ServeMainMessage(message, wparam, lparam);
            break;
        }
    }
    return DefaultWindowProc(window, message, wparam, lparam);
}
