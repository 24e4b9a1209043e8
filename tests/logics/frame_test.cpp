// The logic machine inside the real physics frame: the hooks installed, the passes run in the
// frame's order, the solver iterations run level logics, requests hold the next frame and a halt
// abandons the frame.

#include <gtest/gtest.h>

#include "engine/frame.h"
#include "engine/hooks.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "logic_scene.h"
#include "logics/interpreter.h"
#include "model/machine.h"
#include "model/queues.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

class LogicFrame : public LogicTest {
protected:
    void SetUp() override {
        LogicTest::SetUp();
        InstallLogicHooks();
        ASSERT_TRUE(AllocateKernels());
        phys.physics.store(1);
    }
    void TearDown() override { enginehooks.logics = LogicHooks{}; }
};

TEST_F(LogicFrame, LogicsRunInEveryPassOfTheFrame) {
    int32_t v = AddVert(AddObj(), 0, 500);  // falls under gravity
    int32_t one = Reg(1);
    int32_t level = AddLogic("ADD", -1, one);
    store.logics.l1[level] = level;
    int32_t height = AddLogic("VYR", Holder(v), -1, -1, {.edge = 1});  // pre-pass, once a frame
    int32_t speed = AddLogic("VVYR", Holder(v), -1, -1, {.edge = 1, .l4 = one});
    for (int32_t f = 0; f < 3; ++f) ASSERT_EQ(StepFrame(), FRAME_DONE);
    EXPECT_EQ(Value(level), 30);  // the execute pass and nine solver iterations a frame
    EXPECT_LT(Value(height), 500);
    EXPECT_LT(Value(speed), 0);
    EXPECT_EQ(Colour(speed), kLogicDisabledColour);
    EXPECT_EQ(phys.pf.load(), 3u);
}

TEST_F(LogicFrame, ARequestHoldsTheNextFrameUntilServed) {
    AddLogic("NEWV", -1, Reg(1), Reg(2), {.edge = 1});
    ASSERT_EQ(StepFrame(), FRAME_DONE);
    EXPECT_EQ(queues.newq[KIND_VERT].count.load(), 1);
    EXPECT_EQ(StepFrame(), FRAME_HELD);
}

TEST_F(LogicFrame, AHaltAbandonsTheFrame) {
    int32_t v = AddVert(AddObj(), 0, 500);
    int32_t db = AddLogic("DBQRY", v, -1, -1, {.enabled = false});
    AddLogic("INC", db);
    machine.haltbadlogic.store(1);
    EXPECT_EQ(StepFrame(), FRAME_ABORTED);
    EXPECT_EQ(phys.pf.load(), 0u);
    EXPECT_EQ(phys.physics.load(), 0);
    EXPECT_EQ(phys.stopreq.load(), 1u);
    EXPECT_EQ(store.verts.rec[v].y, 500);  // nothing after the pre-pass ran
}

}  // namespace
