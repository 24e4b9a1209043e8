#include "engine/relax.h"

#include <cmath>
#include <numbers>
#include <algorithm>
#include <utility>

#include "engine/grid.h"
#include "engine/hooks.h"
#include "engine/kernels.h"
#include "engine/pairscan.h"
#include "model/queues.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/sys.h"

namespace {

constexpr float kCollide2 = kCollisionDistance * kCollisionDistance;
constexpr float kCollideDegenerate = kCollisionDistance / 2;
constexpr float kLinkDegenerate = 1.0f / 256;
constexpr float kHoldBreak2 = 4;          // anchors, hslots, vslots, pins
constexpr float kRodBreak2 = 1;
constexpr float kHeatExchange = 0.25f;
constexpr float kSoundPerMove = 0.02f;
constexpr float kBurnLength = 20;          // an explosive stick burns down 20 units at a time
constexpr float kCarrierMinSeparation = 1.0f / 128;

struct Pass {
    FrameContext& frame;
    int32_t block, nblocks;
    RandomState& rng;
    bool breakable;       // `breaks` on and the mouse not dragging
    bool dragging;
    int32_t per;          // verts per owner block, at least 1
    float energy = 0;     // collision energy of this call
    int64_t tpc = 0, cpc = 0, rpc = 0;
};

// A rod is relaxed by the block owning its end of the lower slot, so the rods joining two blocks
// are shared out with the rest instead of all waiting for one block.
inline int32_t RodOwner(uint32_t v1v2, int32_t per, int32_t nblocks) {
    return std::min(OwnerBlock(V1Of(v1v2), per, nblocks), OwnerBlock(V2Of(v1v2), per, nblocks));
}

inline bool OwnsVert(const Pass& p, int32_t v) {
    return p.nblocks == 1 || OwnerBlock(v, p.per, p.nblocks) == p.block;
}

// Shared only while other slices may touch the same value.
template <bool Shared>
float LoadIfShared(const float& f) {
    if constexpr (Shared) return LoadShared(f);
    else return f;
}
template <bool Shared>
void StoreIfShared(float& f, float v) {
    if constexpr (Shared) StoreShared(f, v);
    else f = v;
}

// [SECTION] Collisions

// Position of vert v, and putting it somewhere.
template <class P>
Vec Pos(const P& pos, int32_t v) { return pos.Get(pos.Entry(v)); }
template <class P>
void Place(const P& pos, int32_t v, float x, float y) { pos.Set(pos.Entry(v), {x, y}); }

constexpr int32_t kClaimRods = 256;
// A little above the collision distance squared: the quick scan may round apart from the exact
// test, which every pair it lets through still takes.
constexpr float kNearEnough2 = kCollide2 * (1 + 1.0f / 4096);
constexpr int32_t kScanStep = 8;   // pairs the quick scan tests at a time
constexpr int32_t kOneByOne = 64;  // pairs tested one by one after a scan that stopped at once

// Relaxes pairs[begin, end) in their order and returns `end`; with `Watch` (the near pairs),
// returns the position after the first pair whose correction took a vert past its reach.
template <bool Watch = false, class P>
int32_t CollideRange(Pass& p, const P& pos, const uint32_t* const pairs, int32_t begin, int32_t end) {
    const int32_t* heatidx = store.verts.heatidx.data();
    float* heat = store.heats.heat.data();
    const bool sound = shell.states.soundon != 0;
    const uint8_t* const pairheat = p.frame.plan.pairheats ? kern.pairheat : nullptr;
    float energy = 0;
    int32_t scanfrom = begin;  // the pairs before it are tested one by one
    for (int32_t i = begin; i < end; ++i) {
        if constexpr (P::kPacked) {
            if (i >= scanfrom) {
                const int32_t near = SkipFarPairs(pairs, pos.xy, kNearEnough2, i, end);
                // A scan that stops within its first vector is among pairs that touch, as a
                // settled pile's do: there its gathers only add to every pair's own test, so the
                // pairs that follow are tested one by one.
                if (near - i < kScanStep) scanfrom = near + kOneByOne;
                i = near;
                if (i == end) break;
            }
        }
        const uint32_t ee = pairs[i];  // position entries, not verts
        const int32_t e1 = static_cast<int32_t>(ee & 0xFFFFu), e2 = static_cast<int32_t>(ee >> 16);
        const Vec a = pos.Get(e1), b = pos.Get(e2);
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float r2 = dx * dx + dy * dy;
        if (!(r2 < kCollide2)) continue;  // also what is no number
        Vec d;
        if (r2 <= kTiny) {
            d = DegenerateDirection(dx, dy, kCollideDegenerate, p.rng);
        } else {
            const float f = kCollide2 / (r2 + kCollide2) - 0.5f;
            d = {dx * f, dy * f};
        }
        pos.Set(e2, {b.x + d.x, b.y + d.y});
        pos.Set(e1, {a.x - d.x, a.y - d.y});
        if (sound) energy += (std::fabs(d.x) + std::fabs(d.y)) * kSoundPerMove;
        if constexpr (Watch && P::kPacked) {
            float moved2;
            if (PastReach(pos.xy, e1, moved2) || PastReach(pos.xy, e2, moved2)) {
                end = i + 1;
                break;
            }
        }
        if (pairheat && pairheat[i]) {
            float& ha = heat[heatidx[pos.VertOf(e1)]];
            float& hb = heat[heatidx[pos.VertOf(e2)]];
            const float va = LoadIfShared<P::kShared>(ha), vb = LoadIfShared<P::kShared>(hb);
            const float t = (std::fabs(vb) - std::fabs(va)) * kHeatExchange;
            // A heat below 0 gives or takes heat without changing.
            if (va >= 0) StoreIfShared<P::kShared>(ha, va + t);
            if (vb >= 0) StoreIfShared<P::kShared>(hb, vb - t);
        }
    }
    p.energy += energy;
    return end;
}

void LoseNearPairs(FrameContext& frame) {
    frame.nearlost = true;
    kern.counters.nearlosts.fetch_add(1, std::memory_order_relaxed);
}

// The deterministic frame's pass over the near pairs while every vert stays within its reach,
// then over the rest of the whole list.
template <class P>
void CollideNear(Pass& p, const P& pos, int32_t n) {
    if constexpr (P::kPacked) {
        if (!p.frame.nearlost && !WithinReaches(pos.xy, store.nof_verts)) LoseNearPairs(p.frame);
        if (!p.frame.nearlost) {
            const int32_t m = p.frame.nof_nearpairs;
            const int32_t stop = CollideRange<true>(p, pos, kern.nearpairs, 0, m);
            if (stop == m) return;
            LoseNearPairs(p.frame);
            CollideRange(p, pos, kern.pairs, kern.nearat[stop - 1] + 1, n);
            return;
        }
    }
    CollideRange(p, pos, kern.pairs, 0, n);
}

template <class P>
void RelaxCollisions(Pass& p, const P& pos) {
    const int32_t n = p.frame.nof_pairs.load(std::memory_order_relaxed);
    if (p.nblocks == 1) {
        // Counted as visits of the whole list, however many of its pairs the pass leaves out.
        p.tpc += 3 * int64_t(n);
        p.cpc += 3 * int64_t(n);
        if (p.frame.plan.nearlist) CollideNear(p, pos, n);
        else CollideRange(p, pos, kern.pairs, 0, n);
        return;
    }
    // The time this block of the job takes on its own pairs, before it helps with others', is
    // what the pair blocks are sized by.
    const ItemRange own = PairBlock(p.frame, p.block, p.nblocks);
    const uint64_t start = plat::NowUs();
    uint64_t ownus = 0;
    bool helping = false;
    int64_t done = 0;
    ForEachClaim(kern.claims, p.block, p.nblocks, kPairGroup,
                 [&p](int32_t s) { return PairBlock(p.frame, s, p.frame.pairblocks); },
                 [&](int32_t begin, int32_t end) {
                     if (begin >= own.begin && begin < own.end) done += end - begin;
                     else if (!helping) helping = true, ownus = plat::NowUs() - start;
                     CollideRange(p, pos, kern.pairs, begin, end);
                     p.tpc += 3 * int64_t(end - begin);
                     p.cpc += 3 * int64_t(end - begin);
                 });
    Kernels::BlockCost& cost = kern.blockcost[p.block];
    cost.us += static_cast<int64_t>(helping ? ownus : plat::NowUs() - start);
    cost.pairs += done;
}

// [SECTION] Constraint kinds

template <class P>
void RelaxAnchors(Pass& p, const P& rec) {
    const AnchorColumns& c = store.anchors;
    for (int32_t i = 0; i < store.nof_anchors; ++i) {
        const int32_t v = c.V[i];
        if (!OwnsVert(p, v)) continue;
        const Vec at = Pos(rec, v);
        // A sleeping vert is not moved by its own kernels, but an awake neighbour's collisions
        // push it: left off its anchor, it would drift frame after frame and wake past the
        // break distance.
        if (!VertActive(p.frame, v) && at.x == c.x[i] && at.y == c.y[i]) continue;
        const float dx = c.x[i] - at.x, dy = c.y[i] - at.y;
        if (p.breakable && dx * dx + dy * dy > kHoldBreak2) {
            WakeVert(p.frame, v);
            if (DrawChance(p.rng, kBreakChance)) {
                RequestBreak(KIND_ANCHOR, i, false);
                continue;
            }
        }
        Place(rec, v, c.x[i], c.y[i]);
    }
}

// Turns the carriers A and B about V so that the line through them keeps its direction when the
// far carrier was dragged round by the correction.
void UndoCarrierTurn(Vec v, Vec oldA, Vec oldB, float sep, Vec& A, Vec& B) {
    const double dA = std::hypot(double(A.x) - v.x, double(A.y) - v.y);
    const double dB = std::hypot(double(B.x) - v.x, double(B.y) - v.y);
    if (dA == dB) return;
    const bool farA = dA > dB;
    const Vec oldF = farA ? oldA : oldB, newF = farA ? A : B;
    const double dF = farA ? dA : dB;
    double delta = std::atan2(double(oldF.y) - v.y, double(oldF.x) - v.x) -
                   std::atan2(double(newF.y) - v.y, double(newF.x) - v.x);
    if (delta > std::numbers::pi) delta -= 2 * std::numbers::pi;
    else if (delta < -std::numbers::pi) delta += 2 * std::numbers::pi;
    const double rot = dF > sep ? delta * sep / dF : delta * (dF / (0.5 * sep) - 1);
    if (rot == 0) return;
    const double angA = std::atan2(double(A.y) - v.y, double(A.x) - v.x) + rot;
    const double angB = std::atan2(double(B.y) - v.y, double(B.x) - v.x) + rot;
    A = {static_cast<float>(v.x + dA * std::cos(angA)), static_cast<float>(v.y + dA * std::sin(angA))};
    B = {static_cast<float>(v.x + dB * std::cos(angB)), static_cast<float>(v.y + dB * std::sin(angB))};
}

template <class P>
void RelaxHSlots(Pass& p, const P& rec) {
    const HSlotColumns& c = store.hslots;
    const int32_t nverts = store.nof_verts;
    ItemRange hs = BlockItems(p.block, p.nblocks, store.nof_hslots);
    for (int32_t k = hs.begin; k < hs.end; ++k) {
        const int32_t i = kern.hslotorder[k];
        const int32_t v = c.V[i];
        const float f1 = c.V1[i], f2 = c.V2[i];
        const bool carriers = f1 >= 0;
        if (!(p.frame.wakeall || carriers || VertActive(p.frame, v))) continue;
        const Vec at = Pos(rec, v);
        Vec d;
        int32_t ia = -1, ib = -1;
        Vec A{}, B{};
        float len2 = 0;
        if (!carriers) {
            // -2 holds x; -1, and any other value that names no carriers, holds y.
            d = f1 == -2 ? Vec{f2 - at.x, 0} : Vec{0, f2 - at.y};
        } else {
            ia = static_cast<int32_t>(f1);
            ib = static_cast<int32_t>(f2);
            if (!(f2 >= 0) || ia >= nverts || ib >= nverts) continue;  // names no carriers
            A = Pos(rec, ia);
            B = Pos(rec, ib);
            const float ex = B.x - A.x, ey = B.y - A.y;
            len2 = ex * ex + ey * ey;
            // Carriers that coincide span no line: nothing to hold the vert on this pass (the
            // projection would divide by zero and spread NaN through the scene).
            if (!(len2 > kTiny)) continue;
            const float t = ((at.x - A.x) * ex + (at.y - A.y) * ey) / len2;
            d = {A.x + t * ex - at.x, A.y + t * ey - at.y};
        }
        if (p.breakable && d.x * d.x + d.y * d.y > kHoldBreak2) {
            WakeVert(p.frame, v);
            if (DrawChance(p.rng, kBreakChance)) {
                RequestBreak(KIND_HSLOT, i, false);
                continue;
            }
        }
        if (!carriers) {
            Place(rec, v, at.x + d.x, at.y + d.y);
            continue;
        }
        d = {d.x / 3, d.y / 3};
        const float sep = std::sqrt(len2);
        const Vec oldA = A, oldB = B;
        const Vec nv{at.x + 2 * d.x, at.y + 2 * d.y};
        A = {A.x - d.x, A.y - d.y};
        B = {B.x - d.x, B.y - d.y};
        if (sep > kCarrierMinSeparation) UndoCarrierTurn(nv, oldA, oldB, sep, A, B);
        Place(rec, v, nv.x, nv.y);
        Place(rec, ia, A.x, A.y);
        Place(rec, ib, B.x, B.y);
    }
    p.tpc += hs.end - hs.begin;
}

template <class P>
void RelaxVSlots(Pass& p, const P& rec) {
    const VSlotColumns& c = store.vslots;
    ItemRange vs = BlockItems(p.block, p.nblocks, store.nof_vslots);
    for (int32_t i = vs.begin; i < vs.end; ++i) {
        const int32_t v = c.V[i];
        if (!VertActive(p.frame, v)) continue;
        float& x = rec.X(rec.Entry(v));
        const float dx = c.x[i] - LoadIfShared<P::kShared>(x);
        if (p.breakable && dx * dx > kHoldBreak2) {
            WakeVert(p.frame, v);
            if (DrawChance(p.rng, kBreakChance)) {
                RequestBreak(KIND_VSLOT, i, false);
                continue;
            }
        }
        StoreIfShared<P::kShared>(x, c.x[i]);
    }
    p.tpc += vs.end - vs.begin;
}

template <class P>
void RelaxPins(Pass& p, const P& rec) {
    ItemRange ps = BlockItems(p.block, p.nblocks, store.nof_pins);
    for (int32_t k = ps.begin; k < ps.end; ++k) {
        const int32_t i = kern.pinorder[k];
        const uint32_t vv = store.pins.V1V2[i];
        const int32_t v1 = V1Of(vv), v2 = V2Of(vv);
        if (!VertActive(p.frame, v1) && !VertActive(p.frame, v2)) continue;
        const Vec a = Pos(rec, v1), b = Pos(rec, v2);
        const float dx = b.x - a.x, dy = b.y - a.y;
        if (p.breakable && dx * dx + dy * dy > kHoldBreak2) {
            WakeVert(p.frame, v1);
            WakeVert(p.frame, v2);
            if (DrawChance(p.rng, kBreakChance)) {
                RequestBreak(KIND_PIN, i, false);
                continue;
            }
        }
        Place(rec, v2, b.x - dx / 2, b.y - dy / 2);
        Place(rec, v1, a.x + dx / 2, a.y + dy / 2);
    }
    p.tpc += 2 * int64_t(ps.end - ps.begin);
}

// The correction of a length constraint between a and b, without a square root: first-order
// equal to moving each end half of the length error.
[[gnu::always_inline]] inline Vec LengthCorrection(Vec a, Vec b, float len, RandomState& rng) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float r2 = dx * dx + dy * dy;
    if (r2 <= kTiny) {
        Vec u = DegenerateDirection(dx, dy, kLinkDegenerate, rng);
        dx = u.x;
        dy = u.y;
        r2 = kTiny;
    }
    const float len2 = len * len;
    const float f = len2 / (r2 + len2) - 0.5f;
    return {dx * f, dy * f};
}

