// The physics step's own state, by lifetime. `Kernels` (`kern`): the tables, sized once
// (AllocateKernels) for the kind limits so that no frame allocates, with what the preparation
// builds in them after an edit, the generator and the statistics the kernels count.
// `FrameContext` (`kern.frame`): the current frame's plan (`FramePlan`) and the counts and flags
// its stages and kernels set. And the hook through which a frame reaches the sound unit.
//
// The physics thread is the only writer of the plan and of the tables the preparation builds;
// the blocks of one job run at once and change shared counters by atomic adds and shared
// per-vert floats through relaxed atomic references (plain moves on x86-64).
//
// Units: positions in scene units, time in physics frames (steps).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "engine/random.h"
#include "engine/sound.h"
#include "model/queues.h"
#include "model/store.h"

struct alignas(8) Vec {
    float x, y;
};
static_assert(std::atomic_ref<Vec>::is_always_lock_free, "a position moves as one 8-byte access");

// A direction for two verts that (almost) coincide: their difference blown up when it is not
// zero, else random, then scaled to `length`.
[[gnu::cold]] Vec DegenerateDirection(float dx, float dy, float length, RandomState& rng);

// Collision grid: 687 x 687 cells of 24 x 24 units over the world box -8000..8000, with a margin
// of ten cells so every cell a vert can land in has all eight neighbours.
constexpr int32_t kGridSide = 687;
constexpr int32_t kGridCells = kGridSide * kGridSide;
constexpr int32_t kCellSlots = 256;      // slot 0 unused; slots 1..255 hold vert indices
constexpr int32_t kCellCapacity = 255;
constexpr float kCellSize = 24;
constexpr float kWorldLimit = 8000;
constexpr int32_t kPairLimit = 1 << 20;  // collision pairs per frame
// Laid-out pairs shuffled among themselves, and claimed together by the relaxation.
constexpr int32_t kPairGroup = 4096;
constexpr int32_t kAccSlots = 65664;     // accumulator slots per column
constexpr int32_t kChargePairLimit = kChargeLimit * (kChargeLimit - 1) / 2;
constexpr int32_t kSortDigits = 1024;  // the space order's radix sort takes ten bits a pass
constexpr int32_t kBlockLimit = 256;      // blocks a job is cut into at most
constexpr int32_t kSliceLimit = kBlockLimit;  // physics threads at most; more processors stay unused
constexpr int32_t kRelaxIterations = 10;  // passes with force spreading; itersextra adds more
constexpr uint8_t kAwakeNever = 255;      // never sleeps
constexpr uint32_t kWokenColour = 0xFF00FF00u;   // with coloursleep: just woken or moving
constexpr uint32_t kAsleepColour = 0xFF6E6E78u;  // with coloursleep: fell asleep

// Relaxation kind codes of `solverkinds`.
enum SolverKind : uint8_t {
    SOLVE_COLLISIONS = 1, SOLVE_ANCHORS = 2, SOLVE_HSLOTS = 3, SOLVE_VSLOTS = 4,
    SOLVE_PINS = 5, SOLVE_RODS = 6, SOLVE_STICKS = 7, SOLVE_LOGICS = 8
};

// Two charge items that act on each other, built by the preparation.
struct ChargePair {
    uint16_t Va, Vb;  // their verts
    float qa, qb;     // their charges
};
static_assert(sizeof(ChargePair) == 12);

// What a frame asks of the sound unit; null is silence.
struct SoundHooks {
    void (*PlaySoundClass)(int32_t cls, float volume) = nullptr;
};

// Counters of the current statistics interval; the physics thread turns them into rates and
// clears them. 64 bits wide: with rigid precision one second of a full pile counts past 2^31.
// `celloverflow` is the status bar's: its writer clears it after showing it, and the snapshots
// keep it.
struct KernelCounters {
    std::atomic<int32_t> celloverflow{0};  // a cell or the pair list ran full since the status bar showed it
    std::atomic<int64_t> cppcount{0};  // relaxation passes run
    std::atomic<int64_t> tpccount{0};  // item updates of every kind
    std::atomic<int64_t> cpccount{0};  // collision pair updates
    std::atomic<int64_t> rpccount{0};  // stick updates
    // Beyond the status-bar rates, for tests and physbench:
    std::atomic<int64_t> breakrequests{0};  // deletions requested by breaking items and black holes
    std::atomic<int64_t> collsounds{0};     // collision sounds the frames asked for
    std::atomic<int64_t> nanverts{0};       // verts BinVerts found with a position that is no number
    std::atomic<int64_t> pairrebuilds{0};   // pair lists built again inside a frame (the skin)
    std::atomic<int64_t> nearlosts{0};      // deterministic frames that went back to every pair
    float lastcolllevel = 0;                // volume of the last collision sound asked for
};

