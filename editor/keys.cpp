#include "editor/keys.h"

#include <algorithm>
#include <cmath>

#include "editor/builders.h"
#include "editor/paths.h"
#include "editor/selection.h"
#include "editor/tools.h"
#include "editor/view.h"
#include "model/app.h"
#include "model/messages.h"
#include "model/shell.h"

namespace {

PathSegment& Entry(int32_t k) { return editor.drawpath[k]; }

void FreeEntry(int32_t k) { editor.drawpathverts[2 * k] = editor.drawpathverts[2 * k + 1] = -1; }

bool Drawing() { return editor.pathdraw != 0; }
bool WithArc() { return Drawing() && editor.arcstart >= 0; }
bool WideStroke() { return shell.states.linewidth >= 2; }

// Bends the arc again between its start and the live end.
void ReplaceArc() {
    const PathSegment& first = Entry(editor.arcstart);
    const PathSegment& last = Entry(editor.nof_drawpath - 1);
    PlaceArcPoints(editor.arcstart, first.x1, first.y1, last.x2, last.y2);
}

// The bulge's magnitude from the chord A-B, its sign kept (0 counts as positive): the smaller of
// the chord's extents, or its height when that is 0, or `snapsize` when both are.
void BulgeFromChord(float ax, float ay, float bx, float by) {
    float dx = std::fabs(bx - ax), dy = std::fabs(by - ay);
    float b = std::min(dx, dy);
    if (b == 0) b = dy;
    if (b == 0) b = static_cast<float>(shell.states.snapsize);
    builders.arcbulge = builders.arcbulge >= 0 ? b : -b;
}

void TakeBack(plat::UiWindow view) {
    if (WideStroke()) {
        if (!TakeBackStrokePiece()) return;
        // Two moves with no keys held, one pixel off and back, rebuild the head at the cursor.
        int32_t x = editor.mousex, y = editor.mousey;
        ViewWndProc(view, plat::kMsgMouseMove, 0, plat::PointLParam(x + 1, y + 1));
        ViewWndProc(view, plat::kMsgMouseMove, 0, plat::PointLParam(x, y));
        return;
    }
    int32_t n = editor.nof_drawpath;
    if (n <= 1) {
        RefuseWithBeep(0);
        return;
    }
    editor.arcstart = -1;
    Entry(n - 2).x2 = Entry(n - 1).x2;
    Entry(n - 2).y2 = Entry(n - 1).y2;
    editor.nof_drawpath = n - 1;
}

void FixPoint() {
    if (WideStroke()) {
        FixStrokeHead();
        return;
    }
    int32_t n = editor.nof_drawpath;
    if (n >= kDrawPathLimit) {
        RefuseWithBeep(0);
        return;
    }
    editor.arcstart = -1;
    float px = Entry(n - 1).x2, py = Entry(n - 1).y2;
    Entry(n) = PathSegment{px, py, px, py};
    FreeEntry(n);
    editor.nof_drawpath = n + 1;
}

void ToggleArc() {
    int32_t n = editor.nof_drawpath;
    if (n <= 0) {
        RefuseWithBeep(0);
        return;
    }
    if (editor.arcstart >= 0) {
        // The arc's entries collapse into one straight segment from its start to the live end.
        Entry(editor.arcstart).x2 = Entry(n - 1).x2;
        Entry(editor.arcstart).y2 = Entry(n - 1).y2;
        editor.nof_drawpath = n - builders.arcpoints + 1;
        editor.arcstart = -1;
        return;
    }
    const PathSegment last = Entry(n - 1);
    float dx = std::fabs(last.x2 - last.x1), dy = std::fabs(last.y2 - last.y1);
    // One arc entry per 8 scene units, at least 8.
    int32_t k = static_cast<int32_t>(std::max(8.0f, std::sqrt(dx * dx + dy * dy) * 0.125f));
    builders.arcpoints = k;
    if (n + k >= kDrawPathLimit + 1) {
        RefuseWithBeep(0);
        return;
    }
    editor.arcstart = n - 1;
    for (int32_t i = 0; i < k - 1; ++i) {
        Entry(n + i) = PathSegment{last.x2, last.y2, last.x2, last.y2};
        FreeEntry(n + i);
    }
    if (k >= 2) editor.nof_drawpath = n + k - 1;
    BulgeFromChord(last.x1, last.y1, last.x2, last.y2);
    PlaceArcPoints(editor.arcstart, last.x1, last.y1, last.x2, last.y2);
}

bool GestureShowing() {
    bool gesture = editor.linedrag || editor.conndrag || editor.boxdrag || editor.pathdraw;
    bool preview = editor.cursormode == 3 && editor.nof_ghosts > 0;
    return gesture || editor.arcstart != -1 || editor.nof_drawpath != 0 || preview;
}

void Escape() {
    if (!GestureShowing()) {
        // The tool without a button becomes current through the main window's tool command.
        if (app.mainwindow) plat::SendUiMessage(app.mainwindow, plat::kMsgCommand, ID_T_NONE, 0);
        else SendMainMessage(UM_SET_CURMODE, ID_T_NONE, 0);
        return;
    }
    // The capture stays until the button is released; that release then builds nothing.
    editor.linedrag = editor.conndrag = editor.boxdrag = editor.pathdraw = 0;
    editor.arcstart = -1;
    editor.nof_drawpath = 0;
    if (editor.cursormode == 3) editor.nof_ghosts = 0;
}

}  // namespace

intptr_t EditKey(plat::UiWindow view, uintptr_t key) {
    float s = static_cast<float>(shell.states.snapsize);
    switch (key) {
        case kKeyBackspace:
            if (!Drawing()) return 0;
            TakeBack(view);
            return 1;
        case kKeyTab:
            if (!WithArc()) return 0;
            builders.arcbulge = -builders.arcbulge;
            ReplaceArc();
            return 1;
        case kKeyEnter: {
            if (!WithArc()) return 0;
            const PathSegment& first = Entry(editor.arcstart);
            const PathSegment& last = Entry(editor.nof_drawpath - 1);
            BulgeFromChord(first.x1, first.y1, last.x2, last.y2);
            ReplaceArc();
            return 1;
        }
        case kKeyCtrl:
            if (!Drawing() || editor.nof_drawpath == 0) return 0;
            FixPoint();
            return 1;
        case kKeyAlt:
            if (!Drawing() || WideStroke()) return 0;
            ToggleArc();
            return 1;
        case kKeyEsc: Escape(); return 1;
        case kKeyQ:
            if (!WithArc()) return 0;
            if (builders.arcbulge < -s) builders.arcbulge += s;
            else if (builders.arcbulge > s) builders.arcbulge -= s;
            else RefuseWithBeep(0);
            ReplaceArc();
            return 1;
        case kKeyW:
            if (!WithArc()) return 0;
            builders.arcbulge += builders.arcbulge >= 0 ? s : -s;
            ReplaceArc();
            return 1;
        default: return 0;
    }
}
