#include "engine/grid.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <algorithm>

#include "engine/kernels.h"
#include "engine/partners.h"
#include "engine/pause.h"
#include "model/queues.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

constexpr float kSpringDegenerate = 1.0f / 256;  // length a degenerate spring direction gets
constexpr float kSmallCharge = 1.0f / 256;
const float kUnchargedFactor = std::bit_cast<float>(0x3ECCCCCCu);  // 0.39999998

// Cell offsets of the eight neighbours: (-1,+1) (0,+1) (+1,+1) (+1,0) (+1,-1) (0,-1) (-1,-1) (-1,0).
constexpr int32_t kNeighbours[8] = {kGridSide - 1, kGridSide, kGridSide + 1, 1,
                                    -kGridSide + 1, -kGridSide, -kGridSide - 1, -1};

// Largest number of pairs one vert can add in one cell scan: the rest of its own cell and eight
// full neighbours.
constexpr int32_t kPairsPerVert = kCellCapacity - 1 + 8 * kCellCapacity;
constexpr int32_t kFlushAt = 8192;  // pairs a block gathers before it reserves room for them
// Occupied cells a block claims at once. A claim that does not follow the block's last one starts
// a chunk of pairs, so a frame files at most one chunk per claim and per kFlushAt pairs, and one
// more for each block's last.
constexpr int32_t kClaimCells = 64;
static_assert(kPairLimit / kFlushAt + kItemLimit / kClaimCells + 2 * kSliceLimit <= Kernels::kPairChunkLimit);

bool Breakable() { return shell.states.breaks && !editor.dragging.load(std::memory_order_relaxed); }

// [SECTION] The world box

// A position that is no number cannot be clamped or binned. The vert goes back to its previous
// position when that is a number (to the ground at the origin when it is not either) and loses
// its velocity.
void RecoverPosition(PointVertex& p) {
    const float px = LoadShared(p.tu), py = LoadShared(p.tv);
    float x = LoadShared(p.x), y = LoadShared(p.y);
    if (x != x) x = px == px ? px : 0.0f;
    if (y != y) y = py == py ? py : 4.0f;
    StoreShared(p.x, x);
    StoreShared(p.y, y);
    StoreShared(p.tu, x);
    StoreShared(p.tv, y);
}

void RequestHole(int32_t v) {
    DueQueue& q = queues.delq[KIND_VERT];
    if (QueuedMark(q, v) || q.count.load(std::memory_order_relaxed) >= kQueueCapacity) return;
    EnqueueDue(q, v, kRequestBreak, true, true);
    kern.counters.breakrequests.fetch_add(1, std::memory_order_relaxed);
}

// Holds coordinate c (a number) inside the world box; true when it had to. A clamped vert loses
// its whole velocity: both previous coordinates become the current ones.
bool ClampAxis(float& c, float& cprev, float other, float& otherprev) {
    const float at = LoadShared(c);
    if (at > -kWorldLimit && at < kWorldLimit) return false;
    const float edge = at <= -kWorldLimit ? -kWorldLimit : kWorldLimit;
    StoreShared(c, edge);
    StoreShared(cprev, edge);
    StoreShared(otherprev, other);
    return true;
}

// Recovers a position that is no number and holds the vert inside the world box; a clamped vert
// loses its whole velocity, and with `holes` the box's edge takes it out of the scene.
void KeepInWorld(PointVertex& p, int32_t i, bool holes, int64_t& nan) {
    // A coordinate that is no number would be clamped to an arbitrary edge; it goes back first.
    const float x = LoadShared(p.x), y = LoadShared(p.y);
    // Nearly every vert: inside the box, and so a number.
    if (x > -kWorldLimit && x < kWorldLimit && y > -kWorldLimit && y < kWorldLimit) return;
    if (x != x || y != y) {
        RecoverPosition(p);
        ++nan;
    }
    if (ClampAxis(p.x, p.tu, LoadShared(p.y), p.tv) && holes) RequestHole(i);
    if (ClampAxis(p.y, p.tv, LoadShared(p.x), p.tu) && holes) RequestHole(i);
}

// [SECTION] Cells

// Files the n verts v[0 .. n) into their one cell, in that order, as many as it has room for;
// returns how many that was. Starting a cell for this frame and counting the verts
// into it are one compare-and-swap on the cell's stamp and count together, so a vert another
// block files into the same cell at the same time is never reset away (`Shared`; one block alone
// loads and stores). A cell this call started is listed at started[nstarted++].
template <bool Shared>
int32_t FileVerts(const int32_t* v, int32_t n, int32_t cell, uint32_t stamp, int32_t* started, int32_t& nstarted) {
    std::atomic<uint64_t>& word = kern.cellword[cell];
    uint64_t seen = word.load(std::memory_order_relaxed);
    for (;;) {
        const bool current = static_cast<uint32_t>(seen >> 32) == stamp;
        const uint32_t count = current ? static_cast<uint32_t>(seen) : 0;
        const uint32_t room = static_cast<uint32_t>(kCellCapacity) - count;
        if (room == 0) return 0;
        const uint32_t take = std::min(room, static_cast<uint32_t>(n));
        const uint64_t want = static_cast<uint64_t>(stamp) << 32 | (count + take);
        if constexpr (Shared) {
            if (!word.compare_exchange_weak(seen, want, std::memory_order_relaxed)) continue;
        } else {
            word.store(want, std::memory_order_relaxed);
        }
        if (!current) started[nstarted++] = cell;
        uint16_t* slots = kern.cells + static_cast<size_t>(cell) * kCellSlots + count + 1;
        for (uint32_t k = 0; k < take; ++k) slots[k] = static_cast<uint16_t>(v[k]);
        return static_cast<int32_t>(take);
    }
}

