#include "editor/join.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "editor/builders.h"
#include "editor/selection.h"
#include "engine/delete.h"
#include "engine/pause.h"
#include "model/messages.h"
#include "model/opcodes.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/undo.h"

// [SECTION] Join distance and the grid that finds near verts

float JoinBound() {
    float m = static_cast<float>(std::min(shell.states.snapsize, 8));
    return m * m - 2;
}

namespace {

bool Near(int32_t a, int32_t b, float bound) {
    const PointVertex& p = store.verts.rec[a];
    const PointVertex& q = store.verts.rec[b];
    float dx = p.x - q.x, dy = p.y - q.y;
    return dx * dx + dy * dy < bound;
}

// Points binned by cells at least as wide as the join distance, so that every vert nearer than it
// lies in the same or a neighbouring cell. Entries are sorted by cell, then by their order of
// insertion.
struct NearGrid {
    double cell = 1;
    struct Entry {
        uint64_t key;
        int32_t order;  // position in the caller's list
    };
    std::vector<Entry> entries;

    static int64_t Coord(double v, double cell) {
        double c = std::floor(v / cell);
        return static_cast<int64_t>(std::clamp(c, -2.0e9, 2.0e9));
    }
    // Row-major keys: the three cells of a row next to each other are one run of keys.
    static uint64_t Key(int64_t cx, int64_t cy) {
        return (static_cast<uint64_t>(cy + 0x80000000LL) << 32) | static_cast<uint64_t>(cx + 0x80000000LL);
    }
    explicit NearGrid(float bound) { cell = std::sqrt(static_cast<double>(bound)) * 1.001 + 1e-3; }

    void Add(int32_t v, int32_t order) {
        const PointVertex& p = store.verts.rec[v];
        entries.push_back({Key(Coord(p.x, cell), Coord(p.y, cell)), order});
    }
    void Sort() {
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.order < b.order; });
    }
    // Calls f(order) for the entries of the 3 x 3 cells around vert v, each cell in ascending
    // order; f returns false to stop.
    template <typename F>
    void ForNeighbours(int32_t v, F f) const {
        const PointVertex& p = store.verts.rec[v];
        int64_t cx = Coord(p.x, cell), cy = Coord(p.y, cell);
        for (int64_t dy = -1; dy <= 1; ++dy) {
            uint64_t first = Key(cx - 1, cy + dy), last = Key(cx + 1, cy + dy);
            auto it = std::lower_bound(entries.begin(), entries.end(), first,
                                       [](const Entry& e, uint64_t k) { return e.key < k; });
            for (; it != entries.end() && it->key <= last; ++it)
                if (!f(it->order)) return;
        }
    }
};

void DropFromSpriteList(int32_t v) {
    for (int32_t k = render.nof_spriteverts - 1; k >= 0; --k) {
        if (render.spriteverts[k] != v) continue;
        render.spriteverts[k] = render.spriteverts[render.nof_spriteverts - 1];
        --render.nof_spriteverts;
        return;
    }
}

void ClearEverySelection() {
    for (int32_t k = 0; k < kSelectableKinds; ++k) editor.sel[k].count = 0;
    UpdateSelectionSummary();
}

}  // namespace

// [SECTION] Moving the references

