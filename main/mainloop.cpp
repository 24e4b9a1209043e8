#include "main/mainloop.h"

#include <cmath>
#include <cstdio>

#include "editor/viewmessage.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/physics_thread.h"
#include "engine/service.h"
#include "logics/input.h"
#include "main/errors.h"
#include "main/layout.h"
#include "main/parent.h"
#include "model/app.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/states.h"
#include "model/store.h"
#include "model/units.h"
#include "render/hooks.h"
#include "render/render.h"

using namespace plat;

namespace {

// A figure for the status line: rounded, and kept inside the integers even when the interval
// it was measured over is tiny.
int32_t Figure(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

void Wait(uint32_t ms) {
    ++loop.waits;
    if (loop.wait) loop.wait(ms);
    else phys.progressevent.Wait(ms);
}

bool RequestsHoldPhysics() { return phys.nextdue.load() != 0 && phys.physics.load() != 0; }

// Until the device tells more, a frame can be drawn when its buffers exist.
bool DeviceReady() {
    return !render.needsreset && render.pointbuffer && render.gridbuffer && render.indexbuffer;
}

void ShowResetResult(int32_t result) {
    switch (result) {
    case -1: SetViewMessage("Graphics disabled: D3D device uninitialized."); break;
    case 0: ClearViewMessage(); break;
    case kDeviceLost: SetViewMessage("Graphics disabled: D3DERR Device lost."); break;
    case kDriverInternalError: SetViewMessage("Graphics disabled: D3DERR Driver internal error."); break;
    case kInvalidCall: SetViewMessage("Graphics disabled: D3DERR Invalid call."); break;
    case kOutOfVideoMemory: SetViewMessage("Graphics disabled: D3DERR Out of video memory."); break;
    case kOutOfMemory: SetViewMessage("Graphics disabled: D3DERR Out of memory."); break;
    default: break;
    }
}

// In frame lockstep a frame due to be drawn first grants the physics its frames; it waits instead,
// and grants nothing, while the physics has not stepped the last grant.
bool GrantLockstepFrames() {
    if (!IsLockstep()) return true;
    const int32_t speed = shell.states.speed;
    if (LockstepGrantPending(speed, phys.grantedframes.load(), phys.physics.load() != 0)) return false;
    phys.grantedframes.exchange(LockstepFrames(speed));
    phys.wakeevent.Set();
    return true;
}

void DrawFrame() {
    if (loop.drawframe) return loop.drawframe();
    UploadRenderData();
    if (renderhooks.updateselectiondisplay) renderhooks.updateselectiondisplay();
    RenderFrame(0);
}

// Steps 3 and 4 of the pass: a due frame, or the idle wait.
void FrameOrWait(uint32_t now) {
    double t = static_cast<double>(static_cast<uint32_t>(now - loop.frametimebase));
    bool idle = loop.framerate == 0 || loop.nextframetime > t;
    if (loop.framerate == 0) SetViewMessage("Graphics disabled: Server mode.");
    if (idle) {
        UiMessage m;
        if (!PeekUiMessage(m, false) && !RequestsHoldPhysics()) Wait(1);
        return;
    }
    double n = loop.nextframetime + loop.frameinterval;
    // A late loop drops the frames it missed instead of catching up.
    loop.nextframetime = t > n ? t + loop.frameinterval : n;
    if (!mainwnd.guiready || !app.DO_RENDER.load()) {
        SetViewMessage("Graphics disabled: DO_RENDER==FALSE.");
        return;
    }
    if (DeviceReady()) {
        ServicePhysicsRequests();
        if (GrantLockstepFrames()) DrawFrame();
        ++loop.framesdrawn;
        return;
    }
    ShowResetResult(ResetDevice(0));
    if (!RequestsHoldPhysics()) Wait(1);
}

}  // namespace

int32_t FpsTolerance(double frameinterval) {
    return frameinterval > 0 ? Figure(0.1 * 1000 / frameinterval + 0.5) : 0;
}

int32_t MeasuredFps(uint32_t now) {
    uint32_t elapsed = now - loop.stattime;
    // Two status updates in one millisecond measured nothing: the last figure stands.
    if (elapsed == 0) return loop.fps;
    return Figure(static_cast<double>(static_cast<float>(loop.framecount - loop.statframes) * 1000.0f /
                                      static_cast<float>(elapsed)) +
                  0.5);
}

int32_t AveragePhysicsRate(uint32_t now) {
    uint32_t p = phys.runtimertotal;
    if (phys.runtimer) p += now - phys.runtimerstart;
    if (p == 0) return 0;
    return Figure(static_cast<double>(phys.pf.load()) / (p / 1000.0) + 0.5);
}

std::string EnergyText() {
    float g = 0;
    if (shell.states.gravity) g = shell.states.weakgrav ? 0.0006278401f / kDt2 : 0.006278401f / kDt2;
    double sumvx = 0, sumvy = 0, sumv2 = 0, sumh = 0;
    for (int32_t i = 0; i < store.nof_verts; ++i) {
        const PointVertex v = LoadRecord(store.verts.rec[i]);
        float vx = (v.x - v.tu) * 125.0f / 10.0f;
        float vy = (v.y - v.tv) * 125.0f / 10.0f;
        float h = v.y / 10.0f - 0.4f;
        sumvx += vx;
        sumvy += vy;
        sumv2 += vx * vx + vy * vy;
        sumh += h;
    }
    double mv = 10 * std::sqrt(sumvx * sumvx + sumvy * sumvy);
    double wkin = 0.5 * 10 * sumv2;
    double wpot = g * sumh;
    char text[160];
    std::snprintf(text, sizeof text, "mv=%.3lg Wkin=%.3lg Wpot=%.3lg Wtot=%.3lg", mv, wkin, wpot, wpot + wkin);
    return text;
}

std::string RatesText(uint32_t now) {
    // The interval of a whole rate (1000 / 30) is not exact in binary: the rate it came from is
    // the target, not the one below it.
    int32_t target = loop.frameinterval > 0 ? Figure(1000 / loop.frameinterval + 1e-6) : 0;
    const PhysicsThreadState& t = physthread;
    // `tpc` and `cpc` count the pair tests the physics made. Outside deterministic mode the
    // collision pairs are kept in a skin list between rebuilds, so these are 5 to 13 times fewer
    // than the full candidate count, and `celloverflow` (the * after cpc) stays 0 where the full
    // list would overflow the cells. That is the work done, and what these figures report.
    char text[256];
    std::snprintf(text, sizeof text, "fps=%d%s pps=%d%s cpp=%d tpc=%d cpc=%d%s rpc=%d pf=%d apps=%d", loop.fps,
                  target - loop.fps > loop.fpstolerance ? "*" : "", t.pps.load(), t.physicsbehind.load() ? "*" : "",
                  t.cpp.load(), t.tpc.load(), t.cpc.load(), kern.counters.celloverflow.load() ? "*" : "", t.rpc.load(),
                  static_cast<int32_t>(phys.pf.load()), AveragePhysicsRate(now));
    return text;
}

void WriteStatusTexts(uint32_t now) {
    uint32_t since = now - loop.frametimebase;
    if (since > 10000) {
        loop.nextframetime -= since;
        loop.frametimebase = now;
    }
    SetStatusText(app.statusbar, SBP_ENERGY, EnergyText());
    loop.fps = MeasuredFps(now);
    SetStatusText(app.statusbar, SBP_RATES, RatesText(now));
    uint32_t next = loop.statusnext + 1000;
    loop.statusnext = MsReached(now, next) ? now : next;
    loop.stattime = now;
    physthread.physicsbehind.store(0);
    kern.counters.celloverflow.store(0);
    loop.statframes = loop.framecount;
}

bool MainLoopPass(uint32_t now) {
    ++loop.passes;
    ServicePhysicsRequests();
    // Before the next frame can take the device's picture of the one a repaint drew, and before a
    // close ends the recording that frame belongs to.
    RecordPaintedFrame();
    // A termination signal closes the window as the user would.
    CloseOnRequest();
    KeepFrameLimits();
    FrameOrWait(now);
    ServicePhysicsRequests();
    if (MsReached(now, loop.statusnext)) {
        WriteStatusTexts(now);
        ServicePhysicsRequests();
    }
    // The physics may post again while a handler runs (a logic that asks for a PDF in every
    // frame does so as soon as the export resumes it): what it posts meanwhile waits for the next
    // pass, so that the frames, the status texts and the close come round.
    UiDrain drain = BeginUiDrain();
    UiMessage m;
    while (TakeUiMessage(m, drain)) {
        if (m.message == kMsgQuit) {
            app.exitcode = static_cast<int32_t>(m.wparam);
            return false;
        }
        bool translated = !shell.paneledit && loop.translateaccel && loop.translateaccel(m);
        if (!translated && FilterLogicInput(app.mainwindow, m) == 0) DispatchUiMessage(m);
        ServicePhysicsRequests();
    }
    return true;
}

// The idle wait is on the physics thread's progress, so that is the event to set.
void WakeMainLoop() { phys.progressevent.Set(); }

int32_t RunMainLoop() {
    // The first frame and status texts of the program are due at once, as after a new scene.
    ResetLoopCounters(NowMs());
    while (MainLoopPass(NowMs())) {
    }
    return app.exitcode;
}

void ResetLoopCounters(uint32_t now) {
    loop.nextframetime = 0;
    // Due now, not at 0: the wrap-safe comparison takes 0 for a time ahead once the clock stands
    // past 2^31 ms, and the texts would stay unwritten for weeks.
    loop.statusnext = now;
    loop.stattime = now;
    loop.statframes = 0;
    loop.fps = 0;
    loop.framecount = 0;
}

void ResetLoopCounters() { ResetLoopCounters(NowMs()); }