// Verts of a cell valid in this frame: their count, 0 for a stale or empty cell.
uint32_t CellCount(int32_t cell, uint32_t stamp) {
    uint64_t word = kern.cellword[cell].load(std::memory_order_relaxed);
    return static_cast<uint32_t>(word >> 32) == stamp ? static_cast<uint32_t>(word) : 0;
}

// [SECTION] Collision pairs

// Reserves room for n pairs found from occupied cell `cell` on and files them as one chunk; what
// passes the pair limit is dropped.
void FlushPairs(FrameContext& frame, int32_t cell, const uint32_t* found, const uint8_t* heat, int32_t n) {
    if (n == 0) return;
    int32_t base = frame.nof_pairs.fetch_add(n, std::memory_order_relaxed);
    int32_t keep = n;
    if (base + n > kPairLimit) {
        keep = base < kPairLimit ? kPairLimit - base : 0;
        frame.nof_pairs.store(kPairLimit, std::memory_order_relaxed);
        frame.pairsfull.store(1, std::memory_order_relaxed);
        kern.counters.celloverflow.store(1, std::memory_order_relaxed);
    }
    if (keep == 0) return;
    // The chunks a frame can file stay within the limit (kClaimCells), so this cannot run out.
    const int32_t chunk = frame.nof_pairchunks.fetch_add(1, std::memory_order_relaxed);
    kern.pairchunks[chunk] = {cell, base, keep, 0};
    std::copy(found, found + keep, kern.foundpairs + base);
    if (frame.plan.pairheats) std::copy(heat, heat + keep, kern.foundheat + base);
}

constexpr uint32_t kKeyObj = 0xFFFFu;
constexpr uint32_t kKeyRods = 1u << 16;
constexpr uint32_t kKeyHeat = 1u << 17;

static_assert((kKeyObj | kKeyRods) == kCandidateBody);

// The depth of vert v for the pair tests. `Fixed`: no logic runs, and the pair key holds it.
// `Shared`: the logics of other slices may change depths while the pairs are built.
template <bool Shared, bool Fixed>
float Depth(const PointVertex* rec, const uint64_t* keys, int32_t v) {
    if constexpr (Fixed) return std::bit_cast<float>(static_cast<uint32_t>(keys[v] >> 32));
    else if constexpr (Shared) return LoadShared(rec[v].z);
    else return rec[v].z;
}

// What the candidate tests read of the verts, in one place: the pair keys and the awake counters.
struct PairInputs {
    const PointVertex* rec;
    const uint64_t* keys;
    const uint8_t* cur;
    bool all;                 // every vert is active this frame
    const uint16_t* slotof;   // the pairs name slots of the packed copy; null: verts
    bool skin;                // the candidates out of reach are left out (kern.refxy, kern.reach)
};

// Appends the verts of `count` cell slots to the list. Returns the body every one of them carries
// rods in (rod-carrying verts of one obj never pair), or kNoRodBody when some vert carries no rods
// or two belong to different objs.
template <bool Shared, bool Fixed>
uint32_t Gather(CandidateList& list, const uint16_t* slots, uint32_t count, const PairInputs& in) {
    uint32_t common = kNoRodBody;
    for (uint32_t b = 1; b <= count; ++b) {
        const int32_t o = slots[b];
        const uint32_t body = static_cast<uint32_t>(in.keys[o]) & kCandidateBody;
        if (b == 1) common = (body & kKeyRods) ? body : kNoRodBody;
        else if (body != common) common = kNoRodBody;
        const int32_t at = list.n++;
        list.vert[at] = o;
        list.entry[at] = in.slotof ? in.slotof[o] : o;
        list.tag[at] = body | (in.all || in.cur[o] != 0 ? kCandidateActive : 0);
        list.depth[at] = Depth<Shared, Fixed>(in.rec, in.keys, o);
        if (in.skin) {
            const int32_t k = kern.vertslot[o];
            list.x[at] = kern.refxy[k].x;
            list.y[at] = kern.refxy[k].y;
            list.reach[at] = kern.reach[k];
        }
    }
    return common;
}

// The rod body every one of a cell's `count` verts carries rods in, as Gather finds it, from their
// pair keys alone.
uint32_t CellBody(const uint16_t* slots, uint32_t count, const uint64_t* keys) {
    if (count == 0) return kNoRodBody;
    const uint32_t body = static_cast<uint32_t>(keys[slots[1]]) & kCandidateBody;
    if (!(body & kKeyRods)) return kNoRodBody;
    for (uint32_t b = 2; b <= count; ++b)
        if ((static_cast<uint32_t>(keys[slots[b]]) & kCandidateBody) != body) return kNoRodBody;
    return body;
}