// Rod i between position entries e1 and e2 (of V1 and V2).
template <class P>
[[gnu::always_inline]] inline void CorrectRod(Pass& p, const P& pos, DueQueue& q, int32_t i, int32_t e1, int32_t e2,
                                              float len) {
    // A rod with both ends on one vert (after a join) holds nothing; corrected, its random
    // degenerate direction would push the vert.
    if (e1 == e2) return;
    const Vec a = pos.Get(e1), b = pos.Get(e2);
    const Vec d = LengthCorrection(a, b, len, p.rng);
    // The stretch first: it is rarely past the limit, and the queue's count and mark are shared.
    if (p.breakable && d.x * d.x + d.y * d.y > kRodBreak2 &&
        q.count.load(std::memory_order_relaxed) < kQueueCapacity && !QueuedMark(q, i)) {
        const uint32_t vv = store.rods.V1V2[i];
        WakeVert(p.frame, V1Of(vv));
        WakeVert(p.frame, V2Of(vv));
        if (DrawChance(p.rng, kBreakChance)) {
            RequestBreak(KIND_ROD, i, true);
            return;
        }
    }
    pos.Set(e2, {b.x + d.x, b.y + d.y});
    pos.Set(e1, {a.x - d.x, a.y - d.y});
}

template <class P>
[[gnu::always_inline]] inline void RelaxRod(Pass& p, const P& rec, DueQueue& q, int32_t i) {
    const uint32_t vv = store.rods.V1V2[i];
    const int32_t v1 = V1Of(vv), v2 = V2Of(vv);
    if (!VertActive(p.frame, v1) && !VertActive(p.frame, v2)) return;
    CorrectRod(p, rec, q, i, rec.Entry(v1), rec.Entry(v2), store.rods.len[i]);
}