// Where a frame's time goes, phase by phase, for the benchmarks: summed over the frames while
// `on`, read by the physics thread's owner once it has stopped.
enum FramePhase : int32_t {
    PHASE_LOGICS,     // grabs, the logic order and the logic pre-pass
    PHASE_BIN,        // JOB_BIN: the enable pass and the binning
    PHASE_PAIRS,      // JOB_PAIRS: pairs and forces, then the pairs' layout
    PHASE_SHUFFLE,    // the visiting orders and JOB_INTEGRATE (the blocks' shuffles, the integration)
    PHASE_FORCES,     // the force spreading of the first ten passes
    PHASE_RELAX,      // the relaxation passes
    PHASE_WRITEBACK,  // the packed positions back into the vert records
    PHASE_COUNT
};
inline constexpr const char* kFramePhaseNames[PHASE_COUNT] = {"logics", "bin", "pairs", "shuffle_integrate",
                                                              "forces", "relax", "writeback"};

struct PhaseClock {
    bool on = false;
    uint64_t us[PHASE_COUNT] = {};
    int64_t frames = 0;
};

// How far into its share of a claimed job one block has been taken; one cache line each.
struct alignas(64) Claim {
    std::atomic<int32_t> next{0};
};

// How a frame runs, worked out from the scene's states before its first stage (PlanFrame,
// engine/frame.cpp) and read by the stages and the kernels; each decided in one place.
struct FramePlan {
    // The binning, the pairs, the force spreading, the relaxation and the write-back go to the
    // pool; with `deterministic` they run on this thread as block 0 of 1, so the collision and
    // relaxation order repeats.
    bool spread = true;
    int32_t poolblocks = 1;  // the blocks of the jobs always spread: JOB_INTEGRATE and the space order
    int32_t blocks = 1;      // the blocks of the others: `poolblocks`, or 1 with `deterministic`
    int32_t passes = kRelaxIterations;  // relaxation passes: ten, and the rigid precision's
    // No logic runs in the frame, so no depth changes and the pair keys hold them.
    bool depthsfixed = false;
    // The binning writes each slot's reference position, reach and `alone` mark. The skin's
    // checks come with the force spreading before each pass and with the write-back of the packed
    // copy, which only frames without logics and without extra passes have, on a space order of
    // the current verts. The deterministic mode bins for it too: for its near pairs, and in case
    // its own list of every candidate runs full.
    bool skinready = false;
    // The pair builder leaves out the candidates out of reach: the free-running frames, and a
    // deterministic frame whose list of every candidate ran full (the one change of the plan
    // within a frame).
    bool skin = false;
    bool pairheats = false;  // some vert carries a heat, so the pairs carry heat flags
    // The builder names the pairs by slots of the packed copy, which the relaxation is sure to
    // use (no logic runs), where no heat flag or no-collide test needs their verts.
    bool pairsinslots = false;
    // After the pairs, once the logic passes have said whether logics run inside the relaxation
    // (PlanRelaxation), up to the write-back:
    // the passes work on the packed copy, which JOB_INTEGRATE fills; logics read and write the
    // vert records, so not while one runs inside the relaxation.
    bool packedpositions = false;
    // The deterministic mode shuffles the pairs and rods on this thread, with its generator, in
    // the frame's order; otherwise the blocks shuffle their own in JOB_INTEGRATE.
    bool ordersshuffled = false;
    // The deterministic passes visit only the near pairs (their list is made with the shuffle).
    bool nearlist = false;
};

