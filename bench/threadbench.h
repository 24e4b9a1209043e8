// physbench's runs on the real physics thread and worker pool, with a stand-in GUI loop that
// serves the requests every millisecond as the main loop does.
#pragma once

#include <cstdint>
#include <vector>

struct ThreadedFigures {
    std::vector<double> ms;  // per completed frame, as the physics thread timed it
    std::vector<uint64_t> ends;   // per completed frame, the clock (µs) at its end
    std::vector<int32_t> slices;  // per completed frame, the slices its working jobs ran on
    double pairs = 0;        // collision pairs, summed over the timed frames
    uint64_t services = 0;   // request services that found something due
    uint64_t jobs = 0;       // jobs posted to the pool
};

// Steps `frames` frames on the physics thread with `threads` physics threads, as fast as they
// go (no pacing).
ThreadedFigures RunThreaded(int32_t frames, int32_t threads);

struct PacedFigures {
    std::vector<int32_t> pps;  // per statistics interval after the first
    int32_t behindintervals = 0;  // intervals with `physicsbehind` set
    int32_t cpp = 0, tpc = 0;
    uint32_t frames = 0;
    std::vector<double> ms;  // time of each step, as the unpaced runs time theirs
    std::vector<uint64_t> ends;  // clock (µs) at the end of each step
    uint32_t period = 0;     // milliseconds between the steps' due times
    uint64_t services = 0;   // request services that found something due
    double longestservice = 0;  // ms
};

// Runs the physics thread at `speed` (0 normal, 1 slow motion, 2 high) for `seconds` seconds.
PacedFigures RunPaced(int32_t seconds, int32_t threads, int32_t speed);

// Microseconds per job round trip of the pool with `threads` threads and empty slices.
double MeasureJobCost(int32_t threads, int32_t jobs);
