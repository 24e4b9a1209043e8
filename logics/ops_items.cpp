// Item property opcodes: logics read and write the fields of verts, rods, sticks, springs, pins,
// anchors, slots, rockets, charges, heats and objs in place while the physics runs.
//
// Each reaches its item through an operand logic that refers to it, and the index is checked
// against the current count at every use. Values are in the scene file's units: velocities per
// second (one frame is 1/125 s), spring stiffness and damping and stick strength as the file
// writes them, obj level as the file's level, colours as raw bits carried in the value.
#include <bit>
#include <cmath>

#include "logics/interpreter.h"
#include "logics/objmotion.h"
#include "model/convert.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/store.h"
#include "model/units.h"

namespace {

// [SECTION] Generic shapes

float Same(float v) { return v; }

// Writer: item of kind Letter through l1, value through l2, stored after Convert.
template <char Letter, auto Kind, auto Field, float (*Convert)(float) = Same>
void WriteField(OpContext& c) {
    int32_t i;
    float v;
    if (!ReferredItem(c, 0, Letter, &i) || !OperandValue(c, 1, &v)) return;
    StoreShared(((store.*Kind).*Field)[i], Convert(v));
}

// Reader: item of kind Letter through l1; v := Convert(field).
template <char Letter, auto Kind, auto Field, float (*Convert)(float) = Same>
void ReadField(OpContext& c) {
    int32_t i;
    if (!ReferredItem(c, 0, Letter, &i)) return;
    SetLogicValue(c.t, Convert(LoadShared(((store.*Kind).*Field)[i])));
}

// Reference reader: item of kind Letter through l2; own l1 := Get(item). With Sweep, the
// revalidation sweep follows, since the reference read may name nothing (-1, -2).
template <char Letter, int32_t (*Get)(int32_t), bool Sweep = false>
void ReadReference(OpContext& c) {
    int32_t i;
    if (!ReferredItem(c, 1, Letter, &i)) return;
    SetLogicOperand(c.t, 1, Get(i));
    if (Sweep) RevalidateAfterChange(c);
}

// [SECTION] Verts

PointVertex& Vert(int32_t v) { return store.verts.rec[v]; }

// Moves the vert without changing its velocity: the previous position moves with it, and is
// stored first.
void MoveX(OpContext& c) {
    int32_t v;
    float x;
    if (!ReferredItem(c, 0, 'V', &v) || !OperandValue(c, 1, &x)) return;
    PointVertex& r = Vert(v);
    StoreShared(r.tu, x + LoadShared(r.tu) - LoadShared(r.x));
    StoreShared(r.x, x);
}

void MoveY(OpContext& c) {
    int32_t v;
    float y;
    if (!ReferredItem(c, 0, 'V', &v) || !OperandValue(c, 1, &y)) return;
    PointVertex& r = Vert(v);
    StoreShared(r.tv, y + LoadShared(r.tv) - LoadShared(r.y));
    StoreShared(r.y, y);
}

void SetVx(OpContext& c) {
    int32_t v;
    float vx;
    if (!ReferredItem(c, 0, 'V', &v) || !OperandValue(c, 1, &vx)) return;
    StoreShared(Vert(v).tu, LoadShared(Vert(v).x) - vx / 125);
}

void SetVy(OpContext& c) {
    int32_t v;
    float vy;
    if (!ReferredItem(c, 0, 'V', &v) || !OperandValue(c, 1, &vy)) return;
    StoreShared(Vert(v).tv, LoadShared(Vert(v).y) - vy / 125);
}

template <int32_t Axis>
void ReadVert(OpContext& c) {
    int32_t v;
    if (!ReferredItem(c, 0, 'V', &v)) return;
    const PointVertex& r = Vert(v);
    float x = LoadShared(r.x), y = LoadShared(r.y);
    float out = Axis == 0 ? x : Axis == 1 ? y : Axis == 2 ? LoadShared(r.z)
              : Axis == 3 ? (x - LoadShared(r.tu)) * 125 : (y - LoadShared(r.tv)) * 125;
    SetLogicValue(c.t, out);
}

void SetZ(OpContext& c) {
    int32_t v;
    float z;
    if (!ReferredItem(c, 0, 'V', &v) || !OperandValue(c, 1, &z)) return;
    StoreShared(Vert(v).z, z);
}

void SetVertColour(OpContext& c) {
    int32_t v;
    float col;
    if (!ReferredItem(c, 0, 'V', &v) || !OperandValue(c, 1, &col)) return;
    StoreShared(Vert(v).colour, std::bit_cast<uint32_t>(col));
}

void ReadVertColour(OpContext& c) {
    int32_t v;
    if (!ReferredItem(c, 0, 'V', &v)) return;
    SetLogicValue(c.t, std::bit_cast<float>(LoadShared(Vert(v).colour)));
}

float Distance(int32_t a, int32_t b) {
    float dx = LoadShared(Vert(b).x) - LoadShared(Vert(a).x);
    float dy = LoadShared(Vert(b).y) - LoadShared(Vert(a).y);
    return std::sqrt(dx * dx + dy * dy);
}

void VertDistance(OpContext& c) {
    int32_t a, b;
    if (!ReferredItem(c, 0, 'V', &a) || !ReferredItem(c, 1, 'V', &b)) return;
    SetLogicValue(c.t, Distance(a, b));
}

// [SECTION] Two-vert items, anchors, slots, rockets, charges, heats

template <auto Kind>
int32_t FirstVert(int32_t i) { return V1Of(LoadShared((store.*Kind).V1V2[i])); }
template <auto Kind>
int32_t SecondVert(int32_t i) { return V2Of(LoadShared((store.*Kind).V1V2[i])); }
template <auto Kind>
int32_t HeldVert(int32_t i) { return LoadShared((store.*Kind).V[i]); }

// Stored stick strength is (4 s)^2 for the file's s.
float StrengthToStored(float s) { return (4 * s) * (4 * s); }
float StoredToStrength(float s) { return std::sqrt(s) * 0.25f; }
// Spring stiffness and damping are stored per physics frame.
float StiffnessToStored(float k) { return k * kTenDt2; }
float StoredToStiffness(float k) { return k / 6.400001e-05f / 10; }
float DampingToStored(float d) { return d / 125; }
float StoredToDamping(float d) { return d * 125; }

float SpringLength(int32_t s) {
    uint32_t pair = LoadShared(store.springs.V1V2[s]);
    return Distance(V1Of(pair), V2Of(pair));
}

void SpringCurrentLength(OpContext& c) {
    int32_t s;
    if (!ReferredItem(c, 0, 'S', &s)) return;
    SetLogicValue(c.t, SpringLength(s));
}

void SpringCurrentForce(OpContext& c) {
    int32_t s;
    if (!ReferredItem(c, 0, 'S', &s)) return;
    float k = StoredToStiffness(LoadShared(store.springs.k[s]));
    SetLogicValue(c.t, k * (LoadShared(store.springs.len[s]) - SpringLength(s)));
}

int32_t LinkedSpring(int32_t s) { return LoadShared(store.springs.spring[s]); }

void LinkSpring(OpContext& c) {
    int32_t s, other;
    if (!ReferredItem(c, 0, 'S', &s) || !ReferredItem(c, 1, 'S', &other)) return;
    StoreShared(store.springs.spring[s], other);
    RequestLinkRefresh();
}

// Hslot V1 and V2 are floats: -1 / -2 with a coordinate in V2 for line slots, or two carrier verts
// held as whole-numbered floats. The solver takes the carriers as vert indices, so a logic write
// never leaves a carrier slot naming a vert that does not exist.
bool NamesVert(float v) {
    int32_t i = TruncateToInt(v);
    return i >= 0 && i < store.nof_verts;
}

int32_t HSlotFirst(int32_t h) { return TruncateToInt(LoadShared(store.hslots.V1[h])); }
int32_t HSlotSecond(int32_t h) { return TruncateToInt(LoadShared(store.hslots.V2[h])); }

void SetHSlotFirst(OpContext& c) {
    int32_t h, v;
    if (!ReferredItem(c, 0, 'h', &h) || !ReferredItem(c, 1, 'V', &v)) return;
    // A line slot becoming a carrier slot holds a coordinate in V2. When that coordinate is no vert
    // index it would reach the solver as one; the slot takes the new carrier twice instead (a
    // degenerate line, as two carriers at one point) until V2 is written.
    if (!NamesVert(LoadShared(store.hslots.V2[h]))) StoreShared(store.hslots.V2[h], static_cast<float>(v));
    StoreShared(store.hslots.V1[h], static_cast<float>(v));
    RequestLinkRefresh();
}

void SetHSlotSecond(OpContext& c) {
    int32_t h, v;
    if (!ReferredItem(c, 0, 'h', &h) || !ReferredItem(c, 1, 'V', &v)) return;
    StoreShared(store.hslots.V2[h], static_cast<float>(v));
    RequestLinkRefresh();
}

void SetHSlotLine(OpContext& c) {
    int32_t h;
    float y;
    if (!ReferredItem(c, 0, 'h', &h) || !OperandValue(c, 1, &y)) return;
    // On a carrier slot V2 is a vert index: a value that names no vert is not stored.
    if (HSlotFirst(h) >= 0 && !NamesVert(y)) return;
    StoreShared(store.hslots.V2[h], y);
}

int32_t RocketTurnVert(int32_t r) { return LoadShared(store.rockets.Vrot[r]); }

void SetRocketTurnVert(OpContext& c) {
    int32_t r, v;
    if (!ReferredItem(c, 0, 'R', &r) || !ReferredItem(c, 1, 'V', &v)) return;
    StoreShared(store.rockets.Vrot[r], v);
    RequestLinkRefresh();
}

// [SECTION] Objs

void ReadObjColour(OpContext& c) {
    int32_t o;
    if (!ReferredItem(c, 0, 'O', &o)) return;
    SetLogicValue(c.t, std::bit_cast<float>(LoadShared(store.objs.rec[o].colour)));
}

void SetObjColour(OpContext& c) {
    int32_t o;
    float col;
    if (!ReferredItem(c, 0, 'O', &o) || !OperandValue(c, 1, &col)) return;
    uint32_t bits = std::bit_cast<uint32_t>(col) | 0xFF000000u;
    ObjRecord& r = store.objs.rec[o];
    StoreShared(r.colour, bits);
    int32_t first = LoadShared(r.firstvert), end = first + LoadShared(r.nverts);
    if (first < 0) first = 0;
    if (end > store.nof_verts) end = store.nof_verts;
    for (int32_t v = first; v < end; ++v) StoreShared(Vert(v).colour, bits);
}

void ReadObjLevel(OpContext& c) {
    int32_t o;
    if (!ReferredItem(c, 0, 'O', &o)) return;
    SetLogicValue(c.t, (LoadShared(store.objs.rec[o].depth) - 0.5f) * 64);
}

void SetLevel(OpContext& c) {
    int32_t o;
    float level;
    if (!ReferredItem(c, 0, 'O', &o) || !OperandValue(c, 1, &level)) return;
    SetObjLevel(o, level * 0.015625f + 0.5f);
}

int32_t ObjOfVert(int32_t v) { return LoadShared(store.verts.obj[v]); }

template <int32_t Code>
void WriteMotion(OpContext& c) {
    int32_t o;
    float v;
    if (!ReferredItem(c, 0, 'O', &o) || !OperandValue(c, 1, &v)) return;
    WriteObjMotion(o, Code, v, 1);
}

template <int32_t Code>
void ReadMotion(OpContext& c) {
    int32_t o;
    if (!ReferredItem(c, 0, 'O', &o)) return;
    SetLogicValue(c.t, ReadObjMotion(o, Code));
}

}  // namespace

