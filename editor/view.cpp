#include "editor/view.h"

#include <cmath>
#include <cstdio>

#include "editor/edit.h"
#include "editor/hooks.h"
#include "editor/keys.h"
#include "editor/pick.h"
#include "editor/selection.h"
#include "editor/tools.h"
#include "editor/viewmessage.h"
#include "engine/pause.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"

ViewWindow viewwnd;

const float kZoomLadder[kZoomLevels] = {
    0.125f, 0.13f, 0.14f, 0.15f, 0.16f, 0.17f, 0.18f, 0.19f, 0.2f, 0.225f, 0.25f, 0.275f, 0.3f, 0.325f,
    0.35f,  0.375f, 0.4f, 0.45f, 0.5f,  0.55f, 0.6f,  0.65f, 0.7f, 0.75f,  0.8f,  0.9f,   1.0f, 1.1f,
    1.2f,   1.3f,  1.4f,  1.5f,  1.6f,  1.7f,  1.8f,  2.0f,  2.2f, 2.4f,   2.6f,  2.8f,   3.0f, 3.25f,
    3.5f,   3.75f, 4.0f,  4.5f,  5.0f,  5.5f,  6.0f,  6.5f,  7.0f, 7.5f,   8.0f};

// [SECTION] Zoom ladder, mapping and snapping

int32_t NearestZoomLevel(float v) {
    if (!(v > kZoomLadder[0])) return 0;  // a NaN zoom counts as the smallest
    if (v >= kZoomLadder[kZoomLevels - 1]) return kZoomLevels - 1;
    int32_t i = 1;
    while (kZoomLadder[i] < v) ++i;
    return kZoomLadder[i] - v > v - kZoomLadder[i - 1] ? i - 1 : i;
}

float NextZoomLevel(float zoom, float notches) {
    float sum = notches + static_cast<float>(NearestZoomLevel(zoom));
    double k = std::trunc(static_cast<double>(sum) + 0.5);
    if (!(k >= 0)) k = 0;
    if (k > kZoomLevels - 1) k = kZoomLevels - 1;
    return kZoomLadder[static_cast<int32_t>(k)];
}

int32_t CountZoomSteps(float from, float to) { return NearestZoomLevel(to) - NearestZoomLevel(from); }

bool SnapOn(uintptr_t wparam) {
    bool shift = (wparam & plat::kModShift) != 0;
    bool caps = plat::CapsLockOn();
    return shift == caps;
}

float SnapToTen(float v) {
    double d = v;
    return static_cast<float>(d >= 0 ? std::trunc((d + 5) / 10) * 10 : std::trunc((d - 5) / 10) * 10);
}

bool ViewCursorPoint(int32_t* x, int32_t* y) {
    int32_t sx = 0, sy = 0;
    if (!plat::UiCursorPos(&sx, &sy) || !plat::ScreenToClientPoint(app.viewwindow, &sx, &sy)) return false;
    *x = sx, *y = sy;
    return true;
}

float WorldX(int32_t px) {
    return (static_cast<float>(px) - static_cast<float>(editor.viewwidth) * 0.5f) / shell.states.zoom + shell.states.x;
}

float WorldY(int32_t py) {
    return (static_cast<float>(editor.viewheight) * 0.5f - static_cast<float>(py)) / shell.states.zoom + shell.states.y;
}

void SetStatusPart(int32_t part, const std::string& text) {
    if (part < 0 || part >= 6) return;
    viewwnd.status[part] = text;
    if (app.statusbar) plat::SetStatusText(app.statusbar, part, text);
}

void SetViewCapture(int32_t on) {
    editor.capture = on;
    if (!app.viewwindow) return;
    if (on) plat::SetUiCapture(app.viewwindow);
    else plat::ReleaseUiCapture();
}

namespace {

bool Running() { return phys.physicsbusy.load() != 0; }

// A zoom of 0, below 0 or not a number (a scene can hold any) maps no pixel to a point.
bool ZoomUsable() { return shell.states.zoom > 0 && std::isfinite(shell.states.zoom); }

float WheelNotches(uintptr_t wparam) {
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(wparam >> 16))) / 120.0f;
}

void PanOrigin() {
    const SceneStates& st = shell.states;
    editor.panoriginx = static_cast<float>(editor.viewwidth) * 0.5f + st.x * st.zoom;
    editor.panoriginy = static_cast<float>(editor.viewheight) * 0.5f - st.y * st.zoom;
}

void Wheel(uintptr_t wparam, intptr_t lparam) {
    SceneStates& st = shell.states;
    if (st.wheelpans && Running()) {
        if (st.noypan) return;
        st.y += 5 * WheelNotches(wparam);
        UpdateView(1, -1);
        return;
    }
    ViewWndProc(app.viewwindow, UM_ZOOM, wparam, lparam);
}

