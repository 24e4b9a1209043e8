#include "engine/frame.h"

#include <algorithm>
#include <utility>

#include "engine/grid.h"
#include "engine/hooks.h"
#include "engine/integrate.h"
#include "engine/kernels.h"
#include "engine/layout.h"
#include "engine/pause.h"
#include "engine/prepare.h"
#include "engine/relax.h"
#include "engine/slice_choice.h"
#include "engine/workers.h"
#include "model/shell.h"
#include "model/states.h"
#include "model/store.h"
#include "platform/check.h"
#include "platform/sys.h"

FrameRunner framerunner;

namespace {

// A job on the pool when `spreadable` (`plan.spread`), else on this thread as block 0 of 1.
void Post(int32_t job, bool spreadable, RandomState& rng) {
    if (framerunner.PostJob && spreadable) framerunner.PostJob(job, rng);
    else RunJobBlock(job, 0, 1, rng);
}

bool Aborted(const FrameContext& frame) { return frame.logicabort.load() != 0; }

// Charges the time since the last mark to `phase` when the benchmarks ask for the breakdown.
struct PhaseTimer {
    uint64_t last = kern.phases.on ? plat::NowUs() : 0;
    void Mark(FramePhase phase) {
        if (!kern.phases.on) return;
        const uint64_t now = plat::NowUs();
        kern.phases.us[phase] += now - last;
        last = now;
    }
};

void ApplyGrabs() {
    const GrabColumns& g = store.grabs;
    // The GUI thread moves the grabs, and reads the verts, while the frames step.
    for (int32_t i = 0; i < store.nof_grabs; ++i) {
        PointVertex& p = store.verts.rec[g.V[i]];
        StoreShared(p.x, LoadShared(g.x[i]));
        StoreShared(p.y, LoadShared(g.y[i]));
    }
    kern.counters.tpccount.fetch_add(store.nof_grabs, std::memory_order_relaxed);
}

void CollisionSound(FrameContext& frame) {
    const float energy = frame.collenergy.exchange(0, std::memory_order_relaxed);
    // Energy is only gathered while sound is on; what was left when it went off is dropped
    // rather than played as one burst when it comes back.
    if (!shell.states.soundon) return;
    const float level = StepCollisionSound(kern.collsound, energy);
    if (level < 0) return;
    kern.counters.collsounds.fetch_add(1, std::memory_order_relaxed);
    kern.counters.lastcolllevel = level;
    if (soundhooks.PlaySoundClass) soundhooks.PlaySoundClass(0, level);
}

// The pair blocks and rod groups are shuffled by the blocks that relax them (JOB_INTEGRATE), each on
// a seed drawn here, so the visiting orders still follow this thread's generator alone.
void DrawShuffleSeeds(RandomState& rng, int32_t relaxblocks) {
    for (int32_t b = 0; b < relaxblocks; ++b) kern.shuffleseeds[b] = NextRandomBits(rng);
}

// Blocks that reserve room in a full pair list at the same time each lose the end of their own
// region of the scene, a different stretch every frame with the threads' timing: verts that had
// collisions in one frame lost them in the next, fell into each other, and were blown apart when
// they got them back, so more threads made a pile at the limit explode. Built again on this
// thread, the list keeps what one block keeps, the first pairs in space order, whatever the
// thread count.
void KeepThePairsOfOneBlock(FrameContext& frame) {
    frame.nof_pairs.store(0, std::memory_order_relaxed);
    frame.nof_pairchunks.store(0, std::memory_order_relaxed);
    BuildCollisionPairs(frame, 0, 1);
}

// The deterministic mode keeps its list of every candidate while that fits. Where it runs
// full, dropping the rest of the scene's contacts lets the pile fall through itself; the frame
// builds the skin's list instead, on this thread in the cells' order, so it keeps every pair and
// still repeats on any thread count. `overflow`: what `celloverflow` said before the full list.
void UseTheSkinForAFullList(FrameContext& frame, int32_t overflow) {
    frame.plan.skin = true;
    kern.counters.celloverflow.store(overflow, std::memory_order_relaxed);
    KeepThePairsOfOneBlock(frame);
}

// A vert went past its reach (the skin): the pairs are built again from the same grid, with its
// reach widened, and shuffled as the frame's were (on this thread alone with `deterministic`).
void BuildPairsAgain(FrameContext& frame, RandomState& rng) {
    const int32_t blocks = frame.plan.blocks;
    const bool spread = frame.plan.spread;
    frame.pairsstale.store(0, std::memory_order_relaxed);
    kern.counters.pairrebuilds.fetch_add(1, std::memory_order_relaxed);
    frame.nof_pairs.store(0, std::memory_order_relaxed);
    frame.nof_pairchunks.store(0, std::memory_order_relaxed);
    frame.pairsfull.store(0, std::memory_order_relaxed);
    OpenClaims(kern.claims, blocks);
    Post(JOB_PAIRS_AGAIN, spread, rng);
    if (blocks > 1 && frame.pairsfull.load(std::memory_order_relaxed)) KeepThePairsOfOneBlock(frame);
    LayOutPairs(frame, blocks);
    if (!spread) {
        LayOutAndShufflePairs(frame, rng);
        return;
    }
    DrawShuffleSeeds(rng, blocks);
    PlaceShuffledPairGroups(frame);
    OpenClaims(kern.claims, blocks);
    Post(JOB_SHUFFLE_PAIRS, true, rng);
}

// Counts a free-running frame into the slice choice, put off if the pool's put-offs grew since the
// last.
void NoteFrameTime(uint64_t startus) {
    FrameRunner& r = framerunner;
    const uint64_t putoffs = r.PutOffs ? r.PutOffs() : 0;
    SliceFrame f;
    f.us = static_cast<uint32_t>(std::min<uint64_t>(plat::NowUs() - startus, UINT32_MAX));
    f.cpuus = r.ProcessorUs ? r.ProcessorUs() : 0;
    f.putoff = putoffs != std::exchange(r.putoffs, putoffs);
    NoteSliceFrame(r.choice, r.nslices, f);
}

void ReseedPool(RandomState& rng) {
    if (framerunner.PostJob) framerunner.PostJob(JOB_RESEED, rng);
}

// Frame lockstep: a frame only when the main loop granted one, and each frame takes one.
bool TakeGrantedFrame() {
    if (!IsLockstep()) return true;
    int32_t granted = phys.grantedframes.load();
    do {
        if (granted <= 0) return false;
    } while (!phys.grantedframes.compare_exchange_weak(granted, granted - 1));
    return true;
}

// [SECTION] The frame's plan (FramePlan, engine/kernels.h)

// The slice choice starts on the whole pool: at the first frame, and where the pool changed.
void StartSliceChoiceOnThePool(FrameRunner& r) {
    if (r.choice.held >= 1 && r.choice.held <= r.nslices) return;
    r.choice = StartSliceChoice(r.nslices);
    r.putoffs = r.PutOffs ? r.PutOffs() : 0;
}

// The blocks of a job the frame spreads: those of every slice of the pool, unless the free-running
// frames' slice choice holds fewer slices, each cut into `blocksperslice` blocks. The
// deterministic frames cut their jobs into one block per slice, so that each block draws from
// its slice's generator.
int32_t JobBlocks(bool spread) {
    FrameRunner& r = framerunner;
    if (!r.PostJob) return 1;
    if (!r.UseSlices) return r.nslices;
    const int32_t m = !spread ? r.nslices : r.fixedslices > 0 ? std::min(r.fixedslices, r.nslices) : SliceCount(r.choice);
    const int32_t blocks = spread && m > 1 ? std::min(kBlockLimit, m * r.blocksperslice) : m;
    r.UseSlices(m, blocks);
    return blocks;
}

// Whether the frame spreads its jobs, and into how many blocks.
void PlanBlocks(FramePlan& plan) {
    plan.spread = !shell.states.deterministic;
    if (framerunner.UseSlices && plan.spread) StartSliceChoiceOnThePool(framerunner);
    plan.poolblocks = JobBlocks(plan.spread);
    plan.blocks = plan.spread ? plan.poolblocks : 1;
    // The kernels' and the pool's tables hold kBlockLimit blocks, and the space order's first job
    // follows at once.
    REVARUZ_CHECK(plan.poolblocks >= 1 && plan.poolblocks <= kBlockLimit);
    REVARUZ_CHECK(plan.blocks >= 1 && plan.blocks <= plan.poolblocks);
    REVARUZ_CHECK(plan.spread || plan.blocks == 1);
}

// The rest of what the frame's first stages need, on the space order the frame will use.
void PlanFrame(FramePlan& plan) {
    // A scene file can hold any number here; past rigid precision a frame would take minutes.
    plan.passes = kRelaxIterations + FrameItersExtra(shell.states.itersextra);
    const bool ordered = kern.slotcount == store.nof_verts;
    plan.depthsfixed = store.nof_logics == 0;
    plan.skinready = plan.depthsfixed && plan.passes == kRelaxIterations && ordered;
    plan.skin = plan.spread && plan.skinready;
    plan.pairheats = store.nof_heats > 0;
    plan.pairsinslots = plan.depthsfixed && !plan.pairheats && !kern.anypins && ordered;
    REVARUZ_CHECK(plan.passes >= kRelaxIterations && plan.passes <= kRelaxIterations + kRigidItersExtra);
    REVARUZ_CHECK(!plan.skin || plan.skinready);
}

// The counts the pair stage leaves, within the tables they index.
void CheckPairRanges(const FrameContext& frame) {
    REVARUZ_CHECK(frame.cellblocks == frame.plan.blocks);
    REVARUZ_CHECK(frame.pairblocks == frame.plan.blocks);
    const int32_t cells = frame.nof_occupiedcells.load(std::memory_order_relaxed);
    REVARUZ_CHECK(cells >= 0 && cells <= kGridCells);
    const int32_t pairs = frame.nof_pairs.load(std::memory_order_relaxed);
    REVARUZ_CHECK(pairs >= 0 && pairs <= kPairLimit);
    const int32_t chunks = frame.nof_pairchunks.load(std::memory_order_relaxed);
    REVARUZ_CHECK(chunks >= 0 && chunks <= Kernels::kPairChunkLimit);
}

// What the relaxation needs, once the logic passes have said whether logics run inside it.
void PlanRelaxation(FrameContext& frame) {
    FramePlan& plan = frame.plan;
    plan.packedpositions = !frame.logicsinsolver.load();
    plan.ordersshuffled = !plan.spread;
    plan.nearlist = !plan.spread && plan.skinready && !plan.skin && !plan.pairheats && plan.packedpositions &&
                    !kern.nearpairsoff;
    frame.nearlost = false;
    REVARUZ_CHECK(!plan.nearlist || (!plan.spread && plan.skinready && plan.packedpositions));
}

// The packed copy and the near pairs hold for the frame's passes alone: what runs the relaxation
// between frames (the tests) finds the vert records and the whole list.
void EndRelaxation(FrameContext& frame) {
    FramePlan& plan = frame.plan;
    plan.packedpositions = false;
    plan.nearlist = false;
    frame.rodworkblocks = 0;
}

// [SECTION] The stages, in the frame's order

void StartFrame(FrameContext& frame) {
    frame.logicabort.store(0);
    // Odd frames read the first counter column and write the second; even frames the reverse.
    const bool odd = (phys.pf.load() & 1) != 0;
    frame.awakecur = store.verts.awake[odd ? 0 : 1].data();
    frame.awakenext = store.verts.awake[odd ? 1 : 0].data();
}

// `wakeall`, the grabs and the logic pre-pass.
bool RunPrePass(FrameContext& frame, RandomState& rng) {
    frame.wakeall = RandomUnit(rng) < static_cast<double>(0.1f);
    ApplyGrabs();
    if (enginehooks.logics.ShuffleLogicOrder) enginehooks.logics.ShuffleLogicOrder(rng);
    if (enginehooks.logics.RunLogics) enginehooks.logics.RunLogics(0, 1, &rng, 1);
    return !Aborted(frame);
}

// JOB_BIN: the logic enable pass and the binning.
bool BinStage(FrameContext& frame, RandomState& rng) {
    const FramePlan& plan = frame.plan;
    // A stamp of 0 would make every never-used cell count as filled in this frame.
    if (++kern.gridstamp == 0) kern.gridstamp = 1;
    frame.nof_occupiedcells.store(0, std::memory_order_relaxed);
    frame.cellblocks = frame.pairblocks = 0;
    frame.solveriter.store(-1);
    frame.logicsinsolver.store(0);
    frame.pairsstale.store(0, std::memory_order_relaxed);
    frame.skinlost.store(0, std::memory_order_relaxed);
    frame.anywatched.store(0, std::memory_order_relaxed);
    OpenClaims(kern.claims, plan.blocks);
    Post(JOB_BIN, plan.spread, rng);
    if (Aborted(frame)) return false;
    GatherOccupiedCells(frame, plan.blocks);
    return true;
}

// JOB_PAIRS: the logic execute pass, the collision pairs and the forces; then the pairs' layout.
bool PairStage(FrameContext& frame, RandomState& rng) {
    const FramePlan& plan = frame.plan;
    frame.nof_pairs.store(0, std::memory_order_relaxed);
    frame.nof_pairchunks.store(0, std::memory_order_relaxed);
    frame.pairsfull.store(0, std::memory_order_relaxed);
    frame.solveriter.store(0);
    const int32_t overflow = kern.counters.celloverflow.load(std::memory_order_relaxed);
    OpenClaims(kern.claims, plan.blocks);
    Post(JOB_PAIRS, plan.spread, rng);
    if (Aborted(frame)) return false;
    if (frame.pairsfull.load(std::memory_order_relaxed)) {
        if (!plan.spread && plan.skinready) UseTheSkinForAFullList(frame, overflow);
        else if (plan.blocks > 1) KeepThePairsOfOneBlock(frame);
    }
    LayOutPairs(frame, plan.blocks);
    kern.counters.tpccount.fetch_add(int64_t(store.nof_rockets) + 3 * int64_t(store.nof_springs) +
                                         2 * int64_t(kern.nof_chargepairs),
                                     std::memory_order_relaxed);
    return true;
}

// The visiting orders: the deterministic mode draws exactly the frame's shuffles from this
// thread's generator, in their order; otherwise the blocks shuffle their own pairs and rods in
// JOB_INTEGRATE, each on a seed drawn here.
void ShuffleStage(FrameContext& frame, RandomState& rng) {
    const FramePlan& plan = frame.plan;
    if (!RodsGroupedFor(plan.blocks)) GroupRodsByBlock(plan.blocks);
    if (plan.spread) {
        DrawShuffleSeeds(rng, plan.blocks);
        PlaceShuffledPairGroups(frame);
        OpenClaims(kern.claims, plan.blocks);
    } else {
        LayOutAndShufflePairs(frame, rng, plan.nearlist);
        ShuffleIndices(rng, kern.rodorder, store.nof_rods);
    }
    ShuffleIndices(rng, kern.stickorder, store.nof_sticks);
    ShuffleIndices(rng, kern.springorder, store.nof_springs);
    ShuffleIndices(rng, kern.pinorder, store.nof_pins);
    ShuffleIndices(rng, kern.hslotorder, store.nof_hslots);
    ShuffleIndices(rng, kern.solverkinds, kern.nof_solverkinds);
}

// JOB_INTEGRATE, always spread: the blocks' shuffles, the packed copy and the integration.
void IntegrateStage(FrameContext& frame, RandomState& rng) {
    const FramePlan& plan = frame.plan;
    OpenClaims(kern.vertclaims, plan.poolblocks);
    Post(JOB_INTEGRATE, true, rng);
    if (plan.packedpositions && RodsGroupedFor(plan.blocks)) frame.rodworkblocks = plan.blocks;
    kern.counters.tpccount.fetch_add(int64_t(store.nof_verts) + store.nof_heats, std::memory_order_relaxed);
}

// The relaxation passes, JOB_FORCES before each of the first ten and JOB_RELAX in each.
void RelaxStage(FrameContext& frame, RandomState& rng, PhaseTimer& timer) {
    const FramePlan& plan = frame.plan;
    frame.solveriter.store(0);
    // A logic halt inside the relaxation moves `solveriter` to the end, which ends the loop.
    for (int32_t it; (it = frame.solveriter.load()) < plan.passes; frame.solveriter.fetch_add(1)) {
        kern.counters.cppcount.fetch_add(1, std::memory_order_relaxed);
        if (it < kRelaxIterations) {
            ChooseForceSource(rng);
            OpenClaims(kern.claims, plan.poolblocks);
            Post(JOB_FORCES, plan.spread, rng);
            if (frame.pairsstale.load(std::memory_order_relaxed)) BuildPairsAgain(frame, rng);
            timer.Mark(PHASE_FORCES);
        }
        OpenClaims(kern.claims, plan.blocks);
        OpenClaims(kern.rodclaims, plan.blocks);
        Post(JOB_RELAX, plan.spread, rng);
        timer.Mark(PHASE_RELAX);
    }
}

// JOB_WRITEBACK: the packed positions back into the vert records.
void WriteBackStage(FrameContext& frame, RandomState& rng) {
    if (frame.plan.packedpositions) {
        Post(JOB_WRITEBACK, frame.plan.spread, rng);
        // So that the list the frame leaves holds every pair that ends it in contact.
        if (frame.pairsstale.load(std::memory_order_relaxed)) BuildPairsAgain(frame, rng);
    }
    EndRelaxation(frame);
}

}  // namespace

