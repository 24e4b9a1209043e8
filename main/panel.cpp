/*
 * Shows the selection in the panel's fields and the hovered item in the status bar.
 * UpdateSelectionDisplay drives a pass: it drops the caches when the selection changed, picks one
 * display for a group, an obj, nothing, one item or several, then has the overlays and the hover
 * text written. A display lays out its fields when the mode or the item it remembers no longer
 * fits, then sends numbers through WriteField, which skips those that moved too little to matter.
 * One field carries different values in different displays, so a new layout needs fresh caches, or
 * an old number could suppress a needed write.
 */
#include "main/panel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "editor/selection.h"
#include "main/overlays.h"
#include "model/app.h"
#include "model/opcodes.h"
#include "model/shell.h"
#include "model/units.h"
#include "platform/ui.h"

PanelState panel;

namespace {

// [SECTION] Controls

plat::UiWindow WindowOfControl(int32_t id) {
    // Gives 0 while there is no main window; the setters then update just the control's record.
    return app.mainwindow ? plat::ChildById(app.mainwindow, id) : 0;
}

// Fields sit on the odd ids from 161 (k = 1) to 181 (k = 11). The even id after a field is its
// companion control, which ShowPanelField hides.
constexpr int32_t FieldId(int32_t k) { return 159 + 2 * k; }

// How a field shows its number, which also decides how far it may move before it is rewritten.
enum Conv : uint8_t { F0, F1, F2, F3, EDGE, VALUE, HEX };

float Tolerance(Conv c) {
    switch (c) {
        case F1: return 0.05f;
        case F2: return 0.005f;
        case F3: return 0.0005f;
        case VALUE: return 0.0005f;
        default: return 0.5f;
    }
}

// Printed as the C conversions "%.Nf", "%g" and "%06x" print in the C locale, in any locale.
std::string Format(Conv c, float value) {
    // Large enough for the longest float: 39 digits, a sign, a point and 3 decimals make 44
    // characters.
    char buf[80];
    std::to_chars_result r{};
    const double v = value;
    switch (c) {
        case F0: r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0); break;
        case F1: r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1); break;
        case F2: r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2); break;
        case F3: r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3); break;
        case EDGE:
        case VALUE: r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6); break;
        case HEX: {
            // Kept to 24 bits and padded with zeros to six digits, so 0xFF prints as 0000ff.
            const uint32_t x = static_cast<uint32_t>(value) & 0xFFFFFFu;
            r = std::to_chars(buf, buf + sizeof buf, x, 16);
            std::string s(buf, r.ptr);
            return std::string(s.size() < 6 ? 6 - s.size() : 0, '0') + s;
        }
    }
    if (r.ec != std::errc()) return "*";
    return std::string(buf, r.ptr);
}

// A difference with NaN compares false, so NaN is handled first. A VALUE field is then rewritten
// on each pass, the others only when the number turns into NaN or back.
bool Moved(Conv c, float value, float cached) {
    if (std::isnan(value) || std::isnan(cached)) return c == VALUE || std::isnan(value) != std::isnan(cached);
    return std::fabs(static_cast<double>(value) - cached) > Tolerance(c);
}

// Field k (1 .. 10) shows "label:value" (or "label:*" for kDiffers), rewritten only when moved.
void WriteField(int32_t k, const char* label, Conv c, float value) {
    // The cache holds the last number written, not the last one seen, so slow drift adds up until
    // it shows. With F0, 10.0 stays at 10.3 and becomes 11 at 10.6. kDiffers is cached like a
    // number, so a lasting "*" is written once.
    float& cached = panel.fieldcache[k - 1];
    if (!Moved(c, value, cached)) return;
    cached = value;
    SetPanelText(FieldId(k), std::string(label) + ":" + (value == kDiffers ? std::string("*") : Format(c, value)));
}

// The logic type display: the opcode's name, "type:N" for a type of no opcode, "type:*".
void WriteType(float type) {
    // Borrows the cache slot of field 3, which is why layouts that show the type hide that field.
    // OneItemDisplay reads the same slot to notice a changed type.
    float& cached = panel.fieldcache[2];
    if (!Moved(F0, type, cached)) return;
    cached = type;
    std::string text;
    if (type == kDiffers) text = "type:*";
    else if (type >= 0 && type < kOpcodeCount && type == std::floor(type)) text = opcodes[static_cast<int32_t>(type)].name;
    else text = "type:" + Format(F0, type);
    SetPanelText(ID_P_TYPE, text);
}

// Forgets what is on display, so that the next pass lays out and writes afresh. It leaves
// panelmode to the caller. The text scan starts at entry 1 because entry 0 is the text the others
// are compared with.
void ResetShown() {
    for (float& c : panel.fieldcache) c = kNotWritten;
    panel.heatdiffers = false;
    panel.panelitem = panel.panelobj = panel.panelgroup = -1;
    panel.panelkind = KIND_COUNT;
    for (int32_t& c : panel.panelcounts) c = 0;
    panel.textchecked = panel.textsdiffer = false;
    panel.textdifferat = -1;
    panel.textscan = 1;
    panel.textclean = 0;
}

// Hides the controls without touching the caches, so showing them again calls for a reset as well.
void HideFields() {
    for (int32_t k = 1; k <= 11; ++k) ShowPanelField(FieldId(k), -1);
    ShowPanelField(ID_P_TYPE, -1);
}

