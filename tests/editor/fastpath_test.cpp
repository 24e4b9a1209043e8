// The editor's fast paths against plain versions written from the rules: the hit test's box
// reject and products against the angle formulas, the toggles by flags against list searches,
// and the grab reservation against one growth step per grab.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "editor/edit.h"
#include "editor/pick.h"
#include "editor/selection.h"
#include "editor/tools.h"
#include "editor_harness.h"
#include "engine/reset.h"
#include "model/compare.h"
#include "model/kinds.h"
#include "model/shell.h"

namespace {

// Scenes lie within 60 units of the origin while the tests draw their points and boxes from within
// 70, so some fall near or past the edge of the scene.
class FastPathTest : public EditorTest {
protected:
    void RandomScene(std::mt19937& r, int32_t verts) {
        ResetScene();
        std::uniform_real_distribution<float> at(-60, 60);
        int32_t o = Obj();
        for (int32_t i = 0; i < verts; ++i) {
            // A new obj starts at verts 16, 33 and 50, so 60 verts make objs of 16, 17, 17 and 10.
            if (i % 17 == 16) o = Obj();
            Vert(o, at(r), at(r));
            // Indexing by i relies on the scene having just been reset, so that the vert made in
            // round i has index i. The three depths 0, 0.1 and 0.2 make many items share a depth.
            store.verts.rec[i].z = static_cast<float>(r() % 3) * 0.1f;
        }
        auto v = [&] { return static_cast<int32_t>(r() % static_cast<uint32_t>(verts)); };
        for (int32_t i = 0; i < verts; ++i) Rod(v(), v());
        for (int32_t i = 0; i < verts / 4; ++i) Stick(v(), v()), Spring(v(), v()), Pin(v(), v());
        for (int32_t i = 0; i < verts / 4; ++i) Anchor(v()), Charge(v()), HSlot(v()), VSlot(v()), Rocket(v());
        for (int32_t i = 0; i < verts / 8; ++i) Logic(at(r), at(r));
        UpdateSelectionSummary();
    }
};

// The candidates as the rules state them: angle, sine and cosine for the segments.
std::vector<PickCandidate> ReferenceCandidates(float x, float y) {
    const Store& s = store;
    std::vector<PickCandidate> out;
    // The radius is 8 down to zoom 0.5 and grows below that: at zoom 0.25 it is 4 / 0.25 = 16.
    float r = std::max(8.0f, 4.0f / shell.states.zoom);
    auto vert = [&](int32_t v) { return s.verts.rec[v]; };
    auto d2 = [](float ax, float ay, float bx, float by) { return (ax - bx) * (ax - bx) + (ay - by) * (ay - by); };
    for (int32_t l = 0; l < s.nof_logics; ++l) {
        const PointVertex& p = s.logics.rec[l];
        float d = d2(x, y, p.x, p.y);
        // Distances stay squared and are compared with squared reaches. A logic out of reach drops
        // its connectors as well, even if one of them is near the point.
        if (d > (r / 2) * (r / 2)) continue;
        for (int32_t c = 0; c < 3; ++c) {
            float cd = d2(x, y, p.x + kConnectorOffset[c][0], p.y + kConnectorOffset[c][1]);
            // At radius 8 the limit is 16 / 6, about 2.67 squared, so a connector is hit within
            // about 1.6 units.
            if (cd <= (r / 2) * (r / 2) / 6) out.push_back({kHitL1 + c, l, cd, p.z});
        }
        out.push_back({kHitLogic, l, d, p.z});
    }
    for (int32_t v = 0; v < s.nof_verts; ++v) {
        float d = d2(x, y, vert(v).x, vert(v).y);
        if (d <= (r / 2) * (r / 2)) out.push_back({kHitVert, v, d, vert(v).z});
    }
    // Pins and single-vert items have a reach of an eighth of the radius, which is 1 unit at
    // radius 8.
    float e2 = (r / 8) * (r / 8);
    for (int32_t i = 0; i < s.nof_pins; ++i) {
        int32_t a = V1Of(s.pins.V1V2[i]), b = V2Of(s.pins.V1V2[i]);
        float da = d2(x, y, vert(a).x, vert(a).y), db = d2(x, y, vert(b).x, vert(b).y);
        // The nearer end gives the pin its depth; at equal distance it is the first vert.
        int32_t n = db < da ? b : a;
        float d = std::min(da, db);
        if (d <= e2) out.push_back({kHitPin, i, d, vert(n).z});
    }
    auto singles = [&](int32_t code, const Column<uint16_t>& V, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            float d = d2(x, y, vert(V[i]).x, vert(V[i]).y);
            if (d <= e2) out.push_back({code, i, d, vert(V[i]).z});
        }
    };
    singles(kHitAnchor, s.anchors.V, s.nof_anchors);
    singles(kHitCharge, s.charges.V, s.nof_charges);
    singles(kHitHeat, s.heats.V, s.nof_heats);
    singles(kHitHSlot, s.hslots.V, s.nof_hslots);
    singles(kHitVSlot, s.vslots.V, s.nof_vslots);
    singles(kHitRocket, s.rockets.V, s.nof_rockets);
    auto segments = [&](int32_t code, const Column<uint32_t>& pairs, int32_t n, float reach) {
        for (int32_t i = 0; i < n; ++i) {
            PointVertex p1 = vert(V1Of(pairs[i])), p2 = vert(V2Of(pairs[i]));
            double qx = x - p1.x, qy = y - p1.y, dx = p2.x - p1.x, dy = p2.y - p1.y;
            double a = std::sqrt(qx * qx + qy * qy), len = std::sqrt(dx * dx + dy * dy);
            // A point exactly on the first end, or a segment without length, has no angle and
            // would divide by zero.
            if (a == 0 || len == 0) continue;
            // Rounding can push the cosine slightly past 1, and acos would then return NaN.
            double c = std::clamp((qx * dx + qy * dy) / (a * len), -1.0, 1.0);
            double theta = std::acos(c);
            // p is the distance from the line and t the position along it. For a segment from (0,
            // 0) to (10, 0) and the point (3, 4), a is 5 and the cosine 0.6, so p = 4 and t = 3.
            // The point counts only strictly between the ends.
            double p = a * std::sin(theta), t = a * std::cos(theta);
            if (p <= reach && t > 0 && t < len)
                out.push_back({code, i, static_cast<float>(p * p), 0.5f * (p1.z + p2.z)});
        }
    };
    // At radius 8, rods and sticks are hit within about 1.33 units and springs within about 2.67.
    segments(kHitRod, s.rods.V1V2, s.nof_rods, r / 6);
    segments(kHitStick, s.sticks.V1V2, s.nof_sticks, r / 6);
    segments(kHitSpring, s.springs.V1V2, s.nof_springs, r / 3);
    // The test compares position by position, so the order matters as much as the content.
    std::sort(out.begin(), out.end(), LessBy<CompareHitCandidates, PickCandidate>);
    return out;
}