// Whether the verts of `cell` (`count` of them) have no candidate at all: no pair inside the cell
// (one vert, or all of one rod body), and every neighbour empty or of that same body. Gather would
// find no pair for them; this reads only the pair keys.
bool CellAlone(int32_t cell, uint32_t count, uint32_t stamp, const uint64_t* keys) {
    const uint32_t body = CellBody(kern.cells + static_cast<size_t>(cell) * kCellSlots, count, keys);
    if (body == kNoRodBody && count > 1) return false;
    for (int32_t k = 0; k < 8; ++k) {
        const int32_t nc = cell + kNeighbours[k];
        const uint32_t ncount = CellCount(nc, stamp);
        if (ncount == 0) continue;
        if (body == kNoRodBody || CellBody(kern.cells + static_cast<size_t>(nc) * kCellSlots, ncount, keys) != body)
            return false;
    }
    return true;
}

// One block's pair building: the pairs it has gathered and not yet filed, and the cells they came
// from.
template <bool Shared, bool Fixed>
struct PairBuilder {
    explicit PairBuilder(FrameContext& f) : frame(f) {}
    FrameContext& frame;
    const uint32_t stamp = kern.gridstamp;
    const uint8_t* nocollide = kern.anypins ? store.objs.nocollide.data() : nullptr;
    const int32_t nobjs = store.nof_objs;
    const bool heats = frame.plan.pairheats;
    const bool skin = frame.plan.skin && !frame.skinlost.load(std::memory_order_relaxed);
    const PairInputs in{store.verts.rec.data(), kern.pairkey, frame.awakecur, frame.wakeall != 0,
                        frame.plan.pairsinslots ? kern.vertslot : nullptr, skin};
    // Pairs are reserved when this much has gathered: one atomic add on the shared count per batch
    // instead of per pair (or per cell, which every block would still contend for). The test before
    // a cell counts the pairs not yet reserved, so one block keeps the same pairs in the same order.
    uint32_t found[kFlushAt + kPairsPerVert + kCandidateSlack];
    uint8_t heat[kFlushAt + kPairsPerVert];
    int32_t n = 0;
    int32_t from = 0;  // the occupied cell the gathered pairs were found from
    int32_t next = 0;  // the occupied cell after the last one built
    bool watched = false;
    CandidateList own, around;

    void Flush() {
        FlushPairs(frame, from, found, heat, n);
        n = 0;
    }

    // Occupied cells [begin, end).
    void BuildCells(int32_t begin, int32_t end) {
        // Cells another block built lie between: the pairs from here on go to a chunk of their own,
        // so the chunks in cell order keep the pairs in the order of the cells.
        if (begin != next) {
            Flush();
            from = begin;
        }
        next = end;
        for (int32_t c = begin; c < end; ++c) {
            if (frame.nof_pairs.load(std::memory_order_relaxed) + n >= kPairLimit) return;
            BuildCell(c);
        }
    }

    void BuildCell(int32_t c) {
        const int32_t cell = kern.occupiedcells[c];
        const uint32_t count = CellCount(cell, stamp);
        if (CellAlone(cell, count, stamp, in.keys)) {
            if (frame.plan.skinready) {
                const uint16_t* slots = kern.cells + static_cast<size_t>(cell) * kCellSlots;
                for (uint32_t b = 1; b <= count; ++b) kern.alone[kern.vertslot[slots[b]]] = 1;
            }
            return;
        }
        watched = true;
        own.n = 0;
        const uint32_t ownbody = Gather<Shared, Fixed>(own, kern.cells + static_cast<size_t>(cell) * kCellSlots, count, in);
        // The neighbours are the same for every vert of the cell. One whose verts all belong to the
        // body all of this cell's verts belong to has no partner for any of them.
        around.n = 0;
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t nc = cell + kNeighbours[k];
            const int32_t before = around.n;
            const uint32_t body =
                Gather<Shared, Fixed>(around, kern.cells + static_cast<size_t>(nc) * kCellSlots, CellCount(nc, stamp), in);
            if (body != kNoRodBody && body == ownbody) around.n = before;
        }
        for (int32_t a = 0; a < own.n; ++a) {
            const int32_t f = own.vert[a];
            const uint32_t tag = own.tag[a];
            const uint32_t refused = (tag & kKeyRods) ? tag & kCandidateBody : kNoRodBody;
            const Seeker seeker{f, own.entry[a], refused, (tag & kCandidateActive) != 0, own.depth[a],
                                skin, own.x[a], own.y[a], own.reach[a]};
            const int32_t first = n;
            // The later verts of the cell (none pair within one rod body), then the neighbours'
            // verts above f, so a pair across two cells is found once.
            if (ownbody == kNoRodBody) n += FindPartners(own, a + 1, seeker, false, found + n);
            n += FindPartners(around, 0, seeker, true, found + n);
            const uint32_t key = static_cast<uint32_t>(in.keys[f]);
            if (nocollide) {
                const uint8_t* refuse = nocollide + static_cast<size_t>(nobjs) * (key & kKeyObj);
                int32_t kept = first;
                for (int32_t j = first; j < n; ++j)
                    if (!refuse[static_cast<uint32_t>(in.keys[found[j] >> 16]) & kKeyObj]) found[kept++] = found[j];
                n = kept;
            }
            if (heats)
                for (int32_t j = first; j < n; ++j)
                    heat[j] = (key & static_cast<uint32_t>(in.keys[found[j] >> 16]) & kKeyHeat) ? 255 : 0;
            if (n >= kFlushAt) {
                Flush();
                from = c;
            }
        }
    }
};