// Looks of fields 1 .. 11 and the type display, from a string in the order 1 2 3 T 4 .. 11:
// 'E' editable, 'P' plain, anything else hidden.
void ApplyLooks(const char* looks) {
    // The type display stands fourth in the string, so fields 4 and up sit at the index equal to
    // their number. The string needs twelve characters.
    static constexpr int32_t kOrder[12] = {FieldId(1), FieldId(2), FieldId(3), ID_P_TYPE, FieldId(4), FieldId(5),
                                           FieldId(6), FieldId(7), FieldId(8), FieldId(9), FieldId(10), FieldId(11)};
    for (int32_t i = 0; i < 12; ++i) ShowPanelField(kOrder[i], looks[i] == 'E' ? 1 : looks[i] == 'P' ? 0 : -1);
}

// [SECTION] Values

const SelectionList& Sel(Kind kind) { return editor.sel[kind]; }
int32_t Count(Kind kind) { return editor.sel[kind].count; }

// A group of -1 means that the item belongs to none.
std::string WithGroup(std::string text, int32_t group) {
    if (group != -1) text += ", G " + std::to_string(group);
    return text;
}

// In a vert's record tu and tv act as a second position, and velocity is the distance from it
// times 125: a difference of 0.08 shows as 10.
float Vx(const PointVertex& p) { return (p.x - p.tu) * 125.0f; }
float Vy(const PointVertex& p) { return (p.y - p.tv) * 125.0f; }
// These turn stored values into the units shown. SpringK also serves the force of rockets.
float SpringK(float k) { return k / kDt2 / 10.0f; }
// The shown number grows with the root of the stored one: 1600 shows as 40 x 0.25 = 10. A negative
// strength would give NaN.
float StickS(float strength) { return std::sqrt(strength) * 0.25f; }
float ChargeC(float c) { return c / kChargeScale; }
// A stored 0.064 shows as 100.
float HeatH(float h) { return h / 0.00064000010f; }
float Degrees(float a) { return a * 57.295776f; }

// The current distance between the two verts, as opposed to the stored length of the item.
float Distance(uint32_t v1v2) {
    const PointVertex a = LoadRecord(store.verts.rec[V1Of(v1v2)]);
    const PointVertex b = LoadRecord(store.verts.rec[V2Of(v1v2)]);
    return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
}

// The value shared by the selected items of a kind, or kDiffers when one moves off the first by
// more than the field's tolerance.
template <class Value>
float Common(Kind kind, Conv c, Value value) {
    // At least one item of the kind must be selected, since the first is read unconditionally.
    // Comparison is with the first alone: lengths 10.00, 10.04 and 9.96 count as shared under F1,
    // although the last two are 0.08 apart.
    const SelectionList& l = Sel(kind);
    const float first = value(l.items[0]);
    const float tol = Tolerance(c);
    for (int32_t i = 1; i < l.count; ++i) {
        const float v = value(l.items[i]);
        // Written as "not within" so that a NaN on one side counts as a difference, while two NaNs
        // count as equal.
        if (!(std::fabs(static_cast<double>(v) - first) <= tol) && !(std::isnan(v) && std::isnan(first)))
            return kDiffers;
    }
    return first;
}

struct Means {
    int32_t n = 0;
    double x = 0, y = 0, vx = 0, vy = 0;
};

// Mean position of the selected verts and (with logics) logics; mean velocity of the verts.
Means MeanOfSelection(bool logics) {
    // Sums in double, so that large selections do not lose small contributions. An empty selection
    // gives n = 0 and zero means, and callers test n before they show anything.
    Means m;
    const SelectionList& verts = Sel(KIND_VERT);
    for (int32_t i = 0; i < verts.count; ++i) {
        const PointVertex p = LoadRecord(store.verts.rec[verts.items[i]]);
        m.x += p.x, m.y += p.y, m.vx += Vx(p), m.vy += Vy(p);
    }
    // Velocities are divided by the number of verts before logics join the count. With 2 verts and
    // 2 logics, positions are divided by 4 and velocities by 2.
    if (verts.count) m.vx /= verts.count, m.vy /= verts.count;
    m.n = verts.count;
    if (logics) {
        const SelectionList& l = Sel(KIND_LOGIC);
        for (int32_t i = 0; i < l.count; ++i) m.x += LoadShared(store.logics.rec[l.items[i]].x), m.y += LoadShared(store.logics.rec[l.items[i]].y);
        m.n += l.count;
    }
    if (m.n) m.x /= m.n, m.y /= m.n;
    return m;
}

// Fields 1 .. 4 of the group and several-items displays.
void WritePositionFields() {
    const Means m = MeanOfSelection(true);
    if (m.n == 0) return;  // nothing to average: the fields are hidden
    WriteField(1, "x", F0, static_cast<float>(m.x));
    WriteField(2, "y", F0, static_cast<float>(m.y));
    // Logics add to the mean position but have no velocity, so these two need a vert.
    if (Count(KIND_VERT)) {
        WriteField(3, "vx", F0, static_cast<float>(m.vx));
        WriteField(4, "vy", F0, static_cast<float>(m.vy));
    }
}

