// The pass machinery: slice bounds and the work counter, the halt from inside a pass, and many
// threads reporting errors at once.

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/random.h"
#include "logic_scene.h"
#include "logics/interpreter.h"
#include "logics/validate.h"
#include "model/machine.h"
#include "model/shell.h"

namespace {

class Passes : public LogicTest {};

// Every slice of every count visits each logic once, and the counter rises by the logic count.
TEST_F(Passes, SlicesCoverEveryLogicOnce) {
    for (int32_t n : {0, 5, 1000}) {
        for (int32_t count : {1, 4, 7}) {
            SetUp();
            std::vector<int32_t> counters;
            for (int32_t i = 0; i < n; ++i) {
                int32_t c = AddLogic("ADD", -1, -1);  // made valid below
                counters.push_back(c);
            }
            int32_t one = n ? Reg(1) : -1;
            for (int32_t c : counters) {
                SetOperand(c, 1, c);
                SetOperand(c, 2, one);
            }
            ASSERT_EQ(PrepareLogics(), 0);
            kern.frame.solveriter.store(0);
            kern.counters.tpccount.store(0);
            std::vector<RandomState> rngs(static_cast<size_t>(count));
            for (int32_t s = 0; s < count; ++s) RunLogics(s, count, &rngs[static_cast<size_t>(s)], 0);
            for (int32_t c : counters) ASSERT_EQ(Value(c), 1) << n << " logics, " << count << " slices";
            EXPECT_EQ(kern.counters.tpccount.load(), store.nof_logics);
        }
    }
}

TEST_F(Passes, FiveLogicsOverFourSlicesGiveTheLastSliceTwo) {
    for (int32_t i = 0; i < 5; ++i) Reg(0);
    // The counter tells how many positions each slice visited.
    ASSERT_EQ(PrepareLogics(), 0);
    kern.frame.solveriter.store(0);
    std::vector<int64_t> visited;
    for (int32_t s = 0; s < 4; ++s) {
        kern.counters.tpccount.store(0);
        RunLogics(s, 4, nullptr, 0);
        visited.push_back(kern.counters.tpccount.load());
    }
    EXPECT_EQ(visited, (std::vector<int64_t>{1, 1, 1, 2}));
}

TEST_F(Passes, ExecutePassErrorWithHaltEndsTheSolverIterations) {
    int32_t v = AddVert(AddObj(), 0, 0);
    int32_t db = AddLogic("DBQRY", v, -1, -1, {.enabled = false});
    int32_t bad = AddLogic("CPY", db, Reg(1));  // a level logic: runs in the execute pass
    ASSERT_EQ(RunLogicFrames(2, {.itersextra = 390, .haltbadlogic = 1}), 0);
    EXPECT_EQ(Colour(bad), kLogicErrorColour);
    EXPECT_EQ(kern.frame.logicabort.load(), 1);
    EXPECT_EQ(phys.physics.load(), 0);
    EXPECT_EQ(phys.stopreq.load(), 1u);
    // The halt ends the solver iterations before they start; the frame is abandoned.
    EXPECT_EQ(kern.frame.solveriter.load(), 400);
    EXPECT_EQ(phys.pf.load(), 0u);
}

TEST_F(Passes, SolverIterationHaltSetsTheIterationPastTheEnd) {
    int32_t v = AddVert(AddObj(), 0, 0);
    int32_t db = AddLogic("DBQRY", v, -1, -1, {.enabled = false});
    int32_t trig = Reg(1);
    AddLogic("CPY", db, Reg(1), -1, {.edge = -1, .l4 = trig});
    ASSERT_EQ(PrepareLogics(), 0);
    machine.haltbadlogic.store(1);
    kern.frame.logicabort.store(0);
    kern.frame.solveriter.store(-1);
    RunLogics(0, 1, nullptr, 0);  // enable pass
    kern.frame.solveriter.store(3);    // inside the relaxation
    kern.frame.plan.passes = 400;      // the frame's passes, as its plan clamped them
    RunLogics(0, 1, nullptr, 0);
    EXPECT_EQ(kern.frame.solveriter.load(), 400);
    EXPECT_EQ(kern.frame.logicabort.load(), 1);
}

TEST_F(Passes, PreparationWithHaltVisitsEveryLogic) {
    int32_t a = Reg(0), b = Reg(0);
    store.logics.type[a] = 250;
    store.logics.type[b] = 251;
    int32_t good = AddLogic("ADD", a, b, -1, {.enabled = false});
    machine.haltbadlogic.store(1);
    phys.physics.store(1);
    EXPECT_EQ(PrepareLogics(), 1);
    EXPECT_EQ(Colour(a), kLogicErrorColour);
    EXPECT_EQ(Colour(b), kLogicErrorColour);
    EXPECT_EQ(Colour(good), kLogicDisabledColour);
    EXPECT_EQ(ErrorText(), "Invalid instruction type (logic " + std::to_string(b) + ": type=251).");
    EXPECT_EQ(phys.physics.load(), 0);
}

// Many logics failing at once on several threads: the text always holds one whole message.
TEST_F(Passes, ConcurrentErrorsLeaveOneCompleteMessage) {
    int32_t v = AddVert(AddObj(), 0, 0);
    int32_t db = AddLogic("DBQRY", v, -1, -1, {.enabled = false});
    int32_t one = Reg(1);
    std::vector<int32_t> writers;
    for (int32_t i = 0; i < 4000; ++i) writers.push_back(AddLogic("CPY", db, one));
    std::set<std::string> allowed;
    for (int32_t w : writers) allowed.insert("CPY to DBQRY forbidden (logic " + std::to_string(w) + ": Ld=" + std::to_string(db) + ").");
    std::atomic<bool> done{false};
    std::atomic<int32_t> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            std::string t = ErrorText();
            if (t != "No error." && !allowed.count(t)) torn.fetch_add(1);
        }
    });
    RunLogicFrames(1, {.threads = 4});
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(allowed.count(ErrorText()));
    for (int32_t w : writers) ASSERT_EQ(Colour(w), kLogicErrorColour);
}

