/*
 * Turns mouse presses, moves and releases into edits and selections, and also holds box selection
 * and part of the select menu commands. ToolPress runs a hit test, then either edits at once or
 * starts a gesture by filling the draw path and raising a flag such as linedrag, boxdrag,
 * pathdraw, conndrag or dragging. ToolMove advances whatever those flags say is under way, and
 * ToolRelease hit tests again, commits the result and resets the gesture. The handlers share this
 * state through `editor`, so a release depends on what the press left there. Edits call PushUndo
 * before they touch the store, and the larger ones also pause physics around the change.
 */
#include "editor/tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "editor/builders.h"
#include "editor/edit.h"
#include "editor/join.h"
#include "editor/lasso.h"
#include "editor/paths.h"
#include "editor/pick.h"
#include "editor/selection.h"
#include "editor/view.h"
#include "engine/create.h"
#include "engine/pause.h"
#include "model/kinds.h"
#include "model/machine.h"
#include "model/messages.h"
#include "model/opcodes.h"
#include "model/shell.h"
#include "save/undo.h"

namespace {

// The point of a mouse message: raw (unsnapped) and by the snap rule.
struct MousePoint {
    float rawx, rawy;
    float x, y;  // snapped when `snap`, else raw
    bool snap;
    bool ctrl;
};

// The modifiers are taken from the message at hand, so pressing or releasing ctrl halfway through
// a gesture takes effect with the next mouse message.
MousePoint PointOf(uintptr_t wparam, int32_t px, int32_t py) {
    MousePoint p;
    p.rawx = WorldX(px);
    p.rawy = WorldY(py);
    p.snap = SnapOn(wparam);
    p.ctrl = (wparam & plat::kModCtrl) != 0;
    p.x = p.snap ? SnapToTen(p.rawx) : p.rawx;
    p.y = p.snap ? SnapToTen(p.rawy) : p.rawy;
    return p;
}

MousePoint PointOfLParam(uintptr_t wparam, intptr_t lparam) {
    return PointOf(wparam, plat::PointX(lparam), plat::PointY(lparam));
}

int32_t Tool() { return shell.states.curmode; }

bool IsOneVertTool(int32_t t) {
    return t == ID_T_ANCHOR || t == ID_T_CHARGE || t == ID_T_HEAT || t == ID_T_HSLOT || t == ID_T_VSLOT || t == ID_T_ROCKET;
}
bool IsTwoVertTool(int32_t t) { return t == ID_T_ROD || t == ID_T_STICK || t == ID_T_PIN || t == ID_T_SPRING; }
bool IsRectTool(int32_t t) { return t == ID_T_FULLRECT || t == ID_T_RECT || t == ID_T_ELLIPSE; }
// The lasso counts as a path tool because its press and moves record the path just as drawing
// does; ReleasePath is where the two part.
bool IsPathTool(int32_t t) { return t == ID_T_FULLDRAW || t == ID_T_DRAW || t == ID_T_SELDRAW; }

// x and y are loaded separately, so the pair is not one joint snapshot of a vert that is being
// moved at the same time.
float VX(int32_t v) { return LoadShared(store.verts.rec[v].x); }
float VY(int32_t v) { return LoadShared(store.verts.rec[v].y); }
float LX(int32_t l) { return LoadShared(store.logics.rec[l].x); }
float LY(int32_t l) { return LoadShared(store.logics.rec[l].y); }

PathSegment& Entry(int32_t i) { return editor.drawpath[i]; }
// Two slots per path entry in one flat array: entry 1, place 0 is element 2. The slots name the
// verts at the start and end of a segment, with -1 for none; a connector drag instead keeps its
// logic in entry 1, place 0.
int32_t& PathVert(int32_t entry, int32_t place) { return editor.drawpathverts[2 * entry + place]; }

// [SECTION] Limits

struct ToolLimit {
    int32_t tool;
    Kind kind;
    // A printf format that must take exactly three ints, in the order growth step, current
    // capacity, limit.
    const char* message;
};

// Shape and drawing tools are listed under verts, the kind they may have to grow. A tool without a
// row, such as the select tools and the lasso, is let through by LimitReached.
constexpr ToolLimit kToolLimits[] = {
    {ID_T_VERTEX, KIND_VERT, "Unable to allocate %d more vertices (current=%d, limit=%d)."},
    {ID_T_FULLRECT, KIND_VERT, "Unable to allocate %d more vertices (current=%d, limit=%d)."},
    {ID_T_RECT, KIND_VERT, "Unable to allocate %d more vertices (current=%d, limit=%d)."},
    {ID_T_ELLIPSE, KIND_VERT, "Unable to allocate %d more vertices (current=%d, limit=%d)."},
    {ID_T_FULLDRAW, KIND_VERT, "Unable to allocate %d more vertices (current=%d, limit=%d)."},
    {ID_T_DRAW, KIND_VERT, "Unable to allocate %d more vertices (current=%d, limit=%d)."},
    {ID_T_LOGIC, KIND_LOGIC, "Unable to allocate %d more logics (current=%d, limit=%d)."},
    {ID_T_ANCHOR, KIND_ANCHOR, "Unable to allocate %d more anchors (current=%d, limit=%d)."},
    {ID_T_CHARGE, KIND_CHARGE, "Unable to allocate %d more charges (current=%d, limit=%d)."},
    {ID_T_HEAT, KIND_HEAT, "Unable to allocate %d more heats (current=%d, limit=%d)."},
    {ID_T_HSLOT, KIND_HSLOT, "Unable to allocate %d more hslots (current=%d, limit=%d)."},
    {ID_T_VSLOT, KIND_VSLOT, "Unable to allocate %d more vslots (current=%d, limit=%d)."},
    {ID_T_ROCKET, KIND_ROCKET, "Unable to allocate %d more rockets (current=%d, limit=%d)."},
    {ID_T_ROD, KIND_ROD, "Unable to allocate %d more rods (current=%d, limit=%d)."},
    {ID_T_STICK, KIND_STICK, "Unable to allocate %d more sticks (current=%d, limit=%d)."},
    {ID_T_SPRING, KIND_SPRING, "Unable to allocate %d more springs (current=%d, limit=%d)."},
    {ID_T_PIN, KIND_PIN, "Unable to allocate %d more pins (current=%d, limit=%d)."},
};

// True when the tool's next creation would have to grow its kind past the limit; the message is
// shown (not in fullscreen).
bool LimitReached(int32_t tool) {
    for (const ToolLimit& t : kToolLimits) {
        if (t.tool != tool) continue;
        KindSizes k = SizesOf(t.kind);
        // A free slot below the capacity is enough, whatever the limit. Otherwise the next growth
        // step must fit whole: with count and cap at 1000, a step of 500 and a limit of 1400, 1500
        // exceeds 1400 and the tool is refused. The sum is made in 64 bits so that it cannot
        // overflow.
        if (*k.count < *k.cap || static_cast<int64_t>(*k.cap) + *k.grow <= k.limit) return false;
        if (!shell.states.fullscreen) {
            char text[160];
            std::snprintf(text, sizeof text, t.message, *k.grow, *k.cap, k.limit);
            viewwnd.messages.push_back(text);
            plat::ShowMessageBox(app.mainwindow, text, "Rev Aruz", plat::kMbOk | plat::kMbIconError);
        }
        return true;
    }
    return false;
}

// The obj that new verts of a tool go into: the obj of the last selected vert, else a new one in
// the next palette colour; -1 (with a beep) when no obj can be made.
int32_t ReceivingObj(bool always_new) {
    const SelectionList& verts = editor.sel[KIND_VERT];
    if (!always_new && verts.count > 0) return store.verts.obj[verts.items[verts.count - 1]];
    if (store.nof_objs >= kObjLimit) {
        RefuseWithBeep(0);
        return -1;
    }
    AdvanceObjPalette();
    int32_t o = NewObj(nullptr);
    TintGhostPoints();
    if (o < 0) RefuseWithBeep(0);
    return o;
}

// Makes the same decision as ReceivingObj without creating anything, so that callers can refuse
// before they push an undo step. A later failure of ReceivingObj is still possible and is tested
// separately.
bool ObjAvailable(bool always_new) {
    if (!always_new && editor.sel[KIND_VERT].count > 0) return true;
    if (store.nof_objs < kObjLimit) return true;
    RefuseWithBeep(0);
    return false;
}

// [SECTION] Selection gestures

void MergePicks() {
    // Appends without testing membership, so the selection must not already hold the picks; both
    // callers clear it first and refresh the summary afterwards.
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        const SelectionList& pick = editor.pick[k];
        SelectionList& sel = editor.sel[k];
        for (int32_t i = 0; i < pick.count; ++i) Append(sel, pick.items[i]);
    }
}

