// The pause and resume handshake between the GUI thread and the physics thread.
//
// The store has no lock: the GUI thread changes it only while the physics thread does not step.
// Both sides wait one millisecond at a time and serve the physics requests in between, so a
// physics thread held at a due frame, or a logic that keeps requesting, cannot deadlock the GUI.

#include "engine/pause.h"

#include "engine/hooks.h"
#include "engine/service.h"
#include "model/input.h"
#include "model/messages.h"
#include "model/shell.h"
#include "model/states.h"


namespace {

// Whether a pause that has waited `waited` ms stops the database query that holds the frame.
bool StopsQuery(uint32_t waited) {
    return waited >= kPauseStopsQueryMs || (enginehooks.closing && enginehooks.closing());
}

}  // namespace

int32_t PausePhysics(int32_t force) {
    // Inside the request service the physics thread is held already.
    if (phys.servicing.load() && !force) return phys.physics.load();
    const int32_t was = phys.physics.exchange(0);
    phys.wakeevent.Set();
    const uint32_t start = plat::NowMs();
    bool busy = false;
    // Without a physics thread nobody steps, and nobody would acknowledge.
    while (phys.threadstarted && phys.physicsbusy.load()) {
        // `physics` was cleared by exchange before `physicsidle` is read, and the thread sets
        // `physicsidle` by exchange before it reads `physics`: a thread seen idle will not start
        // another frame.
        if (!force && phys.physicsidle.load() && phys.nextdue.load() == 0 && !IsLockstep()) break;
        phys.progressevent.Wait(1);
        ServicePhysicsRequests();
        // A frame may wait for a scene's query; the user sees that the program waits.
        const uint32_t waited = plat::NowMs() - start;
        if (!busy && waited >= kPauseBusyCursorMs) {
            SetBusyCursor(1);
            busy = true;
        }
        if (StopsQuery(waited) && enginehooks.database.stopquery) enginehooks.database.stopquery();
    }
    if (busy) SetBusyCursor(0);
    if (force && phys.runtimer) {
        const uint32_t now = plat::NowMs();
        phys.runtimertotal += now - phys.runtimerstart;
        phys.runtimerstop = now;
        phys.runtimer = 0;
        if (enginehooks.physicscheck) enginehooks.physicscheck(0);
    }
    return was;
}

void ResumePhysics(int32_t wasRunning, int32_t restartTimer) {
    if (!wasRunning) return;
    if (restartTimer) {
        // A fresh run starts with empty rings: keys pressed while stopped are not the logics' input.
        EmptyInputRings();
        if (IsLockstep()) {
            phys.grantedframes.exchange(LockstepFrames(shell.states.speed));
            phys.wakeevent.Set();
        }
        if (!phys.runtimer) {
            phys.runtimerstart = plat::NowMs();
            phys.runtimer = 1;
            if (enginehooks.physicscheck) enginehooks.physicscheck(1);
        }
    }
    phys.prepared.store(0);
    phys.marksonly.store(0);
    phys.physics.exchange(1);
    phys.wakeevent.Set();
    // Until the thread has started a frame (or a pass with `physics` set, in lockstep), or the
    // run flag was cleared again meanwhile, by a logic halt for example. Inside the request
    // service the thread is held until the service ends, so waiting there could never end.
    while (phys.threadstarted && !phys.servicing.load() && phys.physics.load() && !phys.physicsbusy.load()) {
        phys.progressevent.Wait(1);
        ServicePhysicsRequests();
    }
}

void ResumeAfterEdit(int32_t wasRunning) {
    if (wasRunning && !phys.servicing.load()) ResumePhysics(1, 0);
}
