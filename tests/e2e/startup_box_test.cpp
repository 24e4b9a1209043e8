// A box that the opening of the command line's file raises while the program starts (a file that is
// no scene; a scene whose last save did not finish, with the copy that holds its older text) stays
// on the screen until it is answered, start after start, and the program goes on once it is. The
// starts and the busy loops beside them can be raised for a longer check:
// REVARUZ_STARTUP_BOX_STARTS (5) and REVARUZ_STARTUP_BOX_LOAD (0 busy processes).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "e2e/program.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

int32_t FromEnvironment(const char* name, int32_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// Busy processes beside the program, ended with the test.
struct BusyLoops {
    std::vector<pid_t> pids;
    explicit BusyLoops(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                _exit(127);
            }
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
};

struct BoxCase {
    const char* name;
    const char* file;      // the command line's file, in the test's folder
    const char* text;      // written into it; null: a scene physbench writes
    const char* copy;      // a copy of an unfinished save beside it, or null
    const char* boxstart;  // how the box's "<caption>: <text>" begins
};

class StartUpBoxTest : public ::testing::TestWithParam<BoxCase> {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        if (std::system("command -v openbox >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "openbox is not installed (scripts/setup.sh installs it)";
        folder_ = NewTempFolder("startbox");
        ASSERT_FALSE(folder_.empty());
        // The window manager maps and frames the windows in its own time, as a desktop does.
        desktop_.name = std::getenv("DISPLAY");
        ASSERT_TRUE(desktop_.StartManager({"openbox"}));
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        desktop_.End();
        if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
    }

    // One start: the box shows, is still mapped a while later, and goes only when answered.
    void StartAndAnswer(int32_t round) {
        const BoxCase& c = GetParam();
        const std::string run = folder_ + "/run" + std::to_string(round);
        const std::string trace = run + "/trace";
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        program_ = Start({folder_ + "/" + c.file}, {"XDG_RUNTIME_DIR=" + run, "REVARUZ_TEXT_TRACE=" + trace}, folder_);
        const std::string at = "start " + std::to_string(round + 1) + ": ";
        const std::string box = WaitForShownBox(program_.pid, trace, 0, kStartMs);
        ASSERT_EQ(box.rfind(c.boxstart, 0), 0u) << at << "the box that showed: '" << box << "'\n" << ErrorOutput(program_);
        const std::string caption = box.substr(0, box.find(": "));
        // Nothing answers it: it must still be there after the start-up's other steps had their turn.
        const uint64_t until = plat::NowMs() + 2000;
        uint32_t shown = 0;
        while (plat::NowMs() < until) {
            shown = FindShownBox(program_.pid, caption);
            ASSERT_NE(shown, 0u) << at << "the box went by itself\n" << ErrorOutput(program_);
            plat::SleepMs(50);
        }
        ASSERT_TRUE(PressKeys(shown, "Return"));
        EXPECT_TRUE(WaitUntilServing(program_, kStartMs)) << at << "the program did not go on after the box";
        EXPECT_EQ(TracedBoxes(trace).size(), 1u) << at << "more boxes than one";
        kill(program_.pid, SIGTERM);
        EXPECT_EQ(WaitExit(program_, 15000), 0) << at << ErrorOutput(program_);
        program_ = Child{};
    }

    std::string folder_;
    OwnDisplay desktop_;  // the test program's display, with a window manager of the test's own
    Child program_;
};

TEST_P(StartUpBoxTest, StaysUntilAnswered) {
    const BoxCase& c = GetParam();
    const std::string file = folder_ + "/" + c.file;
    if (c.text) std::ofstream(file) << c.text;
    else ASSERT_EQ(std::system((ProgramPath("physbench") + " --scene pile --verts 100 --frames 1 --save " + file +
                                " > /dev/null 2>&1").c_str()), 0);
    if (c.copy) std::system(("cp " + file + " " + folder_ + "/" + c.copy).c_str());
    BusyLoops load(FromEnvironment("REVARUZ_STARTUP_BOX_LOAD", 0));
    const int32_t starts = FromEnvironment("REVARUZ_STARTUP_BOX_STARTS", 5);
    for (int32_t round = 0; round < starts && !HasFatalFailure(); ++round) StartAndAnswer(round);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartUpBoxTest,
    ::testing::Values(BoxCase{"NotAScene", "notes.raz", "shopping: bread, milk\r\n", nullptr, "Rev Aruz: Unable to open file"},
                      BoxCase{"UnfinishedSave", "s.raz", nullptr, "s.raz.old~", "Rev Aruz: A save of '"}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return info.param.name; });

}  // namespace