// Table B: fields 5 .. 10 of the group and several-items displays.
void KindBlockLooks() {
    // Springs come before sticks, and sticks before the rest, because they claim the same fields.
    // Rockets (5 to 7), charges (8) and heats (9) do not overlap and may appear together.
    // WriteKindBlock must choose in the same order, or values would land in hidden fields.
    auto look = [](int32_t k, bool on) { ShowPanelField(FieldId(k), on ? 1 : -1); };
    if (Count(KIND_SPRING)) {
        for (int32_t k = 5; k <= 10; ++k) look(k, true);
    } else if (Count(KIND_STICK)) {
        look(5, true), look(6, true);
        for (int32_t k = 7; k <= 10; ++k) look(k, false);
    } else {
        const bool rockets = Count(KIND_ROCKET) != 0;
        look(5, rockets), look(6, rockets), look(7, rockets);
        look(8, Count(KIND_CHARGE) != 0);
        look(9, Count(KIND_HEAT) != 0);
        look(10, false);
    }
}

// Heats that differ show the mean of their absolute values with a star: 100 and -50 give "h:75*".
void WriteHeatBlock() {
    const SelectionList& l = Sel(KIND_HEAT);
    const float h = Common(KIND_HEAT, F0, [](int32_t i) { return HeatH(store.heats.heat[i]); });
    if (h != kDiffers) {
        // The cached number may equal the common value although the text still ends in a star, so
        // the cache is dropped to force the write.
        if (panel.heatdiffers) panel.fieldcache[8] = kNotWritten, panel.heatdiffers = false;
        WriteField(9, "h", F0, h);
        return;
    }
    double sum = 0;
    for (int32_t i = 0; i < l.count; ++i) sum += std::fabs(HeatH(store.heats.heat[l.items[i]]));
    const float mean = static_cast<float>(sum / l.count);
    float& cached = panel.fieldcache[8];
    // The first pass with differing heats writes even when the mean equals the cached number,
    // since the star has to be added.
    if (panel.heatdiffers && !Moved(F0, mean, cached)) return;
    panel.heatdiffers = true;
    cached = mean;
    SetPanelText(FieldId(9), "h:" + Format(F0, mean) + "*");
}

// Uses the same choice of kinds as KindBlockLooks. Common may be called here because a count above
// zero has been checked for each kind it is given.
void WriteKindBlock() {
    const StickColumns& st = store.sticks;
    const SpringColumns& sp = store.springs;
    const RocketColumns& ro = store.rockets;
    if (Count(KIND_SPRING)) {
        WriteField(5, "l", F1, Common(KIND_SPRING, F1, [&](int32_t i) { return sp.len[i]; }));
        WriteField(6, "k", F2, Common(KIND_SPRING, F2, [&](int32_t i) { return SpringK(sp.k[i]); }));
        WriteField(7, "d", F2, Common(KIND_SPRING, F2, [&](int32_t i) { return sp.d[i] * 125.0f; }));
        WriteField(8, "S", F0, Common(KIND_SPRING, F0, [&](int32_t i) { return static_cast<float>(sp.spring[i]); }));
        WriteField(9, "a", F3, Common(KIND_SPRING, F3, [&](int32_t i) { return sp.k1[i]; }));
        WriteField(10, "b", F2, Common(KIND_SPRING, F2, [&](int32_t i) { return sp.k2[i]; }));
    } else if (Count(KIND_STICK)) {
        WriteField(5, "s", F2, Common(KIND_STICK, F2, [&](int32_t i) { return StickS(st.strength[i]); }));
        WriteField(6, "x", F1, Common(KIND_STICK, F1, [&](int32_t i) { return st.explosiveness[i]; }));
    } else {
        if (Count(KIND_ROCKET)) {
            WriteField(5, "a", F0, Common(KIND_ROCKET, F0, [&](int32_t i) { return Degrees(ro.angle[i]); }));
            WriteField(6, "Vr", F0, Common(KIND_ROCKET, F0, [&](int32_t i) { return static_cast<float>(ro.Vrot[i]); }));
            WriteField(7, "F", F2, Common(KIND_ROCKET, F2, [&](int32_t i) { return SpringK(ro.force[i]); }));
        }
        if (Count(KIND_CHARGE))
            WriteField(8, "c", F1, Common(KIND_CHARGE, F1, [](int32_t i) { return ChargeC(store.charges.charge[i]); }));
        if (Count(KIND_HEAT)) WriteHeatBlock();
    }
}

// [SECTION] Obj and group display

void EnterObjOrGroupMode() {
    // Obj and group displays share the mode -1, so here only a panel coming from another display
    // is reset. Which obj or group is laid out is tracked by panelobj and panelgroup.
    if (panel.panelmode < 0) return;
    panel.panelmode = -1;
    ResetShown();
}

void GroupDisplay() {
    EnterObjOrGroupMode();
    // Title and layout are made once per group; the values below are refreshed on each pass.
    if (editor.selgroup != panel.panelgroup) {
        panel.panelgroup = editor.selgroup;
        SetPanelText(ID_P_TITLE, "Group " + std::to_string(editor.selgroup) + " (" + std::to_string(store.nof_selected) +
                                     " items)");
        const int32_t verts = Count(KIND_VERT) ? 1 : -1;
        for (int32_t k = 1; k <= 4; ++k) ShowPanelField(FieldId(k), verts);
        ShowPanelField(ID_P_TYPE, -1);
        ShowPanelField(FieldId(11), -1);
        KindBlockLooks();
    }
    WritePositionFields();
    WriteKindBlock();
}