TEST_F(FastPathTest, HitTestFindsTheCandidatesOfTheRules) {
    std::mt19937 r(6121);
    std::uniform_real_distribution<float> at(-70, 70);
    for (int32_t scene = 0; scene < 40; ++scene) {
        RandomScene(r, 60);
        // Every third scene is zoomed out, which doubles the radius from 8 to 16.
        shell.states.zoom = scene % 3 == 0 ? 0.25f : 1.0f;
        for (int32_t q = 0; q < 50; ++q) {
            float x = at(r), y = at(r);
            HitTest(x, y);
            std::vector<PickCandidate> want = ReferenceCandidates(x, y);
            // The sizes must agree before the loop indexes both lists, so a difference ends the
            // test here.
            ASSERT_EQ(editor.nof_pickcands, static_cast<int32_t>(want.size())) << scene << " " << x << "," << y;
            for (int32_t i = 0; i < editor.nof_pickcands; ++i) {
                EXPECT_EQ(editor.pickcands[i].kind, want[i].kind) << scene << " " << i;
                EXPECT_EQ(editor.pickcands[i].index, want[i].index) << scene << " " << i;
            }
        }
        ASSERT_FALSE(HasFailure());
    }
}

TEST_F(FastPathTest, BoxToggleEqualsSearchingTheLists) {
    std::mt19937 r(6140);
    std::uniform_real_distribution<float> at(-70, 70);
    for (int32_t scene = 0; scene < 60; ++scene) {
        RandomScene(r, 50);
        SelectAll();
        for (int32_t k = 0; k < kSelectableKinds; ++k) {
            SelectionList& l = editor.sel[k];
            std::shuffle(l.items.data(), l.items.data() + l.count, r);
            // Cutting the shuffled full list to a random length gives a random subset in random
            // order. The + 1 allows the full list and keeps the modulo from being zero for an
            // empty kind.
            l.count = static_cast<int32_t>(r() % static_cast<uint32_t>(l.count + 1));
        }
        UpdateSelectionSummary();
        float x1 = at(r), y1 = at(r), x2 = at(r), y2 = at(r);
        if (x2 < x1) std::swap(x1, x2);
        if (y2 < y1) std::swap(y1, y2);
        // The rule: every item inside is searched for from the list's start and removed or appended.
        std::vector<int32_t> before[kSelectableKinds], expected[kSelectableKinds];
        for (int32_t k = 0; k < kSelectableKinds; ++k) before[k] = Selected(static_cast<Kind>(k));
        ClearSelection(0);
        // Run on an empty selection, the plain box select yields the items inside in the order it
        // visits them. Toggling them one by one turns a list {4, 1, 7} with {1, 3} inside into {4,
        // 7, 3}.
        BoxSelect(0, x1, y1, x2, y2);
        for (int32_t k = 0; k < kSelectableKinds; ++k) {
            expected[k] = before[k];
            for (int32_t i : Selected(static_cast<Kind>(k))) {
                auto at_ = std::find(expected[k].begin(), expected[k].end(), i);
                if (at_ != expected[k].end()) expected[k].erase(at_);
                else expected[k].push_back(i);
            }
        }
        // Select appends, so the box's own result has to be cleared before the earlier lists are
        // put back.
        ClearSelection(0);
        for (int32_t k = 0; k < kSelectableKinds; ++k) Select(static_cast<Kind>(k), before[k]);
        BoxSelect(1, x1, y1, x2, y2);
        for (int32_t k = 0; k < kSelectableKinds; ++k) EXPECT_EQ(Selected(static_cast<Kind>(k)), expected[k]) << scene << " kind " << k;
    }
}