// Each picked item leaves the selection when it is in it and joins it at the end otherwise; the
// rest keeps its order. Membership is read from exact flags, not by searching the list.
void TogglePicks() {
    RebuildSelectionFlags(1);
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        const SelectionList& pick = editor.pick[k];
        if (pick.count == 0) continue;
        SelectionList& sel = editor.sel[k];
        uint8_t* flags = editor.selflags[k].data();
        // Flag values here: 0 not selected, 1 selected, 2 selected and leaving. With 4, 7, 9
        // selected and 7, 2 picked, 7 is marked 2 and 2 is set aside; compaction keeps 4, 9 and
        // the result is 4, 9, 2.
        std::vector<int32_t> joining;
        for (int32_t i = 0; i < pick.count; ++i) {
            int32_t p = pick.items[i];
            if (flags[p]) flags[p] = 2;  // leaving
            else joining.push_back(p);
        }
        int32_t kept = 0;
        for (int32_t i = 0; i < sel.count; ++i)
            if (flags[sel.items[i]] != 2) sel.items[kept++] = sel.items[i];
        sel.count = kept;
        // The mark 2 must not outlive this function, because other readers take a nonzero flag to
        // mean selected.
        for (int32_t i = 0; i < pick.count; ++i) flags[pick.items[i]] = 0;
        for (int32_t p : joining) Append(sel, p);
    }
    UpdateSelectionSummary();
}

// Replaces the pick lists rather than adding to them. With nothing hovered they stay empty, so
// clearing the selection and merging afterwards leaves nothing selected.
void PickHovered(int32_t whole) {
    ClearPicks();
    Kind kind;
    int32_t index;
    if (HoveredItem(&kind, &index)) PickItem(kind, whole, index);
}

// The four sides start as points at the press position; RectangleStep later stretches them around
// the start of entry 0, the fixed corner. If no move follows, both corners coincide and the strict
// test in BoxSelect finds nothing inside.
void StartBox(float x, float y) {
    for (int32_t i = 0; i < 4; ++i) {
        Entry(i) = PathSegment{x, y, x, y};
        PathVert(i, 0) = PathVert(i, 1) = -1;
    }
    editor.nof_drawpath = 4;
    editor.boxdrag = 1;
}

