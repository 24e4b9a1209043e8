// The rings that carry key presses and mouse clicks from the GUI thread to the logics.
//
// Ring discipline: only the GUI thread writes entries and moves the heads, storing the entry
// before it publishes the head; readers on the physics threads move the tails by compare-and-swap,
// so two readers never take the same code. Both ends start at 0; a ring is empty when head equals
// tail and full when 63 codes wait.
//
// Heads and tails count every code written and taken; the ring position is the count modulo 64.
// Were they kept modulo 64, a reader held up between reading an entry and swapping the tail could
// see the tail come round to the same position after 64 other reads, and its swap would succeed:
// one code taken twice, another lost.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int32_t kInputRingSize = 64;

// A click and the world point under the cursor at that moment. Each field is atomic because a
// reader may look at an entry that the GUI thread is refilling (its tail swap then fails).
struct ClickEntry {
    std::atomic<uint8_t> code{0};
    std::atomic<float> x{0}, y{0};
};

struct LogicInput {
    std::atomic<uint8_t> keyring[kInputRingSize] = {};
    std::atomic<uint32_t> keyhead{0}, keytail{0};
    ClickEntry clickring[kInputRingSize];
    std::atomic<uint32_t> clickhead{0}, clicktail{0};
};

extern LogicInput logicinput;

// GUI thread, with the physics stopped: both rings empty and every position 0.
void EmptyInputRings();
