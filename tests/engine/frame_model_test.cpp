// A deterministic frame worked out independently: a small model of the physics frame for a few
// verts (gravity, the ground, friction, heat jitter and exchange, collisions, one breakable stick)
// with a generator of its own, run beside the engine's single-threaded frames. Every draw the
// frame makes comes from the one generator in a fixed order, so any extra, missing or reordered
// draw moves the verts apart from the model within a frame or two.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "editor/selection.h"
#include "engine/create.h"
#include "engine/frame.h"
#include "engine/hooks.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/service.h"
#include "model/queues.h"
#include "model/shell.h"
#include "model/store.h"
#include "support.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The model's generator: the four-lag multiply-with-carry, written out plainly
// ---------------------------------------------------------------------------------------------

struct ModelRandom {
    uint32_t x3 = 0, x2 = 0, x1 = 0, x0 = 0, carry = 0;

    void Step() {
        const uint64_t s = 2111111111ull * x3 + 1492ull * x2 + 1776ull * x1 + 5115ull * x0 + carry;
        x3 = x2, x2 = x1, x1 = x0;
        x0 = static_cast<uint32_t>(s);
        carry = static_cast<uint32_t>(s >> 32);
    }
    void Seed(uint32_t seed) {
        *this = ModelRandom{};
        uint32_t s = seed;
        for (uint32_t* word : {&x0, &x1, &x2, &x3, &carry}) *word = s = s * 29943829u - 1;
        for (int32_t i = 0; i < 20; ++i) Step();
    }
    // Every draw hands out the word the previous step made, then steps.
    double Unit() {
        const double u = x0 * 0x1p-32;
        Step();
        return u;
    }
    int32_t Range(int32_t lo, int32_t hi) {
        const uint32_t b = x0;
        Step();
        const uint32_t d = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
        if (static_cast<int32_t>(d) < 0) return INT32_MIN;
        return static_cast<int32_t>(static_cast<uint32_t>(lo) + static_cast<uint32_t>((uint64_t(b) * (uint64_t(d) + 1)) >> 32));
    }
    template <class T>
    void Shuffle(std::vector<T>& order) {
        for (int32_t i = static_cast<int32_t>(order.size()) - 1; i >= 0; --i) std::swap(order[i], order[Range(0, i)]);
    }
};

// ---------------------------------------------------------------------------------------------
// The model's frame, for scenes of one obj with no rods, pins, springs, charges, rockets, slots,
// anchors, grabs or logics, inside the world box, on one thread
// ---------------------------------------------------------------------------------------------

constexpr float kGravity = 0.0062784012f;
constexpr float kQuantum = 1.0f / 256;  // friction
constexpr int32_t kCollisions = 1, kSticks = 7;

struct ModelVert {
    float x, y, xold, yold;
    int32_t heat = -1;             // index into FrameModel::heats
    uint8_t awake[2] = {kVertAwake, kVertAwake};  // as a new vert starts
};

struct ModelStick {
    int32_t v1, v2;  // the lower index first
    float len, strength;
    bool present = true;  // until the request service deletes it
    bool queued = false;  // waiting for the service
};

struct FrameModel {
    std::vector<ModelVert> verts;
    std::vector<float> heats;
    ModelStick stick{};
    ModelRandom rng;
    uint32_t pf = 0, nextdue = 0, nextbreakdue = 0;
    bool prepared = false;
    int32_t brokeat = -1;  // `pf` of the frame in which the stick broke
    int32_t services = 0;

    // One frame's tables.
    int32_t cur = 0, next = 1;
    bool wakeall = false;
    std::vector<float> accx, accy, frictx, fricty;
    std::vector<uint32_t> pairs;  // partner << 16 | scanned vert
    std::vector<int32_t> pairorder;
    std::vector<uint8_t> pairheat;
    std::vector<int32_t> stickorder;
    std::vector<uint8_t> solverkinds;

