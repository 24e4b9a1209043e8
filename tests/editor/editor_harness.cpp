/*
 * Fixture calls build a scene straight in the global store, while driver calls turn world
 * coordinates into pixel positions and hand mouse messages to ViewWndProc, which works on the
 * global editor state. A driver call records a label, sends its message and then runs the
 * invariant check, so a broken rule is reported beside the message that caused it. SetUp has to
 * come first, because the pixel conversion reads the view size, pan and zoom it sets. The two free
 * checkers return the first broken rule as text, and an empty string means that none was found.
 */
#include "editor_harness.h"

#include <algorithm>
#include <cstring>

#include "editor/pick.h"
#include "editor/view.h"
#include "engine/create.h"
#include "model/kinds.h"
#include "model/opcodes.h"
#include "model/shell.h"
#include "platform/column.h"
#include "platform/ui.h"
#include "save/snapshot.h"
#include "save/undo.h"

namespace {

// Formats the place of a broken rule, so At("hover slot", 2, 7) gives "hover slot (kind 2, 7)".
std::string At(const char* what, int32_t kind, int32_t i) {
    return std::string(what) + " (kind " + std::to_string(kind) + ", " + std::to_string(i) + ")";
}

// Passes on the index of a newly created item after setting its group. A negative index means the
// store refused the item, so nothing is written. The column comes by reference and is indexed only
// in here, once the item exists.
int32_t Grouped(int32_t i, Column<int32_t>& group, int32_t g) {
    if (i >= 0) group[i] = g;
    return i;
}

}  // namespace

// [SECTION] Set-up

void EditorTest::SetUp() {
    StoreTest::SetUp();
    // The backend hooks below are assigned after this reset, so they are what the test runs with
    // whatever the reset leaves behind.
    plat::HeadlessReset();
    // The pointer stands where the last mouse message put it, and the view's client is the screen.
    plat::uiw.backend.cursorpos = [](int32_t* x, int32_t* y) {
        *x = editor.mousex, *y = editor.mousey;
        return true;
    };
    plat::uiw.backend.screentoclient = [](plat::UiWindow, int32_t*, int32_t*) { return true; };
    EditorState& e = editor;
    e.nof_ghosts = e.nof_drawpath = 0;
    for (SelectionList& l : e.pick) l.count = 0;
    e.cursormode = -1;
    e.ghostshown = e.panning = e.measuring = e.capture = 0;
    e.linedrag = e.boxdrag = e.conndrag = e.pathdraw = 0;
    e.grabsactive = e.clickedselected = e.dragmoved = 0;
    e.draganchor = -1;
    // -1 is the idle value that CheckGesturesIdle expects; 0 would be reported as an arc left
    // over.
    e.arcstart = -1;
    e.dragging.store(0);
    e.viewwidth = 800;
    e.viewheight = 600;
    // (-1, -1) lies outside the client area. The cursorpos hook reads these fields at each call,
    // so it reports this place until they change.
    e.mousex = e.mousey = -1;
    ClearHover();
    ClearUndo();
    shell.states.x = shell.states.y = 0;
    shell.states.zoom = 1;
}

void EditorTest::TearDown() {
    // A test that has already failed may have stopped halfway, and its leftover state would only
    // add a second, misleading report.
    if (!HasFailure()) {
        EXPECT_EQ(CheckEditorInvariants(), "");
    }
}

// [SECTION] Fixture builder

int32_t EditorTest::Obj(int32_t group) {
    AdvanceObjPalette();
    int32_t o = NewObj(nullptr);
    if (o >= 0) store.objs.rec[o].group = group;
    return o;
}

int32_t EditorTest::Vert(int32_t obj, float x, float y) { return NewVert(obj, x, y, nullptr); }

// The group goes to the new obj; the vert itself is given none.
int32_t EditorTest::LoneVert(float x, float y, int32_t group) { return Vert(Obj(group), x, y); }

