// The main loop's frame clocks and counters, read by the frame drawing, and the loop's own seams.
#pragma once

#include <cstdint>

#include "platform/ui.h"

struct LoopState {
    int32_t framerate = 30;          // 60, 30, 25, 1; 0 server mode (no frames); -1 the display's rate
    double frameinterval = 1000.0 / 30;  // ms between frames; 0 in server mode
    uint32_t frametimebase = 0;      // clock reading frame times count from
    double nextframetime = 0;        // ms after frametimebase when the next frame is due
    uint32_t statusnext = 0;         // clock reading of the next status texts
    uint32_t framecount = 0;         // frames presented (RenderFrame counts them)
    uint32_t statframes = 0, stattime = 0;
    int32_t fps = 0;
    int32_t fpstolerance = 3;        // fixed at start-up from the frame interval

    // Filled in by their owners; null: nothing to do. `translateaccel` takes a message through
    // the shortcut tables and returns whether one translated it.
    bool (*translateaccel)(const plat::UiMessage& msg) = nullptr;
    // The wait on the physics thread's progress (tests put their own); null: the real event.
    void (*wait)(uint32_t ms) = nullptr;
    // Draws a due frame (tests put their own); null: upload, selection display, RenderFrame.
    void (*drawframe)() = nullptr;

    // Counted for tests and benchmarks.
    uint32_t framesdrawn = 0, waits = 0, passes = 0;
};

extern LoopState loop;
