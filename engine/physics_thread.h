// The physics thread: the one thread that steps the scene.
//
// It owns the lifetime of the embedded database server, of the sound classes and of the worker
// pool, and runs a paced loop that may run one frame per pass. It never changes counts or column
// blocks of the store; what a frame wants created or deleted goes into the request queues, which
// the GUI thread applies between frames. The GUI thread steers it through the flags of `phys`
// (model/physics.h) and the two events there.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/random.h"
#include "platform/sys.h"

// 1 while the server runs; every database operation does nothing while it is 0. Cleared for good
// when a thread's registration fails.
extern std::atomic<int32_t> dbok;
// Set while a thread is inside a library call that may take long (the exit path waits on it).
extern std::atomic<int32_t> indb;

struct PhysicsThreadState {
    std::atomic<int32_t> physicsquit{0};  // set once at program end: the loop ends
    // Set once the thread has started the database server, the sounds and the workers and runs
    // its loop: what it takes of memory at start-up it has taken.
    std::atomic<int32_t> running{0};
    std::atomic<uint32_t> looptime{0};    // ms clock at the top of the current pass

    // Statistics of the last interval, for the status bar (GUI thread reads).
    std::atomic<int32_t> pps{0}, cpp{0}, tpc{0}, cpc{0}, rpc{0};
    std::atomic<int32_t> physicsbehind{0};  // more passes were late than on time
    // `pf` and time of the last update, next update; the undo snapshots read and restore them.
    std::atomic<uint32_t> statpf{0}, stattime{0}, statnext{0};
    std::atomic<uint32_t> statupdates{0};             // updates so far
    std::atomic<int32_t> statrestart{0};  // a new scene: the next pass starts the figures again

    // The loop's own (physics thread).
    uint32_t nextpass = 0;  // ms
    int32_t lateness = 0;   // late passes minus passes on time in this interval

    std::atomic<uint64_t> frames{0};  // completed frames since start, for benchmarks
    // Benchmarks: step as fast as the frames allow instead of pacing (set before the start), and
    // hear of every completed frame with its duration on the physics thread.
    bool unpaced = false;
    void (*framedone)(uint64_t micros) = nullptr;
    // Benchmarks: while `stopatpf` is set no frame starts once `pf` reads `stoppf`, so a run asked
    // for N frames stops after exactly N however many threads step it (set before the start).
    bool stopatpf = false;
    uint32_t stoppf = 0;
    plat::Thread thread;
};

extern PhysicsThreadState physthread;

// The pacing period in ms for a speed: 8 at 1, 1 at 8, 100 at 0.08.
uint32_t PacingPeriod(float stepscale);

// One pacing decision: whether to sleep and until when, the next pass time, and the change of
// the lateness balance.
struct PaceDecision {
    bool sleep;
    uint32_t sleepuntil;
    uint32_t next;
    int32_t lateness;  // -1 on time, +1 late
};
PaceDecision Pace(uint32_t now, uint32_t next, uint32_t period, bool lockstep);

// The statistics step at a pass with now >= `statnext`.
void UpdateStatistics(uint32_t now);
// Whether a pass at clock reading `now` runs the statistics step.
bool StatisticsDue(uint32_t now);
// The once-a-second figures start again for a new scene at clock reading `now`: cleared, and the
// next update due at once.
void RestartStatistics(uint32_t now);
// A new scene's figures: cleared now, and started again by the physics thread's next pass. The
// reset reads no clock for them, so equal scenes leave equal undo snapshots whenever they start.
void RequestStatisticsRestart();

// Thread procedure. Started once by StartPhysicsThread.
void PhysicsThread();
// Starts the physics thread; `nthreads` is read from the shell.
void StartPhysicsThread();
// Pauses, asks the thread to end and waits at most `ms` for it. True when it ended; a thread
// that did not end is left to run out on its own.
bool StopPhysicsThread(uint32_t ms);

// The database thread start and end every physics thread does (workers included).
void DatabaseThreadStart();
void DatabaseThreadEnd();