template <bool Shared, bool Fixed>
void BuildPairs(FrameContext& frame, int32_t block, int32_t nblocks) {
    PairBuilder<Shared, Fixed> b(frame);
    // The cells the chunks of binning block s started, one region of the scene in the space order,
    // are block s's share; one done with its own takes cells off the others', so the slowest
    // region or processor does not hold up the job.
    auto share = [&frame, nblocks](int32_t s) {
        return frame.cellblocks == nblocks ? ItemRange{kern.cellbegin[s], kern.cellbegin[s + 1]}
                                           : BlockItems(s, nblocks, frame.nof_occupiedcells.load(std::memory_order_relaxed));
    };
    auto build = [&b](int32_t begin, int32_t end) { b.BuildCells(begin, end); };
    if (nblocks == 1) build(share(0).begin, share(0).end);
    else ForEachClaim(kern.claims, block, nblocks, kClaimCells, share, build, 2 * kClaimCells);
    b.Flush();
    if (b.watched) frame.anywatched.store(1, std::memory_order_relaxed);
}

// [SECTION] Forces

void RocketForces(const FrameContext& frame, int32_t block, int32_t nblocks, RandomState& rng) {
    RocketColumns& r = store.rockets;
    PointVertex* rec = store.verts.rec.data();
    const bool breakable = Breakable();
    ItemRange rs = BlockItems(block, nblocks, store.nof_rockets);
    for (int32_t i = rs.end - 1; i >= rs.begin; --i) {
        const int32_t v = r.V[i];
        int32_t rot = r.Vrot[i];
        if (rot >= store.nof_verts) rot = -1;
        if (!(frame.wakeall || rot >= 0 || VertActive(frame, v))) continue;
        const float force = LoadShared(r.force[i]);
        if (force == 0) continue;
        float a = LoadShared(r.angle[i]);
        if (rot >= 0) a += std::atan2(LoadShared(rec[v].y) - LoadShared(rec[rot].y), LoadShared(rec[v].x) - LoadShared(rec[rot].x));
        const float fx = ClampForce(std::cos(a) * force), fy = ClampForce(std::sin(a) * force);
        if (breakable && fx * fx + fy * fy > 40) {
            WakeVert(frame, v);
            if (DrawChance(rng, kBreakChance)) {
                RequestBreak(KIND_ROCKET, i, false);
                continue;
            }
        }
        const int32_t k = SlotOf(v);
        AddShared(kern.accx[k], fx / 10);
        AddShared(kern.accy[k], fy / 10);
    }
}

float Separation(const PointVertex* rec, uint32_t v1v2) {
    const PointVertex& a = rec[V1Of(v1v2)];
    const PointVertex& b = rec[V2Of(v1v2)];
    float dx = LoadShared(b.x) - LoadShared(a.x), dy = LoadShared(b.y) - LoadShared(a.y);
    return std::sqrt(dx * dx + dy * dy);
}

