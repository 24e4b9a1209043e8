// What the engine asks of the layers above it: the logic machine's passes in every frame, the
// database link's start and end on the physics threads and the closing of a deleted logic's
// connection, and the main window's clocks, "Physics" box and close. The logic machine and the
// application install them at start-up; null, the headless default, does without.
#pragma once

#include <cstdint>

#include "engine/random.h"

struct ProgramError;

// What a frame asks of the logic machine; a null entry is skipped.
struct LogicHooks {
    // One pass over slice `slice` of `count` of the logics; `prepass` nonzero for the pre-pass,
    // else the pass that `kern.frame.solveriter` names (-1 enable, 0 execute, above 0 in the solver).
    void (*RunLogics)(int32_t slice, int32_t count, RandomState* rng, int32_t prepass) = nullptr;
    // After an edit: identity visiting order, the error text reset, every logic validated and
    // coloured. Returns 1 when a bad logic halted the physics (`kern.frame.logicabort` is then set).
    int32_t (*PrepareLogics)() = nullptr;
    // The frame's shuffle of the logics' visiting order, on the physics thread's generator.
    void (*ShuffleLogicOrder)(RandomState& rng) = nullptr;
};

// The link to the embedded database server, as far as the physics threads start and end it and
// deleting a logic closes its connection. Null hooks (the headless default until the database
// link fills them in) mean no server: `dbok` stays clear and no thread starts or ends a database
// thread. Every start and end is made with `indb` set.
struct DatabaseLink {
    int32_t (*serverstart)() = nullptr;  // sets `dbok` when the server runs; 0 on success
    void (*serverend)() = nullptr;       // also deletes the lock
    int32_t (*threadstart)() = nullptr;  // 0 on success; a failure clears `dbok`
    void (*threadend)() = nullptr;
    // Closes the connection a DBQRY logic keeps in its value slots, as deleting it must; 1 when
    // one was closed.
    int32_t (*closeconnection)(int32_t logic) = nullptr;
    // Stops the database query that holds the physics thread, for a pause that must not wait
    // for it any longer; 1 when one was running.
    int32_t (*stopquery)() = nullptr;
};

struct EngineHooks {
    LogicHooks logics;
    DatabaseLink database;
    // The main loop's frame and status clocks start again with a new scene.
    void (*loopreset)() = nullptr;
    // Checks or unchecks the main window's "Physics  (F5)" box with the run timer.
    void (*physicscheck)(int32_t checked) = nullptr;
    // Nonzero while the program closes (a termination signal came, or the window's close is past
    // its save prompt): a pause then stops a query that holds the frame instead of waiting.
    int32_t (*closing)() = nullptr;
    // A program error on the physics thread: shown as the top-level handler shows one, and the
    // program ends; it does not return.
    void (*fatal)(const ProgramError& error) = nullptr;
};

inline EngineHooks enginehooks;
