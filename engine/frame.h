// One physics frame in its fixed order: grabs, logics, binning, pairs and forces, integration and
// the relaxation passes, then the collision sound.
#pragma once

#include <cstdint>

#include "engine/jobs.h"
#include "engine/random.h"
#include "engine/slice_choice.h"

// Block `block` of `nblocks` of a job on the calling thread's generator: what a thread of the
// pool runs.
void RunJobBlock(int32_t job, int32_t block, int32_t nblocks, RandomState& rng);

// How a frame spreads its jobs: `PostJob` runs job J on the pool (the caller's own part on `own`)
// and returns when all its blocks are done. Null runs every job on the calling thread as block 0
// of 1. Without `UseSlices` a job is cut into one block for each of the pool's `nslices` slices;
// `UseSlices`, where set, lets the free-running frames post their working jobs on the slices the
// slice choice (`choice`, engine/slice_choice.h) holds, each job cut into `blocksperslice` blocks
// for every slice it uses, so that a thread put off in the middle of one holds up only a small
// part of the job;
// `RestWorkers`, where set, tells the pool whether the frame's work between its jobs runs on the
// calling thread alone, so that its threads block instead of spinning for the next job;
// `PutOffs`, where set, counts the times a waiting thread of the pool found it had been put off
// its processor, which other programs competing for them do; `ProcessorUs`, where set, gives the
// processor time the program's threads have run (plat::ProcessCpuUs).
struct FrameRunner {
    void (*PostJob)(int32_t job, RandomState& own) = nullptr;
    int32_t nslices = 1;  // the pool's threads
    void (*UseSlices)(int32_t m, int32_t blocks) = nullptr;
    int32_t blocksperslice = 1;
    void (*RestWorkers)(bool rest) = nullptr;
    uint64_t (*PutOffs)() = nullptr;
    uint64_t (*ProcessorUs)() = nullptr;
    SliceChoice choice;
    uint64_t putoffs = 0;  // PutOffs at the last frame the choice counted
    int32_t fixedslices = 0;  // for the benchmarks: the free-running frames' count in place of the choice's
};
extern FrameRunner framerunner;

// A frame's work after the preparation and the lockstep grant, up to but not including the frame
// count: its plan (`kern.frame.plan`, FramePlan), then its stages, each handed the frame's context
// (`kern.frame`, FrameContext): the awake columns by the parity of `pf`, `wakeall`, grabs, the
// logic pre-pass, JOB_BIN, JOB_PAIRS, the shuffles, JOB_INTEGRATE, the relaxation passes,
// JOB_WRITEBACK, the collision sound and the swap of the awake columns. Jobs go through
// `framerunner`. False when a logic abandoned the frame.
bool StepKernels(RandomState& rng);

enum FrameResult : int32_t {
    FRAME_DONE = 0,         // the frame ran and `pf` advanced
    FRAME_HELD = 1,         // a queued request is due: the request service must run first
    FRAME_NOT_GRANTED = 2,  // frame lockstep without a granted frame
    FRAME_ABORTED = 3,      // a logic halted the physics; `pf` unchanged, partial results kept
};

// One whole frame, the one the physics thread runs in its pass and the tests and physbench run on
// their own thread (block 0 of 1 while `framerunner` has no pool): the due-frame hold, the
// preparation when `prepared` is 0, one frame of the lockstep grant, StepKernels on the physics
// generator `kern.rng`, and the frame count. `stepus`, where given, gets the time StepKernels
// took. The run flag and `physicsbusy` are the physics thread's and are not looked at.
FrameResult StepFrame(uint64_t* stepus = nullptr);