template <class P>
void RelaxRods(Pass& p, const P& rec) {
    DueQueue& q = queues.delq[KIND_ROD];
    if constexpr (P::kPacked) {
        if (p.frame.rodworkblocks == p.nblocks) {
            auto relax = [&](int32_t begin, int32_t end) {
                for (int32_t k = begin; k < end; ++k) {
                    const Kernels::RodWork& w = kern.rodwork[k];
                    CorrectRod(p, rec, q, w.rod, w.e1, w.e2, w.len);
                }
            };
            if (p.nblocks == 1) return relax(kern.rodbegin[0], kern.rodworkend[0]);
            // A group is its block's own verts and a few of its neighbours'. The groups differ in
            // size where some of the scene sleeps (rods with no awake end are left out): a block
            // joins a begun group only while more than the mean group is left of it.
            int32_t active = 0;
            for (int32_t s = 0; s < p.nblocks; ++s) active += kern.rodworkend[s] - kern.rodbegin[s];
            ForEachClaim(kern.rodclaims, p.block, p.nblocks, kClaimRods,
                         [](int32_t s) { return ItemRange{kern.rodbegin[s], kern.rodworkend[s]}; }, relax,
                         std::max(1, active / p.nblocks));
            return;
        }
    }
    if (RodsGroupedFor(p.nblocks)) {
        for (int32_t k = kern.rodbegin[p.block]; k < kern.rodbegin[p.block + 1]; ++k)
            RelaxRod(p, rec, q, kern.rodorder[k]);
        return;
    }
    // Groups made for another slicing: look at every rod and take the owned ones.
    for (int32_t k = 0; k < store.nof_rods; ++k) {
        const int32_t i = kern.rodorder[k];
        if (p.nblocks == 1 || RodOwner(store.rods.V1V2[i], p.per, p.nblocks) == p.block) RelaxRod(p, rec, q, i);
    }
}

