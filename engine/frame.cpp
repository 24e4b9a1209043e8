#include "engine/frame.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "engine/grid.h"
#include "engine/hooks.h"
#include "engine/integrate.h"
#include "engine/kernels.h"
#include "engine/layout.h"
#include "engine/pause.h"
#include "engine/prepare.h"
#include "engine/relax.h"
#include "engine/workers.h"
#include "model/shell.h"
#include "model/states.h"
#include "model/store.h"
#include "platform/sys.h"

FrameRunner framerunner;

namespace {

// A job on the pool's slices when `spreadable` (`plan.spread`), else on this thread as slice
// 0 of 1.
void Post(int32_t job, bool spreadable, RandomState& rng) {
    if (framerunner.PostJob && spreadable) framerunner.PostJob(job, rng);
    else RunJobSlice(job, 0, 1, rng);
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

// The pair blocks and rod groups are shuffled by the slices that relax them (JOB_INTEGRATE), each on a
// seed drawn here, so the visiting orders still follow this thread's generator alone.
void DrawShuffleSeeds(RandomState& rng, int32_t relaxslices) {
    for (int32_t s = 0; s < relaxslices; ++s) kern.shuffleseeds[s] = NextRandomBits(rng);
}

// Slices that reserve room in a full pair list at the same time each lose the end of their own
// region of the scene, a different stretch every frame with the threads' timing: verts that had
// collisions in one frame lost them in the next, fell into each other, and were blown apart when
// they got them back, so more threads made a pile at the limit explode. Built again on this
// thread, the list keeps what one slice keeps, the first pairs in space order, whatever the
// thread count.
void KeepThePairsOfOneSlice(FrameContext& frame) {
    frame.nof_pairs.store(0, std::memory_order_relaxed);
    frame.nof_pairchunks.store(0, std::memory_order_relaxed);
    BuildCollisionPairs(0, 1);
}

// The deterministic mode keeps its list of every candidate while that fits. Where it runs
// full, dropping the rest of the scene's contacts lets the pile fall through itself; the frame
// builds the skin's list instead, on this thread in the cells' order, so it keeps every pair and
// still repeats on any thread count. `overflow`: what `celloverflow` said before the full list.
void UseTheSkinForAFullList(FrameContext& frame, int32_t overflow) {
    frame.plan.skin = true;
    frame.celloverflow.store(overflow, std::memory_order_relaxed);
    KeepThePairsOfOneSlice(frame);
}

// A vert went past its reach (the skin): the pairs are built again from the same grid, with its
// reach widened, and shuffled as the frame's were (on this thread alone with `deterministic`).
void BuildPairsAgain(FrameContext& frame, RandomState& rng) {
    const int32_t slices = frame.plan.slices;
    const bool spread = frame.plan.spread;
    frame.pairsstale.store(0, std::memory_order_relaxed);
    kern.counters.pairrebuilds.fetch_add(1, std::memory_order_relaxed);
    frame.nof_pairs.store(0, std::memory_order_relaxed);
    frame.nof_pairchunks.store(0, std::memory_order_relaxed);
    frame.pairsfull.store(0, std::memory_order_relaxed);
    OpenClaims(kern.claims, slices);
    Post(JOB_PAIRS_AGAIN, spread, rng);
    if (slices > 1 && frame.pairsfull.load(std::memory_order_relaxed)) KeepThePairsOfOneSlice(frame);
    LayOutPairs(slices);
    if (!spread) {
        LayOutAndShufflePairs(rng);
        return;
    }
    DrawShuffleSeeds(rng, slices);
    PlaceShuffledPairGroups();
    OpenClaims(kern.claims, slices);
    Post(JOB_SHUFFLE_PAIRS, true, rng);
}

// The blocks of this frame's spread jobs: those of every slice of the pool unless the choice says
// fewer slices. The deterministic frames cut their jobs into one block per slice, so that each
// block draws from its slice's generator.
int32_t FrameSlices(bool spread) {
    FrameRunner& r = framerunner;
    if (!r.PostJob) return 1;
    if (!r.UseSlices) return r.nslices;
    SliceChoice& c = r.choice;
    if (c.held < 1 || c.held > r.nslices) {
        c = SliceChoice{r.nslices};
        c.putoffs = r.PutOffs ? r.PutOffs() : 0;
    }
    const int32_t m = !spread ? r.nslices : c.tried ? c.tried : c.held;
    const int32_t blocks = spread && m > 1 ? std::min(kSliceLimit, m * r.blocksperslice) : m;
    r.UseSlices(m, blocks);
    return blocks;
}

uint32_t MedianUs(uint32_t* us, int32_t n) {
    std::nth_element(us, us + n / 2, us + n);
    return us[n / 2];
}

// Counts a free-running frame, put off if the pool's put-offs grew since the last.
void NoteFrameTime(uint32_t us) {
    SliceChoice& c = framerunner.choice;
    const uint64_t putoffs = framerunner.PutOffs ? framerunner.PutOffs() : 0;
    const uint64_t cpuus = framerunner.ProcessorUs ? framerunner.ProcessorUs() : 0;
    NoteSliceFrame(c, framerunner.nslices, SliceFrame{us, cpuus}, putoffs != std::exchange(c.putoffs, putoffs));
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

// Whether the frame spreads its jobs, and over how many slices.
void PlanSlices(FramePlan& plan) {
    plan.spread = !shell.states.deterministic;
    plan.poolslices = FrameSlices(plan.spread);
    plan.slices = plan.spread ? plan.poolslices : 1;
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
}

// What the relaxation needs, once the logic passes have said whether logics run inside it.
void PlanRelaxation(FrameContext& frame) {
    FramePlan& plan = frame.plan;
    plan.packedpositions = !frame.logicsinsolver.load();
    plan.ordersshuffled = !plan.spread;
    plan.nearlist = !plan.spread && plan.skinready && !plan.skin && !plan.pairheats && plan.packedpositions &&
                    !kern.nearpairsoff;
    frame.nearlost = false;
}

// The packed copy and the near pairs hold for the frame's passes alone: what runs the relaxation
// between frames (the tests) finds the vert records and the whole list.
void EndRelaxation(FrameContext& frame) {
    FramePlan& plan = frame.plan;
    plan.packedpositions = false;
    plan.nearlist = false;
    frame.rodworkslices = 0;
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
    frame.cellslices = frame.pairslices = 0;
    frame.solveriter.store(-1);
    frame.logicsinsolver.store(0);
    frame.pairsstale.store(0, std::memory_order_relaxed);
    frame.skinlost.store(0, std::memory_order_relaxed);
    frame.anywatched.store(0, std::memory_order_relaxed);
    OpenClaims(kern.claims, plan.slices);
    Post(JOB_BIN, plan.spread, rng);
    if (Aborted(frame)) return false;
    GatherOccupiedCells(plan.slices);
    return true;
}

// JOB_PAIRS: the logic execute pass, the collision pairs and the forces; then the pairs' layout.
bool PairStage(FrameContext& frame, RandomState& rng) {
    const FramePlan& plan = frame.plan;
    frame.nof_pairs.store(0, std::memory_order_relaxed);
    frame.nof_pairchunks.store(0, std::memory_order_relaxed);
    frame.pairsfull.store(0, std::memory_order_relaxed);
    frame.solveriter.store(0);
    const int32_t overflow = frame.celloverflow.load(std::memory_order_relaxed);
    OpenClaims(kern.claims, plan.slices);
    Post(JOB_PAIRS, plan.spread, rng);
    if (Aborted(frame)) return false;
    if (frame.pairsfull.load(std::memory_order_relaxed)) {
        if (!plan.spread && plan.skinready) UseTheSkinForAFullList(frame, overflow);
        else if (plan.slices > 1) KeepThePairsOfOneSlice(frame);
    }
    LayOutPairs(plan.slices);
    kern.counters.tpccount.fetch_add(int64_t(store.nof_rockets) + 3 * int64_t(store.nof_springs) +
                                         2 * int64_t(kern.nof_chargepairs),
                                     std::memory_order_relaxed);
    return true;
}

// The visiting orders: the deterministic mode draws exactly the frame's shuffles from this
// thread's generator, in their order; otherwise the slices shuffle their own pairs and rods in
// JOB_INTEGRATE, each on a seed drawn here.
void ShuffleStage(const FrameContext& frame, RandomState& rng) {
    const FramePlan& plan = frame.plan;
    if (!RodsGroupedFor(plan.slices)) GroupRodsBySlice(plan.slices);
    if (plan.spread) {
        DrawShuffleSeeds(rng, plan.slices);
        PlaceShuffledPairGroups();
        OpenClaims(kern.claims, plan.slices);
    } else {
        LayOutAndShufflePairs(rng, plan.nearlist);
        ShuffleIndices(rng, kern.rodorder, store.nof_rods);
    }
    ShuffleIndices(rng, kern.stickorder, store.nof_sticks);
    ShuffleIndices(rng, kern.springorder, store.nof_springs);
    ShuffleIndices(rng, kern.pinorder, store.nof_pins);
    ShuffleIndices(rng, kern.hslotorder, store.nof_hslots);
    ShuffleIndices(rng, kern.solverkinds, kern.nof_solverkinds);
}

// JOB_INTEGRATE, always spread: the slices' shuffles, the packed copy and the integration.
void IntegrateStage(FrameContext& frame, RandomState& rng) {
    const FramePlan& plan = frame.plan;
    OpenClaims(kern.vertclaims, plan.poolslices);
    Post(JOB_INTEGRATE, true, rng);
    if (plan.packedpositions && RodsGroupedFor(plan.slices)) frame.rodworkslices = plan.slices;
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
            OpenClaims(kern.claims, plan.poolslices);
            Post(JOB_FORCES, plan.spread, rng);
            if (frame.pairsstale.load(std::memory_order_relaxed)) BuildPairsAgain(frame, rng);
            timer.Mark(PHASE_FORCES);
        }
        OpenClaims(kern.claims, plan.slices);
        OpenClaims(kern.rodclaims, plan.slices);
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

// The processors the program's threads ran on together since the stretch's first frame, on
// average; 0 where not known.
double ShareSinceStart(const SliceChoice& c, const SliceFrame& f) {
    if (f.cpuus == 0 || c.sincestartus == 0) return 0;
    return static_cast<double>(f.cpuus - c.startcpuus) / static_cast<double>(c.sincestartus);
}

// Whether the threads got less than kOneShare processors, on a count where that says the
// processors' share and not the threads' waits for each other.
bool HadLessThanOneShare(const SliceChoice& c, double share) {
    return c.held >= SliceChoice::kShareSlices && share > 0 && share < SliceChoice::kOneShare;
}

// The count a try brought forward goes to: where the threads got less than half the processors
// the held count asks, the largest power of two the share can run, else the next smaller.
int32_t EarlyTry(const SliceChoice& c, double share) {
    if (share <= 0 || share >= c.held / 2) return c.held / 2;
    return std::max(1, static_cast<int32_t>(std::bit_floor(static_cast<uint32_t>(share))));
}

}  // namespace

void NoteSliceFrame(SliceChoice& c, int32_t full, const SliceFrame& f, bool putoff) {
    if (c.tried == 0 && c.frames == 0) {
        c.startcpuus = f.cpuus;
        c.sincestartus = 0;
    } else if (c.tried == 0) {
        c.sincestartus += f.us;
    }
    c.us[c.frames++ % SliceChoice::kHeldFrames] = f.us;  // the last kHeldFrames of a longer stretch
    if (c.tried == 0) {
        c.contended |= putoff;
        const bool early = c.contended && !c.triedearly && c.held > 1 && c.frames >= SliceChoice::kTriedFrames;
        const int32_t stretch = SliceChoice::kHeldFrames * (c.oneshare ? SliceChoice::kOneShareStretches : 1);
        if (!early && c.frames < stretch) return;
        c.heldus = MedianUs(c.us, std::min(c.frames, SliceChoice::kHeldFrames));
        c.frames = 0;
        const double share = ShareSinceStart(c, f);
        if (c.contended && HadLessThanOneShare(c, share)) {
            c.held = 1;
            c.down = false;
            c.oneshare = true;
            c.contended = c.triedearly = false;
            return;
        }
        if (early) {
            c.triedearly = true;
            c.tried = EarlyTry(c, share);
            return;
        }
        c.contended = c.triedearly = false;
        // Halving and doubling, so a few tries reach any count; the full pool is always one.
        int32_t next = c.down ? c.held / 2 : std::min(full, 2 * c.held);
        if (next < 1 || next == c.held) next = c.down ? std::min(full, 2 * c.held) : c.held / 2;
        c.down = !c.down;
        if (next >= 1 && next != c.held) c.tried = next;
        return;
    }
    if (c.frames < SliceChoice::kTriedFrames) return;
    // A little better is not enough: the counts would swap on the frames' noise.
    if (MedianUs(c.us, c.frames) < c.heldus - c.heldus / 8) {
        c.down = c.tried < c.held;  // on in the direction that helped
        c.held = c.tried;
        c.contended = c.triedearly = c.oneshare = false;
    }
    c.tried = 0;
    c.frames = 0;
}

void RunJobSlice(int32_t job, int32_t slice, int32_t nslices, RandomState& rng) {
    switch (job) {
    case JOB_RESEED:
        if (shell.states.deterministic) SeedRandom(rng, static_cast<uint32_t>(slice + 18));
        break;
    case JOB_RELAX: RelaxConstraints(slice, nslices, rng); break;
    case JOB_BIN:
        if (enginehooks.logics.RunLogics) enginehooks.logics.RunLogics(slice, nslices, &rng, 0);
        BinVerts(slice, nslices, rng);
        break;
    case JOB_PAIRS:
        if (enginehooks.logics.RunLogics) enginehooks.logics.RunLogics(slice, nslices, &rng, 0);
        BuildPairsAndForces(slice, nslices, rng);
        break;
    case JOB_FORCES: ApplyForces(slice, nslices); break;
    case JOB_INTEGRATE:
        ShuffleRelaxOrders(slice, nslices);
        IntegrateVerts(slice, nslices, rng);
        break;
    case JOB_WRITEBACK: WriteBackSlots(slice, nslices); break;
    case JOB_ORDER: OrderSlice(slice, nslices); break;
    case JOB_PAIRS_AGAIN: BuildCollisionPairs(slice, nslices); break;
    case JOB_SHUFFLE_PAIRS: ShufflePairBlocks(slice); break;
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
    PlanSlices(plan);
    // Between the deterministic frame's one spread job and the next lie milliseconds of this
    // thread's own work.
    if (framerunner.RestWorkers) framerunner.RestWorkers(!plan.spread);
    RefreshSlotOrder(plan.spread ? framerunner.PostJob : nullptr, plan.spread ? plan.poolslices : 1);
    PlanFrame(plan);

    if (!RunPrePass(frame, rng)) return false;
    timer.Mark(PHASE_LOGICS);
    if (!BinStage(frame, rng)) return false;
    timer.Mark(PHASE_BIN);
    if (!PairStage(frame, rng)) return false;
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
    if (framerunner.UseSlices && plan.spread)
        NoteFrameTime(static_cast<uint32_t>(std::min<uint64_t>(plat::NowUs() - start, UINT32_MAX)));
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
