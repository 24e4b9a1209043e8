/*
 * Rebuilds what a physics frame reads after the scene's structure has changed. PrepareFrame clears
 * the halt flag and stale trackers and rebuilds the queue marks, then either stops there or goes
 * on to reseed the generators and fill the tables in `kern` from the columns of `store`.
 * Allocation comes before the builders because they write straight into those arrays. `prepared`
 * is set last, so a halt by a bad logic leaves it unset.
 */
#include "engine/prepare.h"

#include <algorithm>

#include "engine/grid.h"
#include "engine/hooks.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "model/queues.h"
#include "model/shell.h"
#include "model/states.h"
#include "model/store.h"

namespace {

// Batch trackers left ahead of `pf` (after `pf` was reset or restored) would hold requests back.
void ResetStaleTrackers() {
    const uint32_t pf = phys.pf.load();
    // With `pf` at 100 a tracker of 105 stays and one of 106 is cleared.
    if (pf + 5 < queues.nextbreakdue) queues.nextbreakdue = 0;
    const float s = PacedStepScale(StepScale());
    // At a paced scale of 1 the allowance is 15 frames, so with `pf` at 100 a tracker of 115 stays
    // and one of 116 is cleared; small scales still allow one frame.
    const float g = std::max(1.0f, s * 120 * 0.125f);
    const float limit = static_cast<float>(pf) + g;
    if (static_cast<float>(queues.nextredrawdue) > limit) queues.nextredrawdue = 0;
    if (static_cast<float>(queues.nextlinkdue) > limit) queues.nextlinkdue = 0;
}

void Identity(uint16_t* order, int32_t n) {
    for (int32_t i = 0; i < n; ++i) order[i] = static_cast<uint16_t>(i);
}

}  // namespace

void BuildChargePairs() {
    const ChargeColumns& c = store.charges;
    const uint32_t* nrods = store.verts.nrods.data();
    const uint16_t* objof = store.verts.obj.data();
    int32_t n = 0;
    for (int32_t i = 0; i + 1 < store.nof_charges; ++i) {
        const int32_t vi = c.V[i];
        for (int32_t j = i + 1; j < store.nof_charges; ++j) {
            const int32_t vj = c.V[j];
            if (c.charge[i] == 0 && c.charge[j] == 0) continue;
            // Two rod-carrying verts of one obj are parts of one body.
            if (nrods[vi] && nrods[vj] && objof[vj] == objof[vi]) continue;
            kern.chargepairs[n++] = ChargePair{static_cast<uint16_t>(vi), static_cast<uint16_t>(vj),
                                               c.charge[i], c.charge[j]};
        }
    }
    kern.nof_chargepairs = n;
}

void BuildSolverKinds() {
    const int32_t counts[8] = {store.nof_verts, store.nof_anchors, store.nof_hslots, store.nof_vslots,
                               store.nof_pins, store.nof_rods, store.nof_sticks, store.nof_logics};
    kern.nof_solverkinds = 0;
    // A scene with only verts and rods lists codes 1 and 6. RelaxKinds walks the list from its
    // end, so 6 is relaxed before 1.
    for (int32_t k = 0; k < 8; ++k)
        if (counts[k]) kern.solverkinds[kern.nof_solverkinds++] = static_cast<uint8_t>(k + 1);
}

bool PrepareTables(RandomState& rng) {
    (void)rng;
    if (!AllocateKernels()) RaiseError(0, "engine/PrepareTables", "Unable to allocate the physics tables");
    BuildNoCollideTable();
    BuildChargePairs();
    Identity(kern.hslotorder, store.nof_hslots);
    Identity(kern.pinorder, store.nof_pins);
    Identity(kern.rodorder, store.nof_rods);
    kern.rodblocks = 0;  // the frame groups them again for its slicing
    Identity(kern.stickorder, store.nof_sticks);
    Identity(kern.springorder, store.nof_springs);
    if (enginehooks.logics.PrepareLogics && enginehooks.logics.PrepareLogics()) kern.frame.logicabort.exchange(1);
    // Leaving here keeps the previous solver list, since BuildSolverKinds has not run.
    if (kern.frame.logicabort.load()) return false;
    BuildSolverKinds();
    return true;
}

bool PrepareFrame(RandomState& rng, void (*reseedpool)(RandomState& rng)) {
    kern.frame.logicabort.store(0);  // a halt of an earlier frame is over: the physics was restarted
    ResetStaleTrackers();
    RebuildQueueMarks();
    if (phys.marksonly.load()) {
        phys.marksonly.store(0);
        phys.prepared.exchange(1);
        return true;
    }
    if (shell.states.deterministic) {
        if (reseedpool) reseedpool(rng);
        SeedRandom(rng, 17);
    }
    if (!PrepareTables(rng)) return false;
    phys.prepared.exchange(1);
    return true;
}