namespace {

// What moves with a vert itself rather than with the items: a heat (only to a vert without
// one), the colour, and a sprite with its text. heatsof, when given, lists each vert's heats in
// index order and is kept up to date; without it the heats are searched.
void MoveVertState(int32_t from, int32_t to, std::vector<std::vector<int32_t>>* heatsof) {
    Store& s = store;
    if (s.verts.heatidx[to] == -1) {
        int32_t moved = -1, further = -1;
        if (heatsof) {
            std::vector<int32_t>& list = (*heatsof)[from];
            if (!list.empty()) {
                moved = list.front();
                list.erase(list.begin());
                if (!list.empty()) further = list.front();
                std::vector<int32_t>& dest = (*heatsof)[to];
                dest.insert(std::lower_bound(dest.begin(), dest.end(), moved), moved);
            }
        } else {
            for (int32_t h = 0; h < s.nof_heats; ++h) {
                if (s.heats.V[h] != from) continue;
                if (moved < 0) moved = h;
                else if (further < 0) further = h;
            }
        }
        if (moved >= 0) {
            s.heats.V[moved] = static_cast<uint16_t>(to);
            s.verts.heatidx[to] = moved;
            // from keeps a further heat of its own, if it has one, and no longer names this one.
            s.verts.heatidx[from] = further;
        }
    }
    s.verts.rec[to].colour = s.verts.rec[from].colour;
    if (s.verts.spritetex[from]) {
        std::lock_guard<std::mutex> hold(render.texturelock);
        ReleaseSpriteTexture(s.verts.spritetex[to]);
        std::memcpy(s.verts.ctfn[to].bytes, s.verts.ctfn[from].bytes, kVertTextBytes);
        s.verts.spritetex[to] = s.verts.spritetex[from];
        s.verts.spritetex[from] = nullptr;
        // The list holds the verts whose texture is their own: now to's, no longer from's.
        DropFromSpriteList(from);
        DropFromSpriteList(to);
        if (s.verts.spritetex[to] != render.placeholder) {
            if (render.spriteverts.capacity() <= render.nof_spriteverts)
                render.spriteverts = render.spriteverts.Resized(kItemLimit, render.nof_spriteverts);
            render.spriteverts[render.nof_spriteverts++] = to;
        }
    }
}

// Every item reference to a vert v with to(v) != v moves to to(v), in one pass over the items;
// the rod counters of the new ends grow by the ends moved.
template <typename Map>
void RemapItemRefs(Map map) {
    Store& s = store;
    const int32_t n = s.nof_verts;
    // A reference past the verts (only a damaged scene has one) is left alone.
    auto to = [&](int32_t v) { return v >= 0 && v < n ? map(v) : v; };
    auto pairs = [&](Column<uint32_t>& v1v2, int32_t count, bool counted) {
        for (int32_t i = 0; i < count; ++i) {
            int32_t a = V1Of(v1v2[i]), b = V2Of(v1v2[i]);
            int32_t na = to(a), nb = to(b);
            if (na == a && nb == b) continue;
            if (counted) {
                if (na != a) ++s.verts.nrods[na], s.verts.nrods[a] -= s.verts.nrods[a] > 0;
                if (nb != b) ++s.verts.nrods[nb], s.verts.nrods[b] -= s.verts.nrods[b] > 0;
            }
            // Packed again, so that the smaller end stays in the low half whatever the two were.
            v1v2[i] = PackV1V2(na, nb);
        }
    };
    pairs(s.rods.V1V2, s.nof_rods, true);
    pairs(s.sticks.V1V2, s.nof_sticks, false);
    pairs(s.springs.V1V2, s.nof_springs, false);
    pairs(s.pins.V1V2, s.nof_pins, false);
    auto singles = [&](Column<uint16_t>& vcol, int32_t count) {
        for (int32_t i = 0; i < count; ++i) vcol[i] = static_cast<uint16_t>(to(vcol[i]));
    };
    singles(s.anchors.V, s.nof_anchors);
    singles(s.charges.V, s.nof_charges);
    singles(s.vslots.V, s.nof_vslots);
    singles(s.rockets.V, s.nof_rockets);
    singles(s.hslots.V, s.nof_hslots);
    auto carrier = [&](float& f) {
        if (!(f >= 0 && f < static_cast<float>(n))) return;
        int32_t v = static_cast<int32_t>(f);
        if (to(v) != v) f = static_cast<float>(to(v));
    };
    for (int32_t i = 0; i < s.nof_hslots; ++i)
        if (s.hslots.V1[i] >= 0) carrier(s.hslots.V1[i]), carrier(s.hslots.V2[i]);
    for (int32_t i = 0; i < s.nof_rockets; ++i) {
        int32_t v = s.rockets.Vrot[i];
        s.rockets.Vrot[i] = to(v);
    }
    for (int32_t l = 0; l < s.nof_logics; ++l) {
        int32_t v = s.logics.l1[l];
        if (L1Kind(s.logics.type[l]) == 'V') s.logics.l1[l] = to(v);
    }
}

}  // namespace

void RedirectVertRefs(int32_t from, int32_t to) {
    if (from == to || from < 0 || to < 0 || from >= store.nof_verts || to >= store.nof_verts) return;
    RemapItemRefs([from, to](int32_t v) { return v == from ? to : v; });
    MoveVertState(from, to, nullptr);
}

namespace {

// The merges of one join, (from, to) in the order they happen: the same as redirecting each in
// turn, with one pass over the items. A reference ends on the end of its vert's chain of merges
// (each merge goes to a later selected vert, so the chains end); what moves with the verts
// themselves moves merge by merge.
void RedirectMerges(const std::vector<std::pair<int32_t, int32_t>>& merges) {
    std::vector<int32_t> root(static_cast<size_t>(store.nof_verts));
    for (int32_t v = 0; v < store.nof_verts; ++v) root[v] = v;
    for (auto it = merges.rbegin(); it != merges.rend(); ++it) root[it->first] = root[it->second];
    std::vector<std::vector<int32_t>> heatsof;
    if (store.nof_heats > 0) {
        heatsof.resize(static_cast<size_t>(store.nof_verts));
        for (int32_t h = 0; h < store.nof_heats; ++h)
            if (store.heats.V[h] < store.nof_verts) heatsof[store.heats.V[h]].push_back(h);
    }
    for (const auto& m : merges) MoveVertState(m.first, m.second, heatsof.empty() ? nullptr : &heatsof);
    RemapItemRefs([&root](int32_t v) { return root[v]; });
}

}  // namespace

// [SECTION] Joining the selection

