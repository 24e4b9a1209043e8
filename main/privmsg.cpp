#include "main/privmsg.h"

#include <algorithm>

#include "main/layout.h"
#include "main/mainloop.h"
#include "main/startup.h"
#include "model/app.h"
#include "model/commands.h"
#include "model/states.h"
#include "model/hooks.h"
#include "model/messages.h"
#include "model/shell.h"
#include "platform/ui.h"
#include "render/print.h"
#include "render/record.h"

using namespace plat;

namespace {

WindowRecord* Main() { return WindowOf(app.mainwindow); }

bool Maximised() {
    const WindowRecord* w = Main();
    return w && (w->maximised || (w->style & kWsMaximize));
}

// 1: print the scene at the fixed framing; 2: the PDF, named by the message's own text; else
// print the view as it is.
intptr_t Print(uintptr_t mode) {
    if (shell.states.fullscreen) return 1;
    if (mode == 1) PrintScene(1);
    else if (mode == 2) ExportPdf(CurrentMessageText());
    else PrintScene(0);
    return 1;
}

intptr_t RestoreCursors() {
    RestoreSystemCursors();
    ShowUiWindow(app.mainwindow, StartShowCommand());
    StartUpEnded();
    return 0;
}

// Either state set takes the maximise box away; both clear give it back.
intptr_t SetNoSize(int32_t SceneStates::*state, uintptr_t wparam) {
    shell.states.*state = static_cast<int32_t>(static_cast<intptr_t>(wparam));
    if (WindowRecord* w = Main()) {
        const bool box = !shell.states.nowsize && !shell.states.nohsize;
        const uint32_t style = box ? w->style | kWsMaximizeBox : w->style & ~kWsMaximizeBox;
        if (style != w->style) SetUiWindowStyle(app.mainwindow, style);
    }
    return shell.states.*state;
}

// One side of the window: -1 the largest, 0 as it is, else the value, never past the largest;
// moved back so that it ends inside the work area.
void FitSide(int32_t asked, int32_t current, int32_t largest, int32_t workstart, int32_t* start, int32_t* size) {
    if (asked == -1) {
        *size = largest;
        *start = workstart;
    } else {
        *size = asked == 0 ? current : asked;
    }
    *size = std::min(*size, largest);
    if (*start + *size > workstart + largest) *start = workstart + largest - *size;
}

intptr_t SetWindowSize(int32_t width, int32_t height) {
    WindowRecord* w = Main();
    if (!w) return 0;
    // The work area itself, not the largest frame that fits it: a frame's top margin holds the
    // menu bar here, which a window placed by the frame metrics would push off the screen.
    const UiRect area = WorkArea();
    const int32_t left = area.left, top = area.top, maxw = area.Width(), maxh = area.Height();
    intptr_t changed = 0;
    if (width == -1 && height == -1) {
        if (!Maximised()) {
            SetUiWindowStyle(app.mainwindow, w->style | kWsMaximize);
            // A shown window is maximised as the window manager lays it out, its frame inside the
            // work area; a hidden one shows so (StartShowCommand).
            if (IsUiWindowVisible(app.mainwindow)) ShowUiWindow(app.mainwindow, kSwShowMaximized);
            else MoveUiWindow(app.mainwindow, left, top, maxw, maxh);
            changed = 1;
        }
    } else if (width != 0 || height != 0) {
        if (Maximised()) {
            SetUiWindowStyle(app.mainwindow, w->style & ~kWsMaximize);
            // A hidden window (a scene's states applied before it shows) is restored unseen.
            if (w->maximised && IsUiWindowVisible(app.mainwindow)) ShowUiWindow(app.mainwindow, kSwRestore);
            else w->maximised = false;
            changed = 1;
        }
        const UiRect r = WindowRectOf(app.mainwindow);
        int32_t x = r.left, y = r.top, cx = r.Width(), cy = r.Height();
        FitSide(width, r.Width(), maxw, left, &x, &cx);
        FitSide(height, r.Height(), maxh, top, &y, &cy);
        if (x != r.left || y != r.top || cx != r.Width() || cy != r.Height()) MoveUiWindow(app.mainwindow, x, y, cx, cy);
    }
    RedrawUiWindow(app.mainwindow);
    return changed;
}

intptr_t ShowWindowSize(int32_t width, int32_t height) {
    if (width == -1 && height == -1) {
        const bool was = Maximised();
        ShowUiWindow(app.mainwindow, kSwShowMaximized);
        return was ? 0 : 1;
    }
    const intptr_t changed = SetWindowSize(width, height);
    ShowUiWindow(app.mainwindow, width == 0 && height == 0 ? kSwShow : kSwRestore);
    return changed;
}

void RunCommand(int32_t id) {
    if (modelhooks.runcommand) modelhooks.runcommand(id);
}

// A recording option: on or off, through its menu item's command when it differs.
intptr_t SetRecordOption(std::atomic<int32_t>& option, int32_t command, uintptr_t wparam) {
    if ((wparam != 0) != (option.load() != 0)) RunCommand(command);
    return option.load();
}

// 0 stops a recording (not a conversion), anything else starts one when idle.
intptr_t SetRecording(uintptr_t wparam) {
    const int32_t frame = record.recframe.load();
    if (wparam == 0 ? frame >= 1 : frame == 0) RunCommand(ID_M_FILE_RECORD);
    return record.recframe.load();
}

intptr_t SetFrameRate(intptr_t wanted) {
    if (wanted != loop.framerate)
        for (const FrameRateRow& row : kFrameRates)
            if (row.framerate == wanted) RunCommand(row.command);
    return loop.framerate;
}

int32_t AsSide(intptr_t v) { return v < -1 || v > 1 << 20 ? 0 : static_cast<int32_t>(v); }

}  // namespace

