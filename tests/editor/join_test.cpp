// Joining verts: the join distance, chains, every reference kind, autojoin of new shapes, and the
// grid-accelerated join against a plain pairwise reference on random scenes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "editor/builders.h"
#include "editor/join.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "engine/frame.h"
#include "engine/reset.h"
#include "model/opcodes.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/write.h"
#include "shape_fixture.h"
#include "reference_deleters.h"

namespace {

// Tries the types from 0 to 191 and gives the first whose L1Kind is the letter, or -1 if there is
// none. Callers cast the result to uint8_t, where -1 would turn into 255, so they need a letter
// that exists.
int32_t TypeWithFirstLetter(char letter) {
    for (int32_t t = 0; t < 192; ++t)
        if (L1Kind(t) == letter) return t;
    return -1;
}

// Adds helpers that set the vert selection in a given order, read a selection back, and turn the
// whole scene into one string, so that two scenes can be compared with a single check.
class JoinTest : public ShapeTest {
protected:
    static void SelectVerts(const std::vector<int32_t>& verts) {
        ClearSelection(0);
        // The given order is kept, and it matters: a join goes through the pairs in selection
        // order, and the later vert of a pair is the one that survives.
        for (int32_t v : verts) Append(editor.sel[KIND_VERT], v);
        UpdateSelectionSummary();
    }
    static std::vector<int32_t> Selected(Kind kind) {
        const SelectionList& l = editor.sel[kind];
        return std::vector<int32_t>(&l.items[0], &l.items[0] + l.count);
    }
    // Everything a join can change: the scene text, the rod counters, heat indices, texts,
    // sprite textures and list, and the selection.
    static std::string SceneState() {
        int32_t length = 0;
        char* text = MakeModel(&length);
        // A null text counts as an empty one here, since building a string from a null pointer is
        // undefined.
        std::string out(text ? text : "");
        FreeModelText(text);
        for (int32_t v = 0; v < store.nof_verts; ++v) {
            out += " n" + std::to_string(store.verts.nrods[v]) + "h" + std::to_string(store.verts.heatidx[v]);
            out += store.verts.ctfn[v].bytes;
            // Only the presence of a texture is written, not its pointer, so two separate builds
            // of one scene can still compare equal.
            out += store.verts.spritetex[v] ? "S" : "-";
        }
        for (int32_t k = 0; k < render.nof_spriteverts; ++k) out += " s" + std::to_string(render.spriteverts[k]);
        // Indices are written in the order they are held, so two selections with the same items in
        // another order count as different.
        for (int32_t k = 0; k < kSelectableKinds; ++k)
            for (int32_t i : Selected(static_cast<Kind>(k))) out += " k" + std::to_string(k) + ":" + std::to_string(i);
        return out;
    }
};

// The join as plainly written: every selected pair in order, the merged verts deleted one at a
// time from the highest, then the survivors' rest state brought up to date.
void ReferenceJoin() {
    SelectionList& sel = editor.sel[KIND_VERT];
    int32_t n = sel.count;
    if (n == 0) return;
    // The bound is compared with a squared distance, and strictly: a bound of 0 joins nothing, not
    // even two verts in the same place.
    float bound = JoinBound();
    std::vector<uint8_t> flagged(store.nof_verts, 0);
    std::vector<int32_t> merged;
    for (int32_t a = 0; a + 1 < n; ++a)
        for (int32_t b = a + 1; b < n; ++b) {
            int32_t va = sel.items[a], vb = sel.items[b];
            float dx = store.verts.rec[va].x - store.verts.rec[vb].x, dy = store.verts.rec[va].y - store.verts.rec[vb].y;
            // Only va needs the check: vb comes later in the selection and has not had its own
            // turn to merge. Once va has merged into the first near vb it takes no other, but vb
            // can still merge onward, which makes chains work.
            if (!flagged[va] && dx * dx + dy * dy < bound) {
                // References move at once but the vert stays until the pairs are done, so the
                // indices in sel, flagged and merged remain valid.
                RedirectVertRefs(va, vb);
                merged.push_back(va);
                flagged[va] = 1;
            }
        }
    std::sort(merged.begin(), merged.end());
    int32_t g = 0;
    // Deleting from the highest index down leaves the lower indices still to be deleted unchanged.
    for (auto it = merged.rbegin(); it != merged.rend(); ++it) DeleteVert(*it, &g, 0);
    RefreshAfterBatch(1, true, true);
    UpdateSelectionSummary();
    ExtendSelection(1, 0, 1, 0);
    if (sel.count == 0) return;
    // Built after the deletions, because it is indexed by the new vert numbers.
    std::vector<uint8_t> on(store.nof_verts, 0);
    for (int32_t k = 0; k < sel.count; ++k) on[sel.items[k]] = 1;
    auto dist = [](uint32_t p) {
        const PointVertex &a = store.verts.rec[V1Of(p)], &b = store.verts.rec[V2Of(p)];
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
    };
    // One selected end is enough for a new rest length, so a rod from a survivor to an unselected
    // vert is measured again too.
    for (int32_t i = 0; i < store.nof_rods; ++i)
        if (on[V1Of(store.rods.V1V2[i])] || on[V2Of(store.rods.V1V2[i])]) store.rods.len[i] = dist(store.rods.V1V2[i]);
    for (int32_t i = 0; i < store.nof_sticks; ++i)
        if (on[V1Of(store.sticks.V1V2[i])] || on[V2Of(store.sticks.V1V2[i])]) store.sticks.len[i] = dist(store.sticks.V1V2[i]);
    // A spring linked to another one (spring is not -1) keeps its rest length.
    for (int32_t i = 0; i < store.nof_springs; ++i)
        if (store.springs.spring[i] == -1 && (on[V1Of(store.springs.V1V2[i])] || on[V2Of(store.springs.V1V2[i])]))
            store.springs.len[i] = dist(store.springs.V1V2[i]);
    for (int32_t i = 0; i < store.nof_anchors; ++i)
        if (on[store.anchors.V[i]]) store.anchors.x[i] = store.verts.rec[store.anchors.V[i]].x, store.anchors.y[i] = store.verts.rec[store.anchors.V[i]].y;
    for (int32_t i = 0; i < store.nof_hslots; ++i) {
        if (!on[store.hslots.V[i]]) continue;
        // With V1 at -1, V2 holds a y position, and with -2 an x position, so it must follow the
        // vert. Otherwise V1 and V2 name verts and are left alone.
        if (store.hslots.V1[i] == -1) store.hslots.V2[i] = store.verts.rec[store.hslots.V[i]].y;
        else if (store.hslots.V1[i] == -2) store.hslots.V2[i] = store.verts.rec[store.hslots.V[i]].x;
    }
    for (int32_t i = 0; i < store.nof_vslots; ++i)
        if (on[store.vslots.V[i]]) store.vslots.x[i] = store.verts.rec[store.vslots.V[i]].x;
}

// [SECTION] Join distance and order

TEST_F(JoinTest, JoinDistanceFollowsTheSnapSize) {
    // The values stand close on either side of the join distance: between 7 and 8 for a snap size
    // of 10, and between 1.4 and 1.5 for 2. At snap size 1 even verts in the same place stay
    // apart.
    struct Case {
        int32_t snap;
        float apart;
        bool joins;
    } cases[] = {{10, 7, true}, {10, 8, false}, {2, 1.4f, true}, {2, 1.5f, false}, {1, 0, false}};
    for (const Case& c : cases) {
        ResetScene();
        shell.states.snapsize = c.snap;
        int32_t o = NewObj(nullptr);
        int32_t a = NewVert(o, 0, 0, nullptr), b = NewVert(o, c.apart, 0, nullptr);
        SelectVerts({a, b});
        JoinOverlapping();
        EXPECT_EQ(store.nof_verts, c.joins ? 1 : 2) << c.snap << " " << c.apart;
    }
}

TEST_F(JoinTest, AChainMergesOnwardIntoItsLastVert) {
    int32_t o = NewObj(nullptr);
    // Neighbours are 5 apart, while p and r are 10 apart. With the selection order p, q, r, p
    // merges into q, and then q, with what it took over, into r.
    int32_t p = NewVert(o, 0, 0, nullptr), q = NewVert(o, 5, 0, nullptr), r = NewVert(o, 10, 0, nullptr);
    int32_t far = NewVert(o, 100, 0, nullptr);
    // Both rods lead to a vert outside the selection, so their ends show whether p's references
    // came all the way through q.
    NewRod(p, far, nullptr);
    NewRod(q, far, nullptr);
    store.verts.rec[p].colour = 0xFF112233;
    SelectVerts({p, q, r});
    JoinOverlapping();
    ASSERT_EQ(store.nof_verts, 2);
    EXPECT_EQ(VertAt(0), (Point{10, 0}));  // only R is left, with P's and Q's rods
    // The two rods now join the same pair of verts, and both are kept: a join does not remove
    // duplicates.
    EXPECT_EQ(store.nof_rods, 2);
    EXPECT_EQ(store.verts.nrods[0], 2u);
    EXPECT_EQ(store.verts.rec[0].colour, 0xFF112233u);  // P's colour, carried on by Q
    // The survivor stands at x 10 and the far vert at x 100; the rod from p was 100 long before.
    EXPECT_FLOAT_EQ(store.rods.len[0], 90);  // rest lengths measured again
    EXPECT_EQ(Selected(KIND_VERT), (std::vector<int32_t>{0}));
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(JoinTest, ARodBetweenJoiningVertsEndsOnTheSurvivorWithNoLength) {
    int32_t o = NewObj(nullptr);
    // a and b are 5 apart and c is far from both, so only a and b join, and b survives at (3, 4).
    int32_t a = NewVert(o, 0, 0, nullptr), b = NewVert(o, 3, 4, nullptr), c = NewVert(o, 50, 0, nullptr);
    NewRod(a, b, nullptr);
    int32_t s1 = NewSpring(a, c, nullptr), s2 = NewSpring(b, c, nullptr);
    store.springs.spring[s1] = s2;  // linked: keeps its rest length
    // A length that fits no distance in the scene, so any new measurement of s1 would show.
    store.springs.len[s1] = 33;
    SelectVerts({a, b});
    JoinOverlapping();
    ASSERT_EQ(store.nof_verts, 2);
    // With a deleted, b becomes vert 0, and both ends of the rod are on it.
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(0, 0));
    EXPECT_EQ(store.rods.len[0], 0);
    // The counter counts rod ends, so a rod with both ends on one vert adds two.
    EXPECT_EQ(store.verts.nrods[0], 2u);
    EXPECT_EQ(store.springs.len[s1], 33);
    // From b at (3, 4) to c at (50, 0) it is 47 across and 4 down, about 47.17.
    EXPECT_NEAR(store.springs.len[s2], std::hypot(47.0f, 4.0f), 1e-4);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// [SECTION] Every kind of reference

TEST_F(JoinTest, RedirectMovesEveryKindOfReference) {
    int32_t o = NewObj(nullptr);
    int32_t from = NewVert(o, 0, 0, nullptr), to = NewVert(o, 1, 0, nullptr), other = NewVert(o, 40, 0, nullptr);
    // The vert to be replaced is given first for some items and second for others, so both ends of
    // the pair are covered.
    int32_t rod = NewRod(other, from, nullptr), stick = NewStick(from, other, nullptr);
    int32_t spring = NewSpring(from, other, nullptr), pin = NewPin(other, from, nullptr);
    int32_t anchor = NewAnchor(from, nullptr), charge = NewCharge(from, nullptr), heat = NewHeat(from, nullptr);
    // The slot and the rocket sit on another vert and name this one only through V1 and Vrot, so
    // those fields are tested apart from the vert an item sits on.
    int32_t slot = NewHSlot(other, nullptr), vslot = NewVSlot(from, nullptr), rocket = NewRocket(other, nullptr);
    store.hslots.V1[slot] = static_cast<float>(from);
    store.hslots.V2[slot] = static_cast<float>(other);
    store.rockets.Vrot[rocket] = from;
    int32_t vlogic = NewLogic(0, 0, nullptr), rlogic = NewLogic(0, 0, nullptr);
    store.logics.type[vlogic] = static_cast<uint8_t>(TypeWithFirstLetter('V'));
    store.logics.type[rlogic] = static_cast<uint8_t>(TypeWithFirstLetter('r'));
    store.logics.l1[vlogic] = from;
    store.logics.l1[rlogic] = from;  // names rod `from`: not a vert
    store.verts.rec[from].colour = 0xFFABCDEF;
    std::strcpy(store.verts.ctfn[from].bytes, "sprite text");
    // Any unique address that is not null will do, because the pointer is only compared and never
    // followed.
    SpriteTexture* tex = reinterpret_cast<SpriteTexture*>(&store);  // a texture of its own
    store.verts.spritetex[from] = tex;
    // The list is written to directly below, so it must have room first.
    if (render.spriteverts.capacity() < kItemLimit) render.spriteverts = render.spriteverts.Resized(kItemLimit, 0);
    render.spriteverts[render.nof_spriteverts++] = from;

    // Called without a join, so no vert is deleted or renumbered and the indices taken above hold
    // for all the checks.
    RedirectVertRefs(from, to);
    EXPECT_EQ(store.rods.V1V2[rod], PackV1V2(to, other));
    EXPECT_EQ(store.verts.nrods[to], 1u);
    EXPECT_EQ(store.sticks.V1V2[stick], PackV1V2(to, other));
    EXPECT_EQ(store.springs.V1V2[spring], PackV1V2(to, other));
    EXPECT_EQ(store.pins.V1V2[pin], PackV1V2(to, other));
    EXPECT_EQ(store.anchors.V[anchor], to);
    EXPECT_EQ(store.charges.V[charge], to);
    EXPECT_EQ(store.heats.V[heat], to);
    EXPECT_EQ(store.verts.heatidx[to], heat);
    // The heat index must leave the old vert together with the heat; otherwise two verts would
    // claim one heat.
    EXPECT_EQ(store.verts.heatidx[from], -1);
    EXPECT_EQ(store.hslots.V1[slot], static_cast<float>(to));
    EXPECT_EQ(store.hslots.V2[slot], static_cast<float>(other));
    EXPECT_EQ(store.vslots.V[vslot], to);
    EXPECT_EQ(store.rockets.Vrot[rocket], to);
    EXPECT_EQ(store.logics.l1[vlogic], to);
    // The same number in l1, but there it names a rod, so it must not change.
    EXPECT_EQ(store.logics.l1[rlogic], from);
    EXPECT_EQ(store.verts.rec[to].colour, 0xFFABCDEFu);
    EXPECT_STREQ(store.verts.ctfn[to].bytes, "sprite text");
    EXPECT_EQ(store.verts.spritetex[to], tex);
    EXPECT_EQ(store.verts.spritetex[from], nullptr);
    ASSERT_EQ(render.nof_spriteverts, 1);
    EXPECT_EQ(render.spriteverts[0], to);
    store.verts.spritetex[to] = nullptr;  // the fake texture must not reach the renderer
    render.nof_spriteverts = 0;
}

TEST_F(JoinTest, AHeatMovesOnlyToAVertWithout) {
    int32_t o = NewObj(nullptr);
    int32_t from = NewVert(o, 0, 0, nullptr), to = NewVert(o, 1, 0, nullptr);
    int32_t hf = NewHeat(from, nullptr), ht = NewHeat(to, nullptr);
    RedirectVertRefs(from, to);
    // The target already has a heat and a vert keeps only one, so this heat stays with its old
    // vert.
    EXPECT_EQ(store.heats.V[hf], from);
    EXPECT_EQ(store.heats.V[ht], to);
    // The same pair again, now as a full join: the first vert is deleted, and the heat that could
    // not move goes with it.
    SelectVerts({from, to});
    JoinOverlapping();
    EXPECT_EQ(store.nof_heats, 1);  // the heat of the merged vert goes with it
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// [SECTION] Autojoin

TEST_F(JoinTest, ANewShapeFusesWithTheVertsOfItsLayerBelowIt) {
    int32_t old = NextObj();
    // About 3.6 from where the new rect has its corner at (0, 0), which is near enough to join.
    int32_t corner = NewVert(old, 2, 3, nullptr), elsewhere = NewVert(old, -100, 0, nullptr);
    NewRod(corner, elsewhere, nullptr);
    store.verts.rec[corner].colour = 0xFF00FF00;
    int32_t other = NextObj();
    store.objs.rec[other].depth = 0.7f;
    // Placed at (100, 0), on the edge of the new rect, with its obj and its own z at 0.7, so that
    // only the layer can keep it from joining.
    int32_t deeper = NewVert(other, 100, 0, nullptr);
    store.verts.rec[deeper].z = 0.7f;

    int32_t obj = NextObj();
    BuildRect(obj, 0, 0, 100, 100, 0);
    AutojoinObj(obj);
    // Autojoin leaves nothing selected, although a join by hand keeps its survivors selected.
    EXPECT_EQ(store.nof_selected, 0);
    // The old corner vert is gone; its rod ends on the new corner, which took its colour. The
    // vert on another layer stays.
    EXPECT_EQ(store.objs.rec[old].nverts, 1);
    EXPECT_EQ(store.objs.rec[other].nverts, 1);
    // Read after the join, because deleting the old corner moved every later vert down by one.
    int32_t newcorner = store.objs.rec[obj].firstvert;
    EXPECT_EQ(VertAt(newcorner), (Point{0, 0}));
    EXPECT_EQ(store.verts.rec[newcorner].colour, 0xFF00FF00u);
    // Rod 0 ran from the old corner to the vert beside it in that obj, which is vert 0 now that
    // the corner is gone.
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(0, newcorner));
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(JoinTest, AutojoinWithNothingNearOnlyClearsTheSelection) {
    int32_t o = NextObj();
    int32_t v = NewVert(o, 500, 500, nullptr);
    // Something is selected beforehand, so the empty selection at the end shows that the call
    // cleared it even with nothing to join.
    SelectVerts({v});
    int32_t obj = NextObj();
    BuildFullRect(obj, 0, 0, 50, 50, 0);
    int32_t verts = store.nof_verts;
    AutojoinObj(obj);
    EXPECT_EQ(store.nof_verts, verts);
    EXPECT_EQ(store.nof_selected, 0);
}

// [SECTION] The grid-accelerated join against the plain one

// A random scene of clustered verts with items of every kind, and a random vert selection.
void RandomScene(uint32_t seed) {
    // All random choices come from this one generator, so calling the function twice with the same
    // seed builds the same scene.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> centre(-200, 200), jitter(-6, 6);
    std::uniform_int_distribution<int> pick(0, 99);
    int32_t objs = 3;
    std::vector<std::pair<float, float>> clusters;
    for (int i = 0; i < 25; ++i) clusters.push_back({centre(rng), centre(rng)});
    for (int32_t k = 0; k < objs; ++k) {
        int32_t o = NewObj(nullptr);
        // Three objs of 60 verts would spread thinly on their own; the 25 shared centres with at
        // most 6 of jitter put verts of different objs close enough to join.
        for (int i = 0; i < 60; ++i) {
            auto c = clusters[pick(rng) % clusters.size()];
            int32_t v = NewVert(o, c.first + jitter(rng), c.second + jitter(rng), nullptr);
            store.verts.rec[v].colour = 0xFF000000u | static_cast<uint32_t>(rng() & 0xFFFFFF);
        }
    }
    int32_t n = store.nof_verts;
    auto vert = [&] { return static_cast<int32_t>(rng() % n); };
    for (int i = 0; i < 80; ++i) NewRod(vert(), vert(), nullptr);
    for (int i = 0; i < 20; ++i) NewStick(vert(), vert(), nullptr);
    for (int i = 0; i < 20; ++i) {
        int32_t s = NewSpring(vert(), vert(), nullptr);
        // Links every third spring to the one made just before it. The first such i is 1, so s - 1
        // is always a spring that exists.
        if (i % 3 == 1) store.springs.spring[s] = s - 1;
    }
    for (int i = 0; i < 10; ++i) NewPin(vert(), vert(), nullptr);
    for (int i = 0; i < 15; ++i) NewAnchor(vert(), nullptr), NewCharge(vert(), nullptr), NewHeat(vert(), nullptr);
    for (int i = 0; i < 15; ++i) {
        int32_t h = NewHSlot(vert(), nullptr);
        // Every other slot names two verts through V1 and V2, which are floats; the rest keep the
        // values they were made with. Both forms are thereby part of the comparison.
        if (i % 2) store.hslots.V1[h] = static_cast<float>(vert()), store.hslots.V2[h] = static_cast<float>(vert());
        NewVSlot(vert(), nullptr);
        int32_t r = NewRocket(vert(), nullptr);
        if (i % 2) store.rockets.Vrot[r] = vert();
    }
    int32_t vt = TypeWithFirstLetter('V');
    for (int i = 0; i < 10; ++i) {
        int32_t l = NewLogic(0, 0, nullptr);
        store.logics.type[l] = static_cast<uint8_t>(vt);
        store.logics.l1[l] = vert();
    }
    for (int i = 0; i < 6; ++i) std::strcpy(store.verts.ctfn[vert()].bytes, "a text");
    std::vector<int32_t> sel;
    for (int32_t v = 0; v < n; ++v)
        if (pick(rng) < 70) sel.push_back(v);
    // Shuffled so that the selection order differs from the vert order. A grid search that forgot
    // the selection order would pick other survivors than the pairwise loop.
    std::shuffle(sel.begin(), sel.end(), rng);
    ClearSelection(0);
    for (int32_t v : sel) Append(editor.sel[KIND_VERT], v);
    UpdateSelectionSummary();
}

TEST_F(JoinTest, GridJoinEqualsThePlainJoinOnRandomScenes) {
    for (uint32_t seed = 1; seed <= 25; ++seed) {
        // Snap sizes run from 4 to 11, so the join distance, and with it the number of merges,
        // varies between the scenes.
        shell.states.snapsize = 4 + seed % 8;
        ResetScene();
        RandomScene(seed);
        ReferenceJoin();
        std::string expected = SceneState();
        ResetScene();
        // Built anew from the same seed, because the reference join has already changed the first
        // copy.
        RandomScene(seed);
        JoinOverlapping();
        // Each scene starts with 180 verts, so this also makes sure that the comparison is not
        // between two scenes in which nothing happened.
        EXPECT_LT(store.nof_verts, 150) << seed;  // the clusters did join
        ASSERT_EQ(SceneState(), expected) << seed;
        ASSERT_EQ(CheckStoreInvariants(), "") << seed;
    }
}

}  // namespace

namespace {

// Items left with both ends on one vert by a join (rest length 0) must not disturb the physics.
TEST_F(JoinTest, ItemsWithBothEndsOnTheSurvivorStepWithoutHarm) {
    // Each letter picks one kind of item to connect the two verts: rod, stick, spring or pin.
    for (char kind : {'r', 's', 'S', 'P'}) {
        ResetScene();
        int32_t o = NewObj(nullptr);
        int32_t a = NewVert(o, 0, 100, nullptr), b = NewVert(o, 3, 100, nullptr);
        // It gets an obj of its own and starts at the same height, 100. After the join it is vert
        // 1 and the survivor vert 0.
        NewVert(NewObj(nullptr), 200, 100, nullptr);  // a free vert to compare with
        if (kind == 'r') NewRod(a, b, nullptr);
        if (kind == 's') NewStick(a, b, nullptr);
        if (kind == 'S') NewSpring(a, b, nullptr);
        if (kind == 'P') NewPin(a, b, nullptr);
        SelectVerts({a, b});
        JoinOverlapping();
        ASSERT_EQ(store.nof_verts, 2);
        // Many frames, so that even a small push from the item would add up and show.
        for (int32_t f = 0; f < 200; ++f) ASSERT_EQ(StepFrame(), FRAME_DONE);
        const PointVertex &s = store.verts.rec[0], &c = store.verts.rec[1];
        ASSERT_TRUE(std::isfinite(s.x) && std::isfinite(s.y)) << kind;
        // a merged into b, so the survivor starts at x 3 and must stay there exactly: the two ends
        // are in one place, and a direction worked out from a zero distance would spoil it.
        EXPECT_EQ(s.x, 3) << kind;    // no push from the degenerate item
        EXPECT_EQ(s.y, c.y) << kind;  // it falls as a free vert does
        EXPECT_EQ(store.nof_items, 2 + 1) << kind;  // nothing broke
    }
}

}  // namespace
