#include "engine/delete.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

#include "engine/create.h"
#include "engine/hooks.h"
#include "engine/remap.h"
#include "model/invariants.h"
#include "model/kinds.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/references.h"
#include "model/registry.h"
#include "model/render.h"
#include "model/selection.h"
#include "platform/check.h"

namespace {

// [SECTION] What a deletion makes of a reference
//
// Every rule is written once, over the map from old to new indices (KindMap); those the
// one-at-a-time deleters share stand in engine/remap.h.

// A scene text may put two heats on one vert, the later acting. A deleted heat leaves its vert's
// `heatidx` at -1 (RemapHeatIndices); once the heats have closed up, such a vert lets its last
// other heat act (LetLastHeatsAct).
template <class Map>
void RemapHeatIndices(const Map& heats) {
    int32_t* heatidx = store.verts.heatidx.data();
    for (int32_t v = 0; v < store.nof_verts; ++v) heatidx[v] = heats(heatidx[v]);
}

void LetLastHeatsAct() {
    for (int32_t h = store.nof_heats - 1; h >= 0; --h)
        if (store.verts.heatidx[store.heats.V[h]] == -1) store.verts.heatidx[store.heats.V[h]] = h;
}

// A rod no longer ends at its verts.
void RodStep(int32_t i) {
    uint32_t p = store.rods.V1V2[i];
    --store.verts.nrods[V1Of(p)];
    --store.verts.nrods[V2Of(p)];
}

// [SECTION] Bulk deletion

// Where the items of one kind go when its marked items are deleted.
struct KindMap {
    const uint8_t* dead = nullptr;
    int32_t n = 0;                // the count before
    int32_t ndead = 0;
    std::vector<int32_t> below;   // below[j]: deleted items with an index under j, j = 0 .. n

