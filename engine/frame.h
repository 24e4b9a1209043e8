// One physics frame in its fixed order: grabs, logics, binning, pairs and forces, integration and
// the relaxation passes, then the collision sound.
#pragma once

#include <cstdint>

#include "engine/jobs.h"
#include "engine/random.h"

// Slice `slice` of `nslices` of a job on the calling thread's generator: what a worker runs.
void RunJobSlice(int32_t job, int32_t slice, int32_t nslices, RandomState& rng);

// How many slices a free-running frame spreads its jobs over. Each job waits for its slowest
// slice: where a frame's work is small, or the machine's other programs keep some of the pool's
// threads off their processors, fewer slices finish it sooner. So the frames hold one count for a
// stretch of kHeldFrames, then try the next smaller or larger for kTriedFrames, and keep the tried
// count where it stepped an eighth faster (medians of the frames' times). A thread of the pool put
// off its processor says other programs compete for them, but not that fewer threads would be
// faster: a frame in which one was brings the try of the smaller count forward, once a stretch,
// as soon as kTriedFrames frames at the held count stand to compare it with; where the pool's
// threads got less than half the processors the held count asks, that try goes straight to the
// largest count their share can run (beside a build the halving steps would each have to win a
// try to get there). Where the program's threads then ran less than kOneShare processors while
// the frames ran on kShareSlices or more (beside programs of other sessions the kernel gives
// each session one share, however many threads it runs; on fewer slices their waits for each
// other alone can leave them less), one thread does the same work without waiting for the
// others: the frames go to one slice at once, and hold it for kOneShareStretches stretches
// between tries until a try wins. A timed try could not tell, as the kernel moves the share to a
// new count's threads only over a while.
struct SliceChoice {
    static constexpr int32_t kHeldFrames = 96;
    static constexpr int32_t kTriedFrames = 8;
    static constexpr double kOneShare = 1.25;
    static constexpr int32_t kShareSlices = 4;
    static constexpr int32_t kOneShareStretches = 8;
    int32_t held = 0;        // the count in use; 0 until the first free-running frame
    int32_t tried = 0;       // the count being tried, 0 while none is
    bool down = true;        // the next try is the smaller count
    int32_t frames = 0;      // frames of the current stretch
    uint32_t us[kHeldFrames] = {};
    uint32_t heldus = 0;     // median frame of the last stretch at `held`
    bool contended = false;  // a thread of the pool was put off in this stretch at `held`
    bool triedearly = false; // this stretch at `held` brought its try of fewer slices forward
    uint64_t putoffs = 0;    // PutOffs at the last frame
    bool oneshare = false;   // the frames went to one slice on the processors' share
    uint64_t startcpuus = 0; // the process's processor time after the stretch's first frame
    uint64_t sincestartus = 0;  // the time of the stretch's frames since
};

// One free-running frame as the choice counts it: its microseconds, and after it the processor
// time the program's threads have run (0 where not known: the choice then goes by the frames'
// times alone). Against the frames' own time, not the clock's, so that the pauses of paced
// frames do not read as a small share.
struct SliceFrame {
    uint32_t us = 0;
    uint64_t cpuus = 0;
};

// Counts one free-running frame on the choice's current count, of a pool of `full` slices;
// `putoff`: a thread of the pool was put off its processor meanwhile.
void NoteSliceFrame(SliceChoice& c, int32_t full, const SliceFrame& f, bool putoff);

// How a frame spreads its jobs: `PostJob` runs job J on every slice (the caller's own slice on
// `own`) and returns when all are done. Null runs every job on the calling thread as slice 0 of 1.
// `UseSlices`, where set, lets the free-running frames post their working jobs on fewer slices,
// each job cut into `blocksperslice` blocks for every slice it uses, so that a thread put off in
// the middle of one holds up only a small part of the job;
// `RestWorkers`, where set, tells the pool whether the frame's work between its jobs runs on the
// calling thread alone, so that its threads block instead of spinning for the next job;
// `PutOffs`, where set, counts the times a waiting thread of the pool found it had been put off
// its processor, which other programs competing for them do; `ProcessorUs`, where set, gives the
// processor time the program's threads have run (plat::ProcessCpuUs).
struct FrameRunner {
    void (*PostJob)(int32_t job, RandomState& own) = nullptr;
    int32_t nslices = 1;  // the slices PostJob runs each job on, one block each, without UseSlices
    void (*UseSlices)(int32_t m, int32_t blocks) = nullptr;
    int32_t blocksperslice = 1;
    void (*RestWorkers)(bool rest) = nullptr;
    uint64_t (*PutOffs)() = nullptr;
    uint64_t (*ProcessorUs)() = nullptr;
    SliceChoice choice;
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
// their own thread (slice 0 of 1 while `framerunner` has no pool): the due-frame hold, the
// preparation when `prepared` is 0, one frame of the lockstep grant, StepKernels on the physics
// generator `kern.rng`, and the frame count. `stepus`, where given, gets the time StepKernels
// took. The run flag and `physicsbusy` are the physics thread's and are not looked at.
FrameResult StepFrame(uint64_t* stepus = nullptr);
