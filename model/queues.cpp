#include "model/queues.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "model/physics.h"
#include "model/shell.h"
#include "model/states.h"

RequestQueues queues;

void AllocateQueueMarks() {
    auto allocate = [](DueQueue& q, int32_t n) {
        if (q.marks) return;
        q.marks = static_cast<uint8_t*>(plat::AllocateAligned(static_cast<size_t>(n)));
        if (!q.marks) throw std::bad_alloc();
        q.nof_marks = n;
    };
    allocate(queues.spriteq, kItemLimit);
    for (int32_t k = 0; k < KIND_COUNT; ++k) allocate(queues.delq[k], SizesOf(static_cast<Kind>(k)).limit);
}

namespace {

// Marks and class trackers are plain shared values that many physics threads read and write at
// once; relaxed atomic access costs a plain load or store and keeps that defined.
uint8_t LoadMark(const DueQueue& q, int32_t item) {
    return std::atomic_ref<uint8_t>(q.marks[item]).load(std::memory_order_relaxed);
}

void SetMark(DueQueue& q, int32_t item) {
    std::atomic_ref<uint8_t>(q.marks[item]).store(1, std::memory_order_relaxed);
}

bool HasMark(const DueQueue& q, int32_t item) { return q.marks && item >= 0 && item < q.nof_marks; }

// Reserves one slot: its index, or -1 when the queue is full. A producer that overshoots stores
// the capacity back, so once every producer is done the count is never above it.
int32_t ReserveSlot(RequestQueue& q) {
    int32_t n = q.count.fetch_add(1) + 1;
    if (n > kQueueCapacity) {
        q.count.store(kQueueCapacity);
        return -1;
    }
    return n - 1;
}

// Batches on multiples of 5 frames: a request within 5 frames of the last batch frame joins it.
uint32_t BreakDue(uint32_t p, uint32_t r) {
    if (r == 0 || r <= p - 5) return p + 1;  // u32: with p < 5 any non-zero r starts a new batch
    if (r > p) return r;
    return 5 * (p / 5) + 5;
}

// Batches on rounded multiples of g frames, 0.12 s of real time at any speed. The frame counts
// are compared and rounded in double: in single precision a frame count past 2^24 loses its
// low bits and the batch frame could fall on or before the current frame.
uint32_t PacedDue(uint32_t p, uint32_t r) {
    const float s = PacedStepScale(StepScale());
    float g = std::max(1.0f, s * 120 * 0.125f);
    double gd = g;
    if (r == 0 || static_cast<double>(p) - gd >= static_cast<double>(r)) return p + 1;
    if (r > p) return r;
    double k = static_cast<double>(static_cast<int64_t>(p / gd + 0.5));
    return static_cast<uint32_t>(static_cast<int64_t>(gd * k + gd + 0.5));
}

}  // namespace

uint32_t ScheduleRequest(int32_t requestclass) {
    uint32_t p = phys.pf.load();
    uint32_t due = p + 1;
    auto tracked = [&](uint32_t& tracker, uint32_t (*rule)(uint32_t, uint32_t)) {
        std::atomic_ref<uint32_t> r(tracker);
        due = rule(p, r.load(std::memory_order_relaxed));
        r.store(due, std::memory_order_relaxed);
    };
    if (requestclass == kRequestBreak) tracked(queues.nextbreakdue, BreakDue);
    else if (requestclass == kRequestRedraw) tracked(queues.nextredrawdue, PacedDue);
    else if (requestclass == kRequestLinks) tracked(queues.nextlinkdue, PacedDue);
    // Lower `nextdue` only: a producer never raises it past an earlier request's frame.
    uint32_t next = phys.nextdue.load();
    while (next == 0 || next > due) {
        if (phys.nextdue.compare_exchange_weak(next, due)) {
            phys.progressevent.Set();
            break;
        }
    }
    return due;
}

void EnqueueDue(DueQueue& q, int32_t item, int32_t requestclass, bool duenow, bool marktest) {
    bool marked = HasMark(q, item);
    if (marktest && marked && LoadMark(q, item)) return;
    int32_t slot = ReserveSlot(q);
    if (slot < 0) return;
    uint32_t due = ScheduleRequest(requestclass);
    q.due[slot] = duenow ? 0 : due;
    q.item[slot] = item;
    if (marked) SetMark(q, item);
}

void EnqueueRequester(RequestQueue& q, int32_t logic, int32_t requestclass) {
    int32_t slot = ReserveSlot(q);
    if (slot < 0) return;
    ScheduleRequest(requestclass);
    q.item[slot] = logic;
}

void RebuildQueueMarks() {
    auto rebuild = [](DueQueue& q) {
        if (!q.marks) return;
        std::memset(q.marks, 0, static_cast<size_t>(q.nof_marks));
        int32_t n = std::min(q.count.load(), kQueueCapacity);
        for (int32_t i = 0; i < n; ++i)
            if (q.item[i] >= 0 && q.item[i] < q.nof_marks) q.marks[q.item[i]] = 1;
    };
    rebuild(queues.spriteq);
    for (DueQueue& q : queues.delq) rebuild(q);
}