    bool Active(int32_t v) const { return wakeall || verts[v].awake[cur] != 0; }
    void Wake(int32_t v) { verts[v].awake[next] = kVertAwake; }

    static float Friction(float a) { return a > kQuantum ? a - kQuantum : a < -kQuantum ? a + kQuantum : 0.0f; }

    // What the GUI thread does between frames once the break is due: the stick goes, and the
    // physics rebuilds its tables before the next frame.
    void Service() {
        if (nextdue == 0 || pf < nextdue) return;
        stick.present = false;
        nextdue = 0;
        prepared = false;
        ++services;
    }

    void Prepare() {
        if (pf + 5 < nextbreakdue) nextbreakdue = 0;
        rng.Seed(17);
        stickorder.clear();
        if (stick.present) stickorder.push_back(0);
        solverkinds = {kCollisions};
        if (stick.present) solverkinds.push_back(kSticks);
        prepared = true;
    }

    uint32_t ScheduleBreak() {
        const uint32_t r = nextbreakdue;
        uint32_t due = r == 0 || r <= pf - 5 ? pf + 1 : r > pf ? r : 5 * (pf / 5) + 5;
        nextbreakdue = due;
        if (nextdue == 0 || nextdue > due) nextdue = due;
        return due;
    }

    static int32_t CellOf(float x, float y) {
        const int32_t cx = static_cast<int32_t>((x + 8000) / 24 + 10.5f);
        const int32_t cy = static_cast<int32_t>((y + 8000) / 24 + 10.5f);
        return cx + 687 * cy;
    }

    void AddPair(int32_t f, int32_t o) {
        pairorder.push_back(static_cast<int32_t>(pairs.size()));
        pairs.push_back(static_cast<uint32_t>(o) << 16 | static_cast<uint32_t>(f));
        pairheat.push_back(verts[f].heat >= 0 && verts[o].heat >= 0 ? 255 : 0);
    }

    // Binning in index order, then the pairs cell by cell in the order the cells were filled:
    // later verts of the same cell, then the eight neighbours, each neighbour pair once.
    void BinAndPair() {
        const size_t n = verts.size();
        accx.assign(n, 0), accy.assign(n, 0);
        std::map<int32_t, std::vector<int32_t>> cells;
        std::vector<int32_t> filled;
        for (int32_t v = 0; v < static_cast<int32_t>(n); ++v) {
            std::vector<int32_t>& cell = cells[CellOf(verts[v].x, verts[v].y)];
            if (cell.empty()) filled.push_back(CellOf(verts[v].x, verts[v].y));
            cell.push_back(v);
        }
        pairs.clear(), pairorder.clear(), pairheat.clear();
        const int32_t around[8] = {686, 687, 688, 1, -686, -687, -688, -1};
        for (int32_t c : filled) {
            const std::vector<int32_t>& own = cells[c];
            for (size_t k = 0; k < own.size(); ++k) {
                const int32_t f = own[k];
                for (size_t l = k + 1; l < own.size(); ++l)
                    if (Active(f) || Active(own[l])) AddPair(f, own[l]);
                for (int32_t off : around) {
                    auto it = cells.find(c + off);
                    if (it == cells.end()) continue;
                    for (int32_t u : it->second)
                        if ((Active(f) || Active(u)) && f < u) AddPair(f, u);
                }
            }
        }
    }

