// The physics thread with its pool, and the pause and resume handshake with the GUI thread (this
// test's thread plays the GUI thread).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench/scenes.h"
#include "bench/threadbench.h"
#include "engine/create.h"
#include "engine/frame.h"
#include "engine/hooks.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/physics_thread.h"
#include "engine/reset.h"
#include "engine/service.h"
#include "logics/interpreter.h"
#include "model/hooks.h"
#include "model/messages.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/load.h"
#include "save/write.h"
#include "reference_deleters.h"
#include "support.h"

namespace {

// Waits, serving requests as the GUI loop does, until `done` holds; false after `ms`. Only a
// guard against a hang: every test's condition holds long before.
template <class Done>
bool ServeUntil(Done done, uint32_t ms = 20000) {
    const uint32_t start = plat::NowMs();
    while (!done()) {
        if (plat::NowMs() - start > ms) return false;
        phys.progressevent.Wait(1);
        ServicePhysicsRequests();
    }
    return true;
}

// Waits without serving, so that requests stay pending.
template <class Done>
bool WaitUntil(Done done, uint32_t ms = 20000) {
    const uint32_t start = plat::NowMs();
    while (!done()) {
        if (plat::NowMs() - start > ms) return false;
        plat::SleepMs(1);
    }
    return true;
}

std::vector<int32_t> checks;  // what the "Physics  (F5)" box was set to

class PhysicsThreadTest : public StoreTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 0);
        StoreTest::SetUp();
        shell.nthreads = 4;
        enginehooks.logics = LogicHooks{};
        checks.clear();
        enginehooks.physicscheck = [](int32_t on) { checks.push_back(on); };
        phys.runtimer = 0;
        phys.runtimertotal = 0;
        phys.stopreq.store(0);
    }
    void TearDown() override {
        EXPECT_TRUE(StopPhysicsThread(plat::kInfinite));
        enginehooks.physicscheck = nullptr;
        enginehooks.logics = LogicHooks{};
        shell = ShellState{};
    }
    // What ResumePhysics does, without its wait: that wait serves the requests (as it must, so that
    // a thread held at a due frame can acknowledge), and on a busy machine this thread may wait
    // there long enough for the physics thread to reach the due frame and have them served.
    static void Run() {
        phys.prepared.store(0);
        phys.marksonly.store(0);
        phys.physics.exchange(1);
        phys.wakeevent.Set();
    }
    // The speed is read by the thread on every pass, so it is chosen before the thread starts.
    void Start(float stepscale, int32_t speed = 0) {
        shell.stepscale = stepscale;
        shell.states.speed = speed;
        StartPhysicsThread();
    }
};

TEST_F(PhysicsThreadTest, PausingAStoppedThreadReturnsZeroAndNestedPausesResumeOnce) {
    ASSERT_TRUE(BuildScene("pile", 200));
    Start(8);
    EXPECT_EQ(PausePhysics(0), 0);
    ResumePhysics(1, 0);
    const uint32_t start = phys.pf.load();
    ASSERT_TRUE(ServeUntil([&] { return phys.pf.load() > start + 3; }));

    const int32_t outer = PausePhysics(0);
    const int32_t inner = PausePhysics(0);
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 0);
    const uint32_t held = phys.pf.load();
    plat::SleepMs(20);
    EXPECT_EQ(phys.pf.load(), held) << "a frame ran while paused";
    ResumePhysics(inner, 0);  // the inner caller found it stopped: no restart
    plat::SleepMs(20);
    EXPECT_EQ(phys.pf.load(), held);
    ResumePhysics(outer, 0);
    EXPECT_TRUE(ServeUntil([&] { return phys.pf.load() > held + 3; }));
}