bool HandleWindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t* result) {
    const intptr_t w = static_cast<intptr_t>(wparam);
    switch (message) {
        case UM_PRINT: *result = Print(wparam); return true;
        case UM_GET_RECORDING: *result = record.recframe.load(); return true;
        case UM_GET_RECWORKSPACE: *result = record.recworkspace.load(); return true;
        case UM_GET_RECCURSOR: *result = record.reccursor.load(); return true;
        case UM_GET_RECBMP: *result = record.rectobmp.load(); return true;
        case UM_GET_FRAMERATE: *result = loop.framerate; return true;
        case UM_SET_RECORDING: *result = SetRecording(wparam); return true;
        case UM_SET_RECWORKSPACE: *result = SetRecordOption(record.recworkspace, ID_M_OPTIONS_RECWORKSPACE, wparam); return true;
        case UM_SET_RECCURSOR: *result = SetRecordOption(record.reccursor, ID_M_OPTIONS_RECCURSOR, wparam); return true;
        case UM_SET_RECBMP: *result = SetRecordOption(record.rectobmp, ID_M_OPTIONS_RECBMP, wparam); return true;
        case UM_SET_FRAMERATE: *result = SetFrameRate(w); return true;
        case UM_RESTORECURSORS: *result = RestoreCursors(); return true;
        case UM_SET_NOWSIZE: *result = SetNoSize(&SceneStates::nowsize, wparam); return true;
        case UM_SET_NOHSIZE: *result = SetNoSize(&SceneStates::nohsize, wparam); return true;
        case UM_SET_WINDOWSIZE: *result = SetWindowSize(AsSide(w), AsSide(lparam)); return true;
        case UM_SHOW_WINDOWSIZE: *result = ShowWindowSize(AsSide(w), AsSide(lparam)); return true;
        default: return false;
    }
}

int32_t StartShowCommand() {
    const WindowRecord* w = Main();
    if (app.startshow == kSwShowNormal && w && (w->style & kWsMaximize)) return kSwShowMaximized;
    return app.startshow;
}

void MainWindowOuterSize(int32_t* width, int32_t* height) {
    const UiRect r = WindowRectOf(app.mainwindow);
    *width = Maximised() ? -1 : r.Width();
    *height = Maximised() ? -1 : r.Height();
}