    void Integrate() {
        for (size_t i = 0; i < verts.size(); ++i) {
            ModelVert& p = verts[i];
            float vx = p.x - p.xold, vy = p.y - p.yold;
            const uint8_t c = p.awake[cur];
            if (c == 255) {
                p.awake[next] = 255;
            } else if (vx * vx + vy * vy < 0.05f) {
                p.awake[next] = c > 0 ? static_cast<uint8_t>(c - 1) : 0;
                if (p.awake[next] == 0 && !wakeall) continue;
            } else {
                p.awake[next] = kVertAwake;
            }
            p.xold = p.x, p.yold = p.y;
            vy -= kGravity;
            if (p.heat >= 0 && heats[p.heat] > 0) {
                const float s = heats[p.heat] / 0.3826f;
                const float jx = static_cast<float>(s * (rng.Unit() - 0.5));
                const float jy = static_cast<float>(s * (rng.Unit() - 0.5));
                vx += jx, p.xold += jx;
                vy += jy, p.yold += jy;
            }
            accx[i] += vx / 10;
            accy[i] += vy / 10;
            frictx[i] = Friction(accx[i]);
            fricty[i] = Friction(accy[i]);
        }
    }

    // A tenth of the frame's displacement times a falling weight, holding the verts on the ground.
    void SpreadForces(int32_t it) {
        const double w = (10 - it) / 5.5;
        const bool copies = rng.Unit() < 0.01;  // friction is on
        const std::vector<float>& sx = copies ? frictx : accx;
        const std::vector<float>& sy = copies ? fricty : accy;
        for (size_t i = 0; i < verts.size(); ++i) {
            if (!Active(static_cast<int32_t>(i))) continue;
            ModelVert& p = verts[i];
            p.x = static_cast<float>(p.x + static_cast<double>(sx[i]) * w);
            const float y = static_cast<float>(p.y + static_cast<double>(sy[i]) * w);
            if (y < 4) {
                const float pen = 4 - y, h = 0.5f * pen;
                accx[i] = accx[i] > h ? accx[i] - h : accx[i] < -h ? accx[i] + h : 0.0f;
                frictx[i] = Friction(accx[i]);
                p.y = 4;
            } else {
                p.y = y;
            }
        }
    }

    void Collide() {
        for (int32_t p : pairorder) {
            ModelVert& a = verts[pairs[p] & 0xFFFF];
            ModelVert& b = verts[pairs[p] >> 16];
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float r2 = dx * dx + dy * dy;
            if (r2 >= 64) continue;
            ASSERT_GT(r2, 1.0f / 65536) << "the fixture should keep its verts apart";
            const float f = 64 / (r2 + 64) - 0.5f;
            b.x += dx * f, b.y += dy * f;
            a.x -= dx * f, a.y -= dy * f;
            if (pairheat[p]) {
                float& ha = heats[a.heat];
                float& hb = heats[b.heat];
                // A heat below 0 gives or takes without changing.
                const float t = (std::fabs(hb) - std::fabs(ha)) * 0.25f;
                if (ha >= 0) ha += t;
                if (hb >= 0) hb -= t;
            }
        }
    }

    void Stick() {
        ModelStick& s = stick;
        if (!s.present || !(wakeall || verts[s.v1].awake[cur] || verts[s.v2].awake[cur])) return;
        if (s.strength == 0) return;  // only a break zeroes it here, so it is queued already
        ModelVert& a = verts[s.v1];
        ModelVert& b = verts[s.v2];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float r2 = dx * dx + dy * dy;
        ASSERT_GT(r2, 1.0f / 65536);
        const float len2 = s.len * s.len;
        const float f = len2 / (r2 + len2) - 0.5f;
        const float cx = dx * f, cy = dy * f;
        if (!s.queued && cx * cx + cy * cy > s.strength * 0.25f) {
            Wake(s.v1), Wake(s.v2);
            if (rng.Unit() < 0.165) {
                ScheduleBreak();
                s.queued = true;
                s.strength = 0;
                brokeat = static_cast<int32_t>(pf);
                return;
            }
        }
        b.x += cx, b.y += cy;
        a.x -= cx, a.y -= cy;
    }

