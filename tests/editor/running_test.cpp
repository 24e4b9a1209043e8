// Dragging with the real physics thread: a falling vert is caught with the Select tool, held at
// the cursor while the scene runs, and released with or without its old velocity.

#include <gtest/gtest.h>

#include <cstdlib>

#include "editor/tools.h"
#include "editor_harness.h"
#include "engine/pause.h"
#include "engine/physics_thread.h"
#include "engine/reset.h"
#include "engine/service.h"
#include "model/kinds.h"
#include "model/shell.h"
#include "platform/sys.h"

namespace {

class RunningTest : public EditorTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 0);
        EditorTest::SetUp();
        shell.nthreads = 2;
        shell.stepscale = 8;  // a frame a millisecond
        StartPhysicsThread();
    }
    void TearDown() override {
        EXPECT_TRUE(StopPhysicsThread(plat::kInfinite));
        EditorTest::TearDown();
    }
    // Runs the scene for `frames` more frames, serving its requests as the GUI loop does.
    static bool RunFrames(uint32_t frames) {
        uint32_t until = phys.pf.load() + frames, start = plat::NowMs();
        while (phys.pf.load() < until) {
            if (plat::NowMs() - start > 20000) return false;
            phys.progressevent.Wait(1);
            ServicePhysicsRequests();
        }
        return true;
    }
};

TEST_F(RunningTest, AFallingVertIsHeldAtTheCursorAndReleased) {
    for (bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "released with Ctrl" : "released without Ctrl");
        ResetScene();
        editor.mousex = editor.mousey = -1;
        int32_t v = LoneVert(0, 200);
        ResumePhysics(1, 1);
        ASSERT_TRUE(RunFrames(30));
        Tool(ID_T_SELECT);
        int32_t was = PausePhysics(0);  // the press is made at the vert where it is now
        PointVertex& p = store.verts.rec[v];
        float x = p.x, y = p.y, fall = p.y - p.tv;
        ResumePhysics(was, 0);
        ASSERT_LT(fall, 0) << "the vert falls";
        Press(x, y, plat::kModShift);
        ASSERT_EQ(store.nof_grabs, 1);
        Move(x + 40, y + 30, plat::kModShift | plat::kModLButton);
        ASSERT_TRUE(RunFrames(20));
        was = PausePhysics(0);
        // Each frame puts it at the target before the frame's own small corrections.
        EXPECT_NEAR(p.x, store.grabs.x[0], 0.05);
        EXPECT_NEAR(p.y, store.grabs.y[0], 0.05);
        EXPECT_NEAR(p.x, x + 40, 1.0);
        float graby = store.grabs.dy[0];
        // Released while the scene stands, so that no frame moves the vert before it is looked at.
        Release(x + 40, y + 30, plat::kModShift | (ctrl ? plat::kModCtrl : 0));
        EXPECT_EQ(store.nof_grabs, 0);
        // With Ctrl the vert falls on as it fell when caught; without, it starts from rest.
        if (ctrl) EXPECT_NEAR(p.y - p.tv, graby, 1e-3);
        else EXPECT_GT(p.y - p.tv, graby + 1e-3);
        ResumePhysics(was, 0);
        ASSERT_TRUE(RunFrames(10));
        EXPECT_LT(store.verts.rec[v].y, y + 30) << "it falls again";
        PausePhysics(1);
    }
}

}  // namespace