void SpringForces(const FrameContext& frame, int32_t block, int32_t nblocks, RandomState& rng) {
    SpringColumns& s = store.springs;
    PointVertex* rec = store.verts.rec.data();
    DueQueue& q = queues.delq[KIND_SPRING];
    const bool breakable = Breakable();
    const float pf = static_cast<float>(phys.pf.load(std::memory_order_relaxed));
    ItemRange ss = BlockItems(block, nblocks, store.nof_springs);
    for (int32_t i = ss.end - 1; i >= ss.begin; --i) {
        const uint32_t v1v2 = s.V1V2[i];
        const int32_t v1 = V1Of(v1v2), v2 = V2Of(v1v2);
        if (v1 == v2) continue;  // both ends on one vert (after a join): no force
        int32_t link = s.spring[i];
        if (link >= store.nof_springs || link < -2) link = -1;  // a stale link acts as none
        if (!(link != -1 || frame.wakeall || VertActive(frame, v1) || VertActive(frame, v2))) continue;
        // The socket's setters change springs while the frames step.
        const float k = LoadShared(s.k[i]), d = LoadShared(s.d[i]);
        if (k == 0 && d == 0) continue;
        float rest = LoadShared(s.len[i]);
        const float c1 = LoadShared(s.k1[i]), c2 = LoadShared(s.k2[i]);
        if (link == -2) rest = rest * (1 + 0.5f * std::sin(pf * c1 - c2));
        else if (link >= 0) rest = std::fmax(0.0f, c1 * Separation(rec, s.V1V2[link]) + c2);

        float dx = LoadShared(rec[v2].x) - LoadShared(rec[v1].x), dy = LoadShared(rec[v2].y) - LoadShared(rec[v1].y);
        float r2 = dx * dx + dy * dy;
        if (r2 <= kTiny) {
            Vec u = DegenerateDirection(dx, dy, kSpringDegenerate, rng);
            dx = u.x;
            dy = u.y;
            r2 = kTiny;
        }
        const float px = LoadShared(rec[v2].tu) - LoadShared(rec[v1].tu), py = LoadShared(rec[v2].tv) - LoadShared(rec[v1].tv);
        const float prev = std::sqrt(px * px + py * py);
        const float r = std::sqrt(r2);
        const float g = k * (1 - rest / r) + d * (1 - prev / r);
        const float fx = ClampForce(dx * g), fy = ClampForce(dy * g);
        if (breakable && fx * fx + fy * fy > 10 && q.count.load(std::memory_order_relaxed) < kQueueCapacity &&
            !QueuedMark(q, i)) {
            WakeVert(frame, v1);
            WakeVert(frame, v2);
            if (DrawChance(rng, kBreakChance)) {
                RequestBreak(KIND_SPRING, i, true);
                continue;
            }
        }
        const int32_t k1 = SlotOf(v1), k2 = SlotOf(v2);
        AddShared(kern.accx[k2], -fx / 10);
        AddShared(kern.accy[k2], -fy / 10);
        AddShared(kern.accx[k1], fx / 10);
        AddShared(kern.accy[k1], fy / 10);
    }
}

// One component of a charge force: small ones move the verts at once, the rest is spread over
// the relaxation like every other force.
void ChargeComponent(float force, float& pa, float& pb, float& acca, float& accb) {
    const float u = force / 10;
    if (std::fabs(u) <= kSmallCharge) {
        if (std::fabs(force) > kSmallCharge) {
            AddShared(pa, -force);
            AddShared(pb, force);
        }
        return;
    }
    AddShared(accb, u);
    AddShared(acca, -u);
}

void ChargeForces(const FrameContext& frame, int32_t block, int32_t nblocks) {
    PointVertex* rec = store.verts.rec.data();
    ItemRange cs = BlockItems(block, nblocks, kern.nof_chargepairs);
    for (int32_t i = cs.begin; i < cs.end; ++i) {
        const ChargePair& p = kern.chargepairs[i];
        const int32_t va = p.Va, vb = p.Vb;
        if (!(frame.wakeall || VertActive(frame, va) || VertActive(frame, vb))) continue;
        const float dx = LoadShared(rec[vb].x) - LoadShared(rec[va].x), dy = LoadShared(rec[vb].y) - LoadShared(rec[va].y);
        const float r2 = dx * dx + dy * dy;
        if (r2 <= kTiny) continue;
        float c;
        if (p.qa != 0 && p.qb != 0) c = p.qa * p.qb / r2;
        else if (p.qa == 0) c = -std::fabs(p.qb * kUnchargedFactor / r2);
        else c = -std::fabs(p.qa * kUnchargedFactor / r2);
        const int32_t ka = SlotOf(va), kb = SlotOf(vb);
        ChargeComponent(ClampForce(dx * c), rec[va].x, rec[vb].x, kern.accx[ka], kern.accx[kb]);
        ChargeComponent(ClampForce(dy * c), rec[va].y, rec[vb].y, kern.accy[ka], kern.accy[kb]);
    }
}

}  // namespace

int32_t CellIndexOf(float x, float y) { return GridColumn(x) + kGridSide * GridColumn(y); }

// [SECTION] Breaks and wakes

void RequestBreak(Kind kind, int32_t item, bool marktest) {
    EnqueueDue(queues.delq[kind], item, kRequestBreak, false, marktest);
    kern.counters.breakrequests.fetch_add(1, std::memory_order_relaxed);
}

void WakeVert(const FrameContext& frame, int32_t v) {
    // A vert that never sleeps keeps its mark: a wake must not turn it into one that can.
    if (frame.awakecur[v] != kAwakeNever)
        std::atomic_ref<uint8_t>(frame.awakenext[v]).store(kVertAwake, std::memory_order_relaxed);
    if (LoadShared(shell.states.coloursleep))
        StoreShared(store.verts.rec[v].colour, kWokenColour);
}

// [SECTION] Binning