    void Frame() {
        Service();
        cur = (pf & 1) ? 0 : 1;
        next = 1 - cur;
        if (!prepared) Prepare();
        wakeall = rng.Unit() < static_cast<double>(0.1f);
        // No logics: their order's shuffle draws nothing.
        BinAndPair();
        // Shuffled in the frame's order; the empty lists (rods, springs, pins, hslots) draw nothing.
        rng.Shuffle(pairorder);
        rng.Shuffle(stickorder);
        rng.Shuffle(solverkinds);
        // The friction copies stay from frame to frame, like the accumulators they copy.
        frictx.resize(verts.size()), fricty.resize(verts.size());
        Integrate();
        for (int32_t it = 0; it < 10; ++it) {
            SpreadForces(it);
            for (int32_t k = static_cast<int32_t>(solverkinds.size()) - 1; k >= 0; --k) {
                if (solverkinds[k] == kCollisions) Collide();
                else if (solverkinds[k] == kSticks) Stick();
            }
        }
        ++pf;
    }
};

// ---------------------------------------------------------------------------------------------
// The engine beside the model
// ---------------------------------------------------------------------------------------------

class FrameModelTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(AllocateKernels());
        enginehooks.logics = LogicHooks{};
        soundhooks = SoundHooks{};
        framerunner = FrameRunner{};
        editor.dragging.store(0);
        kern.counters.celloverflow.store(0);
        queues.nextbreakdue = 0;
        SceneStates& st = shell.states;
        st.deterministic = 1;
        st.gravity = 1, st.weakgrav = 0, st.earth = 1, st.friction = 1, st.inffrict = 0;
        st.autosleep = 1, st.coloursleep = 0, st.breaks = 1, st.blackholes = 0;
        st.soundon = 0, st.itersextra = 0;
    }

    struct SceneVert {
        float x, y, vx, vy;  // position and velocity per frame
        float heat;          // NAN: no heat
    };

    // The same verts, in the given order, in one obj of the store and in the model, with a stick
    // of the given strength between verts `s1` and `s2` of the list.
    void Build(const std::vector<SceneVert>& scene, int32_t s1, int32_t s2, float strength) {
        const int32_t obj = NewObj(nullptr);
        for (const SceneVert& sv : scene) {
            const int32_t v = NewVert(obj, sv.x, sv.y, nullptr);
            ASSERT_EQ(v, static_cast<int32_t>(model_.verts.size()));
            PointVertex& p = store.verts.rec[v];
            p.tu = sv.x - sv.vx, p.tv = sv.y - sv.vy;
            model_.verts.push_back(ModelVert{p.x, p.y, p.tu, p.tv});
            if (std::isnan(sv.heat)) continue;
            store.heats.heat[NewHeat(v, nullptr)] = sv.heat;
            model_.verts[v].heat = static_cast<int32_t>(model_.heats.size());
            model_.heats.push_back(sv.heat);
        }
        const int32_t s = NewStick(s1, s2, nullptr);
        store.sticks.strength[s] = strength;
        model_.stick = ModelStick{std::min(s1, s2), std::max(s1, s2), store.sticks.len[s], strength};
        model_.pf = phys.pf.load();
    }

    // 20 frames of the engine, each followed by the model's; positions, previous positions and
    // heats must agree bit for bit, since both do the same single-precision operations in the
    // same order (the force spreading in double). A break's deletion holds the frames until the
    // request service has run, as the GUI thread would run it.
    void RunBesideTheModel() {
        int32_t services = 0, brokeat = -1;
        StepBesideTheModel(20, services, brokeat);
        EXPECT_EQ(brokeat, model_.brokeat);
        EXPECT_EQ(services, model_.services);
        // The fixture is only worth its lines if what it models happened: a break with frames
        // before it and after it, and heat passed on.
        EXPECT_GE(model_.brokeat, 3);
        EXPECT_LE(model_.brokeat, 15);
        EXPECT_FALSE(model_.stick.present);
        EXPECT_EQ(model_.heats.size(), 2u);
        for (float h : model_.heats) EXPECT_GT(h, 0.0f) << "the cold vert should have been warmed";
    }

    void StepBesideTheModel(int32_t frames, int32_t& services, int32_t& brokeat) {
        for (int32_t frame = 0; frame < frames; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            FrameResult r = StepFrame();
            if (r == FRAME_HELD) {
                ServicePhysicsRequests();
                ++services;
                r = StepFrame();
            }
            ASSERT_EQ(r, FRAME_DONE);
            if (brokeat < 0 && queues.delq[KIND_STICK].count.load() > 0) brokeat = static_cast<int32_t>(phys.pf.load()) - 1;
            model_.Frame();

            ASSERT_EQ(phys.pf.load(), model_.pf);
            for (int32_t v = 0; v < store.nof_verts; ++v) {
                const PointVertex& p = store.verts.rec[v];
                const ModelVert& m = model_.verts[v];
                ASSERT_EQ(p.x, m.x) << "vert " << v;
                ASSERT_EQ(p.y, m.y) << "vert " << v;
                ASSERT_EQ(p.tu, m.xold) << "vert " << v;
                ASSERT_EQ(p.tv, m.yold) << "vert " << v;
            }
            for (int32_t h = 0; h < store.nof_heats; ++h) {
                const int32_t v = store.heats.V[h];
                ASSERT_EQ(store.heats.heat[h], model_.heats[model_.verts[v].heat]) << "heat of vert " << v;
            }
            ASSERT_EQ(store.nof_sticks, model_.stick.present ? 1 : 0);
            if (model_.stick.present) {
                ASSERT_EQ(store.sticks.strength[0], model_.stick.strength);
            }
        }
    }

    FrameModel model_;
};