// Returns the logic whose connector is under the cursor and sets operand to 0, 1 or 2 for l1, l2
// or l3; the first match wins. On -1 the operand is left untouched.
int32_t HoveredConnector(int32_t* operand) {
    const int32_t slots[3] = {editor.hover_l1, editor.hover_l2, editor.hover_l3};
    for (int32_t c = 0; c < 3; ++c)
        if (slots[c] >= 0) {
            *operand = c;
            return slots[c];
        }
    return -1;
}

void SelectionPressParts(const MousePoint& p) {
    int32_t whole = Tool() == ID_T_SELECT;
    Kind kind = KIND_VERT;
    int32_t index = -1;
    bool hovered = HoveredItem(&kind, &index);
    PickHovered(whole);
    // A ctrl press toggles and never starts a drag: over an item it ends here, over empty space it
    // opens a box that toggles on release.
    if (p.ctrl) {
        TogglePicks();
        if (!hovered) StartBox(p.x, p.y);
        else if (whole) SelectReferencedItems(0, 1, 1);
        return;
    }
    // Must be read before the selection is replaced below. index is valid only when something is
    // hovered, and the count is tested first because the flags of a kind with an empty list may be
    // stale.
    editor.clickedselected = hovered && editor.sel[kind].count > 0 && editor.selflags[kind][index];
    int32_t nverts = editor.sel[KIND_VERT].count, nlogics = editor.sel[KIND_LOGIC].count;
    // Pressing an item that is already selected keeps the whole selection, so that several items
    // can be dragged together. If no drag follows, ClickStep narrows the selection to the item on
    // release.
    if (!(editor.clickedselected && nverts + nlogics > 0)) {
        ClearSelection(0);
        MergePicks();
        UpdateSelectionSummary();
        if (whole) SelectReferencedItems(0, 1, 1);
    }
    // References to the live lists, so the counts below are those after the replacement and after
    // references were added; a pressed rod can thus become draggable through its verts.
    const SelectionList& verts = editor.sel[KIND_VERT];
    const SelectionList& logics = editor.sel[KIND_LOGIC];
    if (hovered && verts.count + logics.count > 0) {
        editor.dragging.store(1);
        editor.dragmoved = 0;
        // draganchor is a position in the list of selected verts, not a vert index, and -1 means
        // that the drag is measured from dragrefx and dragrefy instead.
        editor.draganchor = -1;
        if (verts.count > 0) {
            editor.draganchor = GrabSelectedVerts(editor.hover_vert);
            editor.grabsactive = 1;
        }
        int32_t hl = editor.hover_logic;
        bool hlselected = hl >= 0 && logics.count > 0 && editor.selflags[KIND_LOGIC][hl];
        if (editor.draganchor >= 0) {
            int32_t v = verts.items[editor.draganchor];
            // Without snap the vert keeps its distance from the cursor: a vert at 103 grabbed at
            // 100 gives an offset of 3, so a cursor at 110 asks for 113. With snap the offset is 0
            // and the vert goes to the snapped point itself.
            editor.dragoffsetx = p.snap ? 0 : VX(v) - p.rawx;
            editor.dragoffsety = p.snap ? 0 : VY(v) - p.rawy;
        } else if (verts.count > 0 && (hl < 0 || logics.count == 0)) {
            // No selected vert is under the cursor and no logic can serve as reference, so the
            // first selected vert stands in. It may be far from the cursor, which is why its
            // offset is kept even with snap on.
            editor.draganchor = 0;
            editor.dragoffsetx = VX(verts.items[0]) - p.rawx;
            editor.dragoffsety = VY(verts.items[0]) - p.rawy;
        } else {
            // The hovered logic is the reference if it is selected, else the first selected one.
            // Only the hovered one may jump onto the snapped point; another one keeps its
            // distance.
            int32_t l = hlselected ? hl : logics.items[0];
            editor.dragrefx = LX(l);
            editor.dragrefy = LY(l);
            bool onto = p.snap && hlselected;
            editor.dragoffsetx = onto ? 0 : editor.dragrefx - p.rawx;
            editor.dragoffsety = onto ? 0 : editor.dragrefy - p.rawy;
        }
        return;
    }
    // Something is hovered but neither a vert nor a logic is selected, so there is nothing to
    // move; returning here keeps a box from opening on top of an item.
    if (hovered) return;
    int32_t operand = 0;
    int32_t l = HoveredConnector(&operand);
    if (l >= 0) {
        PathVert(0, 0) = PathVert(0, 1) = -1;
        // The logic is parked in entry 1 while nof_drawpath stays at 1, so that entry is storage
        // for OperandLink and not a second segment of the path.
        PathVert(1, 0) = l;
        Entry(0) = PathSegment{LX(l) + kConnectorOffset[operand][0], LY(l) + kConnectorOffset[operand][1], p.rawx, p.rawy};
        editor.nof_drawpath = 1;
        // Stored plus one, so that 0 can mean no connector drag: 1, 2 and 3 stand for l1, l2 and
        // l3.
        editor.conndrag = operand + 1;
        return;
    }
    StartBox(p.x, p.y);
}

// The pick lists live from the press to their merge; emptied after it, they hold nothing that a
// later deletion could leave stale.
void SelectionPress(const MousePoint& p) {
    SelectionPressParts(p);
    ClearPicks();
}

