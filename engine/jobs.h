// The codes of the jobs a physics frame posts to the pool, each cut into blocks.
#pragma once

#include <cstdint>

// Posted in the worker pool's `physjob`; 0 is none, and no other code is posted.
enum PhysicsJob : int32_t {
    JOB_NONE = 0,
    JOB_RESEED = 1,     // with `deterministic`: SeedRandom(state, block + 18), one block per slice
    JOB_RELAX = 2,      // RelaxConstraints
    JOB_QUIT = 3,       // no work; the worker ends
    JOB_BIN = 5,        // logic enable pass, then BinVerts
    JOB_PAIRS = 6,      // logic execute pass, then BuildPairsAndForces
    JOB_INTEGRATE = 7,  // the blocks' shuffles of pairs and rods, then IntegrateVerts
    JOB_FORCES = 8,     // ApplyForces, before each of the first ten relaxation passes
    JOB_WRITEBACK = 9,  // the packed positions back into the vert records
    JOB_ORDER = 10,     // a step of making the space order (OrderBlock)
    JOB_PAIRS_AGAIN = 11,    // the collision pairs built again inside the frame (the skin)
    JOB_SHUFFLE_PAIRS = 12,  // their shuffle
};
