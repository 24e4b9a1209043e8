#include "platform/sys.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Long enough that only a lost wake-up or a dead lock reaches it; keeps a broken test from hanging.
constexpr uint32_t kPatience = 10000;

// Polls until `count` reaches `want` or kPatience runs out.
bool AwaitCount(const std::atomic<int>& count, int want) {
    uint32_t start = plat::NowMs();
    while (count.load() < want) {
        if (plat::NowMs() - start > kPatience) return false;
        plat::SleepMs(1);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Event
// ---------------------------------------------------------------------------------------------

TEST(Event, InitialStateAndWhatAWaitLeaves) {
    struct Case {
        plat::Event::Kind kind;
        bool initiallySet;
        bool firstWait, secondWait;
    };
    const Case cases[] = {
        {plat::Event::kAutoReset, false, false, false},
        {plat::Event::kAutoReset, true, true, false},  // the release clears it
        {plat::Event::kManualReset, false, false, false},
        {plat::Event::kManualReset, true, true, true},  // stays set until Reset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << (c.kind == plat::Event::kManualReset) << " set "
                                        << c.initiallySet);
        plat::Event event(c.kind, c.initiallySet);
        EXPECT_EQ(event.Wait(0), c.firstWait);
        EXPECT_EQ(event.Wait(0), c.secondWait);
        event.Set();
        event.Set();  // a second Set of a set event adds nothing
        EXPECT_TRUE(event.Wait(0));
        EXPECT_EQ(event.Wait(0), c.kind == plat::Event::kManualReset);
        event.Reset();
        EXPECT_FALSE(event.Wait(0));
    }
}

// Waiters on one event, started and given time to block in Wait before the test goes on.
struct BlockedWaiters {
    static constexpr int kCount = 4;
    std::atomic<int> waiting{0}, released{0};
    std::vector<plat::Thread> threads;

    explicit BlockedWaiters(plat::Event& event) {
        for (int i = 0; i < kCount; ++i)
            threads.emplace_back([this, &event] {
                waiting.fetch_add(1);
                if (event.Wait(kPatience)) released.fetch_add(1);
            });
        AwaitCount(waiting, kCount);
        plat::SleepMs(50);
    }
    // After a failed check, waits out the waiters' time-out rather than leave them on a dead event.
    ~BlockedWaiters() {
        for (plat::Thread& t : threads) t.Join();
    }
    // Waits less than the waiters' own time-out, so a waiter nobody woke counts as not released.
    bool AllReturned() {
        bool all = true;
        for (plat::Thread& t : threads) all = t.JoinFor(kPatience / 2) && all;
        return all;
    }
};

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    plat::Event event(plat::Event::kAutoReset);
    BlockedWaiters waiters(event);
    for (int round = 1; round <= BlockedWaiters::kCount; ++round) {
        event.Set();
        ASSERT_TRUE(AwaitCount(waiters.released, round));
        // A second waiter let through by the same Set would show up here.
        plat::SleepMs(20);
        EXPECT_EQ(waiters.released.load(), round);
        // The waiter's release cleared the event.
        EXPECT_FALSE(event.Wait(0));
    }
    EXPECT_TRUE(waiters.AllReturned());
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset) {
    plat::Event event(plat::Event::kManualReset);
    BlockedWaiters waiters(event);
    event.Set();
    EXPECT_TRUE(waiters.AllReturned());
    EXPECT_EQ(waiters.released.load(), BlockedWaiters::kCount);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));

    event.Reset();
    EXPECT_FALSE(event.Wait(0));
    plat::Thread late([&] { EXPECT_FALSE(event.Wait(30)); });
    EXPECT_TRUE(late.JoinFor(kPatience));
}