// The current frame's own values: its plan, and the counts and flags its stages and kernels set
// as it goes, each cleared or set anew by the stage that starts its part of the frame. The stages
// of engine/frame.cpp are handed it and hand it to the kernels; the pool's threads take it where
// they run a block of a job (RunJobBlock). The counts of the tables' contents are here, the
// tables in `Kernels`, and what outlives the frame with the counters (`KernelCounters`).
struct FrameContext {
    FramePlan plan;
    int32_t wakeall = 0;           // every vert counts as awake this frame
    uint8_t* awakecur = nullptr;   // the `awake` column read this frame
    uint8_t* awakenext = nullptr;  // the one written this frame
    bool frictionpass = false;     // this force-spreading pass uses the friction copies
    int32_t cellblocks = 0;        // the binning blocks `cellbegin` is for (GatherOccupiedCells)
    int32_t pairblocks = 0;        // the relaxation blocks the pairs were laid out for (LayOutPairs)
    int32_t rodworkblocks = 0;     // the blocks `rodwork` holds for, 0 when it holds none
    int32_t nof_nearpairs = 0;
    bool nearlost = false;  // a vert went past its reach: the rest of the frame visits every pair

    // What the blocks change, away from the cache lines of the values above, which they only read.
    alignas(64) std::atomic<int32_t> logicabort{0};  // a logic halt abandons the frame
    std::atomic<int32_t> solveriter{0};      // -1 enable pass, then the relaxation pass number
    std::atomic<int32_t> logicsinsolver{0};  // some logic runs inside the relaxation too
    std::atomic<float> collenergy{0};        // collision energy of this frame (with soundon)
    std::atomic<int32_t> nof_occupiedcells{0};
    std::atomic<int32_t> nof_pairs{0};
    std::atomic<int32_t> pairsfull{0};  // this frame's pairs ran past the pair limit
    std::atomic<int32_t> nof_pairchunks{0};
    std::atomic<int32_t> anywatched{0};  // some vert is not `alone`: the reaches are checked
    std::atomic<int32_t> pairsstale{0};  // a vert went past its reach: the pairs are built again
    std::atomic<int32_t> skinlost{0};    // a vert went past the farthest reach: keep every candidate
};

// The tables and what outlives a frame; `frame`, the current frame's context.
struct Kernels {
    bool allocated = false;
    PhaseClock phases;
    FrameContext frame;  // the current frame's

    // --- collision grid (BinVerts writes, BuildPairsAndForces reads) ---
    uint16_t* cells = nullptr;  // kGridCells x kCellSlots vert indices; pages touched lazily
    // Per cell: stamp << 32 | count, changed as one word so starting a cell for this frame and
    // filing a vert into it cannot lose a vert filed by another block.
    std::atomic<uint64_t>* cellword = nullptr;
    // Cells filled this frame: the verts are binned `kBinChunk` slots at a time, each chunk
    // listing the cells it started at its own slots' positions, and GatherOccupiedCells closes
    // the gaps, so the list runs chunk by chunk and, within a chunk, in the order first filled.
    int32_t* occupiedcells = nullptr;
    static constexpr int32_t kBinChunk = 512;
    int32_t startedcells[kItemLimit / kBinChunk] = {};  // cells bin chunk c started
    // After GatherOccupiedCells: the cells of the chunks of binning block b are
    // occupiedcells[cellbegin[b] .. cellbegin[b + 1]) for `frame.cellblocks` blocks, and
    // pair-building block b of the same cut takes those.
    int32_t cellbegin[kBlockLimit + 1] = {};
    uint32_t gridstamp = 0;            // frame stamp of valid cells; never 0 once stepping