void JoinOverlapping() {
    SelectionList& sel = editor.sel[KIND_VERT];
    int32_t n = sel.count;
    if (n == 0) return;
    SetBusyCursor(1);
    int32_t was = PausePhysics(0);
    float bound = JoinBound();

    // Each vert merges into the first later vert of the selection order near it; positions do not
    // change, so the partner depends on the geometry alone, and the merges run in order.
    std::vector<int32_t> merged;
    std::vector<std::pair<int32_t, int32_t>> merges;
    if (bound > 0) {
        NearGrid grid(bound);
        for (int32_t p = 0; p < n; ++p) grid.Add(sel.items[p], p);
        grid.Sort();
        for (int32_t a = 0; a + 1 < n; ++a) {
            int32_t va = sel.items[a], partner = n;
            grid.ForNeighbours(va, [&](int32_t b) {
                if (b > a && b < partner && Near(va, sel.items[b], bound)) partner = b;
                return true;
            });
            if (partner == n) continue;
            merges.push_back({va, sel.items[partner]});
            merged.push_back(va);
        }
        RedirectMerges(merges);
    }

    int32_t grew = 0;
    if (!merged.empty()) {
        DeletionMarks marks;
        marks.dead[KIND_VERT].assign(static_cast<size_t>(store.nof_verts), 0);
        for (int32_t v : merged) marks.dead[KIND_VERT][v] = 1;
        grew = DeleteMarkedItems(marks, VertOrder::Descending);
    }
    if (grew) {
        ResetDevice(0);
    } else {
        SortVertsByDepth();
        FillLineIndexBuffer();
        UpdateView(0, -1);
    }
    UpdateSelectionSummary();
    ExtendSelection(1, 0, 1, 0);

    if (sel.count > 0) {
        RebuildSelectionFlags(1);
        const uint8_t* on = &editor.selflags[KIND_VERT][0];
        Store& s = store;
        auto dist = [&](uint32_t p) {
            const PointVertex& a = s.verts.rec[V1Of(p)];
            const PointVertex& b = s.verts.rec[V2Of(p)];
            return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
        };
        auto touches = [&](uint32_t p) { return on[V1Of(p)] || on[V2Of(p)]; };
        for (int32_t i = 0; i < s.nof_rods; ++i)
            if (touches(s.rods.V1V2[i])) s.rods.len[i] = dist(s.rods.V1V2[i]);
        for (int32_t i = 0; i < s.nof_sticks; ++i)
            if (touches(s.sticks.V1V2[i])) s.sticks.len[i] = dist(s.sticks.V1V2[i]);
        for (int32_t i = 0; i < s.nof_springs; ++i)
            if (s.springs.spring[i] == -1 && touches(s.springs.V1V2[i])) s.springs.len[i] = dist(s.springs.V1V2[i]);
        for (int32_t i = 0; i < s.nof_anchors; ++i)
            if (on[s.anchors.V[i]]) s.anchors.x[i] = s.verts.rec[s.anchors.V[i]].x, s.anchors.y[i] = s.verts.rec[s.anchors.V[i]].y;
        for (int32_t i = 0; i < s.nof_hslots; ++i) {
            if (!on[s.hslots.V[i]]) continue;
            if (s.hslots.V1[i] == -1) s.hslots.V2[i] = s.verts.rec[s.hslots.V[i]].y;
            else if (s.hslots.V1[i] == -2) s.hslots.V2[i] = s.verts.rec[s.hslots.V[i]].x;
        }
        for (int32_t i = 0; i < s.nof_vslots; ++i)
            if (on[s.vslots.V[i]]) s.vslots.x[i] = s.verts.rec[s.vslots.V[i]].x;
    }
    if (!phys.servicing) ResumePhysics(was, 0);
    SetBusyCursor(0);
}

// [SECTION] Joining a new shape

void AutojoinObj(int32_t obj) {
    float bound = JoinBound();
    ClearEverySelection();
    if (obj < 0 || obj >= store.nof_objs) return;
    const ObjRecord& o = store.objs.rec[obj];
    if (o.nverts == 0) return;
    float depth = o.depth;
    int32_t first = o.firstvert, count = o.nverts;
    SelectionList& sel = editor.sel[KIND_VERT];
    if (bound > 0) {
        NearGrid grid(bound);
        for (int32_t k = 0; k < count; ++k) grid.Add(first + k, k);
        grid.Sort();
        for (int32_t v = 0; v < store.nof_verts; ++v) {
            if (store.verts.rec[v].z != depth) continue;
            bool found = v >= first && v < first + count;  // its own verts lie at distance 0
            if (!found)
                grid.ForNeighbours(v, [&](int32_t k) { return !(found = Near(v, first + k, bound)); });
            if (found) Append(sel, v);
        }
    } else {
        // Nothing joins; the obj's own verts would be all that is found.
        for (int32_t k = 0; k < count; ++k) Append(sel, first + k);
    }
    if (sel.count > count) {
        UpdateSelectionSummary();
        JoinOverlapping();
    }
    ClearEverySelection();
}

void JoinCommand() {
    if (store.nof_selected == 0) {
        RefuseWithBeep(0);
        return;
    }
    PushUndo();
    JoinOverlapping();
}
