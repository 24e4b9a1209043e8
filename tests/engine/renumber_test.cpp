// Inserting verts into objs renumbers every vert reference: a property test over random scenes.
//
// Every vert carries a tag in its text, which moves with it. The test keeps, for every holder of a
// vert reference, the tag it must name, and checks after each insertion that the store agrees.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "editor/selection.h"
#include "engine/create.h"
#include "model/kinds.h"
#include "model/queues.h"
#include "model/registry.h"
#include "model/render.h"
#include "model/store.h"
#include "support.h"

namespace {

// A negative index gives -1, so "no vert" compares equal before and after. The tag sits in the
// first bytes of the vert's text, where RandomStep writes it. There is no upper bound check: v
// must be below the vert count.
int32_t TagOf(int32_t v) {
    if (v < 0) return -1;
    int32_t tag;
    std::memcpy(&tag, store.verts.ctfn[v].bytes, sizeof tag);
    return tag;
}

// Every vert reference of the store, as the tags of the verts it names; -1 for none.
std::map<std::string, std::vector<int32_t>> References() {
    std::map<std::string, std::vector<int32_t>> r;
    const Store& s = store;
    // Each pair is recorded smaller tag first, so it does not matter which half of V1V2 holds
    // which vert: tags (7, 3) and (3, 7) both give 3, 7.
    auto pairs = [&](const char* name, const Column<uint32_t>& c, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            int32_t a = TagOf(V1Of(c[i])), b = TagOf(V2Of(c[i]));
            r[name].push_back(std::min(a, b));
            r[name].push_back(std::max(a, b));
        }
    };
    auto singles = [&](const char* name, const Column<uint16_t>& c, int32_t n) {
        for (int32_t i = 0; i < n; ++i) r[name].push_back(TagOf(c[i]));
    };
    // These columns are signed, so -1 entries come out as -1. Entries are recorded in index order,
    // so a reordered list also counts as a difference.
    auto list = [&](const char* name, const int32_t* items, int32_t n) {
        for (int32_t i = 0; i < n; ++i) r[name].push_back(TagOf(items[i]));
    };
    pairs("rods", s.rods.V1V2, s.nof_rods);
    pairs("sticks", s.sticks.V1V2, s.nof_sticks);
    pairs("springs", s.springs.V1V2, s.nof_springs);
    pairs("pins", s.pins.V1V2, s.nof_pins);
    singles("anchors", s.anchors.V, s.nof_anchors);
    singles("charges", s.charges.V, s.nof_charges);
    singles("heats", s.heats.V, s.nof_heats);
    singles("vslots", s.vslots.V, s.nof_vslots);
    singles("grabs", s.grabs.V, s.nof_grabs);
    singles("hslots", s.hslots.V, s.nof_hslots);
    for (int32_t i = 0; i < s.nof_hslots; ++i) {
        // The sign of V1 decides how both fields are read: from 0 up, V1 and V2 are vert indexes
        // held as floats and must follow their verts; below 0, both are plain values that must
        // stay as they are. The -1000 keeps such a V1 apart from tags and from -1: -2 is recorded
        // as -1002.
        bool carriers = s.hslots.V1[i] >= 0;
        r["hslot V1"].push_back(carriers ? TagOf(static_cast<int32_t>(s.hslots.V1[i])) : -1000 + static_cast<int32_t>(s.hslots.V1[i]));
        r["hslot V2"].push_back(carriers ? TagOf(static_cast<int32_t>(s.hslots.V2[i])) : static_cast<int32_t>(s.hslots.V2[i]));
    }
    singles("rockets", s.rockets.V, s.nof_rockets);
    list("rocket Vrot", s.rockets.Vrot.data(), s.nof_rockets);
    list("logic l1", s.logics.l1.data(), s.nof_logics);
    list("spriteverts", render.spriteverts.data(), render.nof_spriteverts);
    list("reg_verts", registry.reg[KIND_VERT].entries.data(), registry.reg[KIND_VERT].count);
    list("sel_verts", editor.sel[KIND_VERT].items.data(), editor.sel[KIND_VERT].count);
    r["hover_vert"].push_back(TagOf(editor.hover_vert));
    list("spriteq", queues.spriteq.item, queues.spriteq.count);
    list("delq_verts", queues.delq[KIND_VERT].item, queues.delq[KIND_VERT].count);
    for (int32_t v = 0; v < s.nof_verts; ++v) {
        // Tag and value share one number: tag 12 with heat 3 gives 1200003. This checks that the
        // per-vert columns move along with their vert. Verts without heat or rods are left out, so
        // a fresh vert adds no entry.
        if (s.verts.heatidx[v] >= 0) r["heatidx"].push_back(TagOf(v) * 100000 + s.verts.heatidx[v]);
        if (s.verts.nrods[v]) r["nrods"].push_back(TagOf(v) * 100000 + static_cast<int32_t>(s.verts.nrods[v]));
    }
    // These two are gathered in vert order, which insertion may change, so they are sorted before
    // comparing.
    for (auto& [name, tags] : r)
        if (name == "heatidx" || name == "nrods") std::sort(tags.begin(), tags.end());
    return r;
}

