/*
 * Turns what is typed into the side panel's fields into changes of the selected items.
 * PanelEditCommand receives the control messages: a click on a field opens the editor whose id is
 * one higher, and a key or a loss of focus closes it. Closing with commit passes changed text to
 * CommitPanelEdit, which parses it and hands it to the obj, the several-items or the one-item
 * path. The ids mean different things in each layout, so the panel's mode, kind, item, obj and
 * group decide which column a number reaches. An editor has to be opened before it is closed,
 * because closing compares its text with the text saved at opening.
 */
#include "main/paneledit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "editor/edit.h"
#include "editor/selection.h"
#include "engine/pause.h"
#include "logics/database.h"
#include "logics/objmotion.h"
#include "main/panel.h"
#include "model/app.h"
#include "model/opcodes.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/units.h"
#include "platform/ui.h"
#include "save/files.h"
#include "save/numbers.h"
#include "save/undo.h"

PanelEditState paneledit;

namespace {

constexpr int32_t kComboEditId = 1001;  // the type combo's edit child
constexpr int32_t kOpDbQuery = 183;     // its value slots hold a server connection

// The physics may be stepping: each value is one whole store it reads as old or new.
template <class T>
void Put(T& field, T value) {
    // Relaxed order prevents a torn value but orders nothing between fields: a reader may see a
    // new x beside an old y. T is deduced from both arguments, so callers must cast to the field's
    // exact type.
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

void Beep() { plat::Beep(0); }

// Truncated toward zero and saturated (the value is finite).
int32_t Trunc(float v) {
    // Casting a float outside int32_t's range is undefined. INT32_MAX has no exact float and the
    // literal rounds up to 2147483648, so whatever passes both tests fits.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t Count(Kind kind) { return *SizesOf(kind).count; }
const SelectionList& Sel(Kind kind) { return editor.sel[kind]; }

// An index operand: -1 (none) or an item below `count`; anything else beeps and gives -1.
int32_t CheckedIndex(float v, int32_t count, bool* refused) {
    // The fraction is dropped before the range test: 3.9 is index 3, -0.5 is index 0 and -1.7
    // means none. A caller that must tell a refusal from a typed -1 passes `refused`.
    const int32_t i = Trunc(v);
    if (i == -1 || (i >= 0 && i < count)) return i;
    Beep();
    if (refused) *refused = true;
    return -1;
}

// [SECTION] Logics

void LogicColour(int32_t i) {
    // The colour is derived from `enabled`, so it has to be set again after `enabled` changes.
    Put(store.logics.rec[i].colour, store.logics.enabled[i] ? 0xFFF0FFD0u : 0xFFC0C0D0u);
}

// The operand j (0 .. 2) of logic i; false when refused (the operand then holds -1).
bool SetOperand(int32_t i, int32_t j, float v, bool keeponrefusal) {
    Column<int32_t>& col = j == 0 ? store.logics.l1 : j == 1 ? store.logics.l2 : store.logics.l3;
    const int32_t type = store.logics.type[i];
    // A type beyond the opcode table has no signature. It gets '-', which keeps the lookup inside
    // the table.
    const char letter = type < kOpcodeCount ? SignatureLetter(type, j) : '-';
    int32_t value = Trunc(v);
    bool refused = false;
    const Kind kind = KindOfSignatureLetter(letter);
    // The first operand is bounded by the count of the kind its letter names, or by the objs for
    // 'O'. Later operands are checked only when they name a logic. Other operands are plain
    // numbers with a floor of -1, so -7 is stored as -1.
    if (j == 0 && kind != KIND_COUNT) value = CheckedIndex(v, Count(kind), &refused);
    else if (j == 0 && letter == 'O') value = CheckedIndex(v, store.nof_objs, &refused);
    else if (j > 0 && letter == 'L') value = CheckedIndex(v, store.nof_logics, &refused);
    else if (value < -1) value = -1;  // only -1 means "none"
    // With several logics selected a refused operand leaves the old one in place; with a single
    // logic the -1 from CheckedIndex is stored.
    if (refused && keeponrefusal) return false;
    Put(col[i], value);
    return !refused;
}

// Logic field of editor id with value v (and the text for the type); false when refused.
bool SetLogicField(int32_t i, int32_t id, float v, const std::string& text, bool several) {
    // The result tells CommitSeveral whether to go on. With one logic it is true even after a
    // refusal, and with several a refusal gives false and ends the loop.
    LogicColumns& l = store.logics;
    bool ok = true;
    switch (id) {
        case 168: Put(l.edge[i], v); break;
        // Typed numbers are cut to whole ones and held in a byte: 300 becomes 255, while -4 and
        // 0.9 become 0.
        case 170: Put(l.enabled[i], static_cast<uint8_t>(std::clamp(Trunc(v), 0, 255))); break;
        case 172: {
            // A typed number would overwrite the connection kept in this slot, so the edit is
            // refused.
            if (l.type[i] == kOpDbQuery) {
                Beep();
                return !several;
            }
            // This value is written as a plain store, not through Put, so the physics is paused
            // around it.
            const int32_t was = PausePhysics(0);
            l.rec[i].tu = v;
            if (!phys.servicing.load()) ResumePhysics(was, 0);
            break;
        }
        case 174: ok = SetOperand(i, 0, v, several); break;
        case 176: ok = SetOperand(i, 1, v, several); break;
        case 178: ok = SetOperand(i, 2, v, several); break;
        case 180: {
            bool refused = false;
            const int32_t value = CheckedIndex(v, store.nof_logics, &refused);
            if (refused && several) return false;
            Put(l.l4[i], value);
            ok = !refused;
            break;
        }
        case 186: {
            // A negative result means an unknown name. Several logics then keep their types, while
            // a single logic falls back to type 0 further down.
            const int32_t op = FindOpcode(text);
            if (op < 0 && several) {
                Beep();
                return false;
            }
            const int32_t was = PausePhysics(0);
            // The old connection is closed before the type changes and before the slots that hold
            // it are cleared.
            CloseDbqryConnection(i);
            if (op < 0) Beep();
            l.type[i] = static_cast<uint8_t>(op < 0 ? 0 : op);
            // A logic that becomes a query starts with empty slots, so a number left by its former
            // type is not taken for a connection.
            if (op == kOpDbQuery) l.rec[i].tu = l.rec[i].tv = 0;
            if (!phys.servicing.load()) ResumePhysics(was, 0);
            ok = op >= 0;
            break;
        }
        default: return true;
    }
    LogicColour(i);
    return ok || !several;
}

// [SECTION] Verts

struct Means {
    int32_t nverts = 0, n = 0;
    double x = 0, y = 0, xold = 0, yold = 0;  // x, y over verts (and logics for the centre)
};

Means MeansOf(bool withlogics) {
    Means m;
    const SelectionList& v = Sel(KIND_VERT);
    for (int32_t k = 0; k < v.count; ++k) {
        const PointVertex p = LoadRecord(store.verts.rec[v.items[k]]);
        m.x += p.x, m.y += p.y, m.xold += p.tu, m.yold += p.tv;
    }
    m.nverts = m.n = v.count;
    if (m.nverts) m.xold /= m.nverts, m.yold /= m.nverts;
    // The vert sums are kept before the logics are added. x and y may then describe the centre of
    // both kinds, while xold and yold stay the mean previous position of the verts alone.
    double vx = m.x, vy = m.y;
    if (withlogics) {
        const SelectionList& l = Sel(KIND_LOGIC);
        for (int32_t k = 0; k < l.count; ++k) m.x += LoadShared(store.logics.rec[l.items[k]].x), m.y += LoadShared(store.logics.rec[l.items[k]].y);
        m.n += l.count;
    }
    // With nothing selected the sums stay 0, and callers test n or the vert count before using
    // them.
    if (m.n) m.x /= m.n, m.y /= m.n;
    // The velocity means of the verts alone are kept in xold/yold as mean position - velocity.
    if (m.nverts && withlogics) {
        const double mx = vx / m.nverts, my = vy / m.nverts;
        m.xold = mx - (mx - m.xold), m.yold = my - (my - m.yold);
    }
    return m;
}

// The closing '>' must stand at index 44, so the text needs at least 45 characters; the size test
// also keeps the index in range.
bool IsTextBoxHeader(const std::string& t) { return t.size() > 44 && t.compare(0, 3, "<tb") == 0 && t[44] == '>'; }

void CtfnUpdate(int32_t vert, const std::string& text) {
    VertText slot{};
    DecodeCtfnEdit(text.c_str(), slot);
    // The whole slot is copied, zero padding included, so no tail of a longer old text remains.
    std::memcpy(store.verts.ctfn[vert].bytes, slot.bytes, kVertTextBytes);
    // The tests look at the text as typed, before decoding: "%41" counts as three characters and
    // resets the colour, a single character does not.
    if (text.size() >= 2 && text[0] != '"' && !IsTextBoxHeader(text)) Put(store.verts.rec[vert].colour, 0xFFFFFFFFu);
    UpdateView(0, vert);
}

// Moves every selected vert by (dx, dy), the previous position too when `edit` is set.
void ShiftVerts(float dx, float dy) {
    // Velocity is held as position minus previous position. Moving both keeps it, while moving
    // only x adds dx to the step: with x 10 and tu 9.92 the speed is 0.08 * 125 = 10, and after a
    // shift by 5 without `edit` it is 635.
    const bool edit = shell.states.edit != 0;
    const SelectionList& v = Sel(KIND_VERT);
    for (int32_t k = 0; k < v.count; ++k) {
        PointVertex& p = store.verts.rec[v.items[k]];
        Put(p.x, p.x + dx), Put(p.y, p.y + dy);
        if (edit) Put(p.tu, p.tu + dx), Put(p.tv, p.tv + dy);
    }
}

// The mean velocity of the selected verts becomes (vx, vy) per second, relative motion stays.
void SetMeanVelocity(const Means& m, const float* vx, const float* vy) {
    // Needs at least one selected vert, since it divides by the count. A null vx or vy leaves that
    // axis alone.
    const SelectionList& v = Sel(KIND_VERT);
    double mx = 0, my = 0;
    // The mean is taken again over the verts alone, because m.x and m.y may include logics.
    for (int32_t k = 0; k < v.count; ++k) mx += LoadShared(store.verts.rec[v.items[k]].x), my += LoadShared(store.verts.rec[v.items[k]].y);
    mx /= v.count, my /= v.count;
    for (int32_t k = 0; k < v.count; ++k) {
        PointVertex& p = store.verts.rec[v.items[k]];
        // Each previous position moves by the current mean step minus the wanted one. With a mean
        // step of 0.04 (5 per second) and 10 typed, the wanted step is 0.08, so every tu drops by
        // 0.04 and each vert gains the same speed.
        if (vx) Put(p.tu, p.tu + static_cast<float>((mx - m.xold) - *vx / 125.0f));
        if (vy) Put(p.tv, p.tv + static_cast<float>((my - m.yold) - *vy / 125.0f));
    }
}

// As after the Edit menu's moves: the rest lengths, anchors and slots follow the moved verts.
void AfterPositionCommit() {
    if (shell.states.edit) EditModeFollowUp();
}

// [SECTION] Commit modes

// False when the text was refused and nothing stored.
bool CommitObj(int32_t id, float v, const std::string& value) {
    const int32_t obj = panel.panelobj;
    // The panel's obj index may be out of date by the time of the commit, so it is checked against
    // the current count.
    if (obj >= store.nof_objs) return true;
    if (id == 162) {
        // A typed 0 gives level 0.5, 16 gives 0.75 and 32 gives 1.
        SetObjLevel(obj, v / 64 + 0.5f);
        return true;
    }
    if (id == 164) {
        const char* p = value.c_str();
        uint32_t colour = 0;
        if (!ScanHex(p, colour)) {
            Beep();
            return false;
        }
        SetObjColour(obj, colour & 0xFFFFFFu);
        return true;
    }
    // The obj's position and velocity fields act through the selected verts.
    if (Sel(KIND_VERT).count == 0) return true;  // nothing to average
    const Means m = MeansOf(false);
    switch (id) {
        // The typed value is the new mean, applied as a shift: with a mean of 100 and 130 typed,
        // each vert moves by 30 and the shape is kept.
        case 170: ShiftVerts(static_cast<float>(v - m.x), 0), AfterPositionCommit(); break;
        case 172: ShiftVerts(0, static_cast<float>(v - m.y)), AfterPositionCommit(); break;
        case 174: SetMeanVelocity(m, &v, nullptr); break;
        case 176: SetMeanVelocity(m, nullptr, &v); break;
        default: break;
    }
    return true;
}

void CommitVert(int32_t i, int32_t id, float v, const std::string& text) {
    PointVertex& p = store.verts.rec[i];
    const bool edit = shell.states.edit != 0;
    switch (id) {
        case 162:
            // The previous position must move before x is overwritten, because the shift is
            // measured from the old x. With x 10, tu 8 and 15 typed, tu becomes 13 and the step
            // stays 2.
            if (edit) Put(p.tu, p.tu + v - p.x);
            Put(p.x, v);
            AfterPositionCommit();
            break;
        case 164:
            if (edit) Put(p.tv, p.tv + v - p.y);
            Put(p.y, v);
            AfterPositionCommit();
            break;
        // A speed per second changes only the previous position: 250 puts tu 2 behind x.
        case 166: Put(p.tu, p.x - v / 125.0f); break;
        case 168: Put(p.tv, p.y - v / 125.0f); break;
        case 182: CtfnUpdate(i, text); break;
        default: break;
    }
}

void CommitHSlot(int32_t i, int32_t id, float v) {
    // V1 is either a mode, -1 or -2, or the index of a vert. Its sign decides how V2 is read: as a
    // y when V1 is negative, else as a second vert index.
    HSlotColumns& h = store.hslots;
    if (id == 166) {
        if (v < 0) {
            // Cutting the fraction makes -1.9 mode -1, while -0.5 becomes 0, which is no mode and
            // is refused.
            const int32_t mode = Trunc(v);
            if (mode != -1 && mode != -2) return Beep();
            Put(h.V1[i], static_cast<float>(mode));
            return;
        }
        const int32_t c = Trunc(v);
        if (c >= store.nof_verts) {
            // Refused: the vert is held at its current y, never at a y read from a vert index.
            Beep();
            Put(h.V1[i], -1.0f);
            Put(h.V2[i], LoadShared(store.verts.rec[h.V[i]].y));
            return;
        }
        Put(h.V1[i], static_cast<float>(c));
        const float v2 = h.V2[i];
        // V2 may still hold a y from before, so unless it is a whole number within the vert count
        // it is set to the same vert: 37.5 with vert 4 typed becomes 4. The negated test also
        // catches NaN.
        if (!(v2 >= 0 && v2 < store.nof_verts && v2 == std::floor(v2))) Put(h.V2[i], static_cast<float>(c));
        return;
    }
    if (id == 168) {
        if (h.V1[i] < 0) return Put(h.V2[i], v);
        const int32_t c = Trunc(v);
        if (c >= 0 && c < store.nof_verts) return Put(h.V2[i], static_cast<float>(c));
        Beep();
        // A refused second vert falls back to the first one, so both indices stay valid.
        Put(h.V2[i], h.V1[i]);
    }
}

void CommitOther(Kind kind, int32_t i, int32_t id, float v) {
    switch (kind) {
        case KIND_ROD: if (id == 166) Put(store.rods.len[i], v); break;
        case KIND_STICK:
            if (id == 166) Put(store.sticks.len[i], v);
            // The stored strength is the square of four times the typed number: 3 gives 144.
            if (id == 170) Put(store.sticks.strength[i], (4 * v) * (4 * v));
            if (id == 172) Put(store.sticks.explosiveness[i], v);
            break;
        case KIND_SPRING: {
            SpringColumns& s = store.springs;
            if (id == 166) Put(s.len[i], v);
            if (id == 170) Put(s.k[i], v * kTenDt2);
            if (id == 172) Put(s.d[i], v / 125.0f);
            if (id == 174) {
                const int32_t link = Trunc(v);
                // -2 is a link value of its own and bypasses the index check; any other bad index
                // beeps and stores -1.
                Put(s.spring[i], link == -2 ? -2 : CheckedIndex(v, store.nof_springs, nullptr));
            }
            if (id == 178) Put(s.k1[i], v);
            if (id == 180) Put(s.k2[i], v);
            break;
        }
        case KIND_ANCHOR:
            if (id == 166) Put(store.anchors.x[i], v);
            if (id == 168) Put(store.anchors.y[i], v);
            break;
        case KIND_CHARGE: if (id == 166) Put(store.charges.charge[i], v * kChargeScale); break;
        case KIND_HEAT: if (id == 166) Put(store.heats.heat[i], v * kTenDt2); break;
        case KIND_HSLOT: CommitHSlot(i, id, v); break;
        case KIND_VSLOT: if (id == 164) Put(store.vslots.x[i], v); break;
        case KIND_ROCKET:
            // Typed in degrees, stored in radians: 90 becomes about 1.571.
            if (id == 164) Put(store.rockets.angle[i], v * 0.017453292f);
            if (id == 166) Put(store.rockets.Vrot[i], CheckedIndex(v, store.nof_verts, nullptr));
            if (id == 168) Put(store.rockets.force[i], v * kTenDt2);
            break;
        default: break;
    }
}

void CommitOne(int32_t id, float v, const std::string& text) {
    const Kind kind = static_cast<Kind>(panel.panelkind);
    const int32_t i = panel.panelitem;
    // The layout can name no kind or an item that no longer exists, so both are checked before any
    // column is indexed.
    if (kind >= kSelectableKinds || i < 0 || i >= Count(kind)) return;
    if (kind == KIND_VERT) return CommitVert(i, id, v, text);
    if (kind == KIND_LOGIC) {
        LogicColumns& l = store.logics;
        if (id == 162) Put(l.rec[i].x, v), LogicColour(i);
        else if (id == 164) Put(l.rec[i].y, v), LogicColour(i);
        else SetLogicField(i, id, v, text, false);
        return;
    }
    CommitOther(kind, i, id, v);
}

void CommitSeveral(int32_t id, float v, const std::string& text) {
    const Means m = MeansOf(true);
    const SelectionList& verts = Sel(KIND_VERT);
    const SelectionList& logics = Sel(KIND_LOGIC);
    // Verts and the centre shift of logics.
    if (m.n && (id == 162 || id == 164)) {
        // Verts and logics share one shift from their common mean, so their places relative to
        // each other are kept.
        const float dx = id == 162 ? static_cast<float>(v - m.x) : 0, dy = id == 164 ? static_cast<float>(v - m.y) : 0;
        ShiftVerts(dx, dy);
        for (int32_t k = 0; k < logics.count; ++k) {
            PointVertex& p = store.logics.rec[logics.items[k]];
            Put(p.x, p.x + dx), Put(p.y, p.y + dy);
            if (Count(KIND_LOGIC) && store.nof_selected == logics.count) LogicColour(logics.items[k]);
        }
        if (verts.count) AfterPositionCommit();
        return;
    }
    if (verts.count) {
        if (id == 166) SetMeanVelocity(m, &v, nullptr);
        if (id == 168) SetMeanVelocity(m, nullptr, &v);
        if (id == 182)
            for (int32_t k = 0; k < verts.count; ++k) CtfnUpdate(verts.items[k], text);
    }
    // Logic fields apply only when nothing but logics is selected. The loop stops at the first
    // refusal, and logics before it keep their new value.
    if (logics.count && logics.count == store.nof_selected) {
        bool typed = false;
        for (int32_t k = 0; k < logics.count; ++k) {
            const int32_t i = logics.items[k];
            if (!SetLogicField(i, id, v, text, true)) break;
            typed |= id == 186;
            if (typed) UpdateSelectionSummary();
        }
        return;
    }
    // In a mixed selection springs take the field first, then sticks; rockets, charges and heats
    // are reached only when neither is selected.
    if (Sel(KIND_SPRING).count) {
        // Pairs of the id in the several-items layout and the id CommitOther expects. A value
        // typed in 174 goes to 172, the damping `d`, where it is divided by 125.
        static constexpr int32_t kMap[6][2] = {{170, 166}, {172, 170}, {174, 172}, {176, 174}, {178, 178}, {180, 180}};
        for (const auto& [from, to] : kMap)
            if (id == from)
                for (int32_t k = 0; k < Sel(KIND_SPRING).count; ++k) CommitOther(KIND_SPRING, Sel(KIND_SPRING).items[k], to, v);
    } else if (Sel(KIND_STICK).count) {
        for (int32_t k = 0; k < Sel(KIND_STICK).count; ++k)
            if (id == 170 || id == 172) CommitOther(KIND_STICK, Sel(KIND_STICK).items[k], id, v);
    } else {
        // The same translation for rockets: 170 sets the angle, 172 the vert index and 174 the
        // force.
        static constexpr int32_t kRocket[3][2] = {{170, 164}, {172, 166}, {174, 168}};
        for (const auto& [from, to] : kRocket)
            if (id == from)
                for (int32_t k = 0; k < Sel(KIND_ROCKET).count; ++k) CommitOther(KIND_ROCKET, Sel(KIND_ROCKET).items[k], to, v);
        if (id == 176)
            for (int32_t k = 0; k < Sel(KIND_CHARGE).count; ++k) CommitOther(KIND_CHARGE, Sel(KIND_CHARGE).items[k], 166, v);
        if (id == 178)
            for (int32_t k = 0; k < Sel(KIND_HEAT).count; ++k) CommitOther(KIND_HEAT, Sel(KIND_HEAT).items[k], 166, v);
    }
}

int32_t HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

plat::UiWindow Control(int32_t id) { return app.mainwindow ? plat::ChildById(app.mainwindow, id) : 0; }

// The editor concerned by a key: the focused control when it is one of ours, else the open one.
int32_t FocusedEditor() {
    if (app.mainwindow && plat::IsUiWindow(plat::uiw.focus)) {
        int32_t id = plat::ControlId(plat::uiw.focus);
        // The combo's inner edit child holds the focus while the user types, so it stands for the
        // combo.
        if (id == kComboEditId) id = ID_P_TYPECOMBO;
        if (id >= 162 && id <= ID_P_TYPECOMBO) return id;
        return 0;
    }
    return paneledit.openid;
}

// Editors have even ids, each one above the field it replaces. The type combo is tested separately
// because it lies beyond that run.
bool IsEditor(int32_t id) { return (id >= 162 && id <= 182 && id % 2 == 0) || id == ID_P_TYPECOMBO; }

void FocusView() {
    if (app.viewwindow) plat::SetUiFocus(app.viewwindow);
}

}  // namespace

int32_t GetCtfnLength(const char* text) {
    // The bound comes first because a full slot need not end in a zero byte.
    int32_t n = 0;
    while (n < kVertTextBytes && text[n]) ++n;
    return n;
}

int32_t DecodeCtfnEdit(const char* text, VertText& slot) {
    int32_t out = 0;
    // One byte is held back, so a decoded text ends in at least one zero.
    for (int32_t in = 0; text[in] && out < kVertTextBytes - 1;) {
        // The characters are tested in order, so nothing past the terminator is read. "%41b"
        // becomes "Ab", while an incomplete "%4" or a non-hex pair is kept as typed.
        if (text[in] == '%' && text[in + 1] && text[in + 2] && HexValue(text[in + 1]) >= 0 && HexValue(text[in + 2]) >= 0) {
            slot.bytes[out++] = static_cast<char>(HexValue(text[in + 1]) * 16 + HexValue(text[in + 2]));
            in += 3;
        } else {
            slot.bytes[out++] = text[in++];
        }
    }
    std::memset(slot.bytes + out, 0, kVertTextBytes - out);
    return out;
}

bool ParsePanelNumber(const std::string& text, float* value) {
    const size_t colon = text.find(':');
    // Reading starts after the first colon, so "x:12.5" gives 12.5 and so does a bare "12.5".
    const char* p = text.c_str() + (colon == std::string::npos ? 0 : colon + 1);
    float v = 0;
    // Infinity and NaN are refused here because Trunc and the stores behind it rely on a finite
    // value. On failure the caller's value is untouched.
    if (!ScanFloat(p, v) || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool OpenPanelEditor(int32_t fieldid) {
    PanelControl& field = PanelControlOf(fieldid);
    if (!field.shown || !field.sunken) return false;
    const int32_t editorid = fieldid + 1;
    paneledit.openid = editorid;
    // Saved so that closing can tell an edit from text left as it was.
    paneledit.openedtext = field.text;
    SetPanelText(editorid, field.text);
    ShowPanelControl(fieldid, false);
    ShowPanelControl(editorid, true);
    if (plat::UiWindow w = Control(editorid)) {
        plat::SelectAllUiText(w);  // typing replaces the shown value
        plat::SetUiFocus(w);
    }
    shell.paneledit = 1;
    return true;
}

void InsertHoverIndex(int32_t editorid) {
    if (panel.hoverindex < 0) return Beep();
    std::string text = PanelText(editorid);
    const size_t colon = text.find(':');
    // The label up to the colon is kept and the old value replaced: "c:3" with item 27 under the
    // mouse becomes "c:27". Without a colon the whole text is replaced.
    text = colon == std::string::npos ? std::string() : text.substr(0, colon + 1);
    SetPanelText(editorid, text + std::to_string(panel.hoverindex));
}

void ClosePanelEditor(int32_t editorid, bool commit) {
    // Cleared first, because hiding the focused editor can send a focus loss back into
    // PanelEditCommand, which would otherwise close the editor again.
    shell.paneledit = 0;
    const std::string text = PanelText(editorid);
    const int32_t fieldid = editorid - 1;
    ShowPanelControl(editorid, false);
    ShowPanelControl(fieldid, true);
    paneledit.openid = 0;
    // The field shows a rounded value, so committing unchanged text would overwrite the exact one
    // with its rounding.
    if (commit && text != paneledit.openedtext) {
        HeldUndo step;  // a text the panel refuses is no edit: no step, no modified mark
        if (CommitPanelEdit(editorid, text)) step.Keep();
    }
    FocusView();
}

bool CommitPanelEdit(int32_t id, const std::string& text) {
    float v = 0;
    const bool number = ParsePanelNumber(text, &v);
    // A selected group takes the several-items path even though its panelmode is -1.
    const bool several = panel.panelmode > 1 || panel.panelgroup >= 0;
    // An obj's colour is typed in hex and need not parse as a decimal number, so CommitObj scans
    // it itself.
    const bool objcolour = id == 164 && !several && panel.panelobj >= 0;
    if (!number && id != 182 && id != ID_P_TYPECOMBO && !objcolour) {
        Beep();
        return false;
    }
    const size_t colon = text.find(':');
    const std::string value = colon == std::string::npos ? text : text.substr(colon + 1);
    // Vert texts and type names are passed whole, since a colon may be part of them.
    if (several) CommitSeveral(id, v, id == 182 || id == ID_P_TYPECOMBO ? text : value);
    else if (panel.panelobj >= 0) return CommitObj(id, v, value);
    else CommitOne(id, v, text);
    return true;
}

void ChooseSwatchColour() {
    if (!paneledit.customready) {
        static constexpr uint32_t c[3] = {0x50, 0xA0, 0xF0};
        // The index is read as base-3 digits that pick the low, middle and high byte: i = 5 gives
        // F0, A0 and 50, or 0x50A0F0. This is done once, so later changes to the custom colours
        // last.
        for (uint32_t i = 0; i < 16; ++i) paneledit.customcolours[i] = c[i % 3] | c[(i / 3) % 3] << 8 | c[i / 9] << 16;
        paneledit.customready = true;
    }
    uint32_t chosen = 0;
    if (!plat::ChooseColour(app.mainwindow, panel.swatchcolour, paneledit.customcolours, &chosen)) return;
    // Checked after the dialog, as messages handled while it was open may have changed the
    // selection.
    if (panel.panelobj < 0 || panel.panelobj >= store.nof_objs) return;
    PushUndo();
    // The chooser has red in the low byte and the obj has it in the high one, so the outer bytes
    // are swapped: 0xF0A050 becomes 0x50A0F0.
    SetObjColour(panel.panelobj, (chosen & 0xFF00u) | (chosen >> 16 & 0xFFu) | (chosen & 0xFFu) << 16);
}

bool PanelEditCommand(int32_t id, uint32_t notification, intptr_t* result) {
    *result = 0;
    if ((id >= 161 && id <= 181 && id % 2 == 1) || id == ID_P_TYPE) {
        OpenPanelEditor(id);
        return true;
    }
    if (id == ID_P_COLOUR) {
        ChooseSwatchColour();
        return true;
    }
    // While an editor is open, 1 commits it, 2 drops the typed text and 45 inserts the hovered
    // item's index.
    if (shell.paneledit && notification <= 1 && (id == 1 || id == 2 || id == 45)) {
        const int32_t editor = FocusedEditor();
        *result = 1;
        // With the focus on something other than an editor the key changes nothing and the focus
        // returns to the view.
        if (!IsEditor(editor)) {
            FocusView();
            return true;
        }
        if (id == 45) InsertHoverIndex(editor);
        else ClosePanelEditor(editor, id == 1);
        return true;
    }
    if (notification == plat::kEnKillFocus || notification == plat::kCbnKillFocus) {
        const int32_t editor = id == kComboEditId ? ID_P_TYPECOMBO : id;
        if (!IsEditor(editor)) return false;
        *result = 1;
        // Losing the focus discards the typed text. The test on openid ignores late messages from
        // an editor that is already closed.
        if (shell.paneledit && paneledit.openid == editor) ClosePanelEditor(editor, false);
        return true;
    }
    return false;
}