// Two verts on the ground joined by a weak stick, a warm vert dropping between them beside the
// cold one, and a fourth falling past: the collisions pull the stick until it breaks, and the warm
// vert shares its heat with the cold one. The verts are made in the order in which they lie.
TEST_F(FrameModelTest, DeterministicFramesFollowTheModel) {
    Build({{0, 4, 0, 0, NAN}, {20, 4, 0, 0, 0.0f}, {16, 14, 0, -1.5f, 1.0f}, {23, 24, 0, -2, NAN}}, 0, 1,
          0.02f);  // the file's strength about 0.035
    RunBesideTheModel();
}

// The same kind of scene, the verts made in another order than the one in which they lie: the
// binning and the integration take the verts by number, which decides the order of the
// collision pairs that the shuffle permutes and which heated vert gets which jitter draws.
TEST_F(FrameModelTest, DeterministicFramesFollowTheModelWhateverOrderTheVertsWereMadeIn) {
    Build({{23, 20, 0, -2, NAN}, {16, 29, 0, -3, 1.0f}, {0, 4, 0, 0, NAN}, {20, 4, 0, 0, 0.0f}}, 2, 3,
          0.01f);  // the file's strength 0.025
    RunBesideTheModel();
}

// A pressed pile: 16 columns of 12 verts, 7 units apart on the ground, so every vert starts in
// contact with its neighbours and the pile's weight keeps them so. Touching pairs lie all through
// the shuffled list, where the relaxation tests runs of them one by one and scans the far ones
// between them; every pair in contact must be corrected exactly as the model does it.
TEST_F(FrameModelTest, DeterministicFramesOfAPressedPileFollowTheModel) {
    std::vector<SceneVert> scene;
    for (int32_t row = 0; row < 12; ++row)
        for (int32_t column = 0; column < 16; ++column)
            scene.push_back({static_cast<float>(7 * column + (row & 1)), static_cast<float>(4 + 7 * row), 0, 0, NAN});
    // A stick too strong to break, between two verts of the top row.
    Build(scene, 176, 177, 1e9f);
    int32_t services = 0, brokeat = -1;
    StepBesideTheModel(12, services, brokeat);
    EXPECT_EQ(services, 0);
    EXPECT_TRUE(model_.stick.present);
}

}  // namespace