void WriteSwatch(uint32_t colour) {
    // An unchanged colour costs nothing, neither a new brush nor a repaint.
    if (colour == panel.swatchshowncolour) return;
    panel.swatchshowncolour = colour;
    // The chooser works in 0x00BBGGRR: red and blue exchanged.
    panel.swatchcolour = (colour & 0x00FF00u) | (colour >> 16 & 0xFFu) | (colour & 0xFFu) << 16;
    // The panel owns the brush, so the previous one is deleted before its handle is overwritten.
    if (panel.swatchbrush) plat::DeleteUiBrush(panel.swatchbrush);
    panel.swatchbrush = plat::CreateSolidUiBrush(colour & 0xFFFFFFu);
    // Hidden and shown again so that the control is drawn with the new brush. This also brings the
    // swatch back after a layout, because ShowPanelField hides it along with field 2.
    ShowPanelControl(ID_P_COLOUR, false);
    ShowPanelControl(ID_P_COLOUR, true);
}

void ObjDisplay() {
    EnterObjOrGroupMode();
    const int32_t obj = editor.selobj;
    const ObjRecord& o = store.objs.rec[obj];
    if (obj != panel.panelobj) {
        panel.panelobj = obj;
        // ApplyLooks below hides the swatch. Forgetting its colour makes WriteSwatch run in full
        // and show it again, even when the next obj has the same colour.
        panel.swatchshowncolour = 0xFFFFFFFFu;
        SetPanelText(ID_P_TITLE, WithGroup("Obj " + std::to_string(obj) + " (" + std::to_string(o.nverts) + " V)", o.group));
        ApplyLooks("EE---EEEE---");
    }
    // Depth 0.5 is level 0, and a level is 1/64 of depth: 0.75 shows as 16.
    WriteField(1, "level", F0, (o.depth - 0.5f) * 64.0f);
    // A float holds 24-bit integers exactly, so a colour change of a single step still exceeds the
    // tolerance of 0.5.
    const float colour = static_cast<float>(o.colour & 0xFFFFFFu);
    if (Moved(F0, colour, panel.fieldcache[1])) {
        panel.fieldcache[1] = colour;
        SetPanelText(FieldId(2), "C:" + Format(HEX, colour));
    }
    WriteSwatch(o.colour);
    // Position and velocity are means over the selected verts, with logics left out.
    const Means m = MeanOfSelection(false);
    if (m.n == 0) return;
    WriteField(5, "x", F0, static_cast<float>(m.x));
    WriteField(6, "y", F0, static_cast<float>(m.y));
    WriteField(7, "vx", F0, static_cast<float>(m.vx));
    WriteField(8, "vy", F0, static_cast<float>(m.vy));
}

// [SECTION] One item

const char* Label(int32_t type, int32_t operand) {
    const OpcodeEntry& e = opcodes[type];
    return operand == 0 ? e.label1 : operand == 1 ? e.label2 : e.label3;
}

// The type is checked first, as Label indexes the opcode table with it. An empty label means that
// the opcode does not use the operand, and its field is then neither shown nor written.
bool HasLabel(int32_t type, int32_t operand) { return type < kOpcodeCount && Label(type, operand)[0] != 0; }

// Headline and looks of Table A.
void OneItemLayout(Kind kind, int32_t i) {
    // Both tables are indexed by kind, so their entries must keep the order of Kind.
    static constexpr const char* kNames[kSelectableKinds] = {"Vert", "Logic", "Rod", "Stick", "Spring", "Pin",
                                                             "Anchor", "Charge", "Heat", "HSlot", "VSlot", "Rocket"};
    // Looks in the order 1 2 3 T 4 5 6 7 8 9 10 11.
    static constexpr const char* kLooks[kSelectableKinds] = {
        "EEE-E------E", "EE-EEEELLLEP", "PPE---------", "PPE--EE-----", "PPE-PEEE-EE-", "PP----------",
        "P-E-E-------", "P-E---------", "P-E---------", "P-E-E-------", "PE----------", "PEE-E-------"};
    std::string head = std::string(kNames[kind]) + " " + std::to_string(i);
    if (kind == KIND_VERT) head += ", O " + std::to_string(store.verts.obj[i]);
    SetPanelText(ID_P_TITLE, WithGroup(head, ItemGroup(kind, i)));
    if (kind != KIND_LOGIC) {
        ApplyLooks(kLooks[kind]);
        return;
    }
    const int32_t type = store.logics.type[i];
    char looks[13];
    // Copies the twelve looks and the closing zero. Places 7 to 9 are then replaced according to
    // the labels, so an operand the opcode lacks is hidden.
    std::memcpy(looks, kLooks[KIND_LOGIC], 13);
    for (int32_t j = 0; j < 3; ++j) looks[7 + j] = HasLabel(type, j) ? 'E' : '-';
    ApplyLooks(looks);
    SetPanelText(FieldId(11), type < kOpcodeCount ? opcodes[type].description : "");
}

// Tests the same condition as the layout, so hidden operand fields receive no text.
void WriteLogicOperands(int32_t type, const int32_t* values) {
    for (int32_t j = 0; j < 3; ++j)
        if (HasLabel(type, j)) WriteField(7 + j, Label(type, j), F0, static_cast<float>(values[j]));
}

