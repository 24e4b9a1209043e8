// The main loop's pass on a fake clock: when frames are drawn, dropped and refused, when the loop
// waits, and the status texts it writes once a second.
#include <gtest/gtest.h>

#include <string>

#include "editor/viewmessage.h"
#include "engine/create.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/physics_thread.h"
#include "main/layout.h"
#include "main/mainloop.h"
#include "main/startup.h"
#include "model/app.h"
#include "model/hooks.h"
#include "model/kinds.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/ui.h"

using namespace plat;

namespace {

int32_t resetresult = 0;
int32_t FakeReset() { return resetresult; }
void NoWait(uint32_t) {}
void NoDraw() {}

// Stands for the device's three buffers: never drawn through, only looked at.
char bufferstandin[3];
void DeviceBuffers(bool exist) {
    render.pointbuffer = exist ? reinterpret_cast<gfx::Buffer*>(&bufferstandin[0]) : nullptr;
    render.gridbuffer = exist ? reinterpret_cast<gfx::Buffer*>(&bufferstandin[1]) : nullptr;
    render.indexbuffer = exist ? reinterpret_cast<gfx::Buffer*>(&bufferstandin[2]) : nullptr;
}

class LoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        ResetAppState();
        AllocateStore();
        loop = LoopState{};
        loop.wait = NoWait;
        loop.drawframe = NoDraw;
        loop.frametimebase = 1000;
        loop.statusnext = 1u << 31;  // no status texts unless a test asks
        mainwnd.guiready = 1;
        app.DO_RENDER.store(1);
        modelhooks.devicereset = FakeReset;
        render.needsreset = 0;
        DeviceBuffers(true);
        resetresult = 0;
        WindowClassInfo c;
        c.name = "LoopView";
        c.proc = DefaultWindowProc;
        RegisterWindowClass(c);
        app.viewwindow = CreateUiWindow(0, "LoopView", "", 0, 0, 0, 100, 100, 0, 0);
        app.statusbar = CreateUiWindow(0, kClassStatusBar, "", 0, 0, 0, 100, 20, 0, 0);
        SetStatusParts(app.statusbar, {125, 200, 350, 550, 950, -1});
    }
    void TearDown() override {
        modelhooks.devicereset = nullptr;
        DeviceBuffers(false);
        loop = LoopState{};
        HeadlessReset();
        ResetAppState();
    }
};

TEST_F(LoopTest, ADueFrameIsDrawnOnceAndLateFramesAreDropped) {
    const double interval = 1000.0 / 30;
    struct Row {
        double nextframetime;
        uint32_t t;  // ms after the frame time base
        uint32_t frames, waits;
        double next;
    } rows[] = {
        {0, 0, 1, 0, interval},                        // due now
        {interval, 40, 1, 0, 2 * interval},            // on time
        {interval, 150, 1, 0, 150 + interval},         // 3.5 intervals late: one frame, the rest dropped
        {2 * interval, 40, 0, 1, 2 * interval},        // not yet due: the loop waits
    };
    for (const Row& r : rows) {
        loop.nextframetime = r.nextframetime;
        loop.framesdrawn = loop.waits = 0;
        EXPECT_TRUE(MainLoopPass(loop.frametimebase + r.t));
        EXPECT_EQ(loop.framesdrawn, r.frames) << r.t;
        EXPECT_EQ(loop.waits, r.waits) << r.t;
        EXPECT_DOUBLE_EQ(loop.nextframetime, r.next) << r.t;
    }
}

TEST_F(LoopTest, FramesAreRefusedWithTheReasonInTheView) {
    loop.framerate = 0;
    loop.frameinterval = 0;
    MainLoopPass(loop.frametimebase + 100);
    EXPECT_EQ(app.viewmessage, "Graphics disabled: Server mode.");
    EXPECT_TRUE(WindowOf(app.viewwindow)->glsurfacehidden) << "the text shows, not the last frame";
    EXPECT_EQ(loop.framesdrawn, 0u);
    EXPECT_EQ(loop.waits, 1u);

    loop = LoopState{};
    loop.wait = NoWait;
    loop.drawframe = NoDraw;
    loop.statusnext = 1u << 31;
    mainwnd.guiready = 0;
    MainLoopPass(loop.frametimebase + 100);
    EXPECT_EQ(app.viewmessage, "Graphics disabled: DO_RENDER==FALSE.");
    EXPECT_EQ(loop.framesdrawn, 0u);
    EXPECT_EQ(loop.waits, 0u);  // a refused frame does not wait
}