int32_t EditorTest::Rod(int32_t a, int32_t b, int32_t g) { return Grouped(NewRod(a, b, nullptr), store.rods.group, g); }
int32_t EditorTest::Stick(int32_t a, int32_t b, int32_t g) {
    return Grouped(NewStick(a, b, nullptr), store.sticks.group, g);
}
int32_t EditorTest::Spring(int32_t a, int32_t b, int32_t g) {
    return Grouped(NewSpring(a, b, nullptr), store.springs.group, g);
}
int32_t EditorTest::Pin(int32_t a, int32_t b, int32_t g) { return Grouped(NewPin(a, b, nullptr), store.pins.group, g); }
int32_t EditorTest::Anchor(int32_t v, int32_t g) { return Grouped(NewAnchor(v, nullptr), store.anchors.group, g); }
int32_t EditorTest::Charge(int32_t v, int32_t g) { return Grouped(NewCharge(v, nullptr), store.charges.group, g); }
int32_t EditorTest::Heat(int32_t v, int32_t g) { return Grouped(NewHeat(v, nullptr), store.heats.group, g); }
int32_t EditorTest::HSlot(int32_t v, int32_t g) { return Grouped(NewHSlot(v, nullptr), store.hslots.group, g); }
int32_t EditorTest::VSlot(int32_t v, int32_t g) { return Grouped(NewVSlot(v, nullptr), store.vslots.group, g); }
int32_t EditorTest::Rocket(int32_t v, int32_t g) { return Grouped(NewRocket(v, nullptr), store.rockets.group, g); }

int32_t EditorTest::Logic(float x, float y, int32_t type, int32_t g) {
    int32_t l = NewLogic(x, y, nullptr);
    if (l >= 0) {
        // The type is narrowed to one byte, so callers must map a failed opcode search to a real
        // opcode first: -1 would be stored as 255.
        store.logics.type[l] = static_cast<uint8_t>(type);
        store.logics.group[l] = g;
    }
    return l;
}

int32_t EditorTest::OpcodeWithFirstLetter(char first, char second) {
    // Opcodes are tried upward from 0, so when 5 and 9 both match the result is 5. A second of 0
    // accepts whatever the second letter is.
    for (int32_t t = 0; t < kOpcodeCount; ++t)
        if (SignatureLetter(t, 0) == first && (second == 0 || SignatureLetter(t, 1) == second)) return t;
    return -1;
}

// [SECTION] Selection helpers

void EditorTest::Select(Kind kind, std::vector<int32_t> items) {
    // Items go behind those already listed, so a test that wants exactly these items clears the
    // selection first. The summary is refreshed after the last append because the invariant check
    // compares nof_selected with the list lengths.
    for (int32_t i : items) Append(editor.sel[kind], i);
    UpdateSelectionSummary();
}

// Returns a copy in list order, which stays valid as a snapshot when the selection changes later.
std::vector<int32_t> EditorTest::Selected(Kind kind) {
    const SelectionList& l = editor.sel[kind];
    return std::vector<int32_t>(l.items.data(), l.items.data() + l.count);
}

std::vector<int32_t> EditorTest::Picked(Kind kind) {
    const SelectionList& l = editor.pick[kind];
    return std::vector<int32_t>(l.items.data(), l.items.data() + l.count);
}

// [SECTION] History

std::vector<uint8_t> EditorTest::SceneBytes() {
    int32_t size = 0;
    uint8_t* raw = MakeModelBin(&size);
    std::vector<uint8_t> bytes;
    // The bytes are copied out before the buffer is freed. A null result from MakeModelBin gives
    // an empty vector.
    if (raw) bytes.assign(raw, raw + size);
    plat::FreeAligned(raw);
    return bytes;
}

// undopos is the index of the last step and -1 when there is none, so an undopos of 2 means 3
// steps and -1 means 0.
int32_t EditorTest::UndoPos() { return undo.undopos + 1; }

void EditorTest::UndoAll() {
    // The loop also ends when Undo reports failure, since an undopos that no longer falls would
    // keep it running forever.
    while (undo.undopos >= 0)
        if (!Undo()) break;
}

// [SECTION] Driver

int32_t EditorTest::PixelX(float wx) {
    // With a view 800 wide, pan 10 and zoom 2, world x 60 gives (60 - 10) * 2 + 400 = 500. The
    // result is rounded to a whole pixel, so at zoom 1 and pan 0 a press at 10.4 lands on the same
    // pixel as one at 10.
    return static_cast<int32_t>(std::lround((wx - shell.states.x) * shell.states.zoom + editor.viewwidth * 0.5f));
}

int32_t EditorTest::PixelY(float wy) {
    // Pixel rows count downward while world y grows upward, hence the subtraction: at zoom 1 and
    // pan 0 in a view 600 high, world y 20 is pixel 280.
    return static_cast<int32_t>(std::lround(editor.viewheight * 0.5f - (wy - shell.states.y) * shell.states.zoom));
}