// Field numbers must agree with the looks in OneItemLayout. They differ from the several-items
// display: a spring's length is field 3 here and field 5 there.
void OneItemValues(Kind kind, int32_t i) {
    switch (kind) {
        case KIND_VERT: {
            const PointVertex p = LoadRecord(store.verts.rec[i]);
            WriteField(1, "x", F0, p.x);
            WriteField(2, "y", F0, p.y);
            WriteField(3, "vx", F0, Vx(p));
            WriteField(4, "vy", F0, Vy(p));
            // Text has no cache, so it is escaped and set again on each pass.
            SetPanelText(FieldId(11), EscapeVertText(store.verts.ctfn[i]));
            break;
        }
        case KIND_LOGIC: {
            const LogicColumns& l = store.logics;
            WriteField(1, "x", F0, LoadShared(l.rec[i].x));
            WriteField(2, "y", F0, LoadShared(l.rec[i].y));
            WriteType(l.type[i]);
            WriteField(4, "edge", EDGE, l.edge[i]);
            WriteField(5, "enabled", F0, l.enabled[i]);
            // A logic's value is kept in the tu member of its record.
            WriteField(6, "v", VALUE, LoadShared(l.rec[i].tu));
            const int32_t ops[3] = {l.l1[i], l.l2[i], l.l3[i]};
            WriteLogicOperands(l.type[i], ops);
            WriteField(10, "pc", F0, static_cast<float>(l.l4[i]));
            break;
        }
        case KIND_ROD:
        case KIND_STICK:
        case KIND_SPRING:
        case KIND_PIN: {
            const uint32_t vv = kind == KIND_ROD     ? store.rods.V1V2[i]
                                : kind == KIND_STICK ? store.sticks.V1V2[i]
                                : kind == KIND_SPRING ? store.springs.V1V2[i]
                                                      : store.pins.V1V2[i];
            WriteField(1, "V1", F0, static_cast<float>(V1Of(vv)));
            WriteField(2, "V2", F0, static_cast<float>(V2Of(vv)));
            if (kind == KIND_ROD) WriteField(3, "l", F1, store.rods.len[i]);
            if (kind == KIND_STICK) {
                WriteField(3, "l", F1, store.sticks.len[i]);
                WriteField(5, "s", F2, StickS(store.sticks.strength[i]));
                WriteField(6, "x", F1, store.sticks.explosiveness[i]);
            }
            if (kind == KIND_SPRING) {
                const SpringColumns& s = store.springs;
                WriteField(3, "l", F1, s.len[i]);
                // The current length from the verts' positions, next to the stored length in field
                // 3.
                WriteField(4, "cl", F1, Distance(vv));
                WriteField(5, "k", F2, SpringK(s.k[i]));
                WriteField(6, "d", F2, s.d[i] * 125.0f);
                WriteField(7, "S", F0, static_cast<float>(s.spring[i]));
                WriteField(9, "a", F3, s.k1[i]);
                WriteField(10, "b", F2, s.k2[i]);
            }
            break;
        }
        case KIND_ANCHOR:
            WriteField(1, "V1", F0, store.anchors.V[i]);
            WriteField(3, "x", F0, store.anchors.x[i]);
            WriteField(4, "y", F0, store.anchors.y[i]);
            break;
        case KIND_CHARGE:
            WriteField(1, "V1", F0, store.charges.V[i]);
            WriteField(3, "c", F1, ChargeC(store.charges.charge[i]));
            break;
        case KIND_HEAT:
            WriteField(1, "V1", F0, store.heats.V[i]);
            WriteField(3, "h", F0, HeatH(store.heats.heat[i]));
            break;
        case KIND_HSLOT:
            WriteField(1, "V", F0, store.hslots.V[i]);
            WriteField(3, "V1", F0, store.hslots.V1[i]);
            WriteField(4, "V2", F0, store.hslots.V2[i]);
            break;
        case KIND_VSLOT:
            WriteField(1, "V", F0, store.vslots.V[i]);
            WriteField(2, "x", F0, store.vslots.x[i]);
            break;
        case KIND_ROCKET:
            WriteField(1, "V", F0, store.rockets.V[i]);
            WriteField(2, "a", F0, Degrees(store.rockets.angle[i]));
            WriteField(3, "Vr", F0, static_cast<float>(store.rockets.Vrot[i]));
            WriteField(4, "F", F2, SpringK(store.rockets.force[i]));
            break;
        default: break;
    }
}

void OneItemDisplay() {
    if (panel.panelmode != 1) {
        panel.panelmode = 1;
        ResetShown();
    }
    // One item is selected in total, so the first kind with a count holds it.
    Kind kind = KIND_VERT;
    while (kind < kSelectableKinds && Count(kind) == 0) kind = static_cast<Kind>(kind + 1);
    if (kind >= kSelectableKinds) return;
    const int32_t i = Sel(kind).items[0];
    // Compares the logic's type with the one WriteType last showed. A new type brings other labels
    // and operands, so the same logic has to be laid out again.
    const bool typechanged = kind == KIND_LOGIC && static_cast<float>(store.logics.type[i]) != panel.fieldcache[2];
    if (panel.panelkind != kind || panel.panelitem != i || typechanged) {
        panel.panelkind = kind;
        panel.panelitem = i;
        // The old numbers belonged to other labels. Without this, an operand that keeps its value
        // under a new opcode would keep its old label too.
        for (float& c : panel.fieldcache) c = kNotWritten;
        OneItemLayout(kind, i);
    }
    OneItemValues(kind, i);
}

// [SECTION] Several items

bool LogicsOnly() { return Count(KIND_LOGIC) == store.nof_selected; }

// The type shared by the selected logics, or -1.
int32_t CommonType() {
    // Needs at least one selected logic, because the first is read without a check.
    const SelectionList& l = Sel(KIND_LOGIC);
    const int32_t type = store.logics.type[l.items[0]];
    for (int32_t i = 1; i < l.count; ++i)
        if (store.logics.type[l.items[i]] != type) return -1;
    return type;
}