void DragStep(const MousePoint& p) {
    const SelectionList& verts = editor.sel[KIND_VERT];
    const SelectionList& logics = editor.sel[KIND_LOGIC];
    // A drag whose grab entries no longer match the selection (a command, a deletion or an undo
    // changed it meanwhile) ends here rather than move the wrong targets.
    if (editor.grabsactive && !DragGrabsValid()) {
        EndDrag();
        return;
    }
    if (verts.count + logics.count == 0) return;
    float dx, dy;
    if (editor.draganchor >= 0) {
        if (editor.draganchor >= verts.count || !editor.grabsactive) {
            EndDrag();
            return;
        }
        int32_t e = editor.grabidx[editor.draganchor];
        // The step is the wanted position minus the present grab target, not the distance from the
        // last mouse message. With the target at 100, the offset 3 and the cursor at 110, dx is
        // 13; once the target is at 113, a repeated message gives 0.
        dx = p.x + editor.dragoffsetx - LoadShared(store.grabs.x[e]);
        dy = p.y + editor.dragoffsety - LoadShared(store.grabs.y[e]);
    } else {
        dx = p.x + editor.dragoffsetx - editor.dragrefx;
        dy = p.y + editor.dragoffsety - editor.dragrefy;
    }
    // Leaving before dragmoved is set means that a press without real movement pushes no undo step
    // and still counts as a click in ClickStep.
    if (dx == 0 && dy == 0) return;
    // One undo step covers the whole drag: it is pushed before the first actual movement and not
    // again.
    if (!editor.dragmoved) {
        editor.dragmoved = 1;
        PushUndo();
    }
    MoveSelection(dx, dy, shell.states.edit, 1);
}

void ClickStep(const MousePoint& p) {
    int32_t selected = editor.sel[KIND_VERT].count + editor.sel[KIND_LOGIC].count;
    // Needs dragging as the press left it, so this has to run before ResetGestures, and after the
    // release's hit test because PickHovered reads the hovered item. A drag that moved or a
    // release with ctrl leaves the selection as it is.
    if (!(editor.clickedselected && selected > 0 && editor.dragging.load() && !editor.dragmoved && !p.ctrl)) return;
    int32_t whole = Tool() == ID_T_SELECT;
    PickHovered(whole);
    ClearSelection(0);
    MergePicks();
    ClearPicks();
    UpdateSelectionSummary();
    if (whole) SelectReferencedItems(0, 1, 1);
}

// Links the dragged operand of logic L to what is under the cursor, or unlinks it over nothing.
void OperandLink() {
    int32_t l = PathVert(1, 0);
    // Entry 1 is shared with boxes and shapes, so its value means a logic only while conndrag is
    // set. IsLogic is asked again because the drag spans several messages since the press.
    if (!(editor.conndrag && editor.nof_drawpath && IsLogic(l))) return;
    int32_t operand = editor.conndrag - 1;
    int32_t type = store.logics.type[l];
    Kind kind;
    int32_t index;
    int32_t connector = 0;
    // "Nothing under the cursor" is read from the release's own hit test.
    bool nothing = !HoveredItem(&kind, &index) && HoveredConnector(&connector) < 0;
    // -2 means that what is under the cursor does not fit this operand, which is refused with a
    // beep; -1 unlinks the operand; zero and up is the item to link.
    int32_t target = -2;
    if (nothing) {
        target = -1;
    } else if (operand == 0) {
        // The first signature letter of the logic's type decides what l1 may name. KIND_COUNT
        // means that it names no item, so the slot is forced to -1 and HoverSlotOf is not asked
        // about it.
        Kind k = KindOfSignatureLetter(SignatureLetter(type, 0));
        int32_t slot = k == KIND_LOGIC ? editor.hover_logic : k == KIND_COUNT ? -1 : *HoverSlotOf(k);
        // The second and third operands can only name logics, and only where the signature has an
        // L in that place.
        if (slot >= 0) target = slot;
    } else if (SignatureLetter(type, operand) == 'L' && editor.hover_logic >= 0) {
        target = editor.hover_logic;
    }
    if (target == -2) {
        RefuseWithBeep(0);
        return;
    }
    PushUndo();
    int32_t was = PausePhysics(0);
    StoreShared(LogicOperandColumn(operand + 1)[l], target);
    // Raised while physics is still paused, so the new link and the notice of it are both in place
    // before stepping resumes.
    phys.linkschanged.store(1);
    ResumeAfterEdit(was);
}

// [SECTION] Press

void PressCreateVert(const MousePoint& p) {
    // The vert selection left by this call decides the obj below: if a vert is still selected the
    // new one joins its obj, otherwise a new obj is made.
    ClearSelection(1);
    if (!ObjAvailable(false)) return;
    PushUndo();
    int32_t obj = ReceivingObj(false);
    if (obj < 0) return;
    float x = p.rawx, y = p.rawy;
    if (p.snap) {
        // A hovered vert wins over a hovered logic, and both win over the grid, so the new vert
        // can land exactly on an existing item. PressCreateLogic uses the opposite order.
        if (editor.hover_vert >= 0) x = VX(editor.hover_vert), y = VY(editor.hover_vert);
        else if (editor.hover_logic >= 0) x = LX(editor.hover_logic), y = LY(editor.hover_logic);
        else x = p.x, y = p.y;
    }
    int32_t v = NewVert(obj, x, y, nullptr);
    if (v < 0) {
        UpdateSelectionSummary();
        return;
    }
    // The new vert becomes the only selected one and is grabbed at once, so holding the button
    // drags it. Being selected, it also hands its obj to the next vert created.
    SelectionList& verts = editor.sel[KIND_VERT];
    verts.items[0] = v;
    verts.count = 1;
    UpdateSelectionSummary();
    editor.dragging.store(1);
    editor.dragmoved = 0;
    editor.draganchor = GrabSelectedVerts(v);
    editor.grabsactive = 1;
    editor.dragoffsetx = p.snap ? 0 : x - p.rawx;
    editor.dragoffsety = p.snap ? 0 : y - p.rawy;
}