intptr_t EditorTest::PointOf(float wx, float wy) { return plat::PointLParam(PixelX(wx), PixelY(wy)); }

intptr_t EditorTest::Send(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // The procedure is called directly rather than through a message queue, so its effects are in
    // place when the caller goes on to Check.
    return ViewWndProc(0, message, wparam, lparam);
}

void EditorTest::Check() {
    if (!checkeach) return;
    std::string broken = CheckEditorInvariants();
    EXPECT_EQ(broken, "") << "after " << lastmessage;
}

void EditorTest::Press(float wx, float wy, uint32_t mods) {
    lastmessage = "press at " + std::to_string(wx) + "," + std::to_string(wy);
    // A button-down message carries the button's own flag in its wParam; callers pass just the
    // modifier keys.
    Send(plat::kMsgLButtonDown, mods | plat::kModLButton, PointOf(wx, wy));
    Check();
}

void EditorTest::Move(float wx, float wy, uint32_t mods) {
    lastmessage = "move to " + std::to_string(wx) + "," + std::to_string(wy);
    // The modifiers go out as given, so a move with the button held needs kModLButton from the
    // caller, as Drag does.
    Send(plat::kMsgMouseMove, mods, PointOf(wx, wy));
    Check();
}

void EditorTest::Release(float wx, float wy, uint32_t mods) {
    lastmessage = "release at " + std::to_string(wx) + "," + std::to_string(wy);
    Send(plat::kMsgLButtonUp, mods, PointOf(wx, wy));
    Check();
    // This runs even with checkeach off: a gesture still in progress after the button is up fails
    // the test.
    EXPECT_EQ(CheckGesturesIdle(), "") << "after " << lastmessage;
}

void EditorTest::Drag(const std::vector<std::pair<float, float>>& points, uint32_t mods) {
    // The pointer arrives without the button first, so the view has handled a move at this point
    // before the press. The list must hold at least one point, as front() on an empty vector is
    // undefined.
    Move(points.front().first, points.front().second, mods);
    Press(points.front().first, points.front().second, mods);
    // A single point sends no move between press and release, which is how Click works. With more
    // points, the last one gets a move and then the release at the same place.
    for (size_t i = 1; i < points.size(); ++i) Move(points[i].first, points[i].second, mods | plat::kModLButton);
    Release(points.back().first, points.back().second, mods);
}

void EditorTest::DoubleClick(float wx, float wy, uint32_t mods) {
    Click(wx, wy, mods);
    lastmessage = "double click";
    // The second press of a double click arrives as this message in place of a button-down, so the
    // whole sequence is down, up, double click, up.
    Send(plat::kMsgLButtonDblClk, mods | plat::kModLButton, PointOf(wx, wy));
    Check();
    Release(wx, wy, mods);
}

void EditorTest::RightPress(float wx, float wy) {
    lastmessage = "right press";
    Send(plat::kMsgRButtonDown, plat::kModRButton, PointOf(wx, wy));
    Check();
}

void EditorTest::RightRelease(float wx, float wy) {
    lastmessage = "right release";
    Send(plat::kMsgRButtonUp, 0, PointOf(wx, wy));
    Check();
}

void EditorTest::Wheel(int32_t delta, uint32_t mods) {
    lastmessage = "wheel";
    // The signed delta sits in the high word and the modifiers in the low word. A delta of -120
    // becomes 0xFFFFFF88 and, shifted, 0xFF880000, so mods must fit in 16 bits.
    Send(plat::kMsgMouseWheel, static_cast<uintptr_t>(static_cast<uint32_t>(delta) << 16 | mods), 0);
    Check();
}

void EditorTest::HWheel(int32_t delta) {
    lastmessage = "horizontal wheel";
    Send(plat::kMsgMouseHWheel, static_cast<uintptr_t>(static_cast<uint32_t>(delta) << 16), 0);
    Check();
}

void EditorTest::Leave() {
    lastmessage = "mouse leave";
    Send(plat::kMsgMouseLeave, 0, 0);
    Check();
}

void EditorTest::Tool(int32_t id) {
    // Just the mode and cursormode are written; hover and gesture state from the previous tool
    // stay as they were.
    shell.states.curmode = id;
    // The cursor ghost mode of the tool command: the point tools follow the cursor, the shape
    // tools preview, the selection tools show none.
    editor.cursormode = id == 110 || id == 111 || id == 129 || id == 139 ? -1 : (id >= 121 && id <= 124 ? 3 : 1);
}