// Runs when the several-items mode is entered. A changed selection leads here again because
// ResetPanelCaches leaves that mode.
void SeveralLayout() {
    const bool positions = Count(KIND_VERT) || Count(KIND_LOGIC);
    ShowPanelField(FieldId(1), positions ? 1 : -1);
    ShowPanelField(FieldId(2), positions ? 1 : -1);
    if (LogicsOnly()) {
        ShowPanelField(ID_P_TYPE, 1);
        // Field 3 gives way to the type display, which uses its cache slot.
        ShowPanelField(FieldId(3), -1);
        for (int32_t k : {4, 5, 6, 10}) ShowPanelField(FieldId(k), 1);
        const int32_t type = CommonType();
        // Operand fields appear only when the logics share a type, since labels of different
        // opcodes would not fit one field.
        for (int32_t j = 0; j < 3; ++j) ShowPanelField(FieldId(7 + j), type >= 0 && HasLabel(type, j) ? 1 : -1);
        ShowPanelField(FieldId(11), type >= 0 ? 0 : -1);
        return;
    }
    const int32_t verts = Count(KIND_VERT) ? 1 : -1;
    ShowPanelField(FieldId(3), verts);
    ShowPanelField(FieldId(4), verts);
    ShowPanelField(FieldId(11), verts);
    ShowPanelField(ID_P_TYPE, -1);
    KindBlockLooks();
}

// Rewritten only when a count changed: 3 verts and 2 rods read "3V 2R". Verts and vslots share a
// letter, as do rods and rockets, and heats and hslots; the order of kinds tells them apart.
void SeveralHeadline() {
    bool changed = false;
    for (int32_t k = 0; k < kSelectableKinds; ++k) changed |= panel.panelcounts[k] != Count(static_cast<Kind>(k));
    if (!changed) return;
    static constexpr const char* kLetters = "VLRKSPACHHVR";
    std::string head;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        panel.panelcounts[k] = Count(static_cast<Kind>(k));
        if (panel.panelcounts[k]) head += " " + std::to_string(panel.panelcounts[k]) + kLetters[k];
    }
    // Each part starts with a space, so the first character is dropped unless the headline is
    // empty.
    SetPanelText(ID_P_TITLE, head.empty() ? head : head.substr(1));
}

// The first selected vert's text when every selected vert has the same 1024 bytes, else "*".
// Comparing every text every pass would read 64 MB for the largest selection, so after the first
// pass of a layout (which compares them all) each pass compares the next kTextChecksPerPass: a
// text that starts to differ shows "*" within a round of the selection, and "*" goes once a whole
// round found none. Selections up to that size are compared whole every pass.
std::string CommonVertText() {
    const SelectionList& l = Sel(KIND_VERT);
    const VertText& first = store.verts.ctfn[l.items[0]];
    const auto differs = [&](int32_t n) {
        return std::memcmp(first.bytes, store.verts.ctfn[l.items[n]].bytes, kVertTextBytes) != 0;
    };
    const int32_t others = l.count - 1;
    PanelState& p = panel;
    // The entry last found to differ is tried first. While it still differs, one comparison
    // settles the pass.
    if (p.textdifferat >= 1 && p.textdifferat < l.count && differs(p.textdifferat)) return "*";
    // That entry matches now, but others may not, so the count of matching texts starts again and
    // "*" stays until a whole round is done.
    if (p.textdifferat >= 0) p.textdifferat = -1, p.textclean = 0;
    const int32_t budget = p.textchecked ? std::min(kTextChecksPerPass, others) : others;
    p.textchecked = true;
    for (int32_t k = 0; k < budget; ++k) {
        // The scan wraps within entries 1 to others and carries on where the last pass stopped.
        // With 4 others and a stop after entry 2, it goes 3, 4, 1, 2.
        if (p.textscan < 1 || p.textscan > others) p.textscan = 1;
        const int32_t n = p.textscan++;
        if (differs(n)) {
            p.textdifferat = n, p.textsdiffer = true, p.textclean = 0;
            return "*";
        }
        p.textclean = std::min(p.textclean + 1, others);
    }
    // As many matches in a row as there are other entries make a full round. With one vert
    // selected both numbers are 0, and its text is shown at once.
    if (p.textclean >= others) p.textsdiffer = false;
    return p.textsdiffer ? "*" : EscapeVertText(first);
}

template <class Value>
float CommonLogic(Conv c, Value value) {
    return Common(KIND_LOGIC, c, value);
}

// Called when only logics are selected, so the list is not empty. The operand fields need a shared
// type, like their layout.
void WriteLogicBlock() {
    const LogicColumns& l = store.logics;
    const int32_t type = CommonType();
    WriteType(type >= 0 ? static_cast<float>(type) : kDiffers);
    WriteField(4, "edge", EDGE, CommonLogic(EDGE, [&](int32_t i) { return l.edge[i]; }));
    WriteField(5, "enabled", F0, CommonLogic(F0, [&](int32_t i) { return static_cast<float>(l.enabled[i]); }));
    WriteField(6, "v", VALUE, CommonLogic(VALUE, [&](int32_t i) { return LoadShared(l.rec[i].tu); }));
    if (type >= 0) {
        const Column<int32_t>* ops[3] = {&l.l1, &l.l2, &l.l3};
        for (int32_t j = 0; j < 3; ++j)
            if (HasLabel(type, j))
                WriteField(7 + j, Label(type, j), F0,
                           CommonLogic(F0, [&](int32_t i) { return static_cast<float>((*ops[j])[i]); }));
        SetPanelText(FieldId(11), type < kOpcodeCount ? opcodes[type].description : "");
    }
    WriteField(10, "pc", F0, CommonLogic(F0, [&](int32_t i) { return static_cast<float>(l.l4[i]); }));
}

