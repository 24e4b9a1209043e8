// State the GUI thread shares with the physics thread and its workers.
//
// Flags that the two sides hand over are sequentially consistent atomics: the pause handshake is
// a Dekker-style pair (`physicsidle` against `physics`) that acquire/release alone would not order.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sys.h"

struct PhysicsShared {
    std::atomic<int32_t> physics{0};       // run flag, set by the GUI thread
    std::atomic<int32_t> physicsbusy{0};   // set while the physics thread runs its loop
    std::atomic<int32_t> physicsidle{0};   // set while it sleeps in its pacing step
    std::atomic<int32_t> prepared{0};      // per-frame tables are current
    std::atomic<int32_t> marksonly{0};     // only the queued marks need a rebuild
    std::atomic<int32_t> servicing{0};     // ServicePhysicsRequests is running (GUI thread)
    std::atomic<uint32_t> pf{0};           // physics frame counter
    std::atomic<uint32_t> nextdue{0};      // earliest due frame of a pending request, 0 none
    std::atomic<int32_t> grantedframes{1}; // frames granted in frame lockstep
    std::atomic<uint32_t> stopreq{0};      // 1 stop at once (a logic halt), 2 after the next service
    std::atomic<int32_t> linkschanged{0};  // the logic-connection display needs a refresh
    std::atomic<int32_t> viewmoved{0};     // a logic moved the view centre: redraw at the new place
    std::atomic<int32_t> viewzoomed{0};    // a logic changed the zoom: rebuild for the new zoom
    bool threadstarted = false;            // a physics thread exists (headless runs have none)
    // The run timer the status bar shows (GUI thread): total ms run, plus now - start while running.
    int32_t runtimer = 0;
    uint32_t runtimerstart = 0, runtimerstop = 0, runtimertotal = 0;
    plat::Event wakeevent{plat::Event::kAutoReset};      // GUI thread to physics thread
    plat::Event progressevent{plat::Event::kAutoReset};  // physics threads to GUI thread
};

extern PhysicsShared phys;