template <class P>
void RelaxSticks(Pass& p, const P& rec) {
    if (p.frame.solveriter.load(std::memory_order_relaxed) >= kRelaxIterations) return;
    StickColumns& c = store.sticks;
    DueQueue& q = queues.delq[KIND_STICK];
    ItemRange ss = BlockItems(p.block, p.nblocks, store.nof_sticks);
    for (int32_t k = ss.begin; k < ss.end; ++k) {
        const int32_t i = kern.stickorder[k];
        const uint32_t vv = c.V1V2[i];
        const int32_t v1 = V1Of(vv), v2 = V2Of(vv);
        if (!VertActive(p.frame, v1) && !VertActive(p.frame, v2)) continue;
        const float strength = c.strength[i];
        // Sticks break whether or not `breaks` is on; a broken one (strength 0) is queued once
        // and no longer holds.
        if (strength == 0 && !p.dragging) {
            if (!QueuedMark(q, i)) {
                WakeVert(p.frame, v1);
                WakeVert(p.frame, v2);
                c.breakstrength[i] = 0;
                RequestBreak(KIND_STICK, i, true);
            }
            continue;
        }
        if (v1 == v2) continue;  // one vert: no direction to hold, and nothing to stretch
        const Vec a = Pos(rec, v1), b = Pos(rec, v2);
        const Vec d = LengthCorrection(a, b, c.len[i], p.rng);
        if (!p.dragging && d.x * d.x + d.y * d.y > strength * 0.25f &&
            q.count.load(std::memory_order_relaxed) < kQueueCapacity && !QueuedMark(q, i)) {
            WakeVert(p.frame, v1);
            WakeVert(p.frame, v2);
            if (DrawChance(p.rng, kBreakChance)) {
                RequestBreak(KIND_STICK, i, true);
                if (QueuedMark(q, i)) {  // the request was stored
                    // The explosiveness is spread over the 20-unit pieces the stick burns in; a
                    // stick shorter than one piece burns as one piece (a zero length would make
                    // it infinite and the burn would blow its verts to NaN).
                    float& e = c.explosiveness[i];
                    if (e > 0) e /= std::fmax(1.0f, std::ceil(c.len[i] / kBurnLength));
                    c.breakstrength[i] = strength;
                    c.strength[i] = 0;
                }
                continue;
            }
        }
        Place(rec, v2, b.x + d.x, b.y + d.y);
        Place(rec, v1, a.x - d.x, a.y - d.y);
    }
    p.tpc += 2 * int64_t(ss.end - ss.begin);
    p.rpc += 2 * int64_t(ss.end - ss.begin);
}

