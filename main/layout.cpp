#include "main/layout.h"

#include <algorithm>

#include "model/app.h"
#include "model/messages.h"
#include "model/shell.h"
#include "platform/sys.h"

using namespace plat;

namespace {

constexpr int32_t kTopMargin = 10;

bool MainShownNormally() {
    return IsUiWindowVisible(app.mainwindow) && !IsUiWindowMinimised(app.mainwindow);
}

void ShowIds(int32_t first, int32_t last, int32_t showcommand) {
    for (int32_t id = first; id <= last; ++id)
        if (UiWindow w = ChildById(app.mainwindow, id)) ShowUiWindow(w, showcommand);
}

}  // namespace

void LayoutMiddleWindow() {
    WindowRecord* middle = WindowOf(app.middlewindow);
    if (!middle) return;
    UiRect r = middle->rect;
    bool moved = r.left != app.leftpanel || r.top != kTopMargin;
    UiRect client = ClientRectOf(app.mainwindow);
    int32_t w = std::max(0, client.Width() - app.leftpanel - app.rightpanel);
    int32_t h = std::max(0, client.Height() - app.bottommargin - kTopMargin);
    bool resize = r.Width() != w || r.Height() != h;
    if (!moved && !resize) return;
    bool grew = r.Width() < w || r.Height() < h;
    MoveUiWindow(app.middlewindow, app.leftpanel, kTopMargin, w, h);
    // The strips the old client did not cover are painted white at once, so the columns that went
    // away leave nothing behind until the next frame.
    if ((moved || grew) && !shell.states.fullscreen && MainShownNormally()) RedrawUiWindow(app.middlewindow);
}

void ShowToolPanel(int32_t showcommand) {
    ShowIds(ID_T_SELECT, ID_T_DRAW, showcommand);
    ShowIds(ID_S_SNAPSIZE, ID_S_AUTORODUD, showcommand);
}

void ShowOptionPanel(int32_t showcommand) {
    ShowIds(ID_O_PHYSICS, ID_O_AUTOJOIN, showcommand);
    ShowIds(ID_P_TITLE, ID_P_TITLE, showcommand);
    if (!shell.states.fullscreen && MainShownNormally()) {
        UiRect c = ClientRectOf(app.mainwindow);
        PostUiMessage(app.mainwindow, kMsgSize, kSizeRestored, PointLParam(c.Width(), c.Height()));
    }
}

void CreateStatusBar(UiWindow mainwindow) {
    UiRect c = ClientRectOf(mainwindow);
    app.statusbar = CreateUiWindow(0, kClassStatusBar, "", kWsChild | kWsVisible, 0, c.Height() - kStatusBarHeight,
                                   c.Width(), kStatusBarHeight, mainwindow, ID_STATUSBAR);
    if (!app.statusbar) return;
    SetControlFont(app.statusbar, kGuiFont);
    // The parts' widths are 125, 75, 150, 200 and 400; the sixth takes the rest.
    SetStatusParts(app.statusbar, {125, 200, 350, 550, 950, -1});
    SetStatusIcon(app.statusbar, app.icon_off);
}

int32_t GetMaxWindowHeight() {
    UiRect a = WorkArea(), m = FrameMargins(app.mainwindow);
    return a.Height() + m.top + m.bottom;
}

int32_t GetMaxWindowWidth() {
    UiRect a = WorkArea(), m = FrameMargins(app.mainwindow);
    return a.Width() + m.left + m.right;
}

int32_t GetWorkAreaLeft() { return WorkArea().left - FrameMargins(app.mainwindow).left; }

int32_t GetWorkAreaTop() { return WorkArea().top - FrameMargins(app.mainwindow).top; }

namespace {

// The first of the windows whose client is under the pointer, or 0.
UiWindow UnderPointer(std::initializer_list<UiWindow> windows) {
    int32_t sx, sy;
    if (!UiCursorPos(&sx, &sy)) return 0;
    for (UiWindow w : windows) {
        if (!IsUiWindowVisible(w)) continue;
        int32_t x = 0, y = 0;
        ClientToParentPoint(w, &x, &y);
        // The window's own top-level window: the view is one of its own in fullscreen.
        UiWindow toplevel = w;
        while (ParentOf(toplevel)) toplevel = ParentOf(toplevel);
        UiRect top = WindowRectOf(toplevel), m = FrameMargins(toplevel);
        x += top.left + m.left;
        y += top.top + m.top;
        UiRect c = ClientRectOf(w);
        if (sx >= x && sy >= y && sx < x + c.Width() && sy < y + c.Height() &&
            SendUiMessage(w, kMsgNcHitTest, 0, PointLParam(sx, sy)) == kHitClient)
            return w;
    }
    return 0;
}

}  // namespace

void BusyCursorLevel(int32_t on) {
    if (on) {
        if (app.busydepth == 0 && MainShownNormally()) {
            // The screen is brought up to date before the operation holds the GUI thread.
            if (!shell.states.fullscreen) RedrawUiWindow(app.mainwindow);
            RedrawUiWindow(app.viewwindow);
            if (uiw.backend.pump) SleepMs(20);
        }
        if (++app.busydepth != 1) return;
        // The main window shows what it showed until the operation has ended; the view alone
        // paints when asked to (its messages of what the operation does).
        LockUiWindowUpdate(app.mainwindow, app.viewwindow);
        app.busymaincursor = ClassCursor(app.mainwindow);
        app.busymiddlecursor = ClassCursor(app.middlewindow);
        for (UiWindow w : {app.mainwindow, app.middlewindow, app.viewwindow}) SetClassCursor(w, app.cursor_banana);
        if (UnderPointer({app.mainwindow, app.middlewindow, app.viewwindow})) SetUiCursor(app.cursor_banana);
        return;
    }
    if (app.busydepth == 0) return;
    if (--app.busydepth != 0) return;
    SetClassCursor(app.mainwindow, app.busymaincursor);
    SetClassCursor(app.middlewindow, app.busymiddlecursor);
    SetClassCursor(app.viewwindow, app.toolcursor);
    UiWindow under = UnderPointer({app.viewwindow, app.middlewindow, app.mainwindow});
    if (under == app.viewwindow && under) SetUiCursor(app.toolcursor);
    else if (under == app.middlewindow && under) SetUiCursor(app.busymiddlecursor);
    else if (under) SetUiCursor(app.busymaincursor);
    LockUiWindowUpdate(0);
}
