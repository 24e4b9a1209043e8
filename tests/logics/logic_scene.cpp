/*
 * Builds logic scenes straight in the global store and drives the logic passes over them, with no
 * other physics work in between. The helpers that add verts or logics or change an operand raise
 * `edited`, and RunLogicFrames answers it with one PrepareLogics before its next frame. Within a
 * frame the runner steers the passes through kern.frame: it sets solveriter before each one and
 * looks at logicabort after it. That state is global and outlives a test, so LogicTest::SetUp has
 * to reset it before a scene is built.
 */
#include "logic_scene.h"

#include <algorithm>
#include <bit>
#include <thread>
#include <vector>

#include "engine/create.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/random.h"
#include "logics/interpreter.h"
#include "logics/validate.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

// Cleared just before PrepareLogics runs, so a refused preparation is not repeated by a later call
// until something raises the flag again.
bool edited = true;

void RunPass(int32_t threads, RandomState* rngs, int32_t prepass) {
    if (threads <= 1) {
        RunLogics(0, 1, &rngs[0], prepass);
        return;
    }
    std::vector<std::thread> pool;
    // Slice s of `threads` draws only from rngs[s], so the array needs one generator per slice.
    // The capture copies s and the pointer.
    for (int32_t s = 0; s < threads; ++s) pool.emplace_back([=] { RunLogics(s, threads, &rngs[s], prepass); });
    // Joining here ends every slice before the caller moves solveriter or reads logicabort.
    for (std::thread& t : pool) t.join();
}

}  // namespace

void LogicTest::SetUp() {
    StoreTest::SetUp();
    machine.haltbadlogic.store(0);
    kern.frame.logicabort.store(0);
    kern.frame.solveriter.store(0);
    kern.frame.logicsinsolver.store(0);
    kern.counters.tpccount.store(0);
    phys.stopreq.store(0);
    phys.linkschanged.store(0);
    phys.nextdue.store(0);
    queues.nextlinkdue = queues.nextredrawdue = queues.nextbreakdue = 0;
    for (DueQueue* q : {&queues.spriteq}) std::fill(q->marks, q->marks + q->nof_marks, 0);
    for (DueQueue& q : queues.delq) std::fill(q.marks, q.marks + q.nof_marks, 0);
    ClearLogicErrorText();
    edited = true;
}

int32_t AddObj() { return NewObj(nullptr); }

int32_t AddVert(int32_t obj, float x, float y) {
    edited = true;
    return NewVert(obj, x, y, nullptr);
}

int32_t AddLogic(const char* name, int32_t l1, int32_t l2, int32_t l3, LogicSpec spec) {
    int32_t type = FindOpcode(name);
    // An unknown name fails the test without stopping it; the -1 is then stored as type 255.
    EXPECT_GE(type, 0) << name;
    int32_t i = NewLogic(0, 0, nullptr);
    LogicColumns& c = store.logics;
    c.type[i] = static_cast<uint8_t>(type);
    c.l1[i] = l1;
    c.l2[i] = l2;
    c.l3[i] = l3;
    c.l4[i] = spec.l4;
    c.edge[i] = spec.edge;
    c.enabled[i] = spec.enabled ? 1 : 0;
    c.rec[i].tu = spec.v;
    edited = true;
    return i;
}

int32_t Reg(float v, int32_t l1) { return AddLogic("REG", l1, -1, -1, {.v = v}); }
int32_t Holder(int32_t l1) { return AddLogic("REG", l1, -1, -1, {.enabled = false}); }

void MarkEdited() { edited = true; }

int32_t RunLogicFrames(int32_t frames, RunOptions o) {
    shell.states.itersextra = o.itersextra;
    machine.haltbadlogic.store(o.haltbadlogic);
    phys.physics.store(1);
    std::vector<RandomState> rngs(static_cast<size_t>(o.threads < 1 ? 1 : o.threads));
    // Seeds are fixed and set anew on each call, so a scene meets the same starting generators
    // every time.
    for (size_t s = 0; s < rngs.size(); ++s) SeedRandom(rngs[s], static_cast<uint32_t>(18 + s));
    RandomState frame;
    SeedRandom(frame, 17);
    int32_t done = 0;
    // The frame's plan, as PlanFrame makes it: the halts end the passes at its count.
    kern.frame.plan.passes = kRelaxIterations + FrameItersExtra(o.itersextra);
    for (int32_t f = 0; f < frames && phys.physics.load(); ++f) {
        kern.frame.logicabort.store(0);
        if (edited) {
            edited = false;
            if (PrepareLogics()) break;
        }
        ShuffleLogicOrder(frame);
        // The pre-pass is one slice on the calling thread, whatever o.threads says.
        RunLogics(0, 1, &frame, 1);
        if (kern.frame.logicabort.load()) break;
        // -1 stands for the enable pass and 0 for the execute pass.
        kern.frame.solveriter.store(-1);
        kern.frame.logicsinsolver.store(0);
        RunPass(o.threads, rngs.data(), 0);
        if (kern.frame.logicabort.load()) break;
        kern.frame.solveriter.store(0);
        RunPass(o.threads, rngs.data(), 0);
        if (kern.frame.logicabort.load()) break;
        std::atomic<int32_t>& pass = kern.frame.solveriter;
        // Iteration 0 is skipped because the execute pass already ran at solveriter 0; with 4
        // passes the logics run at 1, 2 and 3. The limit is read again each time round.
        for (pass.store(0); pass.load() < kern.frame.plan.passes; pass.fetch_add(1))
            if (kern.frame.logicsinsolver.load() && pass.load() != 0) RunPass(o.threads, rngs.data(), 0);
        if (kern.frame.logicabort.load()) break;
        // An aborted frame breaks out before this, so it advances neither pf nor the returned
        // count.
        phys.pf.fetch_add(1);
        ++done;
    }
    return done;
}

float Value(int32_t logic) { return store.logics.rec[logic].tu; }
// Comparing bits tells -0 from 0 and lets a NaN equal itself.
uint32_t ValueBits(int32_t logic) { return std::bit_cast<uint32_t>(store.logics.rec[logic].tu); }
uint32_t Colour(int32_t logic) { return store.logics.rec[logic].colour; }
int32_t Operand(int32_t logic, int32_t n) { return LogicOperand(logic, n); }
std::string ErrorText() { return LogicErrorText(); }

void SetOperand(int32_t logic, int32_t n, int32_t value) {
    SetLogicOperand(logic, n, value);
    edited = true;
}