void HWheel(uintptr_t wparam) {
    SceneStates& st = shell.states;
    if (Running() && st.noxpan) return;
    st.x -= 5 * WheelNotches(wparam);
    UpdateView(1, -1);
}

// Zoom about the cursor: the world point under it stays under it.
void ZoomAtCursor(uintptr_t wparam) {
    SceneStates& st = shell.states;
    if (Running() && st.nozoom) return;
    int32_t px = 0, py = 0;
    if (!ViewCursorPoint(&px, &py)) return;
    float z0 = st.zoom;
    float ox = (static_cast<float>(px) - static_cast<float>(editor.viewwidth) * 0.5f) / z0;
    float oy = (static_cast<float>(editor.viewheight) * 0.5f - static_cast<float>(py)) / z0;
    float z1 = NextZoomLevel(z0, WheelNotches(wparam));
    st.zoom = z1;
    if (z1 == z0) return;
    if (std::isfinite(ox) && std::isfinite(oy)) {
        st.x += ox - ox * z0 / z1;
        st.y += oy - oy * z0 / z1;
    }
    // A pan in progress goes on from here at the new zoom instead of jumping back.
    if (editor.panning) {
        editor.panpressx = editor.mousex;
        editor.panpressy = editor.mousey;
        PanOrigin();
    }
    UpdateView(0, -1);
}

void PanPress(intptr_t lparam) {
    SetViewCapture(1);
    editor.panning = 1;
    editor.panpressx = plat::PointX(lparam);
    editor.panpressy = plat::PointY(lparam);
    PanOrigin();
}

void PanStep() {
    SceneStates& st = shell.states;
    bool busy = Running();
    float w = static_cast<float>(editor.viewwidth), h = static_cast<float>(editor.viewheight);
    if (!(busy && st.noxpan))
        st.x = (editor.panoriginx - static_cast<float>(editor.mousex - editor.panpressx) - w * 0.5f) / st.zoom;
    if (!(busy && st.noypan))
        st.y = (static_cast<float>(editor.mousey - editor.panpressy) + (h * 0.5f - editor.panoriginy)) / st.zoom;
    UpdateView(1, -1);
}

std::string Format(const char* format, double a, double b) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The front part of every mouse move; false when the move changes nothing.
bool MouseMoveFront(uintptr_t wparam, intptr_t lparam) {
    editor.ghostshown = 1;
    int32_t px = plat::PointX(lparam), py = plat::PointY(lparam);
    if (px == editor.mousex && py == editor.mousey) return false;
    editor.mousex = px;
    editor.mousey = py;
    if (!ZoomUsable()) return false;
    float wx = WorldX(px), wy = WorldY(py);
    editor.cursorworld[0] = wx;
    editor.cursorworld[1] = wy;
    bool snap = SnapOn(wparam);
    float cx = snap ? SnapToTen(wx) : wx, cy = snap ? SnapToTen(wy) : wy;
    SetStatusPart(SBP_CURSOR, Format("%.0f,%.0f", cx, cy));
    if (editor.measuring) {
        double w = std::fabs(editor.presspointx - cx), h = std::fabs(editor.presspointy - cy);
        char text[128];
        std::snprintf(text, sizeof text, "w=%.0f h=%.0f d=%.0f", w, h, std::sqrt(w * w + h * h));
        SetStatusPart(SBP_DRAG, text);
    }
    editor.pickcycle = 0;
    bool gesture = editor.linedrag || editor.conndrag || editor.boxdrag || editor.pathdraw;
    if (!phys.physics.load() || gesture) HitTest(wx, wy);
    else ClearHover();
    if (editor.panning) PanStep();
    return true;
}

// Shown, in a top-level window (the main window, or the view itself in fullscreen) that is not
// minimised.
bool OnScreen(plat::UiWindow view) {
    plat::UiWindow top = view;
    while (plat::ParentOf(top)) top = plat::ParentOf(top);
    return plat::IsUiWindowVisible(view) && !plat::IsUiWindowMinimised(top);
}

// True when the view painted itself (its message or a frame).
bool Paint(plat::UiWindow window) {
    if (PaintViewMessage(window)) return true;
    if (!(editorhooks.paintframe && editorhooks.paintframe())) return false;
    ++viewwnd.paints;
    return true;
}

void SetFocusToView() {
    if (app.viewwindow) plat::SetUiFocus(app.viewwindow);
}

}  // namespace

void EndDrag() {
    ReleaseDragGrabs(editor.grabsactive, 0);
    editor.grabsactive = 0;
    editor.dragging.store(0);
}

