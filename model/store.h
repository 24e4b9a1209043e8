// The scene store: every item of the open scene, one column per field, per kind.
//
// Items are known by index alone; every reference between items is an index, so inserting or
// deleting an item renumbers every reference to its kind. Counts, capacities and column blocks
// change only on the GUI thread while the physics is paused or held in the request service; the
// physics threads read them without locks and write field values in place.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/column.h"

using plat::Column;

// Limits and start capacities. The growth step of a kind equals its start capacity.
constexpr int32_t kItemLimit = 65536;   // every kind but charges and objs
constexpr int32_t kChargeLimit = 1024;
constexpr int32_t kObjLimit = 16384;
constexpr int32_t kVertTextBytes = 1024;
constexpr float kNewObjDepth = 0.5f;  // `newobjdepth`
// The sleep counter of a vert that was just made or moved: it counts down to sleep from here.
constexpr uint8_t kVertAwake = 250;

// The thirteen item kinds, in the order of the selection lists and the kind letters.
enum Kind : int32_t {
    KIND_VERT, KIND_LOGIC, KIND_ROD, KIND_STICK, KIND_SPRING, KIND_PIN, KIND_ANCHOR,
    KIND_CHARGE, KIND_HEAT, KIND_HSLOT, KIND_VSLOT, KIND_ROCKET, KIND_OBJ,
    KIND_COUNT
};
constexpr int32_t kSelectableKinds = 12;  // every kind but objs
// The letter of each kind in opcode signatures and logic links.
constexpr char kKindLetter[KIND_COUNT] = {'V', 'L', 'r', 's', 'S', 'P', 'A', 'C', 'H', 'h', 'v', 'R', 'O'};
// The grab list is sized and reallocated like a kind, after the thirteen.
constexpr Kind kGrabList = static_cast<Kind>(KIND_COUNT);

// The point-sprite record shared by verts, logics, overlays and the vertex buffer, copied there as
// it stands (position, point size, diffuse, specular, one texture coordinate pair).
struct PointVertex {
    float x, y, z;
    float psize;
    uint32_t colour;  // ARGB
    uint32_t spare;
    float tu, tv;     // verts: xold, yold; logics: val1, val2
};
static_assert(sizeof(PointVertex) == 32);
static_assert(offsetof(PointVertex, psize) == 12 && offsetof(PointVertex, colour) == 16 &&
              offsetof(PointVertex, spare) == 20 && offsetof(PointVertex, tu) == 24 &&
              offsetof(PointVertex, tv) == 28);

