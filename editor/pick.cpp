/*
 * Finds the items near a scene point and turns the hovered one into entries of the pending pick
 * lists. HitTest scans the shown kinds in the store, gathers candidates in a scratch list, keeps
 * the best in editor.pickcands and sets the hover slot of the one at editor.pickcycle. CyclePick
 * moves that index over the kept candidates without testing again, so it depends on an earlier
 * HitTest. HoveredItem reads the slots back as a kind and index, which PickItem can widen to an
 * obj or a group before appending. The hover slots, candidates and pick lists all live in the
 * shared editor state.
 */
#include "editor/pick.h"

#include <algorithm>
#include <cmath>

#include "editor/selection.h"
#include "model/compare.h"
#include "model/machine.h"
#include "model/shell.h"

namespace {

// Positions are read whole while the physics thread may be writing them; the depth only of an
// item within reach.
struct Pos {
    float x, y;
};

// x and y are two separate loads, so each float is whole but the pair may straddle a write by the
// physics thread.
Pos VertPos(int32_t v) {
    const PointVertex& p = store.verts.rec[v];
    return {LoadShared(p.x), LoadShared(p.y)};
}

float VertZ(int32_t v) { return LoadShared(store.verts.rec[v].z); }

// d2 is a squared distance for every kind, so callers holding a plain distance must square it
// first, as HitSegments does.
void Add(int32_t code, int32_t index, float d2, float depth) {
    editor.hitscratch.push_back(PickCandidate{code, index, d2, depth});
}

float Dist2(float ax, float ay, float bx, float by) {
    float dx = ax - bx, dy = ay - by;
    return dx * dx + dy * dy;
}

// Connectors are tested only once the logic's own position is within reach. With reach2 = 16, a
// point 3 above the centre gives d2 = 9 and cd2 = 0 for the first connector, so both that
// connector and the logic become candidates. A point 4.5 above is dropped at once, although its
// cd2 is only 2.25.
void HitLogics(float x, float y, float reach2) {
    const Store& s = store;
    for (int32_t l = 0; l < s.nof_logics; ++l) {
        const PointVertex& p = s.logics.rec[l];
        float lx = LoadShared(p.x), ly = LoadShared(p.y), lz = LoadShared(p.z);
        float d2 = Dist2(x, y, lx, ly);
        // Written as a negated test so that a NaN position is skipped too.
        if (!(d2 <= reach2)) continue;
        for (int32_t c = 0; c < 3; ++c) {
            float cd2 = Dist2(x, y, lx + kConnectorOffset[c][0], ly + kConnectorOffset[c][1]);
            // The division is on the square, so a connector's radius is about 0.41 of the logic's.
            if (cd2 <= reach2 / 6) Add(kHitL1 + c, l, cd2, lz);
        }
        Add(kHitLogic, l, d2, lz);
    }
}

void HitVerts(float x, float y, float reach2) {
    const Store& s = store;
    for (int32_t v = 0; v < s.nof_verts; ++v) {
        Pos p = VertPos(v);
        float d2 = Dist2(x, y, p.x, p.y);
        if (d2 <= reach2) Add(kHitVert, v, d2, VertZ(v));
    }
}

void HitPins(float x, float y, float reach2) {
    const Store& s = store;
    for (int32_t i = 0; i < s.nof_pins; ++i) {
        int32_t va = V1Of(s.pins.V1V2[i]), vb = V2Of(s.pins.V1V2[i]);
        Pos a = VertPos(va), b = VertPos(vb);
        float da = Dist2(x, y, a.x, a.y), db = Dist2(x, y, b.x, b.y);
        // The nearer end counts, V1 on a tie.
        if (db < da) da = db, va = vb;
        if (da <= reach2) Add(kHitPin, i, da, VertZ(va));
    }
}

// These items have no position of their own; each is hit where its vert V[i] lies, and takes that
// vert's depth.
void HitSingles(int32_t code, const Column<uint16_t>& V, int32_t n, float x, float y, float reach2) {
    for (int32_t i = 0; i < n; ++i) {
        Pos p = VertPos(V[i]);
        float d2 = Dist2(x, y, p.x, p.y);
        if (d2 <= reach2) Add(code, i, d2, VertZ(V[i]));
    }
}

// A segment item is hit when the point's projection falls strictly inside it and its distance
// from the line is within reach. Worked with the dot and cross products: no arc cosine, and no
// undefined value for a point on an end or for ends that coincide.
void HitSegments(int32_t code, const Column<uint32_t>& v1v2, int32_t n, float x, float y, float reach) {
    for (int32_t i = 0; i < n; ++i) {
        uint32_t pair = v1v2[i];
        Pos a = VertPos(V1Of(pair)), b = VertPos(V2Of(pair));
        // Nothing within reach of the line's piece can lie outside its box grown by the reach.
        if ((x < a.x - reach && x < b.x - reach) || (x > a.x + reach && x > b.x + reach) ||
            (y < a.y - reach && y < b.y - reach) || (y > a.y + reach && y > b.y + reach))
            continue;
        float dx = b.x - a.x, dy = b.y - a.y, qx = x - a.x, qy = y - a.y;
        float len = std::sqrt(dx * dx + dy * dy);
        // Coinciding ends would divide by zero below; the negated form also drops a NaN length.
        if (!(len > 0)) continue;
        // t is the distance along the segment and p the distance from its line. For a = (0, 0), b
        // = (10, 0) and the point (4, 1), t = 4 and p = 10 / 10 = 1, a hit when reach is at least
        // 1.
        float t = (qx * dx + qy * dy) / len;
        float p = std::fabs(qx * dy - qy * dx) / len;
        if (p <= reach && t > 0 && t < len) Add(code, i, p * p, 0.5f * (VertZ(V1Of(pair)) + VertZ(V2Of(pair))));
    }
}

// Returns null for an unknown code, so both callers test the pointer before storing the index.
int32_t* SlotOfCode(int32_t code) {
    switch (code) {
        case kHitL1: return &editor.hover_l1;
        case kHitL2: return &editor.hover_l2;
        case kHitL3: return &editor.hover_l3;
        case kHitLogic: return &editor.hover_logic;
        case kHitPin: return &editor.hover_pin;
        case kHitAnchor: return &editor.hover_anchor;
        case kHitCharge: return &editor.hover_charge;
        case kHitHeat: return &editor.hover_heat;
        case kHitHSlot: return &editor.hover_hslot;
        case kHitVSlot: return &editor.hover_vslot;
        case kHitRocket: return &editor.hover_rocket;
        case kHitVert: return &editor.hover_vert;
        case kHitStick: return &editor.hover_stick;
        case kHitRod: return &editor.hover_rod;
        case kHitSpring: return &editor.hover_spring;
        default: return nullptr;
    }
}

// HitTest and CyclePick run this before setting a slot, so each leaves at most one slot set; -1
// means not hovered.
void ClearHoverSlots() {
    EditorState& e = editor;
    e.hover_vert = e.hover_logic = e.hover_l1 = e.hover_l2 = e.hover_l3 = -1;
    e.hover_anchor = e.hover_charge = e.hover_heat = e.hover_spring = e.hover_pin = -1;
    e.hover_hslot = e.hover_vslot = e.hover_rocket = e.hover_rod = e.hover_stick = -1;
}

}  // namespace