void PressCreateLogic(const MousePoint& p) {
    ClearSelection(0);
    PushUndo();
    float x = p.rawx, y = p.rawy;
    if (p.snap) {
        if (editor.hover_logic >= 0) x = LX(editor.hover_logic), y = LY(editor.hover_logic);
        else if (editor.hover_vert >= 0) x = VX(editor.hover_vert), y = VY(editor.hover_vert);
        else x = p.x, y = p.y;
    }
    int32_t l = NewLogic(x, y, nullptr);
    if (l < 0) {
        UpdateSelectionSummary();
        return;
    }
    SelectionList& logics = editor.sel[KIND_LOGIC];
    logics.items[0] = l;
    logics.count = 1;
    UpdateSelectionSummary();
    editor.dragging.store(1);
    // With no anchor, DragStep measures from dragrefx and dragrefy, which start at the position of
    // the new logic.
    editor.draganchor = -1;
    editor.dragmoved = 0;
    editor.dragrefx = x;
    editor.dragrefy = y;
    editor.dragoffsetx = p.snap ? 0 : x - p.rawx;
    editor.dragoffsety = p.snap ? 0 : y - p.rawy;
}

// These items are complete on the press and have no gesture. Without a hovered vert nothing
// happens, not even an undo step.
void PressOneVert(int32_t tool) {
    int32_t v = editor.hover_vert;
    if (v < 0) return;
    PushUndo();
    switch (tool) {
        case ID_T_ANCHOR: NewAnchor(v, nullptr); break;
        case ID_T_CHARGE: NewCharge(v, nullptr); break;
        case ID_T_HEAT: NewHeat(v, nullptr); break;
        case ID_T_HSLOT: NewHSlot(v, nullptr); break;
        case ID_T_VSLOT: NewVSlot(v, nullptr); break;
        default: NewRocket(v, nullptr); break;
    }
    UpdateSelectionSummary();
}

// The start of a segment or rectangle: a hovered vert in snap mode (kept as the start vert), else
// the press point.
void StartPoint(const MousePoint& p, float* x, float* y, int32_t* vert) {
    *vert = -1;
    *x = p.x;
    *y = p.y;
    if (p.snap && editor.hover_vert >= 0) {
        *vert = editor.hover_vert;
        *x = VX(*vert);
        *y = VY(*vert);
    }
}

void ToolOwnPress(int32_t tool, const MousePoint& p) {
    if (tool == ID_T_SELECT || tool == ID_T_SELVERT) {
        SelectionPress(p);
        return;
    }
    // Only a selection press says whether it hit a selected item; the click step of a later
    // release must not act on an older one.
    editor.clickedselected = 0;
    if (IsOneVertTool(tool)) {
        PressOneVert(tool);
    } else if (IsTwoVertTool(tool)) {
        int32_t v = editor.hover_vert;
        // Without a start vert no gesture begins; linedrag stays 0 and the release does nothing.
        if (v < 0) return;
        PathVert(0, 0) = v;
        PathVert(0, 1) = -1;
        Entry(0) = PathSegment{VX(v), VY(v), VX(v), VY(v)};
        editor.nof_drawpath = 1;
        editor.linedrag = 1;
    } else if (tool == ID_T_VERTEX) {
        PressCreateVert(p);
    } else if (tool == ID_T_LOGIC) {
        PressCreateLogic(p);
    } else if (tool == ID_T_LINE || IsRectTool(tool)) {
        ClearSelection(0);
        float x, y;
        int32_t v;
        StartPoint(p, &x, &y, &v);
        int32_t n = tool == ID_T_LINE ? 1 : 4;
        for (int32_t i = 0; i < n; ++i) {
            Entry(i) = PathSegment{x, y, x, y};
            PathVert(i, 0) = PathVert(i, 1) = -1;
        }
        // Remembered so that moves do not snap the far end or corner back onto the start vert.
        PathVert(0, 0) = v;
        editor.nof_drawpath = n;
        if (tool == ID_T_LINE) editor.linedrag = 1;
        else editor.boxdrag = 1;
    } else if (IsPathTool(tool)) {
        ClearSelection(0);
        float x = p.rawx, y = p.rawy;
        // In the path tools ctrl records points freehand, so it switches snapping off as well.
        if (!p.ctrl && p.snap) {
            x = p.x, y = p.y;
            if (editor.hover_vert >= 0) x = VX(editor.hover_vert), y = VY(editor.hover_vert);
        }
        // From width 2 on, the path entries are the outline of the stroke rather than its centre
        // line, and their vert slots are reset because they tie to no vert.
        if (shell.states.linewidth >= 2) {
            StartStrokeOutline(x, y);
            for (int32_t i = 0; i < editor.nof_drawpath; ++i) PathVert(i, 0) = PathVert(i, 1) = -1;
        } else {
            Entry(0) = PathSegment{x, y, x, y};
            PathVert(0, 0) = PathVert(0, 1) = -1;
            editor.nof_drawpath = 1;
        }
        editor.pathdraw = 1;
        editor.arcstart = -1;
    }
}

// [SECTION] Move

void SegmentStep(const MousePoint& p) {
    int32_t v = editor.hover_vert;
    PathSegment& e = Entry(0);
    // The end snaps to a hovered vert other than the start vert, which would otherwise collapse
    // the segment. Any other position clears the end slot, so a vert passed on the way is not
    // remembered.
    if (p.snap && v >= 0 && v != PathVert(0, 0)) {
        PathVert(0, 1) = v;
        e.x2 = VX(v), e.y2 = VY(v);
    } else {
        PathVert(0, 1) = -1;
        e.x2 = p.x, e.y2 = p.y;
    }
}

