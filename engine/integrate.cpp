#include "engine/integrate.h"

#include "engine/kernels.h"
#include "engine/layout.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

constexpr float kGravity = 0.0062784012f;      // 98.1 units/s^2 at 125 steps per second
constexpr float kWeakGravity = 0.0006278401f;
constexpr float kSleepSpeed2 = 0.05f;          // squared step velocity below which a vert slows
constexpr float kHeatJitter = 0.3826f;
constexpr float kFrictionQuantum = 1.0f / 256;
constexpr float kGround = 4;
constexpr float kSoundPerDepth = 0.02f;

float Friction(float a) {
    return a > kFrictionQuantum ? a - kFrictionQuantum : a < -kFrictionQuantum ? a + kFrictionQuantum : 0.0f;
}

constexpr int32_t kClaimVerts = 1024;  // slots an integrating or force-spreading slice claims at a time

void IntegrateSlots(int32_t begin, int32_t end, RandomState& rng) {
    const SceneStates& st = shell.states;
    const float g = !st.gravity ? 0.0f : st.weakgrav ? kWeakGravity : kGravity;
    // The colour option changes without a pause (nothing else does here).
    const bool autosleep = st.autosleep != 0, colours = LoadShared(st.coloursleep) != 0, friction = st.friction != 0;
    PointVertex* rec = store.verts.rec.data();
    const int32_t* heatidx = store.verts.heatidx.data();
    uint8_t* cur = kern.frame.awakecur;
    uint8_t* next = kern.frame.awakenext;
    for (int32_t k = begin; k < end; ++k) {
        const int32_t i = VertAtSlot(k);
        // The GUI thread reads the record meanwhile and may move the vert (the socket, Freeze):
        // every access is one whole load or store.
        PointVertex& p = rec[i];
        const float px = LoadShared(p.x), py = LoadShared(p.y);
        float tu = LoadShared(p.tu), tv = LoadShared(p.tv);
        float vx = px - tu, vy = py - tv;
        if (autosleep) {
            const uint8_t c = cur[i];
            if (c == kAwakeNever) {
                next[i] = kAwakeNever;
            } else if (vx * vx + vy * vy < kSleepSpeed2) {
                const uint8_t n = c > 0 ? static_cast<uint8_t>(c - 1) : 0;
                next[i] = n;
                if (n == 0) {
                    if (colours) StoreShared(p.colour, kAsleepColour);
                    if (!kern.frame.wakeall) {
                        // Still active in this frame's force spreading (its counter was 1): a
                        // friction copy from an earlier frame must not move it.
                        if (friction) kern.frictx[k] = kern.fricty[k] = 0;
                        continue;
                    }
                }
            } else {
                next[i] = kVertAwake;
                if (colours) StoreShared(p.colour, kWokenColour);
            }
        } else {
            // Without sleep every vert is awake, also one that was asleep when sleep was switched
            // off: its counters would otherwise keep it frozen. No other slice reads this vert's
            // current counter during the integration.
            const uint8_t keep = cur[i] == kAwakeNever ? kAwakeNever : kVertAwake;
            cur[i] = next[i] = keep;
        }
        tu = px;
        tv = py;
        if (st.inffrict) vx = vy = 0;
        vy -= g;
        const int32_t h = heatidx[i];
        if (h >= 0) {
            const float heat = LoadShared(store.heats.heat[h]);
            if (heat > 0) {
                // The jitter moves the vert without changing its velocity for the next frame.
                const float s = heat / kHeatJitter;
                const float jx = static_cast<float>(s * (RandomUnit(rng) - 0.5));
                const float jy = static_cast<float>(s * (RandomUnit(rng) - 0.5));
                vx += jx;
                tu += jx;
                vy += jy;
                tv += jy;
            }
        }
        StoreShared(p.tu, tu);
        StoreShared(p.tv, tv);
        kern.accx[k] += vx / 10;
        kern.accy[k] += vy / 10;
        if (friction) {
            kern.frictx[k] = Friction(kern.accx[k]);
            kern.fricty[k] = Friction(kern.accy[k]);
        }
    }
}

}  // namespace

