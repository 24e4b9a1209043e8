// How the free-running frames choose their slice count, on frame times that depend on the count
// as a quiet or a busy machine's do: the choice must settle on the fastest count and stay on it
// for most frames, whether or not threads of the pool are put off their processors, also where
// the program's share of the processors is about one whatever its threads (beside programs of
// other sessions) and a new count's first frames run slower until the share has followed it, and
// where it is a few (beside a build) and the halving tries would each have to win to reach the
// count it runs fastest.

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/slice_choice.h"

namespace {

constexpr int32_t kPool = 8;

// The frame time at 1, 2, 4 and 8 slices, and how often a thread of the pool is put off there.
struct Machine {
    const char* name;
    std::array<uint32_t, 4> us;
    std::array<int32_t, 4> putoffevery;  // a put-off every this many frames; 0: none
    int32_t fastest;
    double share = 8;    // the processors the program's threads get at most, together
    uint32_t lagus = 0;  // for this long after the count changes, frames take 2.5 times as long
};

int32_t CountIndex(int32_t count) { return count >= 8 ? 3 : count >= 4 ? 2 : count >= 2 ? 1 : 0; }

TEST(SliceChoiceTest, TheFramesSettleOnTheFastestCountAndSpendMostFramesOnIt) {
    const Machine machines[] = {
        {"quiet, large work", {4000, 2100, 1100, 600}, {0, 0, 0, 0}, 8},
        {"quiet, small work", {500, 600, 800, 1200}, {0, 0, 0, 0}, 1},
        {"busy, the pool still faster", {5200, 2800, 1500, 900}, {0, 7, 5, 3}, 8},
        {"busy, half the pool faster", {3000, 1800, 1200, 2500}, {0, 9, 4, 2}, 4},
        {"busy, one thread faster", {2000, 2600, 3100, 3800}, {0, 3, 2, 1}, 1},
        {"busy in one session", {5200, 2800, 1500, 900}, {0, 7, 5, 3}, 8, 4.0},
        {"busy in one session, two threads faster", {4000, 3000, 6600, 7300}, {0, 5, 2, 1}, 2, 3.0},
        {"busy apart, one share", {3000, 6500, 7500, 11000}, {0, 2, 1, 1}, 1, 0.9, 100000},
        {"busy apart, one share, close", {2800, 3000, 3300, 3600}, {0, 2, 1, 1}, 1, 0.9, 100000},
    };
    constexpr int32_t kFrames = 4000, kSettled = 800;
    for (const Machine& m : machines) {
        SCOPED_TRACE(m.name);
        SliceChoice c = StartSliceChoice(kPool);
        uint32_t noise = 12345;
        int32_t onfastest = 0, last = c.held;
        uint64_t cpu = 0, oncount = 0, total = 0;
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            const int32_t count = SliceCount(c);
            const int32_t k = CountIndex(count);
            noise = noise * 1664525u + 1013904223u;
            uint32_t us = m.us[static_cast<size_t>(k)] * (95 + (noise >> 24) % 11) / 100;  // +-5%
            if (count != std::exchange(last, count)) oncount = 0;
            if (oncount < m.lagus) us = us * 5 / 2;
            oncount += us;
            total += us;
            cpu += static_cast<uint64_t>(us * std::min<double>(count, m.share));
            const int32_t every = m.putoffevery[static_cast<size_t>(k)];
            NoteSliceFrame(c, kPool, SliceFrame{us, cpu, every > 0 && frame % every == 0});
            if (frame >= kSettled) onfastest += count == m.fastest;
        }
        EXPECT_EQ(c.held, m.fastest);
        EXPECT_GT(onfastest, (kFrames - kSettled) * 8 / 10);
        // The tries cost at most a fifth again of the fastest count's time, the first frames too.
        EXPECT_LT(total, uint64_t{m.us[static_cast<size_t>(CountIndex(m.fastest))]} * kFrames * 6 / 5);
    }
}