TEST(Event, ManualResetSetThenResetStillReleasesThoseWaiting) {
    plat::Event event(plat::Event::kManualReset);
    BlockedWaiters waiters(event);
    event.Set();
    event.Reset();
    EXPECT_TRUE(waiters.AllReturned());
    EXPECT_EQ(waiters.released.load(), BlockedWaiters::kCount);
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, WaitTimesOutAfterAtLeastTheTimeOut) {
    for (plat::Event::Kind kind : {plat::Event::kAutoReset, plat::Event::kManualReset}) {
        plat::Event event(kind);
        uint64_t start = plat::NowUs();
        EXPECT_FALSE(event.Wait(50));
        EXPECT_GE(plat::NowUs() - start, 45000u);
    }
}

TEST(Event, WaitForeverReturnsWhenSetFromAnotherThread) {
    plat::Event event(plat::Event::kAutoReset);
    plat::Thread setter([&] {
        plat::SleepMs(20);
        event.Set();
    });
    EXPECT_TRUE(event.Wait(plat::kInfinite));
    setter.Join();
}

// Two threads hand a plain counter back and forth; a lost wake-up stalls the exchange, and a Wait
// that does not order memory shows up as a wrong value (and as a race under ThreadSanitizer).
TEST(Event, PingPongThroughTwoAutoResetEventsLosesNoWakeUp) {
    constexpr int kRounds = 10000;
    plat::Event ping(plat::Event::kAutoReset), pong(plat::Event::kAutoReset);
    int ball = 0;  // written by one side at a time, handed over by the events
    std::atomic<bool> partnerOk{true};

    plat::Thread partner([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!ping.Wait(kPatience) || ball != 2 * i + 1) {
                partnerOk = false;
                pong.Set();
                return;
            }
            ++ball;
            pong.Set();
        }
    });
    int i = 0;
    for (; i < kRounds; ++i) {
        ++ball;
        ping.Set();
        if (!pong.Wait(kPatience) || !partnerOk) break;
        if (ball != 2 * i + 2) break;
    }
    partner.Join();
    EXPECT_EQ(i, kRounds);
    EXPECT_TRUE(partnerOk);
    EXPECT_EQ(ball, 2 * kRounds);
}

// ---------------------------------------------------------------------------------------------
// Thread
// ---------------------------------------------------------------------------------------------

TEST(Thread, JoinForFinishedAndUnfinishedThreads) {
    std::atomic<bool> ran{false};
    plat::Thread quick([&] { ran = true; });
    EXPECT_TRUE(quick.JoinFor(kPatience));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(quick.Joinable());
    EXPECT_TRUE(quick.JoinFor(0));  // nothing left to wait for

    plat::Event release(plat::Event::kManualReset);
    plat::Thread held([&] { release.Wait(kPatience); });
    EXPECT_FALSE(held.JoinFor(20));
    EXPECT_TRUE(held.Joinable());
    EXPECT_FALSE(held.Finished());
    release.Set();
    EXPECT_TRUE(held.JoinFor(plat::kInfinite));
    EXPECT_FALSE(held.Joinable());
}

void AddSeven(void* argument) { *static_cast<int*>(argument) += 7; }

TEST(Thread, PlainProcedureAndMoves) {
    int value = 1;
    plat::Thread first(AddSeven, &value);
    plat::Thread second(std::move(first));
    EXPECT_FALSE(first.Joinable());
    plat::Thread third;
    third = std::move(second);
    third.Join();
    EXPECT_EQ(value, 8);
    third.Join();  // a second Join is harmless
}

TEST(Thread, DestroyingARunningThreadLeavesItRunning) {
    // Shared ownership, because the thread outlives its Thread object.
    auto release = std::make_shared<plat::Event>(plat::Event::kManualReset);
    auto finished = std::make_shared<plat::Event>(plat::Event::kManualReset);
    {
        plat::Thread running([release, finished] {
            release->Wait(kPatience);
            finished->Set();
        });
    }  // must neither block nor end the program
    EXPECT_FALSE(finished->Wait(0));
    release->Set();
    EXPECT_TRUE(finished->Wait(kPatience));
}

