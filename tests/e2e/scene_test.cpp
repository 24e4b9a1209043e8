// The real program started on a scene: its title names the scene, the scene that asks to start at
// once runs while the window pumps, and a missing file leaves an empty scene after saying so.
#include <gtest/gtest.h>

#include <string>

#include "e2e/program.h"
#include "e2e/scene_program.h"
#include "platform/desktop.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

class SceneStartTest : public SceneProgramTest {};

TEST_F(SceneStartTest, TheTitleNamesTheSceneAndItsPhysicsRunsWhileTheWindowPumps) {
    program_ = Start({scene_}, {"XDG_RUNTIME_DIR=" + folder_});
    uint32_t w = WaitForProgram(program_, "grid - Rev Aruz", kStartMs);
    ASSERT_NE(w, 0u) << "waited for the window and for its socket to answer; " << ErrorOutput(program_);
    // The scene asks to start at once: the run flag is up while the window pumps.
    EXPECT_EQ(Ask("app+401"), 1);
    // An unmodified scene closes without asking anything.
    EXPECT_EQ(CloseAndWaitExit(program_, w), 0) << ErrorOutput(program_);
}

TEST_F(SceneStartTest, AMissingFileIsReportedAndLeavesAnEmptyScene) {
    program_ = Start({folder_ + "/nowhere.raz"}, {"XDG_RUNTIME_DIR=" + folder_});
    // The box names the file; the window shows once it is closed.
    uint32_t box = 0;
    for (int i = 0; i < 200 && !box; ++i) {
        box = plat::FindDesktopWindow("Rev Aruz", program_.pid);
        if (box && plat::DesktopWindowTitle(box) != "Rev Aruz") box = 0;
        if (!box) plat::SleepMs(100);
    }
    ASSERT_NE(box, 0u) << ErrorOutput(program_);
    // A close request that comes before the box is ready for it is lost: it is repeated while
    // the box stands, as a user would click again.
    uint32_t w = 0;
    for (int attempt = 0; attempt < 10 && !w; ++attempt) {
        plat::CloseDesktopWindow(box);
        w = WaitForWindow(program_, " - Rev Aruz", 2000);
    }
    ASSERT_NE(w, 0u) << "the main window did not show after the box was closed: " << ErrorOutput(program_);
    EXPECT_EQ(Ask("app+401"), 0);  // nothing runs
    EXPECT_EQ(CloseAndWaitExit(program_, w), 0);
}

}  // namespace
