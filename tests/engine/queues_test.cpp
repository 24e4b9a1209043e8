// Request queues: due frames by class, the enqueue steps, the limit, and many producers at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <thread>
#include <vector>

#include "engine/pause.h"
#include "model/queues.h"
#include "model/shell.h"
#include "support.h"

namespace {

class QueueTest : public StoreTest {
protected:
    // The base set-up runs first, then the marks are rebuilt from the queues as they now stand.
    // Otherwise a mark left by an earlier test could make an enqueue drop its item.
    void SetUp() override {
        StoreTest::SetUp();
        RebuildQueueMarks();
        queues.nextbreakdue = queues.nextredrawdue = queues.nextlinkdue = 0;
        // Zero means that nothing is scheduled: the first request stores its frame here although
        // that frame is higher than 0.
        phys.nextdue.store(0);
        phys.pf.store(0);
        // The result is ignored on purpose. The call takes up a signal left by an earlier test, so
        // a later true Wait(0) comes from the test itself.
        phys.progressevent.Wait(0);
    }
    void TearDown() override {
        phys.pf.store(0);
        phys.nextdue.store(0);
        // ScheduleTable changes this global and redraw frames depend on it, so later tests need it
        // back at 1.
        shell.stepscale = 1;
    }
};

struct DueCase {
    const char* name;
    int32_t requestclass;
    float stepscale;
    uint32_t pf;
    uint32_t tracker;  // the class's tracker before
    uint32_t want;
};

// Breaks are batched on multiples of 5: at frame 12, tracker 10 is 2 frames back and gives 15,
// while tracker 7 is 5 back and gives the plain next frame, 13. Frame 15 moves on to 20, since a
// due frame must lie after the current one. A tracker already ahead is reused. Redraws behave
// alike with a wider gap: at frame 100, tracker 95 gives 120 but tracker 85 gives 101. The last
// row lies above 2^24, where a 32-bit float no longer holds every integer.
const DueCase kDueCases[] = {
    {"next frame", 1, 1, 41, 0, 42},
    {"break joins the batch frame ahead", 2, 1, 12, 20, 20},
    {"break within 5 frames of the last batch", 2, 1, 12, 10, 15},
    {"break long after the last batch", 2, 1, 12, 3, 13},
    {"first break", 2, 1, 12, 0, 13},
    {"break 5 frames after the batch", 2, 1, 12, 7, 13},
    {"break early in a run", 2, 1, 3, 1, 4},
    {"break on a multiple of 5", 2, 1, 15, 14, 20},
    {"redraw within g", 3, 1, 100, 95, 120},
    {"redraw long after", 3, 1, 100, 80, 101},
    {"redraw ahead", 3, 1, 100, 130, 130},
    {"redraw exactly g after", 3, 1, 100, 85, 101},
    {"redraw in lockstep", 3, 0, 100, 95, 120},
    {"redraw at high speed", 3, 8, 1000, 990, 1080},
    {"redraw in slow motion", 3, 0.08f, 10, 9, 11},
    {"link refresh", 4, 1, 100, 95, 120},
    {"redraw past 2^24 frames", 3, 1, 20000000, 19999990, 20000010},
};

class ScheduleTable : public QueueTest, public ::testing::WithParamInterface<DueCase> {};

TEST_P(ScheduleTable, DueFrameByClass) {
    const DueCase& c = GetParam();
    shell.stepscale = c.stepscale;
    phys.pf.store(c.pf);
    // Class 1 keeps no tracker, so the pointer is null and its uses below are guarded.
    uint32_t* tracker = c.requestclass == 2 ? &queues.nextbreakdue
                        : c.requestclass == 3 ? &queues.nextredrawdue
                        : c.requestclass == 4 ? &queues.nextlinkdue
                                              : nullptr;
    if (tracker) *tracker = c.tracker;
    uint32_t due = ScheduleRequest(c.requestclass);
    EXPECT_EQ(due, c.want);
    EXPECT_GT(due, c.pf) << "a request is never due before the next frame";
    if (tracker) {
        EXPECT_EQ(*tracker, c.want) << "the tracker keeps the frame handed out";
    }
    EXPECT_EQ(phys.nextdue.load(), c.want);
    EXPECT_TRUE(phys.progressevent.Wait(0)) << "the GUI thread is woken";
}

INSTANTIATE_TEST_SUITE_P(Classes, ScheduleTable, ::testing::ValuesIn(kDueCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // Test names may hold only letters, digits and underscores, so two
                             // case names must still differ after this replacement. The cast is
                             // needed because isalnum is undefined for negative char values.
                             for (char& ch : name) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Frame 101 is later than the pending 50, so nextdue stays and no wake-up is sent. Against a
// pending 200 it is earlier, so it is stored and signalled.
TEST_F(QueueTest, TheNextDueFrameIsOnlyLowered) {
    phys.pf.store(100);
    phys.nextdue.store(50);
    EXPECT_EQ(ScheduleRequest(1), 101u);
    EXPECT_EQ(phys.nextdue.load(), 50u);
    EXPECT_FALSE(phys.progressevent.Wait(0)) << "nothing earlier to report";
    phys.nextdue.store(200);
    ScheduleRequest(1);
    EXPECT_EQ(phys.nextdue.load(), 101u);
    EXPECT_TRUE(phys.progressevent.Wait(0));
}

TEST_F(QueueTest, EnqueueWritesTheEntryAndItsMark) {
    phys.pf.store(30);
    DueQueue& q = queues.delq[KIND_ROD];
    EnqueueDue(q, 7, 2, false, true);
    // The fourth argument stores due 0 in place of the scheduled frame, and the fifth turns on the
    // mark test.
    EnqueueDue(q, 9, 1, true, true);
    ASSERT_EQ(q.count, 2);
    EXPECT_EQ(q.item[0], 7);
    EXPECT_EQ(q.due[0], 31u);
    EXPECT_EQ(q.item[1], 9);
    EXPECT_EQ(q.due[1], 0u) << "due at the next service";
    EXPECT_EQ(phys.nextdue.load(), 31u) << "a due-0 request still schedules the service";
    EXPECT_EQ(q.marks[7], 1);
    EXPECT_EQ(q.marks[9], 1);

    EnqueueRequester(queues.newq[KIND_VERT], 4, 1);
    EXPECT_EQ(queues.newq[KIND_VERT].count, 1);
    EXPECT_EQ(queues.newq[KIND_VERT].item[0], 4);
}

TEST_F(QueueTest, AMarkedItemIsQueuedOnceUnlessTheMarkTestIsSkipped) {
    DueQueue& rods = queues.delq[KIND_ROD];
    for (uint32_t frame = 0; frame < 100; ++frame) {
        phys.pf.store(frame);
        EnqueueDue(rods, 5, 1, true, true);
    }
    EXPECT_EQ(rods.count, 1);
    DueQueue& rockets = queues.delq[KIND_ROCKET];
    for (int32_t i = 0; i < 100; ++i) EnqueueDue(rockets, 5, 2, false, false);
    EXPECT_EQ(rockets.count, 100) << "a break request skips the mark test";

    // The preparation rebuilds the marks from what is still queued.
    rods.count.store(0);
    // Setting count to 0 leaves marks[5] set, so without this rebuild item 5 would still be
    // refused.
    RebuildQueueMarks();
    EXPECT_EQ(rods.marks[5], 0);
    // A mark is a flag, not a tally: 100 queued copies still give 1.
    EXPECT_EQ(rockets.marks[5], 1);
    EnqueueDue(rods, 5, 1, true, true);
    EXPECT_EQ(rods.count, 1);
}

TEST_F(QueueTest, AFullQueueDropsFurtherRequests) {
    DueQueue& q = queues.delq[KIND_VERT];
    for (int32_t i = 0; i < kQueueCapacity; ++i) EnqueueDue(q, i, 1, true, true);
    EXPECT_EQ(q.count, kQueueCapacity);
    EnqueueDue(q, 20000, 1, true, true);
    EXPECT_EQ(q.count, kQueueCapacity);
    EXPECT_EQ(q.marks[20000], 0) << "a dropped request marks nothing";
    EXPECT_EQ(q.item[kQueueCapacity - 1], kQueueCapacity - 1);
    RequestQueue& n = queues.newq[KIND_ROD];
    // Items repeat after 100 calls and the queue still fills, so requesters are not held to one
    // entry per item.
    for (int32_t i = 0; i < kQueueCapacity + 10; ++i) EnqueueRequester(n, i % 100, 1);
    EXPECT_EQ(n.count, kQueueCapacity);
}

// Eight producers queue distinct items on one deletion queue and redraws on another, as the
// physics threads of one job do.
TEST_F(QueueTest, ManyThreadsEnqueueAtOnce) {
    constexpr int32_t kThreads = 8, kEach = 5000;
    phys.pf.store(1000);
    DueQueue& q = queues.delq[KIND_VERT];
    std::vector<std::thread> threads;
    std::vector<std::vector<uint32_t>> dues(kThreads);
    // The lambda copies t because the loop goes on changing it while earlier threads run.
    for (int32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int32_t i = 0; i < kEach; ++i) {
                // The ranges t * 5000 to t * 5000 + 4999 don't overlap, so any item found twice
                // comes from the queue's own handling of slots.
                EnqueueDue(q, t * kEach + i, 2, false, true);
                // All eight threads offer the same 500 items, 0 to 4990 in tens, so they compete
                // for the same marks.
                if (i % 10 == 0) EnqueueDue(queues.spriteq, i, 3, false, true);
                if (i % 50 == 0) EnqueueRequester(queues.smsgq, t, 1);
                if (i % 100 == 0) dues[t].push_back(ScheduleRequest(1 + i % 4));
            }
        });
    for (std::thread& th : threads) th.join();
    // This must hold before the loop below reads that many entries.
    ASSERT_EQ(q.count, kQueueCapacity) << "40000 offered, the rest dropped";
    std::set<int32_t> seen;
    for (int32_t i = 0; i < kQueueCapacity; ++i) {
        int32_t item = q.item[i];
        ASSERT_GE(item, 0);
        ASSERT_LT(item, kThreads * kEach);
        EXPECT_TRUE(seen.insert(item).second) << "item " << item << " twice";
        EXPECT_EQ(q.marks[item], 1);
        // The first break at frame 1000 finds tracker 0 and gets 1001. Later ones find 1001 ahead
        // and join it.
        EXPECT_EQ(q.due[i], 1001u);
    }
    EXPECT_GE(queues.spriteq.count, 500) << "each redraw once, give or take the mark race";
    EXPECT_LE(queues.spriteq.count, kThreads * 500);
    EXPECT_EQ(queues.smsgq.count, kThreads * 100);
    uint32_t earliest = 0xFFFFFFFFu;
    for (const auto& list : dues)
        for (uint32_t d : list) earliest = std::min(earliest, d);
    EXPECT_EQ(phys.nextdue.load(), std::min(earliest, 1001u));
}

}  // namespace