TEST_F(PhysicsThreadTest, OnlyAForcedPauseStopsTheRunTimer) {
    Start(1);
    ResumePhysics(1, 1);
    EXPECT_EQ(phys.runtimer, 1);
    EXPECT_EQ(checks, std::vector<int32_t>{1});
    plat::SleepMs(30);
    int32_t was = PausePhysics(0);
    EXPECT_EQ(phys.runtimer, 1);
    ResumePhysics(was, 0);  // neither restarts the timer nor touches the box
    EXPECT_EQ(checks, std::vector<int32_t>{1});
    EXPECT_EQ(PausePhysics(1), 1);
    EXPECT_EQ(phys.runtimer, 0);
    EXPECT_GE(phys.runtimertotal, 30u);
    EXPECT_EQ(checks, (std::vector<int32_t>{1, 0}));
}

TEST_F(PhysicsThreadTest, LockstepRunsTheGrantedFramesOnly) {
    ASSERT_TRUE(BuildScene("pile", 100));
    const struct { int32_t speed; uint32_t frames; } cases[] = {{15, 5}, {12, 2}, {11, 1}};
    Start(0, 15);
    for (auto k : cases) {
        SCOPED_TRACE(k.speed);
        PausePhysics(1);
        shell.states.speed = k.speed;
        const uint32_t start = phys.pf.load();
        ResumePhysics(1, 1);
        ASSERT_TRUE(ServeUntil([&] { return phys.pf.load() == start + k.frames; }));
        plat::SleepMs(20);
        EXPECT_EQ(phys.pf.load(), start + k.frames);
        EXPECT_EQ(phys.physicsbusy.load(), 1);
    }
}

TEST_F(PhysicsThreadTest, TheThreadHoldsAtTheDueFrameUntilTheRequestIsServed) {
    ASSERT_TRUE(BuildScene("pile", 300));
    Start(8);
    PausePhysics(1);
    const uint32_t pf = phys.pf.load();
    // A deletion due three frames on, as a break batch would be.
    const int32_t verts = store.nof_verts;
    DueQueue& q = queues.delq[KIND_VERT];
    q.item[0] = verts - 1;
    q.due[0] = pf + 3;
    q.count.store(1);
    phys.nextdue.store(pf + 3);
    Run();
    ASSERT_TRUE(WaitUntil([&] { return phys.pf.load() == pf + 3; }));
    plat::SleepMs(30);
    EXPECT_EQ(phys.pf.load(), pf + 3) << "stepped past the due frame";
    EXPECT_EQ(store.nof_verts, verts);
    ServicePhysicsRequests();
    EXPECT_EQ(store.nof_verts, verts - 1);
    EXPECT_EQ(phys.nextdue.load(), 0u);
    EXPECT_TRUE(ServeUntil([&] { return phys.pf.load() > pf + 5; }));
}

// A logic pre-pass stand-in that asks for the deletion of the top vert every other frame, as a
// DELV logic would, so that requests are pending all through the stress test.
void DeleteTopVertEveryOtherFrame(int32_t, int32_t, RandomState*, int32_t prepass) {
    if (!prepass || (phys.pf.load() & 1) || store.nof_verts < 50) return;
    EnqueueDue(queues.delq[KIND_VERT], store.nof_verts - 1, kRequestNextFrame, true, true);
}

TEST_F(PhysicsThreadTest, ThousandsOfPausesAndResumesWhileFramesRunAndRequestsArePending) {
#if defined(__SANITIZE_THREAD__)
    const int32_t kCycles = 400;
#else
    const int32_t kCycles = 3000;
#endif
    ASSERT_TRUE(BuildScene("pile", 2000));
    enginehooks.logics.RunLogics = DeleteTopVertEveryOtherFrame;
    Start(8);
    ResumePhysics(1, 1);
    int32_t edits = 0;
    for (int32_t i = 0; i < kCycles; ++i) {
        const int32_t was = PausePhysics(i % 7 == 0);
        ASSERT_EQ(was, 1) << "cycle " << i;
        const uint32_t pf = phys.pf.load();
        // An edit of the store that moves columns now and then, while the thread is paused.
        int32_t grew = 0;
        if (i % 2 == 0) {
            if (NewVert(0, static_cast<float>(i % 100), 500.0f, &grew) >= 0) ++edits;
        } else if (store.nof_verts > 100) {
            DeleteVert(store.nof_verts - 1, &grew, 0);
        }
        if (grew) ResetDevice(0);
        EXPECT_EQ(phys.pf.load(), pf) << "a frame ran during an edit";
        ResumePhysics(was, 0);
    }
    EXPECT_GT(edits, 0);
    PausePhysics(1);
    EXPECT_EQ(CheckStoreInvariants(), "");
    EXPECT_GT(phys.pf.load(), 0u);
}