    // --- collision pairs (BuildPairsAndForces writes, RelaxConstraints reads) ---
    // The pairs stand in their visiting order, together with their heat flags, so the
    // relaxation reads them front to back: each block is shuffled as it is laid out
    // (PlacePairGroups, ShufflePairGroup). With the packed copy in use they name slots, not verts.
    uint32_t* pairs = nullptr;    // V2 << 16 | V1, V1 the vert of the scanned cell
    uint8_t* pairheat = nullptr;  // 255 when both verts carry a heat
    int32_t* shuffledraws = nullptr;  // the pair shuffle's draws, made before its moves
    // The skin of the pair list (when `frame.plan.skin` says): the builder leaves out the
    // candidates that cannot come within the collision distance in this frame. A vert may move up
    // to reach[slot] from where it was binned, refxy[slot], and a pair is kept when its verts were
    // binned closer than the collision distance and both reaches together. The force spreading
    // before each pass and the write-back measure every vert against its reach; one past it widens
    // its reach and the pairs are built again (`frame.pairsstale`), so every pass starts, and the
    // frame ends, with every pair closer than the collision distance in the list. A vert past the
    // farthest reach the grid's cells cover makes the builder keep every candidate for the rest of
    // the frame (`frame.skinlost`).
    Vec* refxy = nullptr;
    float* reach = nullptr;
    // Per slot, with the skin: the vert has no candidate it may collide with in the cells around
    // its own (a rod-carrying vert among verts of its own rod body only, or a vert alone there), or
    // it found no room in its cell. The pairs built again from the same grid would give it none
    // however far it moved, so its moves are not measured against its reach.
    uint8_t* alone = nullptr;
    // The deterministic mode's near pairs: its list keeps every candidate, in the order its
    // shuffle gives, but a candidate whose verts were binned farther apart than the collision
    // distance and both reaches cannot collide while each vert stays within its reach, and a
    // pass would leave it as it is. So the passes visit only the others, `nearpairs` (at
    // `nearat` in the whole list), in the same order, on the one thread, and check the reaches
    // before the collisions of each pass and after each correction: from a vert past its reach
    // on, the frame visits the whole list again (`frame.nearlost`), and the results stay those of
    // the whole list. Used while the skin's binning ran and the pairs carry no heat.
    uint32_t* nearpairs = nullptr;
    int32_t* nearat = nullptr;
    bool nearpairsoff = false;  // for the tests: the deterministic passes visit every pair
    // JOB_PAIRS files the pairs it finds here a chunk at a time, in whatever order the blocks
    // reserve their chunks; JOB_INTEGRATE lays them out block by block into `pairs` (LayOutPairs
    // says where), so
    // each relaxation block gets the pairs of one compact stretch of the scene.
    uint32_t* foundpairs = nullptr;
    uint8_t* foundheat = nullptr;
    struct PairChunk {
        int32_t cell;          // the pairs were found from occupied cell `cell` on, in cell order
        int32_t first, count;  // at foundpairs[first ..]
        int32_t at;            // where the chunk goes in `pairs`
    };
    static constexpr int32_t kPairChunkLimit = 2048;
    PairChunk pairchunks[kPairChunkLimit] = {};
    // Where each relaxation block of the laid-out pairs begins: blocks of equal cost by
    // what each block cost per pair in the frames before (where the verts press together a pair
    // costs several times one whose verts only pass near), so that a thread seldom has to help
    // with another's block and take its positions' cache lines. SizePairBlocks makes them.
    int32_t pairblockbegin[kBlockLimit + 1] = {};
    int32_t pairblockcount = 0;  // the blocks the begins and costs are for; 0 none
    struct alignas(64) BlockCost {
        int64_t us = 0, pairs = 0;  // a block's time on its own pairs, and their count
    };
    BlockCost blockcost[kBlockLimit];
    // How far each block of a claimed job has taken its share (ForEachClaim): of the collision
    // pairs, of the pair groups to shuffle or of the force spreading; of the rods; and of the
    // verts to integrate, in the job that also shuffles the groups.
    Claim claims[kBlockLimit];
    Claim rodclaims[kBlockLimit];
    Claim vertclaims[kBlockLimit];
    // Per vert, what the pair tests need and no frame changes: obj | carries rods << 16 |
    // has a heat << 17, and in the high half the bits of the depth while `frame.plan.depthsfixed`.
    // Written by BinVerts.
    uint64_t* pairkey = nullptr;
    bool anypins = false;  // the no-collide table has an entry (preparation)

    // --- displacement accumulators, scene units / 10 per frame ---
    // Per slot of the space order (SlotOf), which the binning, the integration and the force
    // spreading walk front to back: by vert number their accesses jumped all over the tables, and
    // once the verts of a scene had mixed, the blocks kept taking each other's cache lines.
    float* accx = nullptr;    // cleared by BinVerts, added to by forces and IntegrateVerts
    float* accy = nullptr;
    float* frictx = nullptr;  // friction copies, written while `friction` is on
    float* fricty = nullptr;

