// The real program started on a scene: its title names the scene, the scene that asks to start at
// once runs while the window pumps, and a missing file leaves an empty scene after saying so.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "e2e/program.h"
#include "platform/desktop.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

class SceneStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        char folder[] = "/tmp/revaruz_scene_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        runtime_ = folder;
        socket_ = runtime_ + "/revaruz/RevAruzParent.sock";
    }
    void TearDown() override {
        if (program_.pid > 0 && kill(program_.pid, 0) == 0) {
            kill(program_.pid, SIGTERM);
            WaitExit(program_, 15000);
        }
        if (!runtime_.empty()) std::system(("rm -rf " + runtime_).c_str());
    }
    void StartOn(const std::string& scene) {
        program_ = Start({scene}, {"XDG_RUNTIME_DIR=" + runtime_});
    }
    // revaruz-msg's answer to one message, as a number; INT64_MIN when none came.
    int64_t Ask(const std::string& args) {
        struct stat st {};
        for (int i = 0; i < 200 && stat(socket_.c_str(), &st) != 0; ++i) plat::SleepMs(50);
        int status = 0;
        const std::string out =
            CommandOutput(ProgramPath("revaruz-msg") + " --socket " + socket_ + " " + args + " 2>/dev/null", &status);
        if (status != 0) return INT64_MIN;
        return out.empty() ? INT64_MIN : std::strtoll(out.c_str(), nullptr, 10);
    }

    std::string runtime_, socket_;
    Child program_;
};

TEST_F(SceneStartTest, TheTitleNamesTheSceneAndItsPhysicsRunsWhileTheWindowPumps) {
    StartOn(ProgramPath("scenes/grid.raz"));
    uint32_t w = WaitForProgram(program_, "grid - Rev Aruz", 20000);
    ASSERT_NE(w, 0u) << ErrorOutput(program_);
    // The scene asks to start at once: the run flag is up while the window pumps.
    EXPECT_EQ(Ask("app+401"), 1);
    // An unmodified scene closes without asking anything.
    EXPECT_EQ(CloseAndWaitExit(program_, w), 0) << ErrorOutput(program_);
}

TEST_F(SceneStartTest, AMissingFileIsReportedAndLeavesAnEmptyScene) {
    StartOn(runtime_ + "/nowhere.raz");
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