// A logic stand-in that, in the frame with `pf` 5, asks for a new vert and sends a message, as
// NEWV and SMSG logics 0 and 1 would.
void RequestInFrameFive(int32_t, int32_t, RandomState*, int32_t prepass) {
    if (!prepass || phys.pf.load() != 5) return;
    EnqueueRequester(queues.newq[KIND_VERT], 0, kRequestNextFrame);
    EnqueueRequester(queues.smsgq, 1, kRequestNextFrame);
}

TEST_F(PhysicsThreadTest, RequestsOfAFrameAreAppliedBeforeTheNextFrameRuns) {
    // Logic 0 asks for a vert at (logic 2, logic 4); logic 1 sends message (logic 3) to the window.
    for (int i = 0; i < 5; ++i) NewLogic(0, 0, nullptr);
    LogicColumns& lg = store.logics;
    lg.type[0] = OP_NEWV;
    lg.l1[0] = -1;
    lg.type[1] = OP_SMSG;
    lg.l1[1] = 3;
    lg.l2[0] = lg.l2[1] = 2;
    lg.l3[0] = 4;
    lg.l3[1] = 3;
    lg.rec[2].tu = 40;
    lg.rec[4].tu = 12;
    lg.rec[3].tu = static_cast<float>(UM_SET_GRAVITY);
    static intptr_t (*saved)(uint32_t, uintptr_t, intptr_t);
    saved = service.sendmessage;
    service.sendmessage = [](uint32_t msg, uintptr_t, intptr_t) -> intptr_t { return msg == UM_SET_GRAVITY ? 9 : 0; };
    enginehooks.logics.RunLogics = RequestInFrameFive;
    Start(8);
    Run();
    ASSERT_TRUE(WaitUntil([] { return phys.pf.load() == 6; }));
    plat::SleepMs(30);
    EXPECT_EQ(phys.pf.load(), 6u) << "stepped past the due frame";
    EXPECT_EQ(store.nof_verts, 0);
    EXPECT_TRUE(ServeUntil([] { return phys.pf.load() > 8; }));
    PausePhysics(1);
    service.sendmessage = saved;
    ASSERT_EQ(store.nof_verts, 1);
    EXPECT_EQ(lg.l1[0], 0);
    EXPECT_EQ(store.nof_objs, 1);
    EXPECT_FLOAT_EQ(lg.rec[1].tu, 9);
}

TEST_F(PhysicsThreadTest, AMessageHandlerThatStopsAndRestartsThePhysicsDoesNotHangTheService) {
    for (int i = 0; i < 5; ++i) NewLogic(0, 0, nullptr);
    LogicColumns& lg = store.logics;
    lg.type[1] = OP_SMSG;
    lg.l1[1] = 3;
    lg.l2[1] = 2;
    lg.l3[1] = 3;
    lg.rec[3].tu = static_cast<float>(UM_SET_SPEED);
    static intptr_t (*saved)(uint32_t, uintptr_t, intptr_t);
    saved = service.sendmessage;
    // A speed command as the window runs it: a forced stop, then a restart with the timer.
    service.sendmessage = [](uint32_t, uintptr_t, intptr_t) -> intptr_t {
        int32_t was = PausePhysics(1);
        ResumePhysics(was | 1, 1);
        return 1;
    };
    enginehooks.logics.RunLogics = RequestInFrameFive;
    Start(8);
    Run();
    EXPECT_TRUE(ServeUntil([] { return phys.pf.load() > 10; }));
    EXPECT_FLOAT_EQ(lg.rec[1].tu, 1);
    PausePhysics(1);
    service.sendmessage = saved;
}

