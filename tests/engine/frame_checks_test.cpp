// The frame's own checks of its plan (platform/check.h), which the test programs' layers carry:
// a plan whose ranges the kernels' tables cannot hold stops the program where it is made, with
// the broken condition, instead of letting the jobs write past their tables.

#include <gtest/gtest.h>

#include "bench/scenes.h"
#include "engine/frame.h"
#include "engine/kernels.h"
#include "engine/random.h"
#include "model/physics.h"
#include "model/shell.h"
#include "support.h"

namespace {

class FrameChecksTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(AllocateKernels());
        ASSERT_TRUE(BuildScene("pile", 500));
        phys.pf.store(0);
        phys.prepared.store(0);
    }
    void TearDown() override { framerunner = FrameRunner{}; }
};

// Each block of a job runs here on this thread, as a pool of `framerunner.nslices` would.
void PostOnThisThread(int32_t job, RandomState& own) {
    for (int32_t b = 0; b < framerunner.nslices; ++b) RunJobBlock(job, b, framerunner.nslices, own);
}

TEST_F(FrameChecksTest, APlanOfMoreBlocksThanTheTablesHoldStopsTheFrame) {
#ifndef REVARUZ_CHECKS
    GTEST_SKIP() << "built without the program's checks";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    framerunner.PostJob = PostOnThisThread;
    framerunner.nslices = 4;
    EXPECT_EQ(StepFrame(), FRAME_DONE);  // a pool the tables hold
    framerunner.nslices = kBlockLimit + 1;
    EXPECT_DEATH(StepFrame(), "frame\\.cpp:[0-9]+: check failed: plan\\.poolblocks >= 1 && plan\\.poolblocks <= kBlockLimit");
}

}  // namespace