void SeveralDisplay() {
    if (panel.panelmode != 2) {
        // The reset comes before the layout, so the fields shown by it start with empty caches.
        ResetShown();
        panel.panelmode = 2;
        SeveralLayout();
    }
    SeveralHeadline();
    WritePositionFields();
    // Field 11 holds either the verts' text or the logics' description. The two cannot meet,
    // because LogicsOnly is false as soon as a vert is selected.
    if (Count(KIND_VERT)) SetPanelText(FieldId(11), CommonVertText());
    if (LogicsOnly()) WriteLogicBlock();
    else WriteKindBlock();
}

void NothingDisplay() {
    // Written once on entry; later passes with nothing selected return here.
    if (panel.panelmode == 0) return;
    panel.panelmode = 0;
    ResetShown();
    SetPanelText(ID_P_TITLE, "Nothing selected");
    HideFields();
}

// [SECTION] Hover text

void SetHoverText(const std::string& text) {
    // Counts changes of text, and the very first call even when it is empty. The status bar itself
    // is set on every call.
    if (panel.hovertext != text || panel.hoverwrites == 0) ++panel.hoverwrites;
    panel.hovertext = text;
    if (app.statusbar) plat::SetStatusText(app.statusbar, SBP_HOVER, text);
}

std::string TwoVertHover(const char* name, int32_t i, uint32_t vv, Kind kind) {
    return WithGroup(std::string(name) + " " + std::to_string(i) + ", V1=" + std::to_string(V1Of(vv)) +
                         ", V2=" + std::to_string(V2Of(vv)),
                     ItemGroup(kind, i));
}

std::string OneVertHover(const char* name, int32_t i, int32_t v, Kind kind) {
    return WithGroup(std::string(name) + " " + std::to_string(i) + ", V=" + std::to_string(v), ItemGroup(kind, i));
}

// The operand is counted from 0 but shown from 1, so operand 1 of logic 7 reads "Logic 7, l2=" and
// its value.
std::string ConnectorHover(int32_t logic, int32_t operand) {
    const LogicColumns& l = store.logics;
    const int32_t value = operand == 0 ? l.l1[logic] : operand == 1 ? l.l2[logic] : l.l3[logic];
    return "Logic " + std::to_string(logic) + ", l" + std::to_string(operand + 1) + "=" + std::to_string(value);
}

// Slot s of `hovershown`: its item and its text.
std::string HoverTextOf(int32_t slot, int32_t i) {
    switch (slot) {
        case KIND_VERT:
            return WithGroup("Vert " + std::to_string(i) + ", O " + std::to_string(store.verts.obj[i]),
                             ItemGroup(KIND_VERT, i));
        case KIND_LOGIC: return WithGroup("Logic " + std::to_string(i), ItemGroup(KIND_LOGIC, i));
        case KIND_ROD: return TwoVertHover("Rod", i, store.rods.V1V2[i], KIND_ROD);
        case KIND_STICK: return TwoVertHover("Stick", i, store.sticks.V1V2[i], KIND_STICK);
        case KIND_SPRING: return TwoVertHover("Spring", i, store.springs.V1V2[i], KIND_SPRING);
        case KIND_PIN: return TwoVertHover("Pin", i, store.pins.V1V2[i], KIND_PIN);
        case KIND_ANCHOR: return OneVertHover("Anchor", i, store.anchors.V[i], KIND_ANCHOR);
        case KIND_CHARGE: return OneVertHover("Charge", i, store.charges.V[i], KIND_CHARGE);
        case KIND_HEAT: return OneVertHover("Heat", i, store.heats.V[i], KIND_HEAT);
        case KIND_HSLOT: return OneVertHover("HSlot", i, store.hslots.V[i], KIND_HSLOT);
        case KIND_VSLOT: return OneVertHover("VSlot", i, store.vslots.V[i], KIND_VSLOT);
        case KIND_ROCKET: return OneVertHover("Rocket", i, store.rockets.V[i], KIND_ROCKET);
        // Slots from kSelectableKinds on stand for the three connectors, with a logic as their
        // item; the slot less kSelectableKinds is the operand.
        default: return ConnectorHover(i, slot - kSelectableKinds);
    }
}

void HoverTexts() {
    // With no pick candidates the text is cleared, and so is the memory of what was shown, so that
    // hovering the same item again writes it anew.
    if (editor.nof_pickcands == 0) {
        panel.hoverindex = -1;
        for (int32_t& h : panel.hovershown) h = -1;
        SetHoverText("");
        return;
    }
    const EditorState& e = editor;
    // Visit order; the charge's turn goes to the first hovered connector when no charge is.
    int32_t charge = e.hover_charge, chargeslot = KIND_CHARGE;
    if (charge < 0) {
        if (e.hover_l1 >= 0) charge = e.hover_l1, chargeslot = kSelectableKinds;
        else if (e.hover_l2 >= 0) charge = e.hover_l2, chargeslot = kSelectableKinds + 1;
        else if (e.hover_l3 >= 0) charge = e.hover_l3, chargeslot = kSelectableKinds + 2;
    }
    const int32_t slots[12][2] = {
        {KIND_VERT, e.hover_vert},     {KIND_LOGIC, e.hover_logic},   {KIND_ROD, e.hover_rod},
        {KIND_STICK, e.hover_stick},   {KIND_SPRING, e.hover_spring}, {KIND_PIN, e.hover_pin},
        {KIND_ANCHOR, e.hover_anchor}, {chargeslot, charge},          {KIND_HEAT, e.hover_heat},
        {KIND_HSLOT, e.hover_hslot},   {KIND_VSLOT, e.hover_vslot},   {KIND_ROCKET, e.hover_rocket}};
    // Once one text is written, later hovered items write theirs too, so the last in the order
    // stays. With vert 5 and rod 2 hovered, the rod's text remains. Only its slot is remembered,
    // so the next pass finds the vert unshown and writes both again, with the same result.
    bool wrote = false;
    for (const auto& [slot, item] : slots) {
        if (item < 0) {
            panel.hovershown[slot] = -1;
            continue;
        }
        if (item == panel.hovershown[slot] && !wrote) continue;
        SetHoverText(HoverTextOf(slot, item));
        for (int32_t& h : panel.hovershown) h = -1;
        panel.hovershown[slot] = item;
        panel.hoverindex = item;
        wrote = true;
    }
}

}  // namespace