namespace {

int32_t BinChunks() { return (store.nof_verts + Kernels::kBinChunk - 1) / Kernels::kBinChunk; }

struct BinTally {
    int64_t nan = 0;
    bool overflow = false;
};

template <bool Shared>
void BinChunk(const FrameContext& frame, int32_t chunk, BinTally& tally) {
    const bool holes = shell.states.blackholes != 0;
    const uint32_t stamp = kern.gridstamp;
    PointVertex* rec = store.verts.rec.data();
    const uint16_t* objof = store.verts.obj.data();
    const uint32_t* nrods = store.verts.nrods.data();
    const int32_t* heatidx = store.verts.heatidx.data();
    const bool fixed = frame.plan.depthsfixed;
    const bool skin = frame.plan.skinready;
    const int32_t begin = chunk * Kernels::kBinChunk, end = std::min(store.nof_verts, begin + Kernels::kBinChunk);
    // The chunk lists the cells it starts at its own slots' places of the list: it cannot start
    // more cells than it has verts.
    int32_t* started = kern.occupiedcells + begin;
    int32_t nstarted = 0;
    // The verts are filed in space order, so the cells a chunk starts, and with them the pairs
    // and the relaxation work of its block, lie in one region of the scene. A batch of positions
    // is read before its verts are filed: a compare-and-swap holds up every later load.
    constexpr int32_t kBatch = 16;
    for (int32_t k0 = begin; k0 < end; k0 += kBatch) {
        const int32_t n = std::min(kBatch, end - k0);
        int32_t verts[kBatch], cells[kBatch];
        for (int32_t b = 0; b < n; ++b) {
            const int32_t i = VertAtSlot(k0 + b);
            PointVertex& p = rec[i];
            kern.accx[k0 + b] = 0;
            kern.accy[k0 + b] = 0;
            const uint64_t depth = fixed ? std::bit_cast<uint32_t>(p.z) : 0;
            kern.pairkey[i] = depth << 32 | objof[i] | (nrods[i] ? kKeyRods : 0) | (heatidx[i] >= 0 ? kKeyHeat : 0);
            KeepInWorld(p, i, holes, tally.nan);
            // The GUI thread may move the vert meanwhile (the socket, Freeze): one load each.
            const float x = LoadShared(p.x), y = LoadShared(p.y);
            if (skin) {
                kern.refxy[k0 + b] = {x, y};
                kern.reach[k0 + b] = ReachFor(std::hypot(x - LoadShared(p.tu), y - LoadShared(p.tv)));
                kern.alone[k0 + b] = 0;
            }
            verts[b] = i;
            cells[b] = CellIndexOf(x, y);
        }
        // Verts next to each other in the order mostly share a cell: each run of them is one
        // compare-and-swap.
        for (int32_t b = 0, e; b < n; b = e) {
            for (e = b + 1; e < n && cells[e] == cells[b];) ++e;
            const int32_t filed = FileVerts<Shared>(verts + b, e - b, cells[b], stamp, started, nstarted);
            if (filed == e - b) continue;
            tally.overflow = true;
            // Not in the grid, it has no pair this frame, and building the pairs again would
            // give it none.
            if (skin) std::fill(kern.alone + k0 + b + filed, kern.alone + k0 + e, uint8_t{1});
        }
    }
    kern.startedcells[chunk] = nstarted;
}

}  // namespace

void BinVerts(FrameContext& frame, int32_t block, int32_t nblocks, RandomState& rng) {
    (void)rng;
    BinTally tally;
    const int32_t nchunks = BinChunks();
    if (nblocks == 1) {
        for (int32_t c = 0; c < nchunks; ++c) BinChunk<false>(frame, c, tally);
    } else {
        ForEachClaim(kern.claims, block, nblocks, nchunks, 1, [&frame, &tally](int32_t c, int32_t) { BinChunk<true>(frame, c, tally); });
    }
    if (tally.overflow) kern.counters.celloverflow.store(1, std::memory_order_relaxed);
    if (tally.nan) kern.counters.nanverts.fetch_add(tally.nan, std::memory_order_relaxed);
}

void GatherOccupiedCells(FrameContext& frame, int32_t nblocks) {
    const int32_t nchunks = BinChunks();
    int32_t n = 0;
    for (int32_t s = 0; s < nblocks; ++s) {
        kern.cellbegin[s] = n;
        const ItemRange cs = BlockItems(s, nblocks, nchunks);
        for (int32_t c = cs.begin; c < cs.end; ++c) {
            const int32_t from = c * Kernels::kBinChunk;  // never before n
            if (from != n)
                std::memmove(kern.occupiedcells + n, kern.occupiedcells + from, sizeof(int32_t) * size_t(kern.startedcells[c]));
            n += kern.startedcells[c];
        }
    }
    kern.cellbegin[nblocks] = n;
    frame.cellblocks = nblocks;
    frame.nof_occupiedcells.store(n, std::memory_order_relaxed);
}

void LayOutPairs(FrameContext& frame, int32_t nblocks) {
    Kernels::PairChunk* chunks = kern.pairchunks;
    const int32_t n = frame.nof_pairchunks.load(std::memory_order_relaxed);
    std::sort(chunks, chunks + n, [](const Kernels::PairChunk& a, const Kernels::PairChunk& b) {
        return a.cell != b.cell ? a.cell < b.cell : a.first < b.first;
    });
    int32_t at = 0;
    for (int32_t c = 0; c < n; ++c) {
        chunks[c].at = at;
        at += chunks[c].count;
    }
    frame.pairblocks = nblocks;
    SizePairBlocks(nblocks, at);
}