// A frame held by a scene's query, as a DBQRZ of the pre-pass holds it: in the frame with `pf` 3
// the query runs for `querylasts` ms, or until it is stopped.
std::atomic<uint32_t> querylasts{0};
std::atomic<int32_t> querystarted{0}, queryended{0}, querystops{0};
std::vector<int32_t> busycursor;  // what the busy cursor was set to

void QueryInFrameThree(int32_t, int32_t, RandomState*, int32_t prepass) {
    if (!prepass || phys.pf.load() != 3) return;
    querystarted.store(1);
    const uint32_t start = plat::NowMs();
    while (plat::NowMs() - start < querylasts.load() && querystops.load() == 0) plat::SleepMs(1);
    queryended.store(1);
}

class PauseOnQueryTest : public PhysicsThreadTest {
protected:
    void SetUp() override {
        PhysicsThreadTest::SetUp();
        querystarted.store(0), queryended.store(0), querystops.store(0);
        busycursor.clear();
        enginehooks.logics.RunLogics = QueryInFrameThree;
        enginehooks.database.stopquery = [] {
            querystops.fetch_add(1);
            return 1;
        };
        modelhooks.busycursor = [](int32_t on) { busycursor.push_back(on); };
    }
    void TearDown() override {
        PhysicsThreadTest::TearDown();
        enginehooks.database.stopquery = nullptr;
        enginehooks.closing = nullptr;
        modelhooks.busycursor = nullptr;
    }
    // Runs the physics until the frame's query has started.
    void RunIntoTheQuery(uint32_t lasts) {
        querylasts.store(lasts);
        Start(8);
        Run();
        ASSERT_TRUE(ServeUntil([] { return querystarted.load() != 0; }));
    }

    // An ordinary pause (an edit, a save, the socket's) and a forced one wait for the query, which
    // stores its answer, and show the busy cursor meanwhile.
    void ExpectThePauseWaitsForTheQuery(int32_t force) {
        ASSERT_NO_FATAL_FAILURE(RunIntoTheQuery(1500));
        EXPECT_EQ(PausePhysics(force), 1);
        EXPECT_EQ(queryended.load(), 1) << "the pause did not wait for the frame";
        EXPECT_EQ(querystops.load(), 0) << "the pause stopped the query";
        EXPECT_EQ(busycursor, (std::vector<int32_t>{1, 0}));
    }
};

TEST_F(PauseOnQueryTest, APauseWaitsForTheQueryThatHoldsTheFrame) { ExpectThePauseWaitsForTheQuery(0); }
TEST_F(PauseOnQueryTest, AForcedPauseWaitsForTheQueryThatHoldsTheFrame) { ExpectThePauseWaitsForTheQuery(1); }

// While the program closes, a pause stops a query that would hold it for ever.
TEST_F(PauseOnQueryTest, APauseOfTheClosingProgramStopsTheQuery) {
    enginehooks.closing = [] { return 1; };
    ASSERT_NO_FATAL_FAILURE(RunIntoTheQuery(3600000));
    EXPECT_EQ(PausePhysics(1), 1);
    EXPECT_GE(querystops.load(), 1);
    EXPECT_EQ(queryended.load(), 1);
    EXPECT_EQ(busycursor.empty() ? 0 : busycursor.back(), 0) << "the busy cursor stayed";
}

TEST_F(PhysicsThreadTest, AHugeRelaxationCountFromAFileDoesNotHangThePause) {
    ASSERT_TRUE(BuildScene("grid", 400));
    shell.states.itersextra = 2000000000;
    Start(1);
    ResumePhysics(1, 1);
    ASSERT_TRUE(ServeUntil([&] { return phys.pf.load() >= 3; }));
    PausePhysics(1);  // returns: each frame stays bounded
    SUCCEED();
}