void RunJobBlock(int32_t job, int32_t block, int32_t nblocks, RandomState& rng) {
    FrameContext& frame = kern.frame;
    switch (job) {
    case JOB_RESEED:
        if (shell.states.deterministic) SeedRandom(rng, static_cast<uint32_t>(block + 18));
        break;
    case JOB_RELAX: RelaxConstraints(frame, block, nblocks, rng); break;
    case JOB_BIN:
        if (enginehooks.logics.RunLogics) enginehooks.logics.RunLogics(block, nblocks, &rng, 0);
        BinVerts(frame, block, nblocks, rng);
        break;
    case JOB_PAIRS:
        if (enginehooks.logics.RunLogics) enginehooks.logics.RunLogics(block, nblocks, &rng, 0);
        BuildPairsAndForces(frame, block, nblocks, rng);
        break;
    case JOB_FORCES: ApplyForces(block, nblocks); break;
    case JOB_INTEGRATE:
        ShuffleRelaxOrders(frame, block, nblocks);
        IntegrateVerts(block, nblocks, rng);
        break;
    case JOB_WRITEBACK: WriteBackSlots(block, nblocks); break;
    case JOB_ORDER: OrderBlock(block, nblocks); break;
    case JOB_PAIRS_AGAIN: BuildCollisionPairs(frame, block, nblocks); break;
    case JOB_SHUFFLE_PAIRS: ShufflePairBlocks(frame, block); break;
    default: break;
    }
}