TEST(Thread, DestroyingAFinishedThreadJoinsIt) {
    std::atomic<int> count{0};
    {
        std::vector<plat::Thread> threads;
        for (int i = 0; i < 8; ++i) threads.emplace_back([&] { count.fetch_add(1); });
        ASSERT_TRUE(AwaitCount(count, 8));
        for (plat::Thread& t : threads)
            while (!t.Finished()) plat::SleepMs(1);
    }
    EXPECT_EQ(count.load(), 8);
}

// ---------------------------------------------------------------------------------------------
// CriticalSection
// ---------------------------------------------------------------------------------------------

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    plat::CriticalSection section;
    section.Enter();
    EXPECT_TRUE(section.TryEnter());  // the owner may enter again
    {
        plat::Lock again(section);
        bool otherGot = true;
        plat::Thread other([&] { otherGot = section.TryEnter(); });
        other.Join();
        EXPECT_FALSE(otherGot);
    }
    section.Leave();
    section.Leave();
    bool otherGot = false;
    plat::Thread other([&] {
        otherGot = section.TryEnter();
        if (otherGot) section.Leave();
    });
    other.Join();
    EXPECT_TRUE(otherGot);
}

TEST(CriticalSection, CountsExactlyUnderContention) {
    constexpr int kThreads = 4, kAdds = 20000;
    for (uint32_t spin : {0u, 4096u}) {
        SCOPED_TRACE(spin);
        plat::CriticalSection section(spin);
        long total = 0;  // guarded by the section only
        std::vector<plat::Thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kAdds; ++i) {
                    plat::Lock hold(section);
                    plat::Lock nested(section);
                    ++total;
                }
            });
        for (plat::Thread& t : threads) t.Join();
        EXPECT_EQ(total, long{kThreads} * kAdds);
    }
}

// ---------------------------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------------------------

TEST(Clock, MsReachedAcrossTheWrap) {
    struct Case {
        uint32_t now, due;
        bool reached;
    };
    const Case cases[] = {
        {100, 100, true},
        {101, 100, true},
        {99, 100, false},
        {5, 0xFFFFFFF0u, true},  // the counter wrapped after the due time was taken
        {0xFFFFFFF0u, 5, false}, // due after the wrap
        {0, 0xFFFFFFFFu, true},
        {0xFFFFFFFFu, 0, false},
        {0x7FFFFFFFu, 0, true},  // the furthest apart two readings can be compared
    };
    for (const Case& c : cases) EXPECT_EQ(plat::MsReached(c.now, c.due), c.reached) << c.now << " " << c.due;
}

TEST(Clock, MillisecondsAreTheMicrosecondClockTruncated) {
    uint32_t before = plat::NowMs();
    uint32_t fromUs = static_cast<uint32_t>(plat::NowUs() / 1000);
    uint32_t after = plat::NowMs();
    EXPECT_LE(fromUs - before, after - before);
}

TEST(Clock, SleepsLastAtLeastTheirTime) {
    uint64_t start = plat::NowUs();
    plat::SleepMs(20);
    EXPECT_GE(plat::NowUs() - start, 20000u);

    uint32_t due = plat::NowMs() + 30;
    plat::SleepUntilMs(due);
    EXPECT_TRUE(plat::MsReached(plat::NowMs(), due));

    plat::SleepUntilMs(plat::NowMs() - 1000);  // already reached: returns
    plat::SleepMs(0);
}

// ---------------------------------------------------------------------------------------------
// The machine and the program
// ---------------------------------------------------------------------------------------------

TEST(Machine, ProgramFolderHoldsThisProgram) {
    std::string folder = plat::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::exists(folder + program_invocation_short_name)) << folder;
}

TEST(Machine, ProcessorProbesAgree) {
    EXPECT_GE(plat::LogicalProcessorCount(), 1);
    EXPECT_EQ(plat::CpuHasSse41(), (plat::CpuFeatureFlags1Ecx() >> 19 & 1) != 0);
    EXPECT_TRUE(!plat::CpuHasAvx2() || plat::CpuHasAvx());
#if defined(__x86_64__)
    // Every processor with AVX also has SSE4.1.
    EXPECT_TRUE(!plat::CpuHasAvx() || plat::CpuHasSse41());
#endif
}

}  // namespace
