#include "engine/physics.h"

#include "logics/input.h"

PhysicsShared phys;

// Until the physics thread exists, pausing and resuming only flip the run flag: with no thread
// there is nothing to wait for.
int32_t PausePhysics(int32_t force) {
    if (phys.servicing.load() && !force) return phys.physics.load();
    return phys.physics.exchange(0);
}

void ResumePhysics(int32_t wasRunning, int32_t restartTimer) {
    if (!wasRunning) return;
    // A fresh run starts with empty rings: keys pressed while stopped are not the logics' input.
    if (restartTimer) EmptyInputRings();
    phys.prepared.store(0);
    phys.marksonly.store(0);
    phys.physics.exchange(1);
}

void ResumeAfterEdit(int32_t wasRunning) {
    if (wasRunning && !phys.servicing.load()) ResumePhysics(1, 0);
}