// Later solver iterations visit only what the first one found able to run there. A logic that
// can enable others while running in the solver (an edge-triggered opcode left with a NaN edge)
// makes every iteration look at every logic again.
TEST_F(Passes, SolverIterationsSeeLogicsEnabledInsideThem) {
    int32_t one = Reg(1), trig = Reg(1), never = Reg(5);
    int32_t target = AddLogic("ADD", -1, one, -1, {.edge = 1, .l4 = never});  // disabled by its trigger
    SetOperand(target, 1, target);
    // The enable pass disables a NaN edge with a trigger (nothing matches NaN): an LENW of the
    // execute pass enables it again.
    int32_t enabler = AddLogic("LENW", -1, one, -1, {.edge = 1, .l4 = trig});
    int32_t w = AddLogic("LENW", target, one, -1, {.edge = std::numeric_limits<float>::quiet_NaN(), .l4 = trig});
    SetOperand(enabler, 1, w);
    ASSERT_EQ(PrepareLogics(), 0);
    // The identity order visits target, then the enabler, then w in every pass.
    for (int32_t it = -1; it <= 4; ++it) {
        kern.frame.solveriter.store(it);
        RunLogics(0, 1, nullptr, 0);
    }
    EXPECT_EQ(Value(target), 4);  // once in each of the iterations 1 to 4
}

TEST_F(Passes, LaterSolverIterationsSkipWhatCannotRunThere) {
    int32_t one = Reg(1), trig = Reg(1);
    int32_t level = AddLogic("ADD", -1, one);
    SetOperand(level, 1, level);
    int32_t once = AddLogic("ADD", -1, one, -1, {.edge = 1, .l4 = trig});
    SetOperand(once, 1, once);
    int32_t solver = AddLogic("ADD", -1, one, -1, {.edge = -1, .l4 = trig});
    SetOperand(solver, 1, solver);
    // A disabled level logic never runs: only an edge-triggered opcode could enable it.
    int32_t off = AddLogic("ADD", -1, one, -1, {.enabled = false});
    SetOperand(off, 1, off);
    ASSERT_EQ(RunLogicFrames(2, {.threads = 3, .itersextra = 5}), 2);
    EXPECT_EQ(Value(level), 30);
    EXPECT_EQ(Value(once), 2);
    EXPECT_EQ(Value(solver), 30);
    EXPECT_EQ(Value(off), 0);
    // Every pass counts its whole slice: pre-pass, enable and execute passes, 14 iterations.
    EXPECT_EQ(kern.counters.tpccount.load(), 2 * 17 * store.nof_logics);
}

}  // namespace