void RelaxLogics(Pass& p) {
    if (!p.frame.logicsinsolver.load(std::memory_order_relaxed)) return;
    if (p.frame.solveriter.load(std::memory_order_relaxed) == 0) return;
    if (enginehooks.logics.RunLogics) enginehooks.logics.RunLogics(p.block, p.nblocks, &p.rng, 0);
}

template <class P>
void RelaxKinds(Pass& p, const P& pos) {
    for (int32_t k = kern.nof_solverkinds - 1; k >= 0; --k) {
        switch (kern.solverkinds[k]) {
        case SOLVE_COLLISIONS: RelaxCollisions(p, pos); break;
        case SOLVE_ANCHORS: RelaxAnchors(p, pos); break;
        case SOLVE_HSLOTS: RelaxHSlots(p, pos); break;
        case SOLVE_VSLOTS: RelaxVSlots(p, pos); break;
        case SOLVE_PINS: RelaxPins(p, pos); break;
        case SOLVE_RODS: RelaxRods(p, pos); break;
        case SOLVE_STICKS: RelaxSticks(p, pos); break;
        case SOLVE_LOGICS: RelaxLogics(p); break;
        default: break;
        }
    }
}

}  // namespace

// [SECTION] Degenerate directions and rod groups

Vec DegenerateDirection(float dx, float dy, float length, RandomState& rng) {
    if (dx != 0 || dy != 0) {
        dx *= 1024;
        dy *= 1024;
    } else {
        while (dx == 0 && dy == 0) {
            dx = static_cast<float>(RandomUnit(rng) - 0.5);
            dy = static_cast<float>(RandomUnit(rng) - 0.5);
        }
    }
    float scale = length / std::sqrt(dx * dx + dy * dy);
    return {dx * scale, dy * scale};
}

