#include "engine/slice_choice.h"

#include <algorithm>
#include <bit>

namespace {

uint32_t MedianUs(uint32_t* us, int32_t n) {
    std::nth_element(us, us + n / 2, us + n);
    return us[n / 2];
}

// A new stretch, at a count the frames have just changed to or go on with.
void StartStretch(SliceChoice& c, bool countchanged) {
    c.stretch = SliceStretch{};
    c.stretch.settling = countchanged ? SliceChoice::kSettleFrames : 0;
}

// Counts the frame into the stretch, unless it is one of the first after a change of count.
// False for a frame left uncounted.
bool CountFrame(SliceChoice& c, const SliceFrame& f) {
    SliceStretch& s = c.stretch;
    if (s.settling > 0) {
        --s.settling;
        return false;
    }
    if (s.frames == 0) s.startcpuus = f.cpuus;
    else s.sincestartus += f.us;
    c.us[s.frames++ % SliceChoice::kHeldFrames] = f.us;
    return true;
}

// The processors the program's threads ran on together since the stretch's first counted frame,
// on average; 0 where not known.
double ShareSinceStart(const SliceStretch& s, const SliceFrame& f) {
    if (f.cpuus == 0 || s.sincestartus == 0) return 0;
    return static_cast<double>(f.cpuus - s.startcpuus) / static_cast<double>(s.sincestartus);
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

// The regular try at the end of a stretch: halving and doubling in turn; 0 where neither is a
// count of the pool (a pool of one).
int32_t NextTry(SliceChoice& c, int32_t full) {
    int32_t next = c.down ? c.held / 2 : std::min(full, 2 * c.held);
    if (next < 1 || next == c.held) next = c.down ? std::min(full, 2 * c.held) : c.held / 2;
    c.down = !c.down;
    return next >= 1 && next != c.held ? next : 0;
}

void Try(SliceChoice& c, int32_t count) {
    c.phase = SLICES_TRYING;
    c.tried = count;
    StartStretch(c, true);
}

// Holds `count` from the next frame on, in `phase` (holding or one share).
void Hold(SliceChoice& c, int32_t count, SlicePhase phase) {
    const bool changed = count != SliceCount(c);
    c.phase = c.heldphase = phase;
    c.held = count;
    c.tried = 0;
    StartStretch(c, changed);
}

// A stretch at the held count has ended: one share, a try brought forward or the regular try.
void EndStretch(SliceChoice& c, int32_t full, const SliceFrame& f, bool early) {
    c.heldus = MedianUs(c.us, std::min(c.stretch.frames, SliceChoice::kHeldFrames));
    const double share = ShareSinceStart(c.stretch, f);
    if (c.contended && HadLessThanOneShare(c, share)) {
        c.down = false;
        c.contended = c.triedearly = false;
        Hold(c, 1, SLICES_ONE_SHARE);
        return;
    }
    if (early) {
        c.triedearly = true;
        Try(c, EarlyTry(c, share));
        return;
    }
    c.contended = c.triedearly = false;
    if (const int32_t next = NextTry(c, full)) Try(c, next);
    else StartStretch(c, false);
}

void NoteHeldFrame(SliceChoice& c, int32_t full, const SliceFrame& f) {
    // Other programs compete for the processors whether or not the frame is counted.
    c.contended |= f.putoff;
    if (!CountFrame(c, f)) return;
    const int32_t frames = c.stretch.frames;
    const bool early = c.contended && !c.triedearly && c.held > 1 && frames >= SliceChoice::kTriedFrames;
    const int32_t stretch =
        SliceChoice::kHeldFrames * (c.phase == SLICES_ONE_SHARE ? SliceChoice::kOneShareStretches : 1);
    if (early || frames >= stretch) EndStretch(c, full, f, early);
}

void NoteTriedFrame(SliceChoice& c, const SliceFrame& f) {
    if (!CountFrame(c, f) || c.stretch.frames < SliceChoice::kTriedFrames) return;
    const bool won = MedianUs(c.us, c.stretch.frames) < c.heldus - c.heldus / 8;
    if (!won) {
        Hold(c, c.held, c.heldphase);
        return;
    }
    c.down = c.tried < c.held;  // on in the direction that helped
    c.contended = c.triedearly = false;
    Hold(c, c.tried, SLICES_HOLDING);
}

}  // namespace

SliceChoice StartSliceChoice(int32_t count) {
    SliceChoice c;
    c.held = count;
    return c;
}

void NoteSliceFrame(SliceChoice& c, int32_t full, const SliceFrame& f) {
    switch (c.phase) {
    case SLICES_HOLDING:
    case SLICES_ONE_SHARE: NoteHeldFrame(c, full, f); break;
    case SLICES_TRYING: NoteTriedFrame(c, f); break;
    }
}