    // --- tables the preparation builds ---
    ChargePair* chargepairs = nullptr;
    int32_t nof_chargepairs = 0;
    uint16_t* hslotorder = nullptr;   // visiting orders, identity after an edit, shuffled per frame
    uint16_t* pinorder = nullptr;
    uint16_t* rodorder = nullptr;
    uint16_t* stickorder = nullptr;
    uint16_t* springorder = nullptr;
    uint8_t solverkinds[8] = {};      // SolverKind codes of the kinds present, shuffled per frame
    int32_t nof_solverkinds = 0;

    // --- the relaxation's blocks ---
    // Each block of the relaxation works on a block of the pairs and on the rods it owns, so the
    // verts one block moves are mostly its own and no cache line keeps crossing between cores.
    // A vert is owned by the block of the space order holding its slot (SlotOf); a rod belongs to
    // the block owning its end of the lower slot.
    // `rodorder` is grouped by owner block: block b visits rodorder[rodbegin[b] .. rodbegin[b + 1]),
    // each group shuffled on its own. The groups hold for `rodblocks` blocks over the verts and
    // rods counted when they were made (GroupRodsByBlock); 0 means not made since the last edit.
    int32_t rodblocks = 0;
    int32_t rodverts = 0, rodcount = 0;
    uint32_t rodslotgeneration = 0;
    int32_t rodbegin[kBlockLimit + 1] = {};
    // With the packed copy, JOB_INTEGRATE also lists each group's rods for the passes, in visiting order
    // (on several blocks, region by region of the space order): the slots of their ends and their
    // length, leaving out rods with no active end (no pass of the frame would move them). Group s
    // is rodwork[rodbegin[s] .. rodworkend[s]); the lists hold for `frame.rodworkblocks` blocks
    // until the frame's last pass, 0 when there are none.
    struct RodWork {
        uint16_t e1, e2;  // slots of V1 and V2
        float len;
        int32_t rod;
    };
    RodWork* rodwork = nullptr;
    int32_t rodworkend[kBlockLimit] = {};
    // Drawn by the physics thread each frame: block b shuffles its pairs and its rod group
    // on a generator seeded with shuffleseeds[s], so the orders do not depend on which thread
    // does the work.
    uint32_t shuffleseeds[kBlockLimit] = {};
    // Where each group of pair block b goes (PlacePairGroups): groupplace[groupbase[b] + g], so
    // that JOB_INTEGRATE's blocks can shuffle any block's groups.
    int32_t groupbase[kBlockLimit + 1] = {};
    int32_t groupplace[kPairLimit / kPairGroup + kBlockLimit] = {};
    // Positions of the relaxation: while no logic runs inside it, the passes work on this packed
    // copy of every vert's x and y (one eighth of the vert records' size, so it stays in cache)
    // and the frame writes it back after the last pass.
    // The copy is laid out in space order (engine/layout.h): verts near each other in the scene
    // get nearby slots, so a relaxation block moves the positions of one compact region.
    Vec* packedxy = nullptr;  // x, y per slot
    uint16_t* slotvert = nullptr;  // slot -> vert
    uint16_t* vertslot = nullptr;  // vert -> slot
    int32_t slotcount = -1;        // verts the order was made for; -1 none
    int32_t slotage = 0;           // frames since it was made
    bool slotsbynumber = false;    // the order is the vert numbers' (deterministic mode)
    uint32_t slotgeneration = 0;   // counts the orders made (the rod groups follow the order)
    uint32_t* slotkeys = nullptr;     // working space of the sort, per vert
    uint16_t* slotscratch = nullptr;
    // The sort's digit counts, then places, kSortDigits per block; and the step the blocks of the
    // job that makes the order run (OrderBlock).
    int32_t* sortdigits = nullptr;
    int32_t orderstep = 0;

    RandomState rng{};   // the physics thread's generator
    CollisionSoundWindows collsound;  // the collision sound's two windows of collision energy
    KernelCounters counters;  // statistics of the current interval
};

extern Kernels kern;
extern SoundHooks soundhooks;

// Sizes every table for the kind limits; once, before the first frame. False when memory ran out
// (nothing is kept then).
bool AllocateKernels();

// The items [begin, end) of block b of N over n items: n / N each, the last block also takes
// the remainder.
struct ItemRange {
    int32_t begin, end;
};
inline ItemRange BlockItems(int32_t b, int32_t nblocks, int32_t n) {
    int32_t per = n / nblocks;
    return {b * per, b == nblocks - 1 ? n : (b + 1) * per};
}