void SizePairBlocks(int32_t nblocks, int32_t npairs) {
    int32_t* begin = kern.pairblockbegin;
    Kernels::BlockCost* cost = kern.blockcost;
    bool measured = kern.pairblockcount == nblocks && nblocks > 1 && begin[nblocks] > 0;
    for (int32_t s = 0; measured && s < nblocks; ++s) measured = cost[s].pairs > 0 && cost[s].us > 0;
    if (!measured) {
        for (int32_t s = 0; s < nblocks; ++s) begin[s] = BlockItems(s, nblocks, npairs).begin;
        begin[nblocks] = npairs;
    } else {
        // The pairs lie in much the same order frame after frame, so the cost of each stretch of
        // the old blocks, scaled to the new count, says where the equal shares of the new end.
        const double scale = double(npairs) / begin[nblocks];
        double density[kSliceLimit], oldbegin[kSliceLimit + 1], total = 0;
        for (int32_t s = 0; s <= nblocks; ++s) oldbegin[s] = begin[s] * scale;
        for (int32_t s = 0; s < nblocks; ++s) {
            density[s] = double(cost[s].us) / double(cost[s].pairs);
            total += density[s] * (oldbegin[s + 1] - oldbegin[s]);
        }
        int32_t s = 0;
        double before = 0;  // the cost of the old blocks before s
        for (int32_t k = 1; k < nblocks; ++k) {
            const double target = total * k / nblocks;
            while (s < nblocks - 1 && before + density[s] * (oldbegin[s + 1] - oldbegin[s]) < target) {
                before += density[s] * (oldbegin[s + 1] - oldbegin[s]);
                ++s;
            }
            const double at = oldbegin[s] + (target - before) / density[s];
            // Half way from the old boundary: one frame's noise moves the blocks only a little.
            begin[k] = static_cast<int32_t>(std::clamp(0.5 * (at + oldbegin[k]), 0.0, double(npairs)));
        }
        begin[0] = 0;
        begin[nblocks] = npairs;
        for (int32_t k = 1; k < nblocks; ++k) begin[k] = std::max(begin[k], begin[k - 1]);
    }
    for (int32_t t = 0; t < nblocks; ++t) cost[t] = {};
    kern.pairblockcount = nblocks;
}

// The block is cut into groups of laid-out pairs, each of one small region of the scene; the
// groups go to places in a random order, and each group's pairs are shuffled among its own
// places. A pass thus works on one region at a time, and two slices seldom work beside one
// another at once, each taking the positions' cache lines from the other.
int32_t PairGroups(int32_t begin, int32_t end) { return std::max(0, end - begin + kPairGroup - 1) / kPairGroup; }

// [SECTION] Pair blocks and their shuffles

void PlacePairGroups(uint32_t seed, int32_t begin, int32_t end, int32_t* place) {
    const int32_t n = end - begin, ngroups = PairGroups(begin, end);
    int32_t order[kPairLimit / kPairGroup], draws[kPairLimit / kPairGroup];
    DrawRisingRanges(seed, draws, ngroups);
    for (int32_t g = 0; g < ngroups; ++g) {
        order[g] = order[draws[g]];
        order[draws[g]] = g;
    }
    int32_t at = begin;
    for (int32_t k = 0; k < ngroups; ++k) {
        place[order[k]] = at;
        at += std::min(kPairGroup, n - order[k] * kPairGroup);
    }
}

void ShufflePairGroup(const FrameContext& frame, uint32_t seed, int32_t begin, int32_t end, int32_t g, int32_t place) {
    const int32_t from = begin + g * kPairGroup, to = std::min(end, from + kPairGroup);
    if (from >= to) return;
    // The draws do not depend on the entries, so they are made first.
    int32_t* draws = kern.shuffledraws + from;
    DrawRisingRanges(SubSeed(seed, g), draws, to - from);
    uint32_t* pairs = kern.pairs + place;
    uint8_t* heat = kern.pairheat + place;
    const bool heats = frame.plan.pairheats;
    // With the packed copy the relaxation reads the pairs as its slots (unless found as slots).
    const uint16_t* slot = frame.plan.packedpositions && !frame.plan.pairsinslots ? kern.vertslot : nullptr;
    const Kernels::PairChunk* chunks = kern.pairchunks;
    const int32_t nchunks = frame.nof_pairchunks.load(std::memory_order_relaxed);
    int32_t c = static_cast<int32_t>(std::upper_bound(chunks, chunks + nchunks, from,
                                                      [](int32_t at, const Kernels::PairChunk& ch) { return at < ch.at; }) -
                                     chunks) - 1;
    for (int32_t at = from; at < to; ++c) {
        const int32_t stop = std::min(to, chunks[c].at + chunks[c].count);
        const uint32_t* srcpair = kern.foundpairs + chunks[c].first - chunks[c].at;
        const uint8_t* srcheat = kern.foundheat + chunks[c].first - chunks[c].at;
        for (; at < stop; ++at) {
            // Entry k of the group goes to a random one of its first k + 1 places, and what stood
            // there moves to place k (the "inside-out" form of the shuffle).
            const int32_t k = at - from, j = draws[k];
            pairs[k] = pairs[j];
            const uint32_t vv = srcpair[at];
            pairs[j] = slot ? static_cast<uint32_t>(slot[vv >> 16]) << 16 | slot[vv & 0xFFFFu] : vv;
            if (heats) {
                heat[k] = heat[j];
                heat[j] = srcheat[at];
            }
        }
    }
}