bool RodsGroupedFor(int32_t nblocks) {
    // One block owns every rod whatever the slot order, so its grouping (and the order the
    // shuffles have made of it) lasts until the rods change.
    if (nblocks == 1) return kern.rodblocks == 1 && kern.rodcount == store.nof_rods;
    return kern.rodblocks == nblocks && kern.rodverts == store.nof_verts && kern.rodcount == store.nof_rods &&
           kern.rodslotgeneration == kern.slotgeneration;
}

void GroupRodsByBlock(int32_t nblocks) {
    const int32_t n = store.nof_rods;
    const int32_t per = std::max(1, store.nof_verts / nblocks);
    auto owner = [&](uint32_t vv) { return RodOwner(vv, per, nblocks); };
    int32_t* begin = kern.rodbegin;
    std::fill(begin, begin + nblocks + 1, 0);
    for (int32_t i = 0; i < n; ++i) ++begin[owner(store.rods.V1V2[i]) + 1];
    for (int32_t s = 0; s < nblocks; ++s) begin[s + 1] += begin[s];
    int32_t at[kSliceLimit];
    std::copy(begin, begin + nblocks, at);
    for (int32_t i = 0; i < n; ++i) kern.rodorder[at[owner(store.rods.V1V2[i])]++] = static_cast<uint16_t>(i);
    kern.rodblocks = nblocks;
    kern.rodverts = store.nof_verts;
    kern.rodcount = n;
    kern.rodslotgeneration = kern.slotgeneration;
}