uint64_t RunDeterministic(int32_t threads, uint32_t frames) {
    shell.nthreads = threads;
    shell.states.deterministic = 1;
    EXPECT_TRUE(BuildScene("pile", 1000));
    StartPhysicsThread();
    PausePhysics(1);
    phys.nextdue.store(frames);  // holds after `frames` frames; the test does not serve
    ResumePhysics(1, 0);
    EXPECT_TRUE(WaitUntil([&] { return phys.pf.load() == frames; }));
    PausePhysics(1);
    uint64_t hash = StateHash();
    EXPECT_TRUE(StopPhysicsThread(plat::kInfinite));
    phys.nextdue.store(0);
    return hash;
}

TEST_F(PhysicsThreadTest, DeterministicRunsWithTheSameThreadCountRepeatExactly) {
    shell.stepscale = 8;
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        uint64_t first = RunDeterministic(threads, 100);
        uint64_t second = RunDeterministic(threads, 100);
        EXPECT_EQ(first, second);
    }
}

// A small pile with a pre-pass logic that stores the frame counter, and a stick of strength 0
// whose deletion is requested in the first frame and falls due a few frames later.
struct CountingScene {
    int32_t counter = -1;
    void Build() {
        ASSERT_TRUE(BuildScene("pile", 400));
        counter = NewLogic(0, 0, nullptr);
        store.logics.type[counter] = static_cast<uint8_t>(FindOpcode("PF"));
        store.logics.edge[counter] = 1;
        store.logics.l4[counter] = -1;
        store.logics.enabled[counter] = 1;
        int32_t stick = NewStick(0, 1, nullptr);
        store.sticks.strength[stick] = 0;
    }
};

// What the scene holds after `frames` frames stepped without threads, as physbench steps them:
// the requests due before a frame and at the last are served.
std::pair<float, int32_t> StepUnthreaded(int32_t frames) {
    for (int32_t done = 0; done < frames;) {
        FrameResult r = StepFrame();
        if (r == FRAME_HELD) ServicePhysicsRequests();
        else if (r == FRAME_DONE) ++done;
        else ADD_FAILURE() << "frame ended with " << r;
    }
    ServicePhysicsRequests();
    return {store.logics.rec[0].tu, store.nof_sticks};
}

TEST_F(PhysicsThreadTest, AThreadedRunStopsAfterExactlyTheFramesAskedFor) {
    InstallLogicHooks();
    const std::string path = testing::TempDir() + "counted_frames.txt";
    for (int32_t threads : {1, 2, 4}) {
        for (int32_t frames : {1, 5, 10, 23}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << frames << " frames");
            CountingScene scene;
            scene.Build();
            const std::pair<float, int32_t> expected = StepUnthreaded(frames);
            scene.Build();
            const uint32_t pf0 = phys.pf.load();
            ThreadedFigures f = RunThreaded(frames, threads);
            EXPECT_EQ(f.ms.size(), static_cast<size_t>(frames));
            EXPECT_EQ(phys.pf.load(), pf0 + static_cast<uint32_t>(frames));
            ASSERT_EQ(SaveModelFile(path.c_str(), 0), 1);
            ASSERT_TRUE(LoadModel(path.c_str(), 0, 0, 0, 0, 1));
            EXPECT_EQ(store.logics.rec[scene.counter].tu, static_cast<float>(pf0 + frames - 1));
            EXPECT_EQ(store.logics.rec[scene.counter].tu, expected.first);
            EXPECT_EQ(store.nof_sticks, expected.second);
        }
    }
    std::remove(path.c_str());
}