// One random step: a new obj, a vert into a random obj, or an item that names random verts.
void RandomStep(std::mt19937& rng, int32_t& nexttag) {
    // n must be above 0; the result lies in 0 to n - 1.
    auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    Store& s = store;
    int32_t grew;
    if (s.nof_objs == 0 || pick(12) == 0) {
        NewObj(&grew);
        return;
    }
    // Below four verts this branch is forced, so the item cases further down have verts to name.
    if (s.nof_verts < 4 || pick(3) == 0) {
        int32_t v = NewVert(pick(s.nof_objs), static_cast<float>(pick(100)), static_cast<float>(pick(100)), &grew);
        // Written at the index NewVert returned, after the shift. Each tag is used once, so it
        // identifies its vert wherever that moves.
        std::memcpy(s.verts.ctfn[v].bytes, &nexttag, sizeof nexttag);
        ++nexttag;
        return;
    }
    // a and b can be the same vert.
    int32_t a = pick(s.nof_verts), b = pick(s.nof_verts);
    switch (pick(17)) {
        case 0: NewRod(a, b, &grew); break;
        case 1: NewStick(a, b, &grew); break;
        case 2: NewSpring(a, b, &grew); break;
        case 3: NewPin(a, b, &grew); break;
        case 4: NewAnchor(a, &grew); break;
        case 5: NewCharge(a, &grew); break;
        case 6: NewHeat(a, &grew); break;
        case 7: NewVSlot(a, &grew); break;
        case 8: {
            int32_t h = NewHSlot(a, &grew);
            // Mode 0 keeps what NewHSlot set, 1 stores another negative V1, and 2 makes both
            // fields name verts.
            int32_t mode = pick(3);
            if (mode == 1) s.hslots.V1[h] = -2;
            if (mode == 2) {
                s.hslots.V1[h] = static_cast<float>(b);
                s.hslots.V2[h] = static_cast<float>(pick(s.nof_verts));
            }
            break;
        }
        case 9: {
            int32_t r = NewRocket(a, &grew);
            if (pick(2)) s.rockets.Vrot[r] = b;
            break;
        }
        case 10: {
            int32_t l = NewLogic(0, 0, &grew);  // REG: l1 names a vert
            s.logics.l1[l] = pick(2) ? a : -1;
            break;
        }
        case 11:
            // Grabs are appended directly here, so the capacity is checked first.
            if (s.nof_grabs < s.cap_grabs) s.grabs.V[s.nof_grabs++] = static_cast<uint16_t>(a);
            break;
        case 12: render.spriteverts[render.nof_spriteverts++] = a; break;
        case 13: SetRegistryEntry(KIND_VERT, pick(20), a); break;
        case 14: editor.sel[KIND_VERT].items[editor.sel[KIND_VERT].count++] = a; break;
        case 15: editor.hover_vert = pick(2) ? a : -1; break;
        case 16: {
            DueQueue& q = pick(2) ? queues.spriteq : queues.delq[KIND_VERT];
            q.item[q.count++] = a;
            break;
        }
    }
    RecountItems();
}

// The parameter seeds the generator, so a failing sequence can be repeated.
class Renumbering : public StoreTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Renumbering, EveryReferenceNamesTheSameVertAfterEachInsertion) {
    if (render.spriteverts.capacity() < 65536) render.spriteverts = render.spriteverts.Resized(65536, 0);
    std::mt19937 rng(GetParam());
    int32_t nexttag = 1;
    for (int32_t step = 0; step < 3000; ++step) {
        int32_t vertsbefore = store.nof_verts;
        auto before = References();
        RandomStep(rng, nexttag);
        ASSERT_EQ(CheckStoreInvariants(), "") << "step " << step;
        // Other steps add or overwrite references themselves, so the snapshots are comparable just
        // when a vert was inserted.
        if (store.nof_verts != vertsbefore) {
            ASSERT_EQ(References(), before) << "step " << step;
        }
    }
    // Guards against a run that hardly tests insertion: about 11/12 * 1/3 of 3000 steps, some 917,
    // should add a vert.
    EXPECT_GT(store.nof_verts, 500);
    render.nof_spriteverts = 0;
}

INSTANTIATE_TEST_SUITE_P(Seeds, Renumbering, ::testing::Values(1u, 2u, 3u, 4u));

// Obj 0 holds verts 0 to 2 and obj 1 starts at 3. Adding to obj 1 yields index 4 and leaves the
// rod at (0, 3); adding to obj 0 then shifts vert 3 to 4, and with it the rod's end and obj 1's
// firstvert.
TEST_F(StoreTest, InsertionIntoTheLastObjMovesNothing) {
    int32_t grew;
    NewObj(&grew);
    NewObj(&grew);
    for (int32_t i = 0; i < 3; ++i) NewVert(0, 0, 0, &grew);
    int32_t last = NewVert(1, 0, 0, &grew);
    NewRod(0, last, &grew);
    int32_t v = NewVert(1, 0, 0, &grew);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(0, 3));
    NewVert(0, 0, 0, &grew);
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(0, 4));
    EXPECT_EQ(store.objs.rec[1].firstvert, 4);
}

// The vert goes from index 0 to 1 when the empty first obj gets one, so V must follow while V1 =
// -1 marks V2 as the y value 7.
TEST_F(StoreTest, FixedLineHSlotsKeepTheirCoordinate) {
    int32_t grew;
    NewObj(&grew);
    NewObj(&grew);
    int32_t v = NewVert(1, 0, 7, &grew);
    int32_t h = NewHSlot(v, &grew);
    NewVert(0, 0, 0, &grew);
    EXPECT_EQ(store.hslots.V[h], 1);
    EXPECT_EQ(store.hslots.V1[h], -1);
    EXPECT_EQ(store.hslots.V2[h], 7) << "a y coordinate, not a vert";
}

}  // namespace