bool StepKernels(RandomState& rng) {
    if (!AllocateKernels()) RaiseError(0, "engine/StepKernels", "Unable to allocate the physics tables");
    FrameContext& frame = kern.frame;
    FramePlan& plan = frame.plan;
    StartFrame(frame);
    PhaseTimer timer;
    const uint64_t start = plat::NowUs();
    PlanBlocks(plan);
    // Between the deterministic frame's one spread job and the next lie milliseconds of this
    // thread's own work.
    if (framerunner.RestWorkers) framerunner.RestWorkers(!plan.spread);
    RefreshSlotOrder(plan.spread ? framerunner.PostJob : nullptr, plan.spread ? plan.poolblocks : 1);
    PlanFrame(plan);

    if (!RunPrePass(frame, rng)) return false;
    timer.Mark(PHASE_LOGICS);
    if (!BinStage(frame, rng)) return false;
    timer.Mark(PHASE_BIN);
    if (!PairStage(frame, rng)) return false;
    CheckPairRanges(frame);
    timer.Mark(PHASE_PAIRS);
    PlanRelaxation(frame);
    ShuffleStage(frame, rng);
    IntegrateStage(frame, rng);
    timer.Mark(PHASE_SHUFFLE);
    RelaxStage(frame, rng, timer);
    WriteBackStage(frame, rng);
    timer.Mark(PHASE_WRITEBACK);
    ++kern.phases.frames;
    if (Aborted(frame)) return false;

    CollisionSound(frame);
    std::swap(frame.awakecur, frame.awakenext);
    if (framerunner.UseSlices && plan.spread && framerunner.fixedslices == 0) NoteFrameTime(start);
    return true;
}

FrameResult StepFrame(uint64_t* stepus) {
    const uint32_t due = phys.nextdue.load();
    if (due != 0 && phys.pf.load() >= due) return FRAME_HELD;
    if (!phys.prepared.load() && !PrepareFrame(kern.rng, ReseedPool)) return FRAME_ABORTED;
    if (!TakeGrantedFrame()) return FRAME_NOT_GRANTED;
    const uint64_t start = stepus ? plat::NowUs() : 0;
    workers.framerunning.store(true, std::memory_order_relaxed);
    const bool stepped = StepKernels(kern.rng);
    workers.framerunning.store(false, std::memory_order_relaxed);
    if (!stepped) return FRAME_ABORTED;
    phys.pf.fetch_add(1);
    if (stepus) *stepus = plat::NowUs() - start;
    return FRAME_DONE;
}