void HitTest(float x, float y) {
    const Store& s = store;
    const SceneStates& st = shell.states;
    std::vector<PickCandidate>& found = editor.hitscratch;
    found.clear();
    float zoom = st.zoom;
    // The reach grows only below a zoom of 0.5: zoom 2 gives 4 / 2 = 2, raised to 8, while zoom
    // 0.25 gives 16.
    float r = std::max(8.0f, 4.0f / zoom);
    if (!(r < 1e30f)) r = 8;  // a zoom of 0 or NaN from outside gives the closest reach
    // Names ending in 2 hold squared reaches, whereas HitSegments takes a plain one. At r = 8,
    // verts and logics are hit within 4 units, constraints within 1, rods and sticks within about
    // 1.33 and springs within about 2.67.
    float half2 = (r / 2) * (r / 2);
    if (st.showlogics) HitLogics(x, y, half2);
    if (st.showverts & kVertsShown) HitVerts(x, y, half2);
    if (st.showconstraints) {
        float eighth2 = (r / 8) * (r / 8);
        HitPins(x, y, eighth2);
        HitSingles(kHitAnchor, s.anchors.V, s.nof_anchors, x, y, eighth2);
        HitSingles(kHitCharge, s.charges.V, s.nof_charges, x, y, eighth2);
        HitSingles(kHitHeat, s.heats.V, s.nof_heats, x, y, eighth2);
        HitSingles(kHitHSlot, s.hslots.V, s.nof_hslots, x, y, eighth2);
        HitSingles(kHitVSlot, s.vslots.V, s.nof_vslots, x, y, eighth2);
        HitSingles(kHitRocket, s.rockets.V, s.nof_rockets, x, y, eighth2);
    }
    if (st.showrods) HitSegments(kHitRod, s.rods.V1V2, s.nof_rods, x, y, r / 6);
    if (st.showsticks) HitSegments(kHitStick, s.sticks.V1V2, s.nof_sticks, x, y, r / 6);
    if (st.showsprings) HitSegments(kHitSpring, s.springs.V1V2, s.nof_springs, x, y, r / 3);

    auto less = LessBy<CompareHitCandidates, PickCandidate>;
    size_t keep = std::min(found.size(), static_cast<size_t>(kPickCandidateLimit));
    // Only the first keep entries need ordering. Sorting before the cut makes the dropped
    // candidates the worst ones, and gives CyclePick its best-first order.
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(keep), found.end(), less);
    std::copy(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(keep), editor.pickcands);
    editor.nof_pickcands = static_cast<int32_t>(keep);

    ClearHoverSlots();
    if (keep == 0) {
        editor.pickcycle = 0;
        return;
    }
    // An index still in range is kept, so a repeated test hovers the same rank, which may be a
    // different item if the candidates changed.
    if (editor.pickcycle < 0 || editor.pickcycle >= editor.nof_pickcands) editor.pickcycle = 0;
    const PickCandidate& c = editor.pickcands[editor.pickcycle];
    if (int32_t* slot = SlotOfCode(c.kind)) *slot = c.index;
}