namespace {

// Slots of one region of a rod group's list. A pass takes a group's rods region by region, the
// regions in an order drawn each frame, and a block done with its own group helps with another's
// a region at a time: so two slices seldom move verts beside one another at once, each taking
// the positions' cache lines from the other. Sized so a region of a rod grid is about one claim.
constexpr int32_t kRegionSlots = kClaimRods / 2;
constexpr int32_t kRegionLimit = kItemLimit / kRegionSlots + 1;

void ListRodWork(const FrameContext& frame, int32_t group) {
    // Without autosleep the integration of this job wakes every vert.
    const bool all = frame.wakeall || !shell.states.autosleep;
    const uint8_t* cur = frame.awakecur;
    const uint16_t* slot = kern.vertslot;
    auto moves = [&](uint32_t vv) { return all || cur[V1Of(vv)] != 0 || cur[V2Of(vv)] != 0; };
    auto work = [&](int32_t i, uint32_t vv) {
        return Kernels::RodWork{slot[V1Of(vv)], slot[V2Of(vv)], store.rods.len[i], i};
    };
    const int32_t begin = kern.rodbegin[group], end = kern.rodbegin[group + 1];
    // One block visits its rods in their shuffled order.
    if (kern.rodblocks == 1) {
        int32_t out = begin;
        for (int32_t k = begin; k < end; ++k) {
            const int32_t i = kern.rodorder[k];
            const uint32_t vv = store.rods.V1V2[i];
            if (moves(vv)) kern.rodwork[out++] = work(i, vv);
        }
        kern.rodworkend[group] = out;
        return;
    }
    // The groups of several are split into regions by each rod's lower slot, keeping that order
    // within each region.
    const ItemRange stretch = BlockItems(group, kern.rodblocks, store.nof_verts);
    const int32_t nregions = std::max(1, (stretch.end - stretch.begin + kRegionSlots - 1) / kRegionSlots);
    // A rod's lower slot lies in its group's stretch while the groups follow the space order.
    auto region = [&](uint32_t vv) {
        const int32_t r = (std::min(slot[V1Of(vv)], slot[V2Of(vv)]) - stretch.begin) / kRegionSlots;
        return std::clamp(r, 0, nregions - 1);
    };
    int32_t place[kRegionLimit] = {};  // the rods of each region, then where its next one goes
    for (int32_t k = begin; k < end; ++k) {
        const uint32_t vv = store.rods.V1V2[kern.rodorder[k]];
        if (moves(vv)) ++place[region(vv)];
    }
    int32_t order[kRegionLimit];
    for (int32_t r = 0; r < nregions; ++r) order[r] = r;
    RandomState rng;
    SeedRandom(rng, SubSeed(kern.shuffleseeds[group], 1));
    ShuffleIndices(rng, order, nregions);
    int32_t out = begin;
    for (int32_t r = 0; r < nregions; ++r) out += std::exchange(place[order[r]], out);
    for (int32_t k = begin; k < end; ++k) {
        const int32_t i = kern.rodorder[k];
        const uint32_t vv = store.rods.V1V2[i];
        if (moves(vv)) kern.rodwork[place[region(vv)]++] = work(i, vv);
    }
    kern.rodworkend[group] = out;
}

}  // namespace

