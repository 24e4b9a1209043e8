// A named pipe where a scene or a picture is expected: the programs refuse it at once, as a file
// they cannot open, instead of waiting for ever for a writer that never comes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/program.h"
#include "e2e/scene_program.h"
#include "engine/create.h"
#include "model/store.h"
#include "save/write.h"
#include "support.h"

namespace {

using namespace e2e;

// Each test puts a FIFO with no writer where a file is expected, so a plain blocking open for
// reading would never return. The fixture makes the pipe in the scene folder, and its tests pass
// it to physbench, to the program as an argument and through the Open dialog. The last test saves
// its own scene, in which a vert's text names the pipe. The program is also asked for app+401 over
// its socket, because a window alone does not prove that it still handles messages.
class PipeFilesTest : public SceneProgramTest {
protected:
    void SetUp() override {
        SceneProgramTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the rest
        // would still run.
        if (IsSkipped()) return;
        pipe_ = folder_ + "/pipe.raz";
        // Mode 0600 lets this user open the pipe, so a refusal does not come from missing
        // permission.
        ASSERT_EQ(mkfifo(pipe_.c_str(), 0600), 0);
    }
    std::string pipe_;
};

TEST_F(PipeFilesTest, PhysbenchRefusesAPipeToLoad) {
    int status = -1;
    // After 30 s timeout sends SIGKILL, seen as status 128 + 9 = 137; 2>&1 brings the error text
    // into out.
    const std::string out =
        CommandOutput("timeout -s KILL 30 " + ProgramPath("physbench") + " --load " + pipe_ + " 2>&1", &status);
    EXPECT_EQ(status, 1) << "137: still waiting on the pipe after 30 s; " << out;
    EXPECT_NE(out.find("unable to open file '" + pipe_ + "'"), std::string::npos) << out;
}

TEST_F(PipeFilesTest, APipeGivenToTheProgramIsReportedAndTheProgramGoesOn) {
    program_ = Start({pipe_}, {"XDG_RUNTIME_DIR=" + folder_});
    ASSERT_TRUE(CloseMessageBox()) << "no box said the pipe cannot be opened: " << ErrorOutput(program_);
    window_ = WaitForProgram(program_, "<New scene> - Rev Aruz", kStartMs);
    ASSERT_NE(window_, 0u) << ErrorOutput(program_);
    EXPECT_EQ(Ask("app+401"), 0) << "the program answers, and nothing runs";
    EXPECT_EQ(CloseAndWaitExit(program_, window_), 0);
}

TEST_F(PipeFilesTest, APipeChosenInTheOpenDialogIsReportedAndTheSceneStays) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    StartOn(scene_, "grid - Rev Aruz");
    ASSERT_TRUE(OpenThroughDialog(pipe_));
    ASSERT_TRUE(CloseMessageBox()) << "no box said the pipe cannot be opened";
    EXPECT_TRUE(WaitForTitle("grid - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    EXPECT_NE(Ask("app+401"), INT64_MIN) << "the program does not answer";
}

// A vert's text may name a picture file to draw the vert with; a pipe there is drawn as no picture.
class PipeSpriteTest : public StoreTest {};

TEST_F(PipeSpriteTest, AVertWhosePictureIsAPipeDoesNotHoldUpTheProgram) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
    const std::string dir = NewTempFolder("sprite");
    ASSERT_FALSE(dir.empty());
    const std::string pipe = dir + "/picture.bmp", scene = dir + "/sprite.raz";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    int32_t obj = NewObj(nullptr);
    int32_t v = NewVert(obj, 0, 0, nullptr);
    // snprintf cuts a path longer than the vert's text field, which would then no longer name the
    // pipe.
    std::snprintf(store.verts.ctfn[v].bytes, sizeof store.verts.ctfn[v].bytes, "%s", pipe.c_str());
    ASSERT_EQ(SaveModelFile(scene.c_str(), 0), 1);
    Child program = Start({scene}, {"XDG_RUNTIME_DIR=" + dir});
    const uint32_t window = WaitForProgram(program, "sprite - Rev Aruz", kStartMs);
    // EXPECT rather than ASSERT, so that a failure still reaches the kill and the folder's removal
    // below.
    EXPECT_NE(window, 0u) << "the window never showed";
    const std::string socket = dir + "/revaruz/RevAruzParent.sock";
    struct stat st {};
    // Waits at most 200 * 50 ms = 10 s for the socket file, which may appear later than the
    // window.
    for (int i = 0; i < 200 && stat(socket.c_str(), &st) != 0; ++i) plat::SleepMs(50);
    int status = -1;
    const std::string answer = MessageClient(socket, "--timeout 5000 app+401", &status);
    EXPECT_EQ(status, 0) << "the program does not answer: " << answer;
    EndProgram(program, SIGKILL, 5000);
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
