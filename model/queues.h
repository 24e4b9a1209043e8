// The physics request queues: what a physics frame asks the GUI thread to do between frames.
//
// Producers on any physics thread reserve a slot with an atomic add on the count; only the GUI
// thread removes entries or lowers counts, while the physics does not step.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/store.h"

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

// Request classes of ScheduleRequest.
constexpr int32_t kRequestNextFrame = 1;  // the next frame
constexpr int32_t kRequestBreak = 2;      // break batches on multiples of 5 frames
constexpr int32_t kRequestRedraw = 3;     // sprite redraws after a vert's text changed
constexpr int32_t kRequestLinks = 4;      // refresh of the logic-connection display

// The due frame of a request of the class (1 to 4); lowers `nextdue` to it and wakes the GUI
// thread when that is the earliest pending. Safe on every physics thread at once.
uint32_t ScheduleRequest(int32_t requestclass);

// Queues `item` on a deletion or sprite-redraw queue. `duenow`: due frame 0, applied at the next
// service (the producer still schedules, so the service runs). `marktest` false: the break
// requests that queue an item again even while it is marked. A full queue drops the request.
void EnqueueDue(DueQueue& q, int32_t item, int32_t requestclass, bool duenow, bool marktest);
// Queues the requesting logic on a creation queue or on `smsgq`.
void EnqueueRequester(RequestQueue& q, int32_t logic, int32_t requestclass);

// Rebuilds every queued mark from the queue contents (the physics preparation, no producer
// running).
void RebuildQueueMarks();