void IntegrateVerts(int32_t slice, int32_t nslices, RandomState& rng) {
    auto run = [&rng](int32_t begin, int32_t end) {
        if (kern.frame.plan.packedpositions) PackSlots(begin, end);
        IntegrateSlots(begin, end, rng);
    };
    // The verts in space order, as the binning and the write-back take them, so a vert's record
    // mostly stays with one slice's processor through the frame. The deterministic mode keeps
    // each slice to its own verts, so each vert's jitter comes from the same generator every run.
    if (nslices == 1 || shell.states.deterministic) {
        const ItemRange ks = BlockItems(slice, nslices, store.nof_verts);
        run(ks.begin, ks.end);
    } else {
        ForEachClaim(kern.vertclaims, slice, nslices, store.nof_verts, kClaimVerts, run);
    }
}

namespace {

// Moves entries [begin, end) by their share of this pass; returns how far they went below the
// ground in all.
template <class P>
float SpreadRange(const P& pos, int32_t begin, int32_t end) {
    const SceneStates& st = shell.states;
    const bool friction = st.friction != 0, earth = st.earth != 0;
    // Weights 10/5.5, 9/5.5 .. 1/5.5 add up to 10: the whole displacement over ten passes.
    const double w = (10 - kern.frame.solveriter.load(std::memory_order_relaxed)) / 5.5;
    const bool copies = friction && kern.frame.frictionpass;
    const float* srcx = copies ? kern.frictx : kern.accx;
    const float* srcy = copies ? kern.fricty : kern.accy;
    const uint8_t* cur = kern.frame.awakecur;
    const bool all = kern.frame.wakeall != 0;
    float depth = 0;
    for (int32_t e = begin; e < end; ++e) {
        const int32_t i = pos.VertOf(e);
        if (!all && cur[i] == 0) continue;
        const Vec at = pos.Get(e);
        const int32_t k = pos.SlotOfEntry(e);
        const float x = static_cast<float>(at.x + static_cast<double>(srcx[k]) * w);
        float y = static_cast<float>(at.y + static_cast<double>(srcy[k]) * w);
        if (earth && y < kGround) {
            const float pen = kGround - y, h = 0.5f * pen;
            float& ax = kern.accx[k];
            ax = ax > h ? ax - h : ax < -h ? ax + h : 0.0f;
            if (friction) kern.frictx[k] = Friction(ax);
            depth += pen;
            y = kGround;
        }
        pos.Set(e, {x, y});
    }
    return depth;
}

// The position entries are taken in their own order, so the packed copy is walked front to back.
template <class P>
void SpreadForces(int32_t slice, int32_t nslices, const P& pos) {
    const int32_t n = store.nof_verts;
    float depth = 0;
    auto spread = [&](int32_t b, int32_t e) {
        depth += SpreadRange(pos, b, e);
        if constexpr (P::kPacked) {
            if (kern.frame.plan.skin) CheckReaches(pos.xy, b, e);
        }
    };
    if (nslices == 1) spread(0, n);
    else ForEachClaim(kern.claims, slice, nslices, n, kClaimVerts, spread);
    if (shell.states.soundon && depth > 0) {
        kern.frame.collenergy.fetch_add(depth * kSoundPerDepth, std::memory_order_relaxed);
    }
    if (slice == 0) kern.counters.tpccount.fetch_add(n, std::memory_order_relaxed);
}

}  // namespace

void ChooseForceSource(RandomState& rng) {
    kern.frame.frictionpass = shell.states.friction && RandomUnit(rng) < 0.01;
}

void ApplyForces(int32_t slice, int32_t nslices) {
    // Each entry is moved by one slice and nothing else of the frame runs meanwhile: plain
    // accesses to the packed copy. The records are read by the GUI thread all the while.
    if (kern.frame.plan.packedpositions) SpreadForces(slice, nslices, PackedCopy<false>());
    else SpreadForces(slice, nslices, RecordPositions<true>{store.verts.rec.data()});
}