TEST_F(LoopTest, ADeviceThatNeedsRebuildingNamesItsStateAndIsTriedAgainAtTheNextFrame) {
    struct Row {
        int32_t result;
        const char* message;
    } rows[] = {
        {kDeviceLost, "Graphics disabled: D3DERR Device lost."},
        {kDriverInternalError, "Graphics disabled: D3DERR Driver internal error."},
        {kInvalidCall, "Graphics disabled: D3DERR Invalid call."},
        {kOutOfVideoMemory, "Graphics disabled: D3DERR Out of video memory."},
        {kOutOfMemory, "Graphics disabled: D3DERR Out of memory."},
    };
    for (const Row& r : rows) {
        ClearViewMessage();
        resetresult = r.result;
        DeviceBuffers(false);
        loop.nextframetime = 0;
        loop.framesdrawn = 0;
        MainLoopPass(loop.frametimebase + 5);
        EXPECT_EQ(app.viewmessage, r.message);
        EXPECT_TRUE(WindowOf(app.viewwindow)->glsurfacehidden) << r.message;
        EXPECT_EQ(loop.framesdrawn, 0u);
    }
    // No device at all.
    modelhooks.devicereset = nullptr;
    loop.nextframetime = 0;
    MainLoopPass(loop.frametimebase + 5);
    EXPECT_EQ(app.viewmessage, "Graphics disabled: D3D device uninitialized.");
    // Rebuilt: the message goes and the next due frame is drawn.
    modelhooks.devicereset = FakeReset;
    resetresult = 0;
    loop.nextframetime = 0;
    MainLoopPass(loop.frametimebase + 5);
    EXPECT_FALSE(app.hasviewmessage);
    EXPECT_FALSE(WindowOf(app.viewwindow)->glsurfacehidden) << "the frames show again";
    DeviceBuffers(true);  // what the rebuild made
    loop.nextframetime = 0;
    MainLoopPass(loop.frametimebase + 6);
    EXPECT_EQ(loop.framesdrawn, 1u);
}

int32_t drawn = 0;
void CountDraw() { ++drawn; }

// In frame lockstep each frame the loop draws grants speed - 10 physics frames and wakes the
// physics; a due frame that finds the last grant still pending while the physics runs is not
// drawn and grants nothing. At the other speeds the drawing grants nothing.
TEST_F(LoopTest, FrameLockstepGrantsFramesAndSkipsWhileAGrantIsPending) {
    struct Row {
        const char* name;
        float stepscale;
        int32_t speed, physics, grantedbefore;
        bool drawn;
        int32_t grantedafter;
    } rows[] = {
        {"speed 12, the last grant used", 0, 12, 1, 0, true, 2},
        {"speed 12, one frame of the grant left", 0, 12, 1, 1, false, 1},
        {"speed 12, the whole grant left", 0, 12, 1, 2, false, 2},
        {"speed 15, more than a grant pending", 0, 15, 1, 6, true, 5},
        {"speed 11", 0, 11, 1, 0, true, 1},
        {"paused physics: drawn whatever is pending", 0, 12, 0, 1, true, 2},
        {"speed 10 grants one frame", 0, 10, 1, 0, true, 1},
        {"speed 10 with a frame pending grants it again", 0, 10, 1, 1, true, 1},
        {"normal speed: no grant", 1, 0, 1, 0, true, 0},
    };
    const float stepscale = shell.stepscale;
    const int32_t speed = shell.states.speed;
    loop.drawframe = CountDraw;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        shell.stepscale = r.stepscale;
        shell.states.speed = r.speed;
        phys.physics.store(r.physics);
        phys.grantedframes.store(r.grantedbefore);
        phys.wakeevent.Reset();
        drawn = 0;
        loop.nextframetime = 0;
        loop.framesdrawn = 0;
        MainLoopPass(loop.frametimebase + 5);
        EXPECT_EQ(drawn, r.drawn ? 1 : 0);
        EXPECT_EQ(loop.framesdrawn, 1u) << "the due frame is taken, drawn or not";
        EXPECT_EQ(phys.grantedframes.load(), r.grantedafter);
        EXPECT_EQ(phys.wakeevent.Wait(0), r.drawn && r.stepscale == 0);
    }
    phys.physics.store(0);
    phys.grantedframes.store(1);
    shell.stepscale = stepscale;
    shell.states.speed = speed;
}