void PathStep(const MousePoint& p) {
    float qx = p.rawx, qy = p.rawy;
    if (!p.ctrl && p.snap) {
        if (editor.hover_vert >= 0) qx = VX(editor.hover_vert), qy = VY(editor.hover_vert);
        else if (editor.hover_logic >= 0) qx = LX(editor.hover_logic), qy = LY(editor.hover_logic);
        else qx = p.x, qy = p.y;
    }
    bool wide = shell.states.linewidth >= 2;
    PathSegment& last = Entry(editor.nof_drawpath - 1);
    float sx = last.x1, sy = last.y1;
    if (wide) StrokeHeadBase(&sx, &sy);
    float dx = qx - sx, dy = qy - sy;
    float zoom = shell.states.zoom;
    // Dividing by zoom squared makes the threshold constant on screen, about 4.9 pixels (the root
    // of 24). At zoom 2 the limit is 6, or about 2.45 world units, which is again 4.9 pixels.
    if (dx * dx + dy * dy < 24 / (zoom * zoom)) return;
    if (wide) {
        FollowStrokeOutline(qx, qy, p.ctrl);
        for (int32_t i = 0; i < editor.nof_drawpath; ++i) PathVert(i, 0) = PathVert(i, 1) = -1;
        return;
    }
    if (editor.arcstart >= 0) {
        const PathSegment& a = Entry(editor.arcstart);
        PlaceArcPoints(editor.arcstart, a.x1, a.y1, qx, qy);
    } else {
        last.x2 = qx, last.y2 = qy;
    }
    // Without ctrl the last segment merely follows the cursor. With ctrl it is fixed here and a
    // new zero-length one starts at its end, so that accepted moves trace a freehand line.
    if (!p.ctrl) return;
    if (editor.nof_drawpath >= kDrawPathLimit) {
        RefuseWithBeep(0);
        return;
    }
    editor.arcstart = -1;
    int32_t n = editor.nof_drawpath++;
    Entry(n) = PathSegment{qx, qy, qx, qy};
    PathVert(n, 0) = PathVert(n, 1) = -1;
}

void RectangleStep(const MousePoint& p) {
    float kx = p.x, ky = p.y;
    int32_t v = editor.hover_vert;
    if (IsRectTool(Tool()) && p.snap && v >= 0 && v != PathVert(0, 0)) kx = VX(v), ky = VY(v);
    float px = Entry(0).x1, py = Entry(0).y1;
    // The sides run round in order, each starting where the one before ended: from (0,0) to
    // (30,20) they pass (0,20), (30,20) and (30,0). The start of entry 2 is therefore the corner
    // opposite the start of entry 0.
    Entry(0) = PathSegment{px, py, px, ky};
    Entry(1) = PathSegment{px, ky, kx, ky};
    Entry(2) = PathSegment{kx, ky, kx, py};
    Entry(3) = PathSegment{kx, py, px, py};
}

void RectCorners(float* x1, float* y1, float* x2, float* y2) {
    // Sorting the two opposite corners makes the result independent of the direction of the drag.
    const PathSegment &a = Entry(0), &b = Entry(2);
    *x1 = std::min(a.x1, b.x1), *y1 = std::min(a.y1, b.y1);
    *x2 = std::max(a.x1, b.x1), *y2 = std::max(a.y1, b.y1);
}

void RunRectBuilder(int32_t tool, int32_t obj, int32_t preview) {
    float x1, y1, x2, y2;
    RectCorners(&x1, &y1, &x2, &y2);
    if (tool == ID_T_RECT) BuildRect(obj, x1, y1, x2, y2, preview);
    else if (tool == ID_T_FULLRECT) BuildFullRect(obj, x1, y1, x2, y2, preview);
    else BuildEllipse(obj, x1, y1, x2, y2, preview);
}

void RunLineBuilder(int32_t obj, int32_t preview) {
    const PathSegment& e = Entry(0);
    BuildLine(obj, e.x1, e.y1, e.x2, e.y2, shell.states.linewidth - 1, preview);
}

void CursorGhost(const MousePoint& p) {
    int32_t mode = editor.cursormode;
    PointVertex& g = editor.ghosts[0];
    float zoom = shell.states.zoom;
    float dx = 0, dy = 0;
    if (mode == 1 || mode == 5) {
        g.x = p.x, g.y = p.y;
    } else if (mode == 2 || mode == 4) {
        // Offsets are in pixels and divided by zoom further down. The divisors are about the roots
        // of 1.25 and 5, which split the distance d in the ratio 2 to 1: at zoom 1, d is 28,
        // giving dx 25.0 and dy 12.5.
        float d = 4 * zoom + 24;
        dx = mode == 2 ? 24 : d / 1.118f;
        dy = mode == 2 ? 24 : d / 2.236f;
        g.x = p.rawx + dx / zoom;
        g.y = p.rawy - dy / zoom;
    } else if (mode == 3) {
        // The preview is rebuilt from nothing on each move by the builders that make the final
        // shape, with obj -1 and preview set. ReleaseShape then relies on the ghost count.
        int32_t tool = Tool();
        if (editor.boxdrag && IsRectTool(tool)) {
            editor.nof_ghosts = 0;
            RunRectBuilder(tool, -1, 1);
        } else if (editor.linedrag && tool == ID_T_LINE) {
            editor.nof_ghosts = 0;
            RunLineBuilder(-1, 1);
        }
        return;
    } else {
        return;
    }
    g.tu = static_cast<float>(editor.mousex);
    g.tv = static_cast<float>(editor.mousey);
}