// The grid column (or row) of a coordinate inside the world box.
inline int32_t GridColumn(float c) { return static_cast<int32_t>((c + kWorldLimit) / kCellSize + 10.5f); }

// The collision pairs block b of N relaxes: its part of the laid-out list, which runs through
// the scene in space order, so each block covers one compact stretch of it however unevenly the
// pairs were found; an even share while SizePairBlocks made none for this slicing.
inline ItemRange PairBlock(const FrameContext& frame, int32_t b, int32_t nblocks) {
    if (kern.pairblockcount == nblocks) return {kern.pairblockbegin[b], kern.pairblockbegin[b + 1]};
    return BlockItems(b, nblocks, frame.nof_pairs.load(std::memory_order_relaxed));
}

// Before a claimed job is posted in `nblocks` blocks: nothing of any share is taken yet.
inline void OpenClaims(Claim* claims, int32_t nblocks) {
    for (int32_t b = 0; b < nblocks; ++b) claims[b].next.store(0, std::memory_order_relaxed);
}
// Runs `run`(begin, end) over the items of a claimed job, `chunk` items at a time: block b
// starts on its own share, `share`(b), and one done with it takes what is left of the others',
// so the job is not held up by a block whose items cost more or whose thread is not getting a
// processor. Every item is run once, by whichever block claims it. A block joins a share that
// another has begun only while more than `joinabove` of its items are left: near a share's end
// the thread on it would finish it as soon, and a helper would only take the cache lines its
// items need.
template <class Share, class Run>
void ForEachClaim(Claim* claims, int32_t block, int32_t nblocks, int32_t chunk, Share&& share, Run&& run,
                  int32_t joinabove = 0) {
    for (int32_t k = 0; k < nblocks; ++k) {
        const int32_t b = (block + k) % nblocks;
        const ItemRange items = share(b);
        std::atomic<int32_t>& next = claims[b].next;
        if (k > 0 && joinabove > 0) {
            const int32_t taken = next.load(std::memory_order_relaxed);
            if (taken != 0 && items.end - items.begin - taken <= joinabove) continue;
        }
        for (int32_t from; (from = items.begin + next.fetch_add(chunk, std::memory_order_relaxed)) < items.end;)
            run(from, std::min(items.end, from + chunk));
    }
}
// The same over n items in even shares (BlockItems).
template <class Run>
void ForEachClaim(Claim* claims, int32_t block, int32_t nblocks, int32_t n, int32_t chunk, Run&& run) {
    ForEachClaim(claims, block, nblocks, chunk, [&](int32_t b) { return BlockItems(b, nblocks, n); }, run);
}

// A shared per-vert value that several blocks may add to at once. Not a single atomic operation:
// a concurrent update of the same value may be lost, as the step accepts; it never tears a value.
inline void AddShared(float& f, float v) { StoreShared(f, LoadShared(f) + v); }

// Is item i queued on q? Marks are set by producers on every thread.
inline bool QueuedMark(const DueQueue& q, int32_t i) {
    return std::atomic_ref<uint8_t>(q.marks[i]).load(std::memory_order_relaxed) != 0;
}

// The slot of vert v in the space order; v itself while there is no order for the current verts.
inline int32_t SlotOf(int32_t v) { return kern.slotcount == store.nof_verts ? kern.vertslot[v] : v; }
inline int32_t VertAtSlot(int32_t k) { return kern.slotcount == store.nof_verts ? kern.slotvert[k] : k; }