TEST_F(PhysicsThreadTest, StatisticsShowTheRatesOfTheLastInterval) {
    Start(8);
    ResumePhysics(1, 1);
    // The second update after the resume covers an interval that ran throughout.
    ASSERT_TRUE(ServeUntil([] { return phys.pf.load() > 0; }));
    const uint32_t updates = physthread.statupdates.load();
    ASSERT_TRUE(ServeUntil([&] { return physthread.statupdates.load() >= updates + 2; }, 5000));
    EXPECT_GT(physthread.pps.load(), 0);
    EXPECT_EQ(physthread.cpp.load(), 10);  // relaxation passes per frame
    PausePhysics(1);
    ASSERT_TRUE(WaitUntil([] { return physthread.pps.load() == 0; }, 5000));
    EXPECT_EQ(physthread.cpp.load(), 0);
}

TEST(Pacing, PeriodsFollowTheSpeed) {
    EXPECT_EQ(PacingPeriod(1), 8u);
    EXPECT_EQ(PacingPeriod(8), 1u);
    EXPECT_EQ(PacingPeriod(0.08f), 100u);
    EXPECT_EQ(PacingPeriod(0), 8u);
    EXPECT_EQ(PacingPeriod(-3), 1u);
    EXPECT_EQ(PacingPeriod(std::nanf("")), 1u);
}

TEST(Pacing, ALatePassIsNotCaughtUpWithABurst) {
    const struct {
        const char* what;
        uint32_t now, next;
        bool lockstep;
        PaceDecision want;
    } cases[] = {
        {"early: sleeps to the pass time", 100, 104, false, {true, 104, 112, -1}},
        {"on time", 104, 104, false, {false, 0, 112, -1}},
        {"a little late", 106, 104, false, {false, 0, 112, 1}},
        {"five periods late: one pass now", 144, 104, false, {false, 0, 144, 1}},
        {"across the clock's wrap", 2, 0xFFFFFFFEu, false, {false, 0, 6, 1}},
        {"lockstep never sleeps", 100, 104, true, {false, 0, 104, -1}},
    };
    for (auto k : cases) {
        SCOPED_TRACE(k.what);
        PaceDecision d = Pace(k.now, k.next, 8, k.lockstep);
        EXPECT_EQ(d.sleep, k.want.sleep);
        if (d.sleep) {
            EXPECT_EQ(d.sleepuntil, k.want.sleepuntil);
        }
        EXPECT_EQ(d.next, k.want.next);
        EXPECT_EQ(d.lateness, k.want.lateness);
    }
}

// The loop's pacing on a clock of its own: every pass sleeps as Pace says, wakes `overshoot`
// microseconds into the due millisecond, as a loaded machine wakes it, and runs a frame of the
// given length; the statistics step runs once a second as in the loop. Returns what the last of
// `seconds` intervals showed.
struct PacedSeconds {
    int32_t pps;
    int32_t behind;  // intervals with `physicsbehind` set
};
PacedSeconds PaceOnAClock(const std::vector<uint32_t>& stepus, uint32_t overshoot, int32_t seconds) {
    PhysicsThreadState& t = physthread;
    uint64_t us = 5'000'000;
    phys.pf.store(0);
    t.nextpass = t.stattime = static_cast<uint32_t>(us / 1000);
    t.statnext = t.stattime + 1000;
    t.statpf = 0;
    t.lateness = 0;
    PacedSeconds r{0, 0};
    for (size_t pass = 0; t.statupdates.load() < static_cast<uint32_t>(seconds) || pass == 0; ++pass) {
        const uint32_t now = static_cast<uint32_t>(us / 1000);
        const PaceDecision d = Pace(now, t.nextpass, 8, false);
        if (d.sleep) us = uint64_t(d.sleepuntil) * 1000 + overshoot;
        t.nextpass = d.next;
        t.lateness += d.lateness;
        if (plat::MsReached(now, t.statnext)) {
            UpdateStatistics(now);
            r.pps = t.pps.load();
            r.behind += t.physicsbehind.load();
        }
        us += stepus[pass % stepus.size()];
        phys.pf.fetch_add(1);
    }
    phys.pf.store(0);
    return r;
}