void AddItemHandlers(OpHandler* table) {
    table[OP_VXW] = MoveX;
    table[OP_VYW] = MoveY;
    table[OP_VVXW] = SetVx;
    table[OP_VVYW] = SetVy;
    table[OP_VXR] = ReadVert<0>;
    table[OP_VYR] = ReadVert<1>;
    table[OP_VZR] = ReadVert<2>;
    table[OP_VVXR] = ReadVert<3>;
    table[OP_VVYR] = ReadVert<4>;
    table[OP_VZW] = SetZ;
    table[OP_VCOLW] = SetVertColour;
    table[OP_VCOLR] = ReadVertColour;
    table[OP_VDIST] = VertDistance;

    table[OP_RLW] = WriteField<'r', &Store::rods, &RodColumns::len>;
    table[OP_RLR] = ReadField<'r', &Store::rods, &RodColumns::len>;
    table[OP_RV1R] = ReadReference<'r', FirstVert<&Store::rods>>;
    table[OP_RV2R] = ReadReference<'r', SecondVert<&Store::rods>>;

    table[OP_SLW] = WriteField<'s', &Store::sticks, &StickColumns::len>;
    table[OP_SSW] = WriteField<'s', &Store::sticks, &StickColumns::strength, StrengthToStored>;
    table[OP_SXW] = WriteField<'s', &Store::sticks, &StickColumns::explosiveness>;
    table[OP_SLR] = ReadField<'s', &Store::sticks, &StickColumns::len>;
    table[OP_SSR] = ReadField<'s', &Store::sticks, &StickColumns::strength, StoredToStrength>;
    table[OP_SXR] = ReadField<'s', &Store::sticks, &StickColumns::explosiveness>;
    table[OP_SV1R] = ReadReference<'s', FirstVert<&Store::sticks>>;
    table[OP_SV2R] = ReadReference<'s', SecondVert<&Store::sticks>>;

    table[OP_SPLW] = WriteField<'S', &Store::springs, &SpringColumns::len>;
    table[OP_SPKW] = WriteField<'S', &Store::springs, &SpringColumns::k, StiffnessToStored>;
    table[OP_SPDW] = WriteField<'S', &Store::springs, &SpringColumns::d, DampingToStored>;
    table[OP_SPAW] = WriteField<'S', &Store::springs, &SpringColumns::k1>;
    table[OP_SPBW] = WriteField<'S', &Store::springs, &SpringColumns::k2>;
    table[OP_SPSW] = LinkSpring;
    table[OP_SPLR] = ReadField<'S', &Store::springs, &SpringColumns::len>;
    table[OP_SPKR] = ReadField<'S', &Store::springs, &SpringColumns::k, StoredToStiffness>;
    table[OP_SPDR] = ReadField<'S', &Store::springs, &SpringColumns::d, StoredToDamping>;
    table[OP_SPAR] = ReadField<'S', &Store::springs, &SpringColumns::k1>;
    table[OP_SPBR] = ReadField<'S', &Store::springs, &SpringColumns::k2>;
    table[OP_SPCLR] = SpringCurrentLength;
    table[OP_SPFR] = SpringCurrentForce;
    table[OP_SPV1R] = ReadReference<'S', FirstVert<&Store::springs>>;
    table[OP_SPV2R] = ReadReference<'S', SecondVert<&Store::springs>>;
    table[OP_SPSR] = ReadReference<'S', LinkedSpring, true>;

    table[OP_PV1R] = ReadReference<'P', FirstVert<&Store::pins>>;
    table[OP_PV2R] = ReadReference<'P', SecondVert<&Store::pins>>;

    table[OP_AVR] = ReadReference<'A', HeldVert<&Store::anchors>>;
    table[OP_AXW] = WriteField<'A', &Store::anchors, &AnchorColumns::x>;
    table[OP_AYW] = WriteField<'A', &Store::anchors, &AnchorColumns::y>;
    table[OP_AXR] = ReadField<'A', &Store::anchors, &AnchorColumns::x>;
    table[OP_AYR] = ReadField<'A', &Store::anchors, &AnchorColumns::y>;

    table[OP_HSVR] = ReadReference<'h', HeldVert<&Store::hslots>>;
    table[OP_HSV1R] = ReadReference<'h', HSlotFirst, true>;
    table[OP_HSV2R] = ReadReference<'h', HSlotSecond, true>;
    table[OP_HSV1W] = SetHSlotFirst;
    table[OP_HSV2W] = SetHSlotSecond;
    table[OP_HSYR] = ReadField<'h', &Store::hslots, &HSlotColumns::V2>;
    table[OP_HSYW] = SetHSlotLine;

    table[OP_VSVR] = ReadReference<'v', HeldVert<&Store::vslots>>;
    table[OP_VSXR] = ReadField<'v', &Store::vslots, &VSlotColumns::x>;
    table[OP_VSXW] = WriteField<'v', &Store::vslots, &VSlotColumns::x>;

    table[OP_RTVR] = ReadReference<'R', HeldVert<&Store::rockets>>;
    table[OP_RTVRR] = ReadReference<'R', RocketTurnVert, true>;
    table[OP_RTVRW] = SetRocketTurnVert;
    table[OP_RTAR] = ReadField<'R', &Store::rockets, &RocketColumns::angle>;
    table[OP_RTAW] = WriteField<'R', &Store::rockets, &RocketColumns::angle>;
    table[OP_RTFR] = ReadField<'R', &Store::rockets, &RocketColumns::force>;
    table[OP_RTFW] = WriteField<'R', &Store::rockets, &RocketColumns::force>;

    table[OP_CVR] = ReadReference<'C', HeldVert<&Store::charges>>;
    table[OP_CCR] = ReadField<'C', &Store::charges, &ChargeColumns::charge>;
    table[OP_CCW] = WriteField<'C', &Store::charges, &ChargeColumns::charge>;

    table[OP_HVR] = ReadReference<'H', HeldVert<&Store::heats>>;
    table[OP_HHR] = ReadField<'H', &Store::heats, &HeatColumns::heat>;
    table[OP_HHW] = WriteField<'H', &Store::heats, &HeatColumns::heat>;

    table[OP_OCOLR] = ReadObjColour;
    table[OP_OCOLW] = SetObjColour;
    table[OP_OLR] = ReadObjLevel;
    table[OP_OLW] = SetLevel;
    table[OP_VOR] = ReadReference<'V', ObjOfVert>;
    table[OP_OXW] = WriteMotion<kObjMotionX>;
    table[OP_OYW] = WriteMotion<kObjMotionY>;
    table[OP_OVXW] = WriteMotion<kObjMotionVx>;
    table[OP_OVYW] = WriteMotion<kObjMotionVy>;
    table[OP_OXR] = ReadMotion<kObjMotionX>;
    table[OP_OYR] = ReadMotion<kObjMotionY>;
    table[OP_OVXR] = ReadMotion<kObjMotionVx>;
    table[OP_OVYR] = ReadMotion<kObjMotionVy>;
}
