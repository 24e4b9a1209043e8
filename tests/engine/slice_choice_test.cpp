// How the free-running frames choose their slice count, on frame times that depend on the count
// as a quiet or a busy machine's do: the choice must settle on the fastest count and stay on it
// for most frames, whether or not threads of the pool are put off their processors.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "engine/frame.h"

namespace {

constexpr int32_t kPool = 8;

// The frame time at 1, 2, 4 and 8 slices, and how often a thread of the pool is put off there.
struct Machine {
    const char* name;
    std::array<uint32_t, 4> us;
    std::array<int32_t, 4> putoffevery;  // a put-off every this many frames; 0: none
    int32_t fastest;
};

int32_t CountIndex(int32_t count) { return count >= 8 ? 3 : count >= 4 ? 2 : count >= 2 ? 1 : 0; }

TEST(SliceChoiceTest, TheFramesSettleOnTheFastestCountAndSpendMostFramesOnIt) {
    const Machine machines[] = {
        {"quiet, large work", {4000, 2100, 1100, 600}, {0, 0, 0, 0}, 8},
        {"quiet, small work", {500, 600, 800, 1200}, {0, 0, 0, 0}, 1},
        {"busy, the pool still faster", {5200, 2800, 1500, 900}, {0, 7, 5, 3}, 8},
        {"busy, half the pool faster", {3000, 1800, 1200, 2500}, {0, 9, 4, 2}, 4},
        {"busy, one thread faster", {2000, 2600, 3100, 3800}, {0, 3, 2, 1}, 1},
    };
    constexpr int32_t kFrames = 4000, kSettled = 800;
    for (const Machine& m : machines) {
        SCOPED_TRACE(m.name);
        SliceChoice c;
        c.held = kPool;
        uint32_t noise = 12345;
        int32_t onfastest = 0;
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            const int32_t count = c.tried ? c.tried : c.held;
            const int32_t k = CountIndex(count);
            noise = noise * 1664525u + 1013904223u;
            const uint32_t us = m.us[static_cast<size_t>(k)] * (95 + (noise >> 24) % 11) / 100;  // +-5%
            const int32_t every = m.putoffevery[static_cast<size_t>(k)];
            NoteSliceFrame(c, kPool, us, every > 0 && frame % every == 0);
            if (frame >= kSettled) onfastest += count == m.fastest;
        }
        EXPECT_EQ(c.held, m.fastest);
        EXPECT_GT(onfastest, (kFrames - kSettled) * 8 / 10);
    }
}

}  // namespace