namespace {

// Whether the verts of a pair of slots were binned near enough to collide in this frame while
// each stays within its reach (kern.nearpairs).
struct NearTest {
    // Rounding of the positions' differences cannot bring a pair left out within the collision
    // distance while its verts stay within their reaches.
    static constexpr float kMargin = 1.0f / 16;
    const Vec* ref = kern.refxy;
    const float* reach = kern.reach;
    bool Near(uint32_t ee) const {
        const uint32_t a = ee & 0xFFFFu, b = ee >> 16;
        const float dx = ref[b].x - ref[a].x, dy = ref[b].y - ref[a].y;
        const float within = kCollisionDistance + kMargin + reach[a] + reach[b];
        return dx * dx + dy * dy < within * within;
    }
};

}  // namespace

void LayOutAndShufflePairs(FrameContext& frame, RandomState& rng, bool listnear) {
    const uint16_t* slot = frame.plan.packedpositions && !frame.plan.pairsinslots ? kern.vertslot : nullptr;
    const bool heats = frame.plan.pairheats;
    uint32_t* pairs = kern.pairs;
    uint8_t* heat = kern.pairheat;
    const uint32_t* found = kern.foundpairs;
    const Kernels::PairChunk* chunks = kern.pairchunks;
    const int32_t nchunks = frame.nof_pairchunks.load(std::memory_order_relaxed);
    int32_t n = 0;
    for (int32_t c = 0; c < nchunks; ++c) {
        const uint32_t* from = found + chunks[c].first;
        const int32_t count = chunks[c].count;
        if (slot) {
            for (int32_t k = 0; k < count; ++k)
                pairs[n + k] = static_cast<uint32_t>(slot[from[k] >> 16]) << 16 | slot[from[k] & 0xFFFFu];
        } else {
            std::copy(from, from + count, pairs + n);
        }
        if (heats) std::copy(kern.foundheat + chunks[c].first, kern.foundheat + chunks[c].first + count, heat + n);
        n += count;
    }
    // The draws first, then the swaps: so the swaps do not wait on the generator, and the entries
    // a few swaps ahead are asked for from memory early.
    int32_t* draws = kern.shuffledraws;
    DrawFallingRanges(rng, draws, n);
    constexpr int32_t kAhead = 16;
    // Place i holds its last pair once its swap is made: the near pairs are listed then, from the
    // end of their list down, and moved to its front afterwards.
    const NearTest near;
    uint32_t* nearpairs = kern.nearpairs;
    int32_t* nearat = kern.nearat;
    int32_t m = n;
    for (int32_t i = n - 1; i >= 0; --i) {
        if (i >= kAhead) __builtin_prefetch(pairs + draws[i - kAhead], 1);
        const int32_t j = draws[i];
        const uint32_t settled = pairs[j];
        pairs[j] = pairs[i];
        pairs[i] = settled;
        if (heats) std::swap(heat[i], heat[j]);
        // A branch, not a count: most pairs are far, and the next place must not wait on this test.
        if (listnear && near.Near(settled)) {
            nearpairs[--m] = settled;
            nearat[m] = i;
        }
    }
    frame.nof_nearpairs = n - m;
    std::memmove(nearpairs, nearpairs + m, sizeof(uint32_t) * size_t(n - m));
    std::memmove(nearat, nearat + m, sizeof(int32_t) * size_t(n - m));
}

void BuildCollisionPairs(FrameContext& frame, int32_t block, int32_t nblocks) {
    if (frame.plan.depthsfixed) BuildPairs<false, true>(frame, block, nblocks);
    else if (nblocks > 1) BuildPairs<true, false>(frame, block, nblocks);
    else BuildPairs<false, false>(frame, block, nblocks);
}

void BuildPairsAndForces(FrameContext& frame, int32_t block, int32_t nblocks, RandomState& rng) {
    BuildCollisionPairs(frame, block, nblocks);
    RocketForces(frame, block, nblocks, rng);
    SpringForces(frame, block, nblocks, rng);
    ChargeForces(frame, block, nblocks);
}

void BuildNoCollideTable() {
    const int32_t n = store.nof_objs;
    uint8_t* table = store.objs.nocollide.data();
    // Without pins nothing is refused and the pair builder does not read the table, which at the
    // obj limit is 256 MiB to clear.
    kern.anypins = store.nof_pins > 0;
    if (!kern.anypins || n == 0 || !table) return;
    std::memset(table, 0, static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int32_t i = 0; i < store.nof_pins; ++i) {
        uint32_t v1v2 = store.pins.V1V2[i];
        int32_t a = store.verts.obj[V1Of(v1v2)], b = store.verts.obj[V2Of(v1v2)];
        table[static_cast<size_t>(a) * n + b] = 1;
        table[static_cast<size_t>(b) * n + a] = 1;
    }
}