// [SECTION] Release

void ReleaseTwoVert(int32_t tool) {
    int32_t a = PathVert(0, 0), b = editor.hover_vert;
    // a comes from the press and b from the release's hit test. Releasing over nothing or over the
    // start vert creates nothing.
    if (!(editor.linedrag && editor.nof_drawpath && a >= 0 && b >= 0 && a != b)) return;
    // The start vert is not renumbered by deletions during the drag: it must still name a vert.
    if (a >= store.nof_verts) return;
    PushUndo();
    if (tool == ID_T_ROD) NewRod(a, b, nullptr);
    else if (tool == ID_T_STICK) NewStick(a, b, nullptr);
    else if (tool == ID_T_SPRING) NewSpring(a, b, nullptr);
    else NewPin(a, b, nullptr);
    UpdateSelectionSummary();
}

void ReleaseShape(int32_t tool) {
    bool rect = IsRectTool(tool) && editor.boxdrag && editor.nof_drawpath == 4;
    bool line = tool == ID_T_LINE && editor.linedrag && editor.nof_drawpath;
    // Without a ghost the preview found nothing to build, so the release ends before an undo step
    // is pushed.
    if (!(rect || line) || editor.nof_ghosts < 1) return;
    editor.nof_ghosts = 0;
    if (!ObjAvailable(false)) return;
    SetBusyCursor(1);
    PushUndo();
    int32_t was = PausePhysics(0);
    int32_t obj = ReceivingObj(false);
    if (obj >= 0) {
        if (rect) RunRectBuilder(tool, obj, 0);
        else RunLineBuilder(obj, 0);
        if (shell.states.autojoin) AutojoinObj(obj);
    }
    UpdateSelectionSummary();
    // Reached also when no obj could be made, so physics does not stay paused after a refusal.
    ResumeAfterEdit(was);
    SetBusyCursor(0);
}

// A drawn shape always goes into a new obj; the lasso only selects. A path whose lattice or grid
// would not fit is refused before the undo step.
void ReleasePath(int32_t tool) {
    bool lasso = tool == ID_T_SELDRAW;
    if (!(lasso ? LassoFits() : DrawPathFits())) {
        RefuseWithBeep(0);
        return;
    }
    if (!lasso && !ObjAvailable(true)) return;
    SetBusyCursor(1);
    PushUndo();
    int32_t was = PausePhysics(0);
    if (lasso) {
        LassoSelect();
    } else {
        int32_t obj = ReceivingObj(true);
        if (obj >= 0) {
            if (tool == ID_T_FULLDRAW) BuildFullDraw(obj);
            else BuildDraw(obj);
            if (shell.states.autojoin) AutojoinObj(obj);
        }
        UpdateSelectionSummary();
    }
    ResumeAfterEdit(was);
    SetBusyCursor(0);
}

// Runs at the end of each release, whatever the tool did, because a flag left set would make the
// next moves continue a finished gesture.
void ResetGestures() {
    editor.nof_drawpath = 0;
    SetViewCapture(0);
    editor.linedrag = editor.conndrag = editor.boxdrag = editor.pathdraw = 0;
    editor.arcstart = -1;
    editor.dragging.store(0);
    editor.grabsactive = 0;
    if (phys.physics.load()) ClearHover();
}

}  // namespace

void ToolPress(uintptr_t wparam, intptr_t lparam) {
    // A drag still open from an earlier press is closed before the new press overwrites its anchor
    // and grabs.
    EndDrag();
    MousePoint p = PointOfLParam(wparam, lparam);
    editor.presspointx = p.x;
    editor.presspointy = p.y;
    editor.measuring = 1;
    int32_t tool = Tool();
    // The hit test uses the raw point, since snapping could move it off the item under the cursor.
    // It must precede the tool's press, which reads the hover slots.
    if (!(phys.physics.load() && tool == ID_T_NONE)) HitTest(p.rawx, p.rawy);
    // Relies on the command ids of the tools forming one numeric range from ID_T_SELECT to
    // ID_T_DRAW.
    if (tool >= ID_T_SELECT && tool <= ID_T_DRAW) {
        if (LimitReached(tool)) return;
        ToolOwnPress(tool, p);
    }
    SetViewCapture(1);
}

void ToolMove(uintptr_t wparam) {
    // The message carries only the modifiers here; the position comes from editor.mousex and
    // mousey, which the caller must have updated first.
    MousePoint p = PointOf(wparam, editor.mousex, editor.mousey);
    if (editor.dragging.load()) DragStep(p);
    if (editor.conndrag) {
        PathVert(0, 1) = -1;
        Entry(0).x2 = p.rawx, Entry(0).y2 = p.rawy;
    }
    if (editor.linedrag && editor.nof_drawpath) SegmentStep(p);
    if (editor.pathdraw && editor.nof_drawpath >= 1) PathStep(p);
    if (editor.boxdrag && editor.nof_drawpath == 4) RectangleStep(p);
    // Comes last because the shape preview is built from the path entries that the steps above
    // have just moved.
    CursorGhost(p);
}