TEST_F(FastPathTest, GrabReservationEndsAtTheCapacityOfSingleSteps) {
    int32_t o = Obj();
    for (int32_t i = 0; i < 200; ++i) Vert(o, static_cast<float>(i), 0);
    // The counts include values at and just past 32 and 64, where capacities that grow in blocks
    // would differ.
    for (int32_t n : {1, 32, 33, 64, 65, 200}) {
        ClearSelection(0);
        for (int32_t i = 0; i < n; ++i) Append(editor.sel[KIND_VERT], i);
        UpdateSelectionSummary();
        GrabSelectedVerts(-1);
        // The capacity is read while the grabs are still held, before the release and the reset
        // can change it.
        int32_t reserved = store.cap_grabs;
        ReleaseDragGrabs(1, 0);
        ResetScene();
        // The reset removed the verts, so the same 200 are built again for the grabs made one at a
        // time.
        o = Obj();
        for (int32_t i = 0; i < 200; ++i) Vert(o, static_cast<float>(i), 0);
        for (int32_t i = 0; i < n; ++i) GrabVert(i);
        EXPECT_EQ(store.cap_grabs, reserved) << n;
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(store.grabs.V[i], i);
        // The grabs must be gone before the next round and before TearDown, whose check reports
        // entries left without a drag.
        ReleaseDragGrabs(1, 0);
    }
}

}  // namespace
