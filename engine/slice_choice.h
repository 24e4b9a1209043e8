// The slice choice: how many of the pool's threads (slices) the free-running frames run their
// working jobs on.
//
// 1. Each job waits for its slowest slice: where a frame's work is small, or other programs keep
//    some of the pool's threads off their processors, fewer slices finish it sooner. The choice
//    goes by the frames' own times, as medians, so that a stray frame decides nothing.
// 2. Holding: the frames run a stretch of kHeldFrames on the held count, then try the next smaller
//    or larger one, in turn (halving and doubling, so a few tries reach any count; the full pool
//    is always one).
// 3. Trying: kTriedFrames frames on the tried count, against the median of the held stretch. The
//    tried count is kept where it stepped an eighth faster: a little better is not enough, the
//    counts would swap on the frames' noise. The next try goes on in the direction that helped.
// 4. The first kSettleFrames frames after a change of count run slower than the ones after them
//    (the blocks' items move to other processors' caches, the pair blocks and rod groups are
//    made for the new count), so neither a try nor a stretch counts them: a try of a faster
//    count lost on its first frames alone.
// 5. A thread of the pool put off its processor says other programs compete for them, but not
//    that fewer threads would be faster: a frame in which one was brings the try of the smaller
//    count forward, once a stretch, as soon as kTriedFrames frames at the held count stand to
//    compare it with. Where the pool's threads got less than half the processors the held count
//    asks (their processor time against the frames' own since the stretch began), that try goes
//    straight to the largest power of two their share can run: beside a build the halving tries
//    would each have to win to get there.
// 6. One share: where the program's threads ran less than kOneShare processors while the frames
//    ran on kShareSlices or more (beside programs of other sessions the kernel gives each session
//    one share, however many threads it runs; on fewer slices their waits for each other alone
//    can leave them less), one thread does the same work without waiting for the others: the
//    frames go to one slice at once and hold it for kOneShareStretches stretches between tries,
//    until a try wins. A timed try could not tell, as the kernel moves the share to a new count's
//    threads only over a while.
// 7. The processor time is measured against the frames' own time, not the clock's, so that the
//    pauses of paced frames do not read as a small share; where it is not known (0) the choice
//    goes by the frames' times alone.
#pragma once

#include <cstdint>

enum SlicePhase : int32_t {
    SLICES_HOLDING,    // a stretch of kHeldFrames on `held`
    SLICES_TRYING,     // kTriedFrames on `tried`, against the stretch before
    SLICES_ONE_SHARE,  // `held` is 1 on the processors' share: stretches of kOneShareStretches
};

// The frames at the held count since its stretch began (point 2), or at the tried count.
struct SliceStretch {
    int32_t frames = 0;        // counted frames
    int32_t settling = 0;      // frames still to pass uncounted after the change of count (point 4)
    uint64_t startcpuus = 0;   // the program's processor time at the first counted frame
    uint64_t sincestartus = 0; // the counted frames' time since
};

struct SliceChoice {
    static constexpr int32_t kHeldFrames = 96;
    static constexpr int32_t kTriedFrames = 8;
    static constexpr int32_t kSettleFrames = 2;
    static constexpr double kOneShare = 1.25;
    static constexpr int32_t kShareSlices = 4;
    static constexpr int32_t kOneShareStretches = 8;
    SlicePhase phase = SLICES_HOLDING;
    SlicePhase heldphase = SLICES_HOLDING;  // where a try goes back to when it loses
    int32_t held = 0;   // the count in use outside tries; 0 until the first free-running frame
    int32_t tried = 0;  // the count of the try, while trying
    bool down = true;   // the next regular try is the smaller count
    // Of the stretch at `held`, across a try brought forward (point 5): a thread of the pool was
    // put off; the try was brought forward already.
    bool contended = false;
    bool triedearly = false;
    uint32_t heldus = 0;  // the median frame of the last stretch at `held`
    SliceStretch stretch;
    uint32_t us[kHeldFrames] = {};  // the counted frames' times, the last kHeldFrames of a longer stretch
};

// A choice that holds `count` slices and has tried nothing yet.
SliceChoice StartSliceChoice(int32_t count);

// One free-running frame as the choice counts it: its microseconds; after it, the processor time
// the program's threads have run (0 where not known); whether a thread of the pool was put off
// its processor meanwhile.
struct SliceFrame {
    uint32_t us = 0;
    uint64_t cpuus = 0;
    bool putoff = false;
};

// The count the next frame runs on.
inline int32_t SliceCount(const SliceChoice& c) { return c.phase == SLICES_TRYING ? c.tried : c.held; }

// The one transition: counts a frame that ran on SliceCount(c) of a pool of `full` slices.
void NoteSliceFrame(SliceChoice& c, int32_t full, const SliceFrame& f);
