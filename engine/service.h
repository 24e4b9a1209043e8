// The request service: applies, on the GUI thread and between frames, what the physics frames
// asked for through the request queues (deletions with their sounds, burning explosive sticks,
// creations for logics, sprite redraws, the logics' control messages), then tells the physics
// thread what to rebuild and releases it by raising `nextdue`.
#pragma once

#include <cstdint>

struct ServiceState {
    // Sends a logic's control message to the main window and returns its reply; the shell fills
    // it in (headless: the stand-in window procedure).
    intptr_t (*sendmessage)(uint32_t msg, uintptr_t wParam, intptr_t lParam) = nullptr;
    // Counts, for reports and tests.
    uint64_t services = 0;   // passes that found requests due
    uint64_t applied = 0;    // deletions, burning steps, creations, redraws and messages applied
    uint64_t refused = 0;    // entries whose item, logic or operands no longer exist
};

extern ServiceState service;

// GUI thread only: the top of every main-loop pass, before every rendered frame, and every
// millisecond while PausePhysics or ResumePhysics waits. Does nothing unless a request is due.
void ServicePhysicsRequests();

// Messages a scene may not send through SMSG: all but those another program may send (see
// OutsideMessageAllowed).
bool SmsgRefused(uint32_t msg, uintptr_t wParam);

// Levels of the breaking sounds (1 full): an explosive stick burning with rest length `len` and
// explosiveness `e`, and a wooden stick of strength `strength`.
float ExplosionLevel(float len, float e);
float WoodLevel(float strength);