    void Build(const std::vector<uint8_t>& marks, int32_t count) {
        dead = marks.data();
        n = count;
        below.assign(static_cast<size_t>(n) + 1, 0);
        for (int32_t j = 0; j < n; ++j) below[j + 1] = below[j] + dead[j];
        ndead = below[n];
    }
    bool Dead(int32_t r) const { return r >= 0 && r < n && dead[r]; }
    // What deleting the marked items one by one makes of a reference: -1 when it named one of
    // them, lowered by the deleted items below it otherwise; negative "none" values stay.
    int32_t operator()(int32_t r) const {
        if (r < 0 || ndead == 0) return r;
        if (r >= n) return r - ndead;
        return dead[r] ? -1 : r - below[r];
    }
    // The same for an hslot carrier, a vert index held as a float.
    float Carrier(float x) const {
        if (ndead == 0 || !(x >= 0)) return x;
        double up = std::ceil(static_cast<double>(x));  // the deleted verts under x
        int32_t k = up >= n ? n : static_cast<int32_t>(up);
        return x - static_cast<float>(below[k]);
    }
};

// Marks everything attached to a marked vert: what deleting the vert deletes with it.
void MarkAttached(DeletionMarks& marks) {
    struct MarkedVerts {
        const uint8_t* dead;
        int32_t n;
        bool Dead(int32_t v) const { return v >= 0 && v < n && dead[v]; }
        // Marking renumbers nothing.
        int32_t operator()(int32_t v) const { return v; }
        float Carrier(float x) const { return x; }
    } verts{marks.dead[KIND_VERT].data(), store.nof_verts};
    ForEachVertHolder(verts, [&](Kind kind, auto hangs, auto) {
        std::vector<uint8_t>& d = marks.dead[kind];
        const int32_t n = *SizesOf(kind).count;
        for (int32_t i = 0; i < n; ++i) d[i] |= hangs(i);
    });
}

// Moves the surviving items of a kind down over the deleted ones, run by run.
void Compact(Kind kind, const std::vector<uint8_t>& dead, int32_t n) {
    struct Run { int32_t from, length; };
    std::vector<Run> runs;
    int32_t first = 0;
    while (first < n && !dead[first]) ++first;  // the items below the first deletion stay
    for (int32_t i = first; i < n;) {
        while (i < n && dead[i]) ++i;
        int32_t from = i;
        while (i < n && !dead[i]) ++i;
        if (i > from) runs.push_back({from, i - from});
    }
    ForEachItemColumn(kind, [&](auto& column) {
        using T = ElementOf<decltype(column)>;
        int32_t to = first;
        for (const Run& r : runs) {
            std::memmove(&column[to], &column[r.from], sizeof(T) * static_cast<size_t>(r.length));
            to += r.length;
        }
    });
}

// The current index of each vert of `order` when its turn comes, its original index lowered by
// the verts of `order` before it that lay below it (a Fenwick tree over the original indices).
std::vector<int32_t> IndicesAtTurn(const std::vector<int32_t>& order, int32_t n) {
    std::vector<int32_t> tree(static_cast<size_t>(n) + 1, 0), at(order.size());
    for (size_t t = 0; t < order.size(); ++t) {
        int32_t below = 0;
        for (int32_t i = order[t]; i > 0; i -= i & -i) below += tree[i];
        at[t] = order[t] - below;
        for (int32_t i = order[t] + 1; i <= n; i += i & -i) ++tree[i];
    }
    return at;
}

// The `firstvert` that deleting the marked verts one at a time in `order` leaves each obj. For
// an obj that keeps verts it is the new index of its first one; for an empty obj it is the
// stale value that the one-at-a-time rule (lower it when above the deleted vert, unless that was
// the last vert) produces.
void RemapFirstVerts(const KindMap& verts, const DeletionMarks& marks, VertOrder order) {
    if (verts.ndead == 0) return;
    int32_t n0 = verts.n;
    ObjRecord* objs = store.objs.rec.data();
    if (order == VertOrder::Given) {
        std::vector<int32_t> at;
        for (int32_t o = 0; o < store.nof_objs; ++o) {
            int32_t& f = objs[o].firstvert;
            if (marks.dead[KIND_OBJ][o]) continue;
            if (objs[o].nverts > 0) {
                f -= verts.below[std::clamp(f, 0, n0)];
                continue;
            }
            // Empty ones are few: each follows the rule through the whole order.
            if (at.empty()) at = IndicesAtTurn(marks.vertorder, n0);
            for (size_t t = 0; t < at.size(); ++t)
                if (f > at[t] && at[t] != n0 - static_cast<int32_t>(t) - 1) --f;
        }
        return;
    }
    if (order == VertOrder::Descending) {
        // Deletions of the top run of verts each remove the last vert and lower nothing.
        int32_t limit = n0;
        while (limit > 0 && verts.dead[limit - 1]) --limit;
        for (int32_t o = 0; o < store.nof_objs; ++o) {
            int32_t f = objs[o].firstvert;
            objs[o].firstvert = f - verts.below[std::clamp(f, 0, limit)];
        }
        return;
    }
    // Every deletion is at the run's first index a; only the final one can be the last vert.
    int32_t a = 0;
    while (!verts.dead[a]) ++a;
    int32_t lowered = verts.ndead - (a + verts.ndead == n0 ? 1 : 0);
    for (int32_t o = 0; o < store.nof_objs; ++o) {
        int32_t f = objs[o].firstvert;
        if (f > a) objs[o].firstvert = std::max(a, f - lowered);
    }
}

bool AnyDeleted(const KindMap (&maps)[KIND_COUNT]) {
    for (const KindMap& m : maps)
        if (m.ndead) return true;
    return false;
}

}  // namespace

int32_t ShrinkAfterDeletions(Kind kind, int32_t removed) {
    KindSizes k = SizesOf(kind);
    int32_t cap = *k.cap;
    for (int32_t count = *k.count + removed - 1; count >= *k.count; --count)
        if (count < cap - 2 * *k.grow) cap -= *k.grow;
    if (cap == *k.cap || !ReallocateKind(kind, cap, *k.count)) return 0;
    *k.cap = cap;
    return 1;
}

void SizeDeletionMarks(DeletionMarks& marks) {
    for (int32_t k = 0; k < KIND_COUNT; ++k) marks.dead[k].resize(static_cast<size_t>(*SizesOf(static_cast<Kind>(k)).count), 0);
}

void MarkAttachedItems(DeletionMarks& marks) {
    SizeDeletionMarks(marks);
    MarkAttached(marks);
}

