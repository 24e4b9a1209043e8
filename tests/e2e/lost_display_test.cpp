// The display goes away under the running program (the X server ends): the program ends too, with
// an exit code that says it did not end as asked, whether its scene was running, paused or being
// recorded; its message socket goes with it, and the frames a recording leaves are named on its
// error output.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/program.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

struct LostDisplayCase {
    const char* name;
    bool pause;
    bool record;  // a recording runs when the display goes
};

class LostDisplayTest : public ::testing::TestWithParam<LostDisplayCase> {
protected:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
        runtime_ = NewTempFolder("lost");
        ASSERT_FALSE(runtime_.empty());
        socket_ = runtime_ + "/revaruz/RevAruzParent.sock";
        ASSERT_TRUE(display_.Start()) << "could not start an X server";
    }
    void TearDown() override {
        if (program_.pid > 0) EndProgram(program_, SIGKILL, 5000);
        else if (!program_.errfile.empty()) unlink(program_.errfile.c_str());
        display_.End();
        if (!runtime_.empty()) std::system(("rm -rf " + runtime_).c_str());
    }
    // revaruz-msg's answer, or "" when none came within `ms`.
    std::string AskWithin(const std::string& args, uint32_t ms) {
        std::string out;
        const bool answered = WaitFor([&] {
            int status = -1;
            struct stat st {};
            if (stat(socket_.c_str(), &st) != 0) return false;
            out = MessageClient(socket_, args, &status);
            return status == 0;
        }, ms);
        return answered ? out : "";
    }

    OwnDisplay display_;
    std::string runtime_, socket_;
    Child program_;
};

TEST_P(LostDisplayTest, TheProgramEndsWithAFailureCode) {
    program_ = Start({ProgramPath("scenes/grid.raz")}, {"XDG_RUNTIME_DIR=" + runtime_, "DISPLAY=" + display_.name},
                     runtime_);
    // The socket can answer before the scene starts running.
    std::string running;
    ASSERT_TRUE(WaitFor([&] { return (running = AskWithin("app+401", 1000)) == "1\n"; }, kStartMs))
        << "waited for the scene to run, saw '" << running << "'; " << ErrorOutput(program_);
    if (GetParam().pause) {
        ASSERT_EQ(AskWithin("app+501 0", 5000), "0\n");
    }
    std::filesystem::path recording;
    if (GetParam().record) {
        ASSERT_EQ(AskWithin("app+525 1", 5000), "1\n");
        ASSERT_TRUE(WaitFor([&] { return !(recording = RecordingIn(runtime_)).empty(); }, 20000)) << "no recording folder";
        ASSERT_TRUE(WaitFor([&] { return FilesEndingIn(recording, ".lzo").size() >= 5; }, 30000)) << "no frames recorded";
    }
    // A few frames with the display still there.
    plat::SleepMs(300);
    display_.End();
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 15000 && ended == 0; waited += 20) {
        ended = waitpid(program_.pid, &status, WNOHANG);
        if (ended == 0) plat::SleepMs(20);
    }
    ASSERT_EQ(ended, program_.pid) << "the program was still running 15 s after its display went; "
                                   << ErrorOutput(program_);
    program_.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_LT(WEXITSTATUS(status), 128) << "ended as a fault";
    struct stat st {};
    EXPECT_NE(stat(socket_.c_str(), &st), 0) << "the message socket was left behind";
    const std::string said = ErrorOutput(program_);
    if (GetParam().record) {
        const size_t frames = FilesEndingIn(recording, ".lzo").size();
        EXPECT_GT(frames, 0u);
        const std::string named = "frames 1 to " + std::to_string(frames) + " were not converted; their frame files stay in '" +
                                  recording.string() + "'";
        EXPECT_NE(said.find(named), std::string::npos) << "the error output does not say '" << named << "': " << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, LostDisplayTest,
                         ::testing::Values(LostDisplayCase{"Running", false, false},
                                           LostDisplayCase{"Paused", true, false},
                                           LostDisplayCase{"Recording", false, true}),
                         [](const ::testing::TestParamInfo<LostDisplayCase>& info) { return info.param.name; });

}  // namespace