// [SECTION] Shuffles

void PlaceShuffledPairGroups(const FrameContext& frame) {
    const int32_t blocks = frame.pairblocks;
    for (int32_t b = 0; b < blocks; ++b) {
        const ItemRange ps = PairBlock(frame, b, blocks);
        kern.groupbase[b + 1] = kern.groupbase[b] + PairGroups(ps.begin, ps.end);
        PlacePairGroups(kern.shuffleseeds[b], ps.begin, ps.end, kern.groupplace + kern.groupbase[b]);
    }
}

void ShufflePairBlocks(const FrameContext& frame, int32_t block) {
    const int32_t blocks = frame.pairblocks;  // the frame's relaxation blocks
    if (!frame.plan.ordersshuffled && blocks > 0) {
        // The pair blocks are sized for the relaxation, not for this: a block of this job done
        // with its own pair block's groups takes the others'.
        auto pairblock = [&frame, blocks](int32_t b) { return PairBlock(frame, b, blocks); };
        ForEachClaim(kern.claims, block % blocks, blocks, kPairGroup, pairblock,
                     [&frame, &pairblock](int32_t from, int32_t) {
                         int32_t b = 0;
                         while (pairblock(b).end <= from) ++b;
                         const ItemRange ps = pairblock(b);
                         const int32_t g = (from - ps.begin) / kPairGroup;
                         ShufflePairGroup(frame, kern.shuffleseeds[b], ps.begin, ps.end, g,
                                          kern.groupplace[kern.groupbase[b] + g]);
                     });
    }
}

void ShuffleRelaxOrders(FrameContext& frame, int32_t block, int32_t nblocks) {
    ShufflePairBlocks(frame, block);
    const int32_t blocks = frame.pairblocks;
    const bool grouped = RodsGroupedFor(blocks);
    if (!grouped) return;
    for (int32_t b = block; b < blocks; b += nblocks) {
        if (!frame.plan.ordersshuffled) {
            RandomState rng;
            SeedRandom(rng, kern.shuffleseeds[b]);
            ShuffleIndices(rng, kern.rodorder + kern.rodbegin[b], kern.rodbegin[b + 1] - kern.rodbegin[b]);
        }
        if (frame.plan.packedpositions) ListRodWork(frame, b);
    }
}

// [SECTION] The relaxation pass

void RelaxConstraints(FrameContext& frame, int32_t block, int32_t nblocks, RandomState& rng) {
    const bool dragging = editor.dragging.load(std::memory_order_relaxed) != 0;
    Pass p{frame, block, nblocks, rng, shell.states.breaks && !dragging, dragging,
           std::max(1, store.nof_verts / nblocks)};
    const bool shared = nblocks > 1;
    if (frame.plan.packedpositions) {
        if (shared) RelaxKinds(p, PackedCopy<true>());
        else RelaxKinds(p, PackedCopy<false>());
    } else {
        // The GUI thread reads the records all the while, whatever the block count.
        RelaxKinds(p, RecordPositions<true>{store.verts.rec.data()});
    }
    if (p.energy > 0) frame.collenergy.fetch_add(p.energy, std::memory_order_relaxed);
    KernelCounters& s = kern.counters;
    if (p.tpc) s.tpccount.fetch_add(p.tpc, std::memory_order_relaxed);
    if (p.cpc) s.cpccount.fetch_add(p.cpc, std::memory_order_relaxed);
    if (p.rpc) s.rpccount.fetch_add(p.rpc, std::memory_order_relaxed);
}