TEST(Pacing, StepsThatFitThePeriodHold125ASecondWithNoIntervalBehind) {
    const struct {
        const char* what;
        std::vector<uint32_t> stepus;
        uint32_t overshoot;
        int32_t pps, behind;
    } cases[] = {
        {"short steps", {3200}, 50, 125, 0},
        {"wakes late in the millisecond: no drift", {3200}, 950, 125, 0},
        {"steps just inside the period", {7900}, 50, 125, 0},
        {"a long step caught up by a short one", {11000, 3000}, 300, 125, 0},
        {"steps longer than the period", {8600}, 50, 116, 6},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        physthread.statupdates.store(0);
        const PacedSeconds r = PaceOnAClock(k.stepus, k.overshoot, 6);
        EXPECT_EQ(r.pps, k.pps);
        EXPECT_EQ(r.behind, k.behind);
    }
}

TEST(Statistics, RatesPerFrameAndTheBehindMark) {
    PhysicsThreadState& t = physthread;
    phys.pf.store(1125);
    t.statpf = 1000;
    t.stattime = 5000;
    t.statnext = 6000;
    t.lateness = 3;
    kern.counters.cppcount.store(125 * 400);
    kern.counters.tpccount.store(125 * 20000);
    UpdateStatistics(6000);
    EXPECT_EQ(t.pps.load(), 125);
    EXPECT_EQ(t.cpp.load(), 400);
    EXPECT_EQ(t.tpc.load(), 250);  // 20000 updates a frame at 125 frames a second, in 10000s
    EXPECT_EQ(t.physicsbehind.load(), 1);
    EXPECT_EQ(t.statnext, 7000u);
    // No frame and no time: no rates, and no division by zero.
    UpdateStatistics(6000);
    EXPECT_EQ(t.pps.load(), 0);
    EXPECT_EQ(t.cpp.load(), 0);
    EXPECT_EQ(t.physicsbehind.load(), 0);
    // A stall of over a second moves the next update a second past now.
    UpdateStatistics(9500);
    EXPECT_EQ(t.statnext, 10500u);
    phys.pf.store(0);
}

// A new scene's statistics are taken at once and then once a second, wherever the clock stands: in
// its lower half, on both sides of its middle (2^31 ms, 24.8 days), well into its upper half and
// across its wrap. A second of 125 frames shows 125 steps a second.
// The scene reset reads no clock of its own for the statistics (the physics thread starts them
// again at its next pass): two resets leave the same state behind, as the undo snapshots of two
// equal scenes are equal, whenever they run.
TEST(Statistics, TwoResetsLeaveTheSameStateWhateverTheClockSays) {
    ResetScene();
    const uint32_t stattime = physthread.stattime, statnext = physthread.statnext;
    const uint32_t before = plat::NowMs();
    while (plat::NowMs() == before) {
    }
    ResetScene();
    EXPECT_EQ(physthread.stattime, stattime);
    EXPECT_EQ(physthread.statnext, statnext);
    EXPECT_EQ(physthread.pps.load(), 0);
}

TEST(Statistics, ANewSceneIsCountedAtOnceAndThenEverySecondWhereverTheClockStands) {
    PhysicsThreadState& t = physthread;
    for (uint32_t start : {1'000'000u, 0x7FFFFFFFu, 0x80000000u, 2'200'000'000u, 0xFFFFFE00u}) {
        SCOPED_TRACE(start);
        phys.pf.store(0);
        RestartStatistics(start);
        ASSERT_TRUE(StatisticsDue(start)) << "at once";
        UpdateStatistics(start);
        EXPECT_EQ(t.pps.load(), 0);
        phys.pf.store(125);
        EXPECT_FALSE(StatisticsDue(start + 999));
        ASSERT_TRUE(StatisticsDue(start + 1000));
        UpdateStatistics(start + 1000);
        EXPECT_EQ(t.pps.load(), 125);
        EXPECT_FALSE(StatisticsDue(start + 1999));
        EXPECT_TRUE(StatisticsDue(start + 2000));
    }
    phys.pf.store(0);
}

}  // namespace