// [SECTION] Interface

PanelControl& PanelControlOf(int32_t id) { return panel.controls[id - kPanelFirstId]; }

// The record takes the text and counts the write with or without a window, so the panel's state
// can be read either way.
void SetPanelText(int32_t id, const std::string& text) {
    PanelControl& c = PanelControlOf(id);
    c.text = text;
    ++c.writes;
    if (plat::UiWindow w = WindowOfControl(id)) plat::SetUiWindowText(w, text);
}

// The window's own text takes precedence where one exists; the record stands in otherwise.
std::string PanelText(int32_t id) {
    if (plat::UiWindow w = WindowOfControl(id)) return plat::UiWindowText(w);
    return PanelControlOf(id).text;
}

void ShowPanelControl(int32_t id, bool shown) {
    PanelControlOf(id).shown = shown;
    if (plat::UiWindow w = WindowOfControl(id)) plat::ShowUiWindow(w, shown ? plat::kSwShow : plat::kSwHide);
}

// Mode 1 shows the field sunken, 0 shows it plain, and any other value hides it.
void ShowPanelField(int32_t id, int32_t mode) {
    // Laying out a field ends an edit in progress, and the companion control goes with it. The
    // swatch has no companion, so for it the control after it is left alone.
    shell.paneledit = 0;
    if (id != ID_P_COLOUR) {
        ShowPanelControl(id + 1, false);
        if (id == FieldId(2)) ShowPanelControl(ID_P_COLOUR, false);
    }
    PanelControl& c = PanelControlOf(id);
    if (mode != 0 && mode != 1) {
        ShowPanelControl(id, false);
        return;
    }
    c.sunken = mode == 1;
    if (plat::UiWindow w = WindowOfControl(id)) {
        plat::WindowRecord* r = plat::WindowOf(w);
        // Only the edge bit changes; the other style bits are carried over.
        r->exstyle = c.sunken ? r->exstyle | plat::kWsExStaticEdge : r->exstyle & ~plat::kWsExStaticEdge;
        plat::SetUiWindowStyle(w, c.sunken ? r->style | plat::kSsSunken : r->style & ~plat::kSsSunken);
    }
    ShowPanelControl(id, true);
}

// Mode -1 makes the nothing, one-item and several-items displays see a change of mode. The group
// and obj displays start over because ResetShown sets their remembered numbers to -1.
void ResetPanelCaches() {
    panel.panelmode = -1;
    ResetShown();
    for (int32_t& h : panel.hovershown) h = -1;
}

std::string EscapeVertText(const VertText& text) {
    // Trailing zero bytes are padding and are dropped; a zero in the middle stays and prints as
    // %00.
    int32_t end = kVertTextBytes;
    while (end > 0 && text.bytes[end - 1] == 0) --end;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(end);
    for (int32_t i = 0; i < end; ++i) {
        // Made unsigned first. As a negative char, a byte from 0x80 up would pass the test for
        // control characters and give a bad index into kHex.
        const uint8_t b = static_cast<uint8_t>(text.bytes[i]);
        // The percent sign is escaped as well, so an escape cannot be confused with plain text: A,
        // a line feed and 50% become "A%0A50%25". Bytes 0x80 to 0xFE pass unchanged.
        if (b < 0x20 || b == '%' || b == 0x7F || b == 0xFF) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

void UpdateSelectionDisplay() {
    if (editor.selchanged) {
        // Cleared before the work, so one change of selection causes one reset.
        editor.selchanged = 0;
        ResetPanelCaches();
    }
    if (!shell.states.showoptions) {
        // Hidden again on each pass while the options are off; the flag records that a fresh
        // layout is due when they return.
        HideFields();
        panel.optionshidden = true;
    } else {
        if (panel.optionshidden) {
            // The column came back: lay the panel out again at once, not at the next selection.
            panel.optionshidden = false;
            ResetPanelCaches();
        }
        // A group goes before an obj, and both count only in select mode. Otherwise the number of
        // selected items decides.
        if (shell.states.curmode == ID_T_SELECT && editor.selgroup >= 0) GroupDisplay();
        else if (shell.states.curmode == ID_T_SELECT && editor.selobj >= 0) ObjDisplay();
        else if (store.nof_selected == 0) NothingDisplay();
        else if (store.nof_selected == 1) OneItemDisplay();
        else SeveralDisplay();
    }
    // Overlays and hover text do not depend on the options column, so they are updated even while
    // the panel is hidden.
    WriteOverlays();
    HoverTexts();
}