// Where the relaxation passes find the vert positions, as numbered entries: the records, whose
// entries are the verts, or the packed copy, whose entries are the slots of the space order.
// `Shared`: other threads change or read them at the same time, so every access is a relaxed
// atomic one; the packed copy of a job run as block 0 of 1 uses plain loads and stores. The
// records are always shared: the GUI thread reads them for every frame it draws. The packed copy
// moves x and y together as one 8-byte access.
template <bool Shared>
struct RecordPositions {
    static constexpr bool kShared = Shared;
    static constexpr bool kPacked = false;
    PointVertex* rec;
    int32_t Entry(int32_t v) const { return v; }
    int32_t VertOf(int32_t e) const { return e; }
    int32_t SlotOfEntry(int32_t e) const { return SlotOf(e); }
    float& X(int32_t e) const { return rec[e].x; }
    float& Y(int32_t e) const { return rec[e].y; }
    Vec Get(int32_t e) const {
        if constexpr (Shared) return {LoadShared(rec[e].x), LoadShared(rec[e].y)};
        else return {rec[e].x, rec[e].y};
    }
    void Set(int32_t e, Vec p) const {
        if constexpr (Shared) {
            StoreShared(rec[e].x, p.x);
            StoreShared(rec[e].y, p.y);
        } else {
            rec[e].x = p.x;
            rec[e].y = p.y;
        }
    }
};
template <bool Shared>
struct PackedPositions {
    static constexpr bool kShared = Shared;
    static constexpr bool kPacked = true;
    Vec* xy;
    const uint16_t* vertslot;
    const uint16_t* slotvert;
    int32_t Entry(int32_t v) const { return vertslot[v]; }
    int32_t VertOf(int32_t e) const { return slotvert[e]; }
    int32_t SlotOfEntry(int32_t e) const { return e; }
    float& X(int32_t e) const { return xy[e].x; }
    float& Y(int32_t e) const { return xy[e].y; }
    Vec Get(int32_t e) const {
        if constexpr (Shared) return std::atomic_ref<Vec>(xy[e]).load(std::memory_order_relaxed);
        else return xy[e];
    }
    void Set(int32_t e, Vec p) const {
        if constexpr (Shared) std::atomic_ref<Vec>(xy[e]).store(p, std::memory_order_relaxed);
        else xy[e] = p;
    }
};
template <bool Shared>
PackedPositions<Shared> PackedCopy() {
    return {kern.packedxy, kern.vertslot, kern.slotvert};
}

// The block owning vert v when `per` slots go to each of `nblocks` blocks: the block of its slot,
// the last also taking the remainder.
inline int32_t OwnerBlock(int32_t v, int32_t per, int32_t nblocks) {
    const int32_t b = SlotOf(v) / per;
    return b < nblocks - 1 ? b : nblocks - 1;
}

// Is vert v moved by the kernels this frame?
inline bool VertActive(const FrameContext& frame, int32_t v) { return frame.wakeall || frame.awakecur[v] != 0; }
// Wakes vert v for the next frame, and colours it with coloursleep.
void WakeVert(const FrameContext& frame, int32_t v);

// A stretched or overloaded item breaks in about one test in six.
constexpr double kBreakChance = 0.165;
// Queues the deletion of a broken item (`marktest`: not when it is queued already) and counts
// it in the statistics.
void RequestBreak(Kind kind, int32_t item, bool marktest);

// The skin's reaches: at least kReachLeast; twice what a vert moved in the frame before (or so far
// in this one) besides; and never past kReachMost, where the collision distance and two reaches
// fill the 24 units a grid cell's neighbours are sure to cover.
constexpr float kCollisionDistance = 8;
constexpr float kReachLeast = 1;
constexpr float kReachMost = (kCellSize - kCollisionDistance) / 2;
inline float ReachFor(float moved) { return std::min(kReachMost, kReachLeast + 2 * moved); }

// Whether entry k of `xy` (the packed copy) has moved farther than its reach from where it was
// binned; how far in `moved2` (squared).
inline bool PastReach(const Vec* xy, int32_t k, float& moved2) {
    const float dx = xy[k].x - kern.refxy[k].x, dy = xy[k].y - kern.refxy[k].y;
    const float r = kern.reach[k];
    moved2 = dx * dx + dy * dy;
    return moved2 > r * r;
}
// Measures the entries [begin, end) of `xy` (the packed copy) against their reaches: widens the
// reach of each that went past it and says the pairs must be built again. Verts `alone` are left
// out, and where every vert is, nothing is measured.
void CheckReaches(const Vec* xy, int32_t begin, int32_t end);
// Whether every entry of `xy` that is not `alone` is still within its reach.
bool WithinReaches(const Vec* xy, int32_t n);

// Every force component goes through this: [-5.656, 5.656], and 0 for what is not a number.
inline float ClampForce(float f) {
    if (!(f == f)) return 0;
    return f < -5.656f ? -5.656f : f > 5.656f ? 5.656f : f;
}