void ToolRelease(uintptr_t wparam, intptr_t lparam) {
    MousePoint p = PointOfLParam(wparam, lparam);
    editor.measuring = 0;
    SetStatusPart(SBP_DRAG, "");
    ReleaseDragGrabs(editor.grabsactive, p.ctrl);
    editor.grabsactive = 0;
    int32_t tool = Tool();
    // Refreshes the hover slots for the release point; ClickStep, ReleaseTwoVert and OperandLink
    // all decide by them.
    if (!(phys.physics.load() && tool == ID_T_NONE)) HitTest(p.rawx, p.rawy);
    ClickStep(p);
    if (IsTwoVertTool(tool)) {
        ReleaseTwoVert(tool);
    } else if (tool == ID_T_SELECT || tool == ID_T_SELVERT) {
        if (editor.boxdrag && editor.nof_drawpath == 4) {
            float x1, y1, x2, y2;
            RectCorners(&x1, &y1, &x2, &y2);
            BoxSelect(p.ctrl, x1, y1, x2, y2);
        }
        // Can be called after a box as well, since it returns at once unless a connector drag is
        // under way.
        OperandLink();
    } else if (IsRectTool(tool) || tool == ID_T_LINE) {
        ReleaseShape(tool);
    } else if (IsPathTool(tool) && editor.pathdraw && editor.nof_drawpath >= 1) {
        ReleasePath(tool);
    }
    ResetGestures();
}

// [SECTION] Box selection

namespace {

// Strict on all sides: a point on the border is outside, and a box without width or height
// contains nothing.
bool Inside(float x, float y, float x1, float y1, float x2, float y2) { return x1 < x && x < x2 && y1 < y && y < y2; }

}  // namespace

void BoxSelect(int32_t toggle, float x1, float y1, float x2, float y2) {
    const Store& s = store;
    auto vertin = [&](int32_t v) { return Inside(VX(v), VY(v), x1, y1, x2, y2); };
    // The items of each shown kind inside, in index order.
    auto inside = [&](Kind kind) {
        std::vector<int32_t> found;
        int32_t n = *SizesOf(kind).count;
        for (int32_t i = 0; i < n; ++i) {
            bool ok;
            switch (kind) {
                // Verts and logics must lie more than 4 units inside: a box from 0 to 100 takes
                // those between 4 and 96, and one 8 units wide or less takes none. Attached items
                // are tested by their verts against the full box, so an anchor at 2 is taken
                // though its vert is not.
                case KIND_VERT: ok = Inside(VX(i), VY(i), x1 + 4, y1 + 4, x2 - 4, y2 - 4); break;
                case KIND_LOGIC: ok = Inside(LX(i), LY(i), x1 + 4, y1 + 4, x2 - 4, y2 - 4); break;
                case KIND_ROD: ok = vertin(V1Of(s.rods.V1V2[i])) && vertin(V2Of(s.rods.V1V2[i])); break;
                case KIND_STICK: ok = vertin(V1Of(s.sticks.V1V2[i])) && vertin(V2Of(s.sticks.V1V2[i])); break;
                case KIND_SPRING: ok = vertin(V1Of(s.springs.V1V2[i])) && vertin(V2Of(s.springs.V1V2[i])); break;
                case KIND_PIN: ok = vertin(V1Of(s.pins.V1V2[i])) && vertin(V2Of(s.pins.V1V2[i])); break;
                case KIND_ANCHOR: ok = vertin(s.anchors.V[i]); break;
                case KIND_CHARGE: ok = vertin(s.charges.V[i]); break;
                case KIND_HEAT: ok = vertin(s.heats.V[i]); break;
                case KIND_HSLOT: ok = vertin(s.hslots.V[i]); break;
                case KIND_VSLOT: ok = vertin(s.vslots.V[i]); break;
                default: ok = vertin(s.rockets.V[i]); break;
            }
            if (ok) found.push_back(i);
        }
        return found;
    };
    if (!toggle) {
        // Hidden kinds are emptied too, although only shown ones are refilled. When toggling,
        // hidden kinds keep what they had.
        for (SelectionList& l : editor.sel) l.count = 0;
        UpdateSelectionSummary();
        for (int32_t k = 0; k < kSelectableKinds; ++k) {
            if (!KindShown(static_cast<Kind>(k))) continue;
            for (int32_t i : inside(static_cast<Kind>(k))) Append(editor.sel[k], i);
        }
        UpdateSelectionSummary();
        return;
    }
    // Toggling: the inside items that were selected leave (the rest keeps its order), the others
    // join at the end in index order; membership from exact flags.
    RebuildSelectionFlags(1);
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        if (!KindShown(static_cast<Kind>(k))) continue;
        std::vector<int32_t> found = inside(static_cast<Kind>(k));
        if (found.empty()) continue;
        SelectionList& sel = editor.sel[k];
        uint8_t* flags = editor.selflags[k].data();
        std::vector<int32_t> joining;
        for (int32_t i : found) {
            if (flags[i]) flags[i] = 2;
            else joining.push_back(i);
        }
        int32_t kept = 0;
        for (int32_t j = 0; j < sel.count; ++j)
            if (flags[sel.items[j]] != 2) sel.items[kept++] = sel.items[j];
        sel.count = kept;
        for (int32_t i : found) flags[i] = 0;
        for (int32_t i : joining) Append(sel, i);
    }
    UpdateSelectionSummary();
}

// [SECTION] Select menu

void SelectAllCommand() { SelectAll(); }
void InvertSelectionCommand() { InvertSelection(); }

void ExtendSelectionMenuCommand() {
    if (store.nof_selected == 0) {
        RefuseWithBeep(0);
        return;
    }
    // The result is ignored: when no step of the ladder adds anything the command ends silently,
    // and the beep is kept for an empty selection.
    ExtendSelectionCommand();
}

void SelectNoneCommand() { ClearSelection(0); }