// A field that another thread may write or read at the same time: the physics threads move the
// verts while the GUI thread draws and reports them, and the GUI thread and the logics move verts
// while the physics steps. Each such access is one whole relaxed atomic load or store (a plain
// move on x86-64), so a reader sees the old or the new value and the program stays defined.
template <class T>
inline T LoadShared(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <class T>
inline void StoreShared(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
// A record copied field by field while its threads may write it: a torn record is off by one
// step for one frame.
inline PointVertex LoadRecord(const PointVertex& p) {
    return {LoadShared(p.x),      LoadShared(p.y),     LoadShared(p.z),  LoadShared(p.psize),
            LoadShared(p.colour), LoadShared(p.spare), LoadShared(p.tu), LoadShared(p.tv)};
}

struct VertText { char bytes[kVertTextBytes]; };  // `ctfn`, NUL padded

struct DepthEntry { float z; int32_t index; };      // `depthorder`: draw order
struct DrawPosEntry { int32_t index; int32_t pos; };  // `drawpos`: inverse of the draw order

struct SpriteTexture;  // owned by the renderer

struct ObjRecord {
    int32_t firstvert;  // index of its first vert
    int32_t nverts;
    uint32_t colour;    // ARGB
    float depth;        // file level = (depth - 0.5) * 64
    int32_t group;
};

// Two end verts of a rod, stick, spring or pin: smaller index low, larger high.
inline uint32_t PackV1V2(int32_t a, int32_t b) {
    uint32_t lo = static_cast<uint32_t>(a < b ? a : b), hi = static_cast<uint32_t>(a < b ? b : a);
    return lo | hi << 16;
}
inline int32_t V1Of(uint32_t v1v2) { return static_cast<int32_t>(v1v2 & 0xFFFFu); }
inline int32_t V2Of(uint32_t v1v2) { return static_cast<int32_t>(v1v2 >> 16); }

// Every column of a kind's list (its Apply), one at a time.
template <class Columns, class F>
void ForEachColumn(Columns& columns, F&& f) {
    columns.Apply([&](auto&... c) { (f(c), ...); });
}
// The kind's columns at a new capacity, keeping the first `keep` items; all or nothing. The kinds
// with more to it (verts, sticks, objs) have their own Reallocate.
template <class Columns>
bool ReallocateAll(Columns& columns, int32_t cap, int32_t keep) {
    return columns.Apply([&](auto&... c) { return plat::ReallocateColumns(cap, keep, c...); });
}
template <class Columns>
bool Reallocate(Columns& columns, int32_t cap, int32_t keep) {
    if constexpr (requires { columns.Reallocate(cap, keep); }) return columns.Reallocate(cap, keep);
    else return ReallocateAll(columns, cap, keep);
}

// The columns of each kind, the one list of them. `Apply(f)` hands f every column that moves with
// the kind's items, in field order: what grows, closes a gap or opens one passes them on from
// here (ForEachColumn, Reallocate). A kind's own `Reallocate` adds what its list does not hold:
// blocks sized by the capacity but rebuilt rather than moved, or fresh rows to clear.
struct VertColumns {
    Column<PointVertex> rec;
    Column<uint16_t> obj;
    // Widened from a byte: a vert may end any number of rods, and a wrapped count would turn a
    // rod-carrying vert into a free one for the collision and charge rules.
    Column<uint32_t> nrods;
    Column<int32_t> heatidx;     // -1: none
    Column<VertText> ctfn;
    Column<SpriteTexture*> spritetex;
    Column<uint8_t> awake[2];    // sleep counters, read and written alternately by frame parity
    Column<DepthEntry> depthorder;  // rebuilt after changes, not moved
    Column<DrawPosEntry> drawpos;
    template <class F> decltype(auto) Apply(F&& f) { return f(rec, obj, nrods, heatidx, ctfn, spritetex, awake[0], awake[1]); }
    bool Reallocate(int32_t cap, int32_t keep) {
        return Apply([&](auto&... c) { return plat::ReallocateColumns(cap, keep, c..., depthorder, drawpos); });
    }
    // Row `at` as every creator starts a vert of obj `o`: no rods, no heat, no sprite texture,
    // awake. Its text is the caller's to write.
    void StartRow(int32_t at, const PointVertex& record, int32_t o) {
        rec[at] = record;
        obj[at] = static_cast<uint16_t>(o);
        nrods[at] = 0;
        heatidx[at] = -1;
        spritetex[at] = nullptr;
        awake[0][at] = awake[1][at] = kVertAwake;
    }
};

struct LogicColumns {
    Column<PointVertex> rec;  // val1, val2 in tu, tv; a DBQRY logic keeps its connection there
    Column<uint8_t> enabled;
    Column<float> edge;
    Column<uint8_t> type;     // opcode number
    Column<int32_t> l1, l2, l3, l4;  // -1: unset
    Column<int32_t> group;
    template <class F> decltype(auto) Apply(F&& f) { return f(rec, enabled, edge, type, l1, l2, l3, l4, group); }
};

struct RodColumns {
    Column<uint32_t> V1V2;
    Column<float> len;
    Column<int32_t> group;
    template <class F> decltype(auto) Apply(F&& f) { return f(V1V2, len, group); }
};

struct StickColumns {
    Column<uint32_t> V1V2;
    Column<float> len;
    Column<float> strength;  // 16 * s^2 for the file's strength s
    Column<float> explosiveness;
    Column<int32_t> group;
    // The strength a stick had when it broke, which its breaking sound follows: the break
    // itself zeroes `strength`. Written whenever a break is queued.
    Column<float> breakstrength;
    template <class F> decltype(auto) Apply(F&& f) { return f(V1V2, len, strength, explosiveness, group, breakstrength); }
    bool Reallocate(int32_t cap, int32_t keep) {
        if (!ReallocateAll(*this, cap, keep)) return false;
        for (int32_t i = keep; i < cap; ++i) breakstrength[i] = 0;
        return true;
    }
};

struct SpringColumns {
    Column<uint32_t> V1V2;
    Column<float> len;
    Column<float> k, d;       // per physics frame
    Column<int32_t> spring;   // linked spring, -1 none, -2 oscillating
    Column<float> k1, k2;
    Column<int32_t> group;
    template <class F> decltype(auto) Apply(F&& f) { return f(V1V2, len, k, d, spring, k1, k2, group); }
};

struct PinColumns {
    Column<uint32_t> V1V2;
    Column<int32_t> group;
    template <class F> decltype(auto) Apply(F&& f) { return f(V1V2, group); }
};

struct AnchorColumns {
    Column<uint16_t> V;
    Column<float> x, y;  // the anchor point
    Column<int32_t> group;
    template <class F> decltype(auto) Apply(F&& f) { return f(V, x, y, group); }
};

struct ChargeColumns {
    Column<uint16_t> V;
    Column<float> charge;
    Column<int32_t> group;
    template <class F> decltype(auto) Apply(F&& f) { return f(V, charge, group); }
};

struct HeatColumns {
    Column<uint16_t> V;
    Column<float> heat;
    Column<int32_t> group;
    template <class F> decltype(auto) Apply(F&& f) { return f(V, heat, group); }
};

// HSlot V1 = -1: V2 is a y and V slides on y = V2; V1 = -2: V2 is an x;
// V1 >= 0: V1 and V2 are carrier vert indices held as whole-numbered floats.
struct HSlotColumns {
    Column<uint16_t> V;
    Column<float> V1, V2;
    Column<int32_t> group;
    template <class F> decltype(auto) Apply(F&& f) { return f(V, V1, V2, group); }
};

struct VSlotColumns {
    Column<uint16_t> V;
    Column<float> x;  // the x at which V is held
    Column<int32_t> group;
    template <class F> decltype(auto) Apply(F&& f) { return f(V, x, group); }
};

struct RocketColumns {
    Column<uint16_t> V;
    Column<int32_t> Vrot;  // -1: none; else the angle is measured from the direction Vrot -> V
    Column<float> angle;   // radians
    Column<float> force;
    Column<int32_t> group;
    template <class F> decltype(auto) Apply(F&& f) { return f(V, Vrot, angle, force, group); }
};

struct GrabColumns {
    Column<uint16_t> V;
    Column<float> x, y;    // the target the physics thread imposes every frame
    Column<float> dx, dy;  // the vert's x - xold, y - yold when grabbed
    template <class F> decltype(auto) Apply(F&& f) { return f(V, x, y, dx, dy); }
};

struct ObjColumns {
    Column<ObjRecord> rec;
    // cap_objs * cap_objs bytes; the physics preparation rebuilds its contents before every use,
    // so a reallocation does not copy it (it is 256 MiB at the limit).
    Column<uint8_t> nocollide;
    template <class F> decltype(auto) Apply(F&& f) { return f(rec); }
    bool Reallocate(int32_t cap, int32_t keep) {
        Column<ObjRecord> fresh = rec.Resized(cap, keep);
        Column<uint8_t> matrix = nocollide.Resized(cap * cap, 0, false);
        if (!fresh.allocated() || !matrix.allocated()) return false;
        rec.swap(fresh);
        nocollide.swap(matrix);
        return true;
    }
};

struct Store {
    int32_t nof_verts = 0, cap_verts = 0, grow_verts = 1024;
    VertColumns verts;
    int32_t nof_logics = 0, cap_logics = 0, grow_logics = 32;
    LogicColumns logics;
    int32_t nof_rods = 0, cap_rods = 0, grow_rods = 4096;
    RodColumns rods;
    int32_t nof_sticks = 0, cap_sticks = 0, grow_sticks = 128;
    StickColumns sticks;
    int32_t nof_springs = 0, cap_springs = 0, grow_springs = 32;
    SpringColumns springs;
    int32_t nof_pins = 0, cap_pins = 0, grow_pins = 32;
    PinColumns pins;
    int32_t nof_anchors = 0, cap_anchors = 0, grow_anchors = 32;
    AnchorColumns anchors;
    int32_t nof_charges = 0, cap_charges = 0, grow_charges = 32;
    ChargeColumns charges;
    int32_t nof_heats = 0, cap_heats = 0, grow_heats = 32;
    HeatColumns heats;
    int32_t nof_hslots = 0, cap_hslots = 0, grow_hslots = 32;
    HSlotColumns hslots;
    int32_t nof_vslots = 0, cap_vslots = 0, grow_vslots = 32;
    VSlotColumns vslots;
    int32_t nof_rockets = 0, cap_rockets = 0, grow_rockets = 32;
    RocketColumns rockets;
    int32_t nof_grabs = 0, cap_grabs = 0, grow_grabs = 32;
    GrabColumns grabs;
    int32_t nof_objs = 0, cap_objs = 0, grow_objs = 256;
    ObjColumns objs;

    int32_t nof_items = 0;     // the twelve item counts summed (objs and grabs excluded)
    int32_t nof_selected = 0;  // the twelve selection counts summed; 0 while nof_items is 0
};

extern Store store;

// Whether an index names an item of the store.
inline bool IsVert(int32_t v) { return v >= 0 && v < store.nof_verts; }
inline bool IsLogic(int32_t i) { return i >= 0 && i < store.nof_logics; }

// f(the kind's columns), for code that works on every kind alike; kGrabList gives the grab list.
template <class F>
decltype(auto) WithColumns(Kind kind, F&& f) {
    Store& s = store;
    switch (kind) {
        case KIND_VERT: return f(s.verts);
        case KIND_LOGIC: return f(s.logics);
        case KIND_ROD: return f(s.rods);
        case KIND_STICK: return f(s.sticks);
        case KIND_SPRING: return f(s.springs);
        case KIND_PIN: return f(s.pins);
        case KIND_ANCHOR: return f(s.anchors);
        case KIND_CHARGE: return f(s.charges);
        case KIND_HEAT: return f(s.heats);
        case KIND_HSLOT: return f(s.hslots);
        case KIND_VSLOT: return f(s.vslots);
        case KIND_ROCKET: return f(s.rockets);
        case KIND_OBJ: return f(s.objs);
        default: return f(s.grabs);
    }
}

// The count, capacity and growth step of one kind, for code that works on every kind alike.
struct KindSizes {
    int32_t* count;
    int32_t* cap;
    int32_t* grow;
    int32_t limit;
};
KindSizes SizesOf(Kind kind);
bool ReallocateKind(Kind kind, int32_t cap, int32_t keep);
// The bytes one item of the kind takes in its columns.
int64_t KindRowBytes(Kind kind);
