// The physics request queues: what a physics frame asks the GUI thread to do between frames.
//
// Producers on any physics thread reserve a slot with an atomic add on the count; only the GUI
// thread removes entries or lowers counts, while the physics does not step.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/state.h"

constexpr int32_t kQueueCapacity = 16384;

struct RequestQueue {
    alignas(64) std::atomic<int32_t> count{0};
    int32_t item[kQueueCapacity];  // the item, or the requesting logic for creations and SMSG
};

// Deletion and sprite-redraw queues: each entry waits for its due frame (0: the next service),
// and a mark per possible item says it is queued.
struct DueQueue : RequestQueue {
    uint32_t due[kQueueCapacity];
    uint8_t* marks = nullptr;  // one byte per possible item of the kind
    int32_t nof_marks = 0;
};

struct RequestQueues {
    DueQueue spriteq;
    DueQueue delq[KIND_COUNT];  // per kind, indexed by Kind: `delq_verts`, `delq_objs` ...
    // Per kind but objs: `newq_verts` ... ; newq[KIND_OBJ] is never used.
    RequestQueue newq[KIND_COUNT];
    RequestQueue smsgq;
    uint32_t nextbreakdue = 0, nextredrawdue = 0, nextlinkdue = 0;  // class trackers
};

extern RequestQueues queues;

void AllocateQueueMarks();