void EditorTest::Caps(bool on) { plat::ui.capslock.store(on ? 1 : 0); }

void EditorTest::CheckIdle() { EXPECT_EQ(CheckGesturesIdle(), ""); }

// [SECTION] Invariants

std::string CheckEditorInvariants() {
    // The store comes first because the checks below use its counts as bounds.
    std::string store_ = CheckStoreInvariants();
    if (!store_.empty()) return store_;
    const Store& s = store;
    int32_t selected = 0, items = 0;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        int32_t n = *SizesOf(static_cast<Kind>(k)).count;
        items += n;
        for (const SelectionList* l : {&editor.sel[k], &editor.pick[k]}) {
            // The length is checked before the entries are read, since the loop below trusts it as
            // its bound.
            if (l->count < 0 || l->count > SizesOf(static_cast<Kind>(k)).limit) return At("list length", k, l->count);
            // Each list has its own marks, so an item may be both selected and picked but not
            // twice in one list. For the selection the marks then serve as the expected flags:
            // items {2} of 4 must give flags 0, 0, 1, 0.
            std::vector<uint8_t> seen(static_cast<size_t>(n), 0);
            for (int32_t i = 0; i < l->count; ++i) {
                int32_t x = l->items[i];
                if (x < 0 || x >= n) return At(l == &editor.sel[k] ? "selected item missing" : "picked item missing", k, x);
                // Pick lists of a group pick may repeat nothing either: objs and kinds are disjoint.
                if (seen[x]++) return At(l == &editor.sel[k] ? "selected twice" : "picked twice", k, x);
            }
            if (l == &editor.sel[k] && l->count > 0)
                for (int32_t i = 0; i < n; ++i)
                    if (editor.selflags[k][i] != seen[i]) return At("selected flag", k, i);
        }
        selected += editor.sel[k].count;
    }
    if (s.nof_items != items) return "nof_items stale";
    if (s.nof_selected != (items ? selected : 0)) return "nof_selected stale";
    // The slots must stand in the order of the Kind values, because index k pairs a slot with the
    // item count of kind k.
    const int32_t* slots[] = {&editor.hover_vert,  &editor.hover_logic,  &editor.hover_rod,    &editor.hover_stick,
                              &editor.hover_spring, &editor.hover_pin,    &editor.hover_anchor, &editor.hover_charge,
                              &editor.hover_heat,   &editor.hover_hslot,  &editor.hover_vslot,  &editor.hover_rocket};
    int32_t hovered = 0;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        int32_t i = *slots[k];
        if (i < -1 || i >= *SizesOf(static_cast<Kind>(k)).count) return At("hover slot", k, i);
        hovered += i >= 0;
    }
    // Connector slots hold logic indices and count towards the same limit, so a hovered connector
    // and its own logic set together are reported.
    for (int32_t l : {editor.hover_l1, editor.hover_l2, editor.hover_l3}) {
        if (l < -1 || l >= s.nof_logics) return At("connector hover slot", KIND_LOGIC, l);
        hovered += l >= 0;
    }
    if (hovered > 1) return "more than one hover slot set";
    if (editor.nof_pickcands < 0 || editor.nof_pickcands > kPickCandidateLimit) return "pick candidate count";
    bool dragholds = editor.grabsactive || editor.dragging.load();
    if (!dragholds && s.nof_grabs != 0) return "grab entries left without a drag";
    if (editor.nof_drawpath < 0 || editor.nof_drawpath > kDrawPathLimit) return "drawn path length";
    for (int32_t i = 0; i < editor.nof_drawpath; ++i)
        for (int32_t j = 0; j < 2; ++j) {
            // Segment i of the path keeps its two ends at 2i and 2i + 1. An end of -1 names no
            // vert and is accepted.
            int32_t v = editor.drawpathverts[2 * i + j];
            if (v < -1 || v >= s.nof_verts) return At("drawn path vert", KIND_VERT, v);
        }
    return "";
}

std::string CheckGesturesIdle() {
    const EditorState& e = editor;
    if (e.linedrag || e.boxdrag || e.conndrag || e.pathdraw) return "a gesture flag is set";
    if (e.dragging.load() || e.grabsactive) return "a drag is left";
    // Tested apart from the drag flags, so entries left behind after those were cleared are still
    // found.
    if (store.nof_grabs != 0) return "grab entries left";
    if (e.nof_drawpath != 0) return "drawn path left";
    if (e.arcstart != -1) return "arc left";
    if (e.capture) return "capture held";
    return "";
}