intptr_t ViewWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case plat::kMsgMouseWheel: Wheel(wparam, lparam); return 0;
        case UM_ZOOM: ZoomAtCursor(wparam); return 0;
        case plat::kMsgMouseHWheel: HWheel(wparam); return 0;
        case UM_EDITKEY: return EditKey(window, wparam);
        case plat::kMsgClose: return SendMainMessage(plat::kMsgClose, 0, 0);
        case plat::kMsgDestroy: mainwnd.guiready = 0; return 0;
        case plat::kMsgEraseBkgnd: return 1;
        case plat::kMsgNcPaint: return 0;
        case plat::kMsgPaint:
            if (Paint(window)) return 0;
            return plat::DefaultWindowProc(window, message, wparam, lparam);
        case plat::kMsgSize:
            if (wparam == plat::kSizeMinimized) {
                app.DO_RENDER.store(0);
                EndDrag();
            } else if (OnScreen(window)) {
                // A size taken while the window is minimised or hidden (the layout of such a
                // start) brings no drawing back: the window's restoring or showing does.
                app.DO_RENDER.store(1);
            }
            return 0;
        case plat::kMsgShowWindow:
            if ((wparam && lparam == 0) || lparam == 3 || lparam == 4) {
                app.DO_RENDER.store(1);
            } else {
                app.DO_RENDER.store(0);
                if (editor.grabsactive) EndDrag();
            }
            return 0;
        case plat::kMsgActivateApp:
            // The click that brings the program to the front may have opened a panel field's
            // editor before the activation arrives here: the editor keeps the keyboard. (An
            // editor open when the program lost the keyboard has closed at that.)
            if (!shell.paneledit) SetFocusToView();
            // The activation comes after the press of the click that brought the program to the
            // front, and often after its first moves: the drag it started is that click's own.
            // What ran when another window took the keyboard ends with the deactivation.
            if (wparam == 0) EndDrag();
            return 0;
        case plat::kMsgLButtonDblClk:
            // The second press of a double click: the tool does not act on it.
            ExtendSelection(1, 0, 0, 0);
            return 0;
        case plat::kMsgLButtonDown:
            if (ZoomUsable()) ToolPress(wparam, lparam);
            return 0;
        case plat::kMsgRButtonDown: PanPress(lparam); return 0;
        case plat::kMsgLButtonUp:
            if (ZoomUsable()) ToolRelease(wparam, lparam);
            else SetViewCapture(0);
            return 0;
        case plat::kMsgRButtonUp:
            editor.panning = 0;
            SetViewCapture(0);
            return 0;
        case plat::kMsgMouseLeave:
            ClearHover();
            editor.ghostshown = 0;
            return 0;
        case plat::kMsgMouseMove:
            if (MouseMoveFront(wparam, lparam)) ToolMove(wparam);
            return 0;
        default: return plat::DefaultWindowProc(window, message, wparam, lparam);
    }
}

intptr_t MiddleWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case plat::kMsgDestroy: mainwnd.guiready = 0; return 0;
        case plat::kMsgSize: {
            if (shell.states.fullscreen || (wparam != plat::kSizeRestored && wparam != plat::kSizeMaximized) ||
                viewwnd.sizingstate)
                return 0;
            int32_t w = static_cast<int32_t>(lparam & 0xFFFF), h = static_cast<int32_t>((lparam >> 16) & 0xFFFF);
            if (window) {
                plat::UiRect c = plat::ClientRectOf(window);
                w = c.Width(), h = c.Height();
            }
            int32_t vw = editor.viewwidth, vh = editor.viewheight;
            if (app.viewwindow) {
                plat::UiRect v = plat::ClientRectOf(app.viewwindow);
                vw = v.Width(), vh = v.Height();
            }
            if (w == vw && h == vh && w == editor.viewwidth && h == editor.viewheight) return 0;
            editor.viewwidth = app.viewwidth = w;
            editor.viewheight = app.viewheight = h;
            // The device takes the new size before the view window does.
            ResetDevice(0);
            ++viewwnd.resets;
            if (app.viewwindow) plat::MoveUiWindow(app.viewwindow, 0, 0, w, h);
            return 0;
        }
        case plat::kMsgSetFocus: SetFocusToView(); return 0;
        case plat::kMsgEraseBkgnd: return 1;
        case plat::kMsgActivateApp:
            if (app.viewwindow) plat::PostUiMessage(app.viewwindow, plat::kMsgActivateApp, wparam, lparam);
            else ViewWndProc(0, plat::kMsgActivateApp, wparam, lparam);
            return 0;
        default: return plat::DefaultWindowProc(window, message, wparam, lparam);
    }
}
