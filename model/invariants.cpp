/*
 * Checks the store's cross-references and counts without changing anything, and describes the
 * first broken rule it meets. The checks build on each other: counts are tested before they bound
 * loops, and vert numbers before they index other columns. StoreInvariantsHold wraps the result
 * for callers that want a yes or no.
 */
#include "model/invariants.h"

#include <cstdio>
#include <vector>

#include "model/kinds.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/store.h"

namespace {

std::string Fail(const char* what, int32_t i) { return std::string(what) + " at " + std::to_string(i); }

}  // namespace

// An empty result means that every check passed.
std::string BrokenStoreInvariant(StoreTotals totals) {
    const Store& s = store;
    // Every kind up to and including kGrabList must keep 0 <= count <= capacity <= limit.
    for (int32_t k = 0; k <= kGrabList; ++k) {
        KindSizes z = SizesOf(static_cast<Kind>(k));
        if (*z.count < 0 || *z.count > *z.cap || *z.cap > z.limit) return Fail("count/capacity of kind", k);
    }
    // Objs own consecutive runs of verts in index order, and those with no verts are skipped. With
    // 3, 0 and 2 verts, the first starts at 0, the third at 3, and nof_verts must be 5.
    int32_t next = 0;
    for (int32_t o = 0; o < s.nof_objs; ++o) {
        const ObjRecord& r = s.objs.rec[o];
        if (r.nverts == 0) continue;
        if (r.firstvert != next) return Fail("obj range not contiguous", o);
        for (int32_t v = r.firstvert; v < r.firstvert + r.nverts; ++v)
            if (s.verts.obj[v] != o) return Fail("vert names wrong obj", v);
        next += r.nverts;
    }
    if (next != s.nof_verts) return "obj ranges do not cover the verts";
    // Rod ends are counted afresh and compared with the stored nrods. A rod with both ends on one
    // vert counts twice there.
    std::vector<uint32_t> nrods(static_cast<size_t>(s.nof_verts), 0);
    // With the smaller vert first, one upper bound covers both ends.
    auto pairok = [&](uint32_t p) { return V1Of(p) <= V2Of(p) && V2Of(p) < s.nof_verts; };
    for (int32_t i = 0; i < s.nof_rods; ++i) {
        // Must come before the increments, which would otherwise write outside nrods.
        if (!pairok(s.rods.V1V2[i])) return Fail("rod pair", i);
        ++nrods[V1Of(s.rods.V1V2[i])];
        ++nrods[V2Of(s.rods.V1V2[i])];
    }
    for (int32_t v = 0; v < s.nof_verts; ++v)
        if (nrods[v] != s.verts.nrods[v]) return Fail("nrods", v);
    for (int32_t i = 0; i < s.nof_sticks; ++i) if (!pairok(s.sticks.V1V2[i])) return Fail("stick pair", i);
    for (int32_t i = 0; i < s.nof_springs; ++i) {
        if (!pairok(s.springs.V1V2[i])) return Fail("spring pair", i);
        // -1 and -2 are accepted beside real spring indices; -3 is not.
        int32_t link = s.springs.spring[i];
        if (link < -2 || link >= s.nof_springs) return Fail("spring link", i);
    }
    for (int32_t i = 0; i < s.nof_pins; ++i) if (!pairok(s.pins.V1V2[i])) return Fail("pin pair", i);
    // The column is unsigned, so only the upper bound needs a test.
    auto vok = [&](const Column<uint16_t>& c, int32_t n) {
        for (int32_t i = 0; i < n; ++i) if (c[i] >= s.nof_verts) return false;
        return true;
    };
    if (!vok(s.anchors.V, s.nof_anchors) || !vok(s.charges.V, s.nof_charges) || !vok(s.heats.V, s.nof_heats) ||
        !vok(s.hslots.V, s.nof_hslots) || !vok(s.vslots.V, s.nof_vslots) || !vok(s.rockets.V, s.nof_rockets) ||
        !vok(s.grabs.V, s.nof_grabs))
        return "a V column names a missing vert";
    // A vert's heatidx of -1 names no heat; any other value must lead to a heat that names this
    // vert back. The loop after this one goes the other way, and indexes by heats.V, which the
    // column check above has already bounded.
    for (int32_t v = 0; v < s.nof_verts; ++v) {
        int32_t h = s.verts.heatidx[v];
        if (h != -1 && (h >= s.nof_heats || s.heats.V[h] != v)) return Fail("heatidx", v);
    }
    // A vert may carry two heats (from a scene text); one of them acts.
    for (int32_t h = 0; h < s.nof_heats; ++h)
        if (s.verts.heatidx[s.heats.V[h]] == -1) return Fail("heat not on its vert", h);
    // Carriers are vert numbers kept as floats. A negative V1 means none are checked; otherwise
    // both must name existing verts.
    for (int32_t i = 0; i < s.nof_hslots; ++i) {
        float v1 = s.hslots.V1[i], v2 = s.hslots.V2[i];
        if (v1 >= 0 && (v1 >= s.nof_verts || v2 < 0 || v2 >= s.nof_verts)) return Fail("hslot carriers", i);
    }
    // -1 is allowed and names no vert.
    for (int32_t i = 0; i < s.nof_rockets; ++i)
        if (s.rockets.Vrot[i] < -1 || s.rockets.Vrot[i] >= s.nof_verts) return Fail("rocket Vrot", i);
    int32_t items = 0, selected = 0;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        int32_t n = *SizesOf(static_cast<Kind>(k)).count;
        items += n;
        selected += editor.sel[k].count;
        // Entries are tested against the kind's present count, so one left behind by a deletion at
        // the end of the list is reported.
        for (int32_t i = 0; i < editor.sel[k].count; ++i)
            if (editor.sel[k].items[i] < 0 || editor.sel[k].items[i] >= n) return Fail("selection entry of kind", k);
    }
    // The stored totals are compared only when the caller says they are due. Kinds with 4 and 3
    // elements, 2 of them selected, need nof_items 7 and nof_selected 2.
    if (totals == StoreTotals::Due && (s.nof_items != items || s.nof_selected != (items ? selected : 0)))
        return "nof_items or nof_selected";
    // This list belongs to the renderer, yet has to follow when verts are removed.
    for (int32_t i = 0; i < render.nof_spriteverts; ++i)
        if (render.spriteverts[i] < 0 || render.spriteverts[i] >= s.nof_verts) return Fail("spriteverts", i);
    return "";
}

// Reports a broken rule on stderr and returns false, leaving the reaction to the caller.
bool StoreInvariantsHold(StoreTotals totals) {
    const std::string broken = BrokenStoreInvariant(totals);
    if (!broken.empty()) std::fprintf(stderr, "store invariant broken: %s\n", broken.c_str());
    return broken.empty();
}