int32_t DeleteMarkedItems(DeletionMarks& marks, VertOrder order) {
    Store& s = store;
    int32_t counts[KIND_COUNT];
    for (int32_t k = 0; k < KIND_COUNT; ++k) counts[k] = *SizesOf(static_cast<Kind>(k)).count;
    MarkAttachedItems(marks);
    KindMap maps[KIND_COUNT];
    for (int32_t k = 0; k < KIND_COUNT; ++k) maps[k].Build(marks.dead[k], counts[k]);
    const KindMap& verts = maps[KIND_VERT];
    const KindMap& logics = maps[KIND_LOGIC];
    auto dead = [&](Kind k) -> const std::vector<uint8_t>& { return marks.dead[k]; };

    // What leaves with the deleted items themselves.
    for (int32_t v = 0; v < counts[KIND_VERT]; ++v)
        if (verts.dead[v]) ReleaseOwnTexture(v);
    for (int32_t i = 0; i < s.nof_rods; ++i)
        if (dead(KIND_ROD)[i]) RodStep(i);
    for (int32_t l = counts[KIND_LOGIC] - 1; l >= 0; --l)
        if (logics.dead[l] && enginehooks.database.closeconnection) enginehooks.database.closeconnection(l);

    // The holders outside the store.
    for (int32_t k = 0; k < KIND_COUNT; ++k) {
        if (maps[k].ndead == 0) continue;
        RegistryMap& reg = registry.reg[k];
        for (int32_t f = 0; f < reg.count; ++f) reg.entries[f] = maps[k](reg.entries[f]);
        if (k < kSelectableKinds) editor.sel[k].count = RemapList(editor.sel[k].items.data(), editor.sel[k].count, maps[k]);
        if (int32_t* slot = HoverSlotOf(static_cast<Kind>(k))) *slot = maps[k](*slot);
        RemapQueue(queues.delq[k], maps[k]);
    }
    RemapDrawPathVerts(verts);
    RemapLogicHolders(logics);
    RemapQueue(queues.spriteq, verts);
    for (RequestQueue& q : queues.newq) RemapQueue(q, logics);
    RemapQueue(queues.smsgq, logics);
    render.nof_spriteverts = RemapList(render.spriteverts.data(), render.nof_spriteverts, verts);

    // References inside the store.
    for (int32_t k = 0; k < KIND_COUNT; ++k)
        if (maps[k].ndead) RemapOperands(static_cast<Kind>(k), maps[k]);
    if (verts.ndead)
        ForEachVertHolder(verts, [&](Kind kind, auto, auto remap) {
            const std::vector<uint8_t>& d = dead(kind);
            const int32_t n = *SizesOf(kind).count;
            for (int32_t i = 0; i < n; ++i)
                if (!d[i]) remap(i);
        });
    if (maps[KIND_SPRING].ndead)
        for (int32_t i = 0; i < s.nof_springs; ++i) s.springs.spring[i] = maps[KIND_SPRING](s.springs.spring[i]);
    if (maps[KIND_HEAT].ndead) RemapHeatIndices(maps[KIND_HEAT]);

    // The grab list.
    const int32_t grabs = s.nof_grabs, keptgrabs = verts.ndead ? RemapGrabs(verts) : grabs;

    // The objs and the verts' obj indices.
    for (int32_t v = 0; v < s.nof_verts; ++v)
        if (verts.dead[v]) --s.objs.rec[s.verts.obj[v]].nverts;
    RemapFirstVerts(verts, marks, order);
    if (maps[KIND_OBJ].ndead)
        for (int32_t v = 0; v < s.nof_verts; ++v)
            if (!verts.dead[v]) s.verts.obj[v] = static_cast<uint16_t>(maps[KIND_OBJ](s.verts.obj[v]));

    // Close the gaps and shrink.
    int32_t flag = 0;
    for (int32_t k = 0; k < KIND_COUNT; ++k) {
        if (maps[k].ndead == 0) continue;
        Kind kind = static_cast<Kind>(k);
        Compact(kind, marks.dead[k], counts[k]);
        *SizesOf(kind).count = counts[k] - maps[k].ndead;
        int32_t moved = ShrinkAfterDeletions(kind, maps[k].ndead);
        if (kind != KIND_OBJ) flag |= moved;
    }
    if (keptgrabs != grabs) {
        s.nof_grabs = keptgrabs;
        ShrinkAfterDeletions(kGrabList, grabs - keptgrabs);
    }
    if (maps[KIND_HEAT].ndead) LetLastHeatsAct();
    RecountItems();
    // A walk of the whole store: only after a deletion that took something.
    REVARUZ_CHECK(!AnyDeleted(maps) || StoreInvariantsHold());
    return flag;
}
