/*
 * Defines the shared request queues and allocates the per-item marks of the sprite and deletion
 * queues.
 */
#include "engine/queues.h"

#include <new>

RequestQueues queues;

void AllocateQueueMarks() {
    auto allocate = [](DueQueue& q, int32_t n) {
        // Repeated calls keep marks already allocated.
        if (q.marks) return;
        q.marks = static_cast<uint8_t*>(plat::AllocateAligned(static_cast<size_t>(n)));
        if (!q.marks) throw std::bad_alloc();
        q.nof_marks = n;
    };
    allocate(queues.spriteq, kItemLimit);
    for (int32_t k = 0; k < KIND_COUNT; ++k) allocate(queues.delq[k], SizesOf(static_cast<Kind>(k)).limit);
}