TEST_F(LoopTest, TheStatusTextsAreWrittenOnceASecond) {
    loop.statusnext = 5000;
    loop.stattime = 4000;
    loop.framecount = 27;
    loop.nextframetime = 1e9;
    MainLoopPass(4999);
    EXPECT_EQ(StatusText(app.statusbar, SBP_RATES), "");
    MainLoopPass(5000);
    EXPECT_EQ(StatusText(app.statusbar, SBP_RATES).rfind("fps=27 pps=0 cpp=0", 0), 0u);
    EXPECT_EQ(StatusText(app.statusbar, SBP_ENERGY), "mv=0 Wkin=0 Wpot=0 Wtot=0");
    EXPECT_EQ(loop.statusnext, 6000u);
    EXPECT_EQ(loop.statframes, 27u);
    // More than a second late: due again at once, not a second after the missed time.
    MainLoopPass(8000);
    EXPECT_EQ(loop.statusnext, 8000u);
    // Twice in one millisecond the interval is empty and the figure stands.
    loop.fps = 31;
    loop.stattime = 8000;
    EXPECT_EQ(MeasuredFps(8000), 31);
}

// The clock readings a new scene may start at: in the clock's lower half, on both sides of its
// middle (2^31 ms, 24.8 days), well into its upper half, and a moment before its wrap.
constexpr uint32_t kSceneStarts[] = {1'000'000u, 0x7FFFFFFFu, 0x80000000u, 2'200'000'000u, 0xFFFFFE00u};

TEST_F(LoopTest, ANewScenesStatusTextsComeAtOnceAndThenEverySecondWhereverTheClockStands) {
    const auto written = [](uint32_t now) {
        SetStatusText(app.statusbar, SBP_RATES, "");
        MainLoopPass(now);
        return StatusText(app.statusbar, SBP_RATES).rfind("fps=", 0) == 0;
    };
    for (uint32_t start : kSceneStarts) {
        SCOPED_TRACE(start);
        ResetLoopCounters(start);
        loop.frametimebase = start;
        EXPECT_TRUE(written(start)) << "at once";
        EXPECT_FALSE(written(start + 999));
        EXPECT_TRUE(written(start + 1000));
        EXPECT_FALSE(written(start + 1999));
        EXPECT_TRUE(written(start + 2000));
    }
}

TEST_F(LoopTest, TheRatesLineStarsWhatFellBehind) {
    loop.frameinterval = 1000.0 / 30;
    loop.fpstolerance = FpsTolerance(loop.frameinterval);
    EXPECT_EQ(loop.fpstolerance, 3);
    loop.fps = 27;
    EXPECT_EQ(RatesText(0).rfind("fps=27 pps", 0), 0u);
    loop.fps = 26;
    EXPECT_EQ(RatesText(0).rfind("fps=26* pps", 0), 0u);
    physthread.physicsbehind.store(1);
    kern.counters.celloverflow.store(1);
    std::string t = RatesText(0);
    EXPECT_NE(t.find("pps=0*"), std::string::npos) << t;
    EXPECT_NE(t.find("cpc=0*"), std::string::npos) << t;
    WriteStatusTexts(100);
    EXPECT_EQ(physthread.physicsbehind.load(), 0);
    EXPECT_EQ(kern.counters.celloverflow.load(), 0);
}

TEST_F(LoopTest, TheAveragePhysicsRateNeedsRunningTime) {
    phys.pf.store(250);
    phys.runtimer = 0;
    phys.runtimertotal = 0;
    EXPECT_EQ(AveragePhysicsRate(0), 0);
    phys.runtimertotal = 500;  // half a second run so far
    EXPECT_EQ(AveragePhysicsRate(0), 500);
    phys.runtimer = 1;
    phys.runtimerstart = 1000;
    EXPECT_EQ(AveragePhysicsRate(2500), 125);
    phys.runtimer = 0;
    phys.runtimertotal = 0;
    phys.pf.store(0);
}

TEST_F(LoopTest, TheEnergyLineFollowsTheVertsAndTheGravity) {
    int32_t obj = NewObj(nullptr);
    int32_t a = NewVert(obj, 0, 100, nullptr), b = NewVert(obj, 10, 200, nullptr);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    store.verts.rec[a].tu = -0.8f;  // moved 0.8 to the right in the last step: vx = 10
    store.verts.rec[b].tv = 200.8f; // moved 0.8 up: vy = -10
    shell.states.gravity = 0;
    EXPECT_EQ(EnergyText(), "mv=141 Wkin=1e+03 Wpot=0 Wtot=1e+03");
    shell.states.gravity = 1;
    shell.states.weakgrav = 0;
    // h = 9.6 + 19.6 = 29.2 at g = 98.1
    EXPECT_EQ(EnergyText(), "mv=141 Wkin=1e+03 Wpot=2.86e+03 Wtot=3.86e+03");
    shell.states.weakgrav = 1;
    EXPECT_EQ(EnergyText(), "mv=141 Wkin=1e+03 Wpot=286 Wtot=1.29e+03");
    shell.states.weakgrav = 0;
}

TEST_F(LoopTest, TheQuitEndsTheLoopWithItsCodeAndMessagesAreDispatched) {
    PostQuit(4);
    EXPECT_FALSE(MainLoopPass(loop.frametimebase));
    EXPECT_EQ(app.exitcode, 4);
}

// The main window while a logic asks for a PDF in every frame: each posted print it handles
// brings the next one, as the physics posts it as soon as the export resumes it (up to 100, so
// that a pass which takes every new one ends). A window message it handles posts a follow-up to
// the window, as a resize of the main window posts the middle window's size.
constexpr uint32_t kPrintAgain = kMsgUser + 1, kFollowed = kMsgUser + 2, kFollowUp = kMsgUser + 3;
int32_t prints = 0, followups = 0;
intptr_t MainStandIn(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
    case kPrintAgain:
        if (++prints < 100) PostMainMessage(kPrintAgain, 0, 0, nullptr, 0, true);
        return 0;
    case kFollowed: PostUiMessage(window, kFollowUp, 0, 0); return 0;
    case kFollowUp: ++followups; return 0;
    default: return DefaultWindowProc(window, message, wparam, lparam);
    }
}

class LoopPumpTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        WindowClassInfo c;
        c.name = "MainStandIn";
        c.proc = MainStandIn;
        RegisterWindowClass(c);
        uiw.mainwindow = CreateUiWindow(0, "MainStandIn", "", 0, 0, 0, 10, 10, 0, 0);
        prints = followups = 0;
    }
};

TEST_F(LoopPumpTest, APassTakesOnlyThePostedMessagesThatWaitedWhenItsPumpBegan) {
    PostMainMessage(kPrintAgain, 0, 0, nullptr, 0, true);
    EXPECT_TRUE(MainLoopPass(loop.frametimebase));
    EXPECT_EQ(prints, 1);
    EXPECT_EQ(loop.framesdrawn, 1u);
    // The next pass draws its frame before it takes the print that came meanwhile.
    EXPECT_TRUE(MainLoopPass(loop.frametimebase + 40));
    EXPECT_EQ(prints, 2);
    EXPECT_EQ(loop.framesdrawn, 2u);
    // A close asked for meanwhile comes round in the same pass, after the print that waited.
    PostQuit(3);
    EXPECT_FALSE(MainLoopPass(loop.frametimebase + 80));
    EXPECT_EQ(app.exitcode, 3);
    EXPECT_EQ(prints, 3);
}

TEST_F(LoopPumpTest, WhatAHandlerPostsToAWindowIsTakenInTheSamePass) {
    PostUiMessage(uiw.mainwindow, kFollowed, 0, 0);
    EXPECT_TRUE(MainLoopPass(loop.frametimebase));
    EXPECT_EQ(followups, 1) << "the follow-up waits for the pass after the next frame";
}

}  // namespace