// A new count's first frames run slower than the ones after them (its blocks' items move to
// other processors' caches, the pair blocks and rod groups are made for it). On the 10,000 grid,
// 8 slices step in 0.73 ms and 4 in 0.55, but the first frames after a change to 4 took about
// 0.9; timed frame by frame on a lightly loaded machine, the first took 1.36 times the settled
// frames' time and the second 1.01 to 1.06 times. A try that counted them compared them with
// the held count's settled frames and lost; the frames must settle on 4 all the same.
TEST(SliceChoiceTest, ANewCountsFirstFramesDoNotDecideItsTry) {
    struct Case {
        const char* name;
        std::array<uint32_t, 4> us;          // at 1, 2, 4 and 8 slices
        std::array<uint32_t, 4> slowpercent;  // the first frames after each change of count, in
                                              // percent of the count's time; 0 from there on
    };
    const Case cases[] = {
        {"four slow frames", {1300, 800, 550, 730}, {164, 164, 164, 164}},
        {"as timed, 4 slices only an eighth faster", {1100, 830, 557, 637}, {136, 104, 0, 0}},
    };
    constexpr int32_t kFrames = 4000, kSettled = 800;
    for (const Case& m : cases) {
        SCOPED_TRACE(m.name);
        SliceChoice c = StartSliceChoice(kPool);
        uint32_t noise = 777;
        int32_t onfastest = 0, last = c.held, since = 4;
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            const int32_t count = SliceCount(c);
            since = count == std::exchange(last, count) ? since + 1 : 0;
            noise = noise * 1664525u + 1013904223u;
            uint32_t us = m.us[static_cast<size_t>(CountIndex(count))] * (99 + (noise >> 24) % 3) / 100;  // +-1%
            if (since < 4 && m.slowpercent[static_cast<size_t>(since)] > 0)
                us = us * m.slowpercent[static_cast<size_t>(since)] / 100;
            NoteSliceFrame(c, kPool, SliceFrame{us, 0, false});
            if (frame >= kSettled) onfastest += count == 4;
        }
        EXPECT_EQ(c.held, 4);
        EXPECT_GT(onfastest, (kFrames - kSettled) * 8 / 10);
    }
}

// The phases one after the other, on frames of fixed times: a stretch, then a try whose first
// frames after the change are not counted; a try brought forward by a put-off; a stretch beside
// programs of other sessions that goes to one share; the long stretches there, and a lost try
// that goes back to them.
TEST(SliceChoiceTest, ThePhasesFollowEachOtherAsTheDesignNoteSays) {
    constexpr int32_t kHeld = SliceChoice::kHeldFrames, kTried = SliceChoice::kTriedFrames;
    constexpr int32_t kSettle = SliceChoice::kSettleFrames;
    SliceChoice c = StartSliceChoice(kPool);
    uint64_t cpu = 0;
    // `n` frames of `us` on the current count, the program's threads running `share` processors.
    auto run = [&](int32_t n, uint32_t us, double share, bool putoff) {
        for (int32_t k = 0; k < n; ++k) {
            cpu += static_cast<uint64_t>(us * share);
            NoteSliceFrame(c, kPool, SliceFrame{us, cpu, putoff});
        }
    };
    run(kHeld - 1, 1000, 8, false);
    EXPECT_EQ(c.phase, SLICES_HOLDING);
    run(1, 1000, 8, false);
    EXPECT_EQ(c.phase, SLICES_TRYING);
    EXPECT_EQ(SliceCount(c), 4);
    // Slow settling frames, then fast counted ones: the try wins on the counted ones alone.
    run(kSettle, 5000, 8, false);
    run(kTried - 1, 500, 8, false);
    EXPECT_EQ(c.phase, SLICES_TRYING);
    run(1, 500, 8, false);
    EXPECT_EQ(c.phase, SLICES_HOLDING);
    EXPECT_EQ(c.held, 4);
    // The tried count held on: no frame to settle. A put-off beside a few processors' worth of
    // other programs brings the try of half the slices forward; it loses and the count goes back.
    run(kTried - 1, 500, 3, true);
    EXPECT_EQ(c.phase, SLICES_HOLDING);
    run(1, 500, 3, true);
    EXPECT_EQ(c.phase, SLICES_TRYING);
    EXPECT_EQ(SliceCount(c), 2);
    run(kSettle + kTried, 600, 3, false);  // not an eighth faster
    EXPECT_EQ(c.phase, SLICES_HOLDING);
    EXPECT_EQ(c.held, 4);
    // No second try brought forward in the stretch; at its end, on less than one share, one slice.
    run(kSettle + kHeld - 1, 500, 0.9, true);
    EXPECT_EQ(c.phase, SLICES_HOLDING);
    run(1, 500, 0.9, true);
    EXPECT_EQ(c.phase, SLICES_ONE_SHARE);
    EXPECT_EQ(c.held, 1);
    // The long stretches of one share, then a try of two that loses and goes back to them.
    run(kSettle + kHeld * SliceChoice::kOneShareStretches - 1, 500, 0.9, false);
    EXPECT_EQ(c.phase, SLICES_ONE_SHARE);
    run(1, 500, 0.9, false);
    EXPECT_EQ(c.phase, SLICES_TRYING);
    EXPECT_EQ(SliceCount(c), 2);
    run(kSettle + kTried, 900, 0.9, false);
    EXPECT_EQ(c.phase, SLICES_ONE_SHARE);
    EXPECT_EQ(c.held, 1);
}

}  // namespace
