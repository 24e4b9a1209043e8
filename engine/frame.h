// One physics frame in its fixed order: grabs, logics, binning, pairs and forces, integration and
// the relaxation passes, then the collision sound.
#pragma once

#include <cstdint>

#include "engine/jobs.h"
#include "engine/random.h"

// Slice `slice` of `nslices` of a job on the calling thread's generator: what a worker runs.
void RunJobSlice(int32_t job, int32_t slice, int32_t nslices, RandomState& rng);

// How a frame spreads its jobs: `PostJob` runs job J on every slice (the caller's own slice on
// `own`) and returns when all are done. Null runs every job on the calling thread as slice 0 of 1.
struct FrameRunner {
    void (*PostJob)(int32_t job, RandomState& own) = nullptr;
    int32_t nslices = 1;  // the slices PostJob runs each job on
};
extern FrameRunner framerunner;

// A frame's work after the preparation and the lockstep grant, up to but not including the frame
// count: the awake columns by the parity of `pf`, `wakeall`, grabs, the logic passes, jobs 5, 6
// and 7, the shuffles, the relaxation passes, the collision sound and the swap of the awake
// columns. Jobs go through `framerunner`. False when a logic abandoned the frame.
bool StepKernels(RandomState& rng);

enum FrameResult : int32_t {
    FRAME_DONE = 0,         // the frame ran and `pf` advanced
    FRAME_HELD = 1,         // a queued request is due: the request service must run first
    FRAME_NOT_GRANTED = 2,  // frame lockstep without a granted frame
    FRAME_ABORTED = 3,      // a logic halted the physics; `pf` unchanged, partial results kept
};

// One whole frame on the calling thread as slice 0 of 1, without the physics thread, for tests
// and physbench: the due-frame hold, the preparation when `prepared` is 0, the lockstep grant,
// StepKernels on the physics generator `kern.rng`, and the frame count. The run flag and
// `physicsbusy` are the physics thread's and are not looked at.
FrameResult StepFrame();