// Emptying the candidates as well keeps a later CyclePick from bringing the old hover back.
void ClearHover() {
    editor.nof_pickcands = 0;
    editor.pickcycle = 0;
    ClearHoverSlots();
}

bool HoveredItem(Kind* kind, int32_t* index) {
    static constexpr Kind kOrder[] = {KIND_VERT,  KIND_LOGIC,  KIND_ROD,  KIND_STICK, KIND_SPRING, KIND_PIN,
                                      KIND_ANCHOR, KIND_CHARGE, KIND_HEAT, KIND_HSLOT, KIND_VSLOT,  KIND_ROCKET};
    for (Kind k : kOrder) {
        // The connector slots are not consulted, so a hovered connector alone yields false. On
        // false, the outputs are left untouched.
        int32_t i = k == KIND_LOGIC ? editor.hover_logic : *HoverSlotOf(k);
        if (i >= 0) {
            *kind = k;
            *index = i;
            return true;
        }
    }
    return false;
}

void ClearPicks() {
    for (SelectionList& list : editor.pick) list.count = 0;
}

namespace {

// Relies on an obj's verts being one contiguous run starting at firstvert.
void PickObjVerts(int32_t o) {
    const ObjRecord& r = store.objs.rec[o];
    SelectionList& list = editor.pick[KIND_VERT];
    for (int32_t v = r.firstvert; v < r.firstvert + r.nverts; ++v) Append(list, v);
}

// Every member of group g: the verts of its objs, then the other kinds in the kind order.
void PickGroup(int32_t g) {
    // A vert's group is found through its obj here, so objs are scanned rather than verts.
    for (int32_t o = 0; o < store.nof_objs; ++o)
        if (store.objs.rec[o].group == g) PickObjVerts(o);
    for (int32_t k = KIND_LOGIC; k < kSelectableKinds; ++k) {
        Kind kind = static_cast<Kind>(k);
        int32_t n = *SizesOf(kind).count;
        for (int32_t i = 0; i < n; ++i)
            if (ItemGroup(kind, i) == g) Append(editor.pick[k], i);
    }
}

}  // namespace

// Adds to what is already pending; call ClearPicks first for a fresh pick. With whole set, a
// grouped item brings in its group, an ungrouped vert its obj's verts, and an ungrouped rod just
// itself. An index of -1, as in an empty hover slot, is ignored.
void PickItem(Kind kind, int32_t whole, int32_t index) {
    if (kind < 0 || kind >= kSelectableKinds || index < 0 || index >= *SizesOf(kind).count) return;
    int32_t g = whole ? ItemGroup(kind, index) : -1;
    if (g >= 0) PickGroup(g);
    else if (whole && kind == KIND_VERT) PickObjVerts(store.verts.obj[index]);
    else Append(editor.pick[kind], index);
}

void PickVert(int32_t whole, int32_t index) { PickItem(KIND_VERT, whole, index); }
void PickLogic(int32_t whole, int32_t index) { PickItem(KIND_LOGIC, whole, index); }
void PickRod(int32_t whole, int32_t index) { PickItem(KIND_ROD, whole, index); }
void PickStick(int32_t whole, int32_t index) { PickItem(KIND_STICK, whole, index); }
void PickSpring(int32_t whole, int32_t index) { PickItem(KIND_SPRING, whole, index); }
void PickPin(int32_t whole, int32_t index) { PickItem(KIND_PIN, whole, index); }
void PickAnchor(int32_t whole, int32_t index) { PickItem(KIND_ANCHOR, whole, index); }
void PickCharge(int32_t whole, int32_t index) { PickItem(KIND_CHARGE, whole, index); }
void PickHeat(int32_t whole, int32_t index) { PickItem(KIND_HEAT, whole, index); }
void PickHSlot(int32_t whole, int32_t index) { PickItem(KIND_HSLOT, whole, index); }
void PickVSlot(int32_t whole, int32_t index) { PickItem(KIND_VSLOT, whole, index); }
void PickRocket(int32_t whole, int32_t index) { PickItem(KIND_ROCKET, whole, index); }

void CyclePick(int32_t back) {
    ClearHoverSlots();
    int32_t n = editor.nof_pickcands;
    if (n <= 0) {
        editor.pickcycle = 0;
        return;
    }
    int32_t i = editor.pickcycle + (back ? -1 : 1);
    // With three candidates, stepping on from 2 gives 3 and wraps to 0, and stepping back from 0
    // gives -1 and wraps to 2.
    if (i >= n) i = 0;
    if (i < 0) i = n - 1;
    editor.pickcycle = i;
    const PickCandidate& c = editor.pickcands[i];
    if (int32_t* slot = SlotOfCode(c.kind)) *slot = c.index;
}
