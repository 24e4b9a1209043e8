// A termination signal (SIGTERM) while a dialog or a box is up: the dialog goes as if cancelled and
// the program closes as the window's close button would, asking first to save a modified scene.
// SIGHUP (the terminal it was started from closed) does the same, and a termination signal that
// comes while the program is still starting ends it once it stands.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/program.h"
#include "platform/desktop.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

class TerminationSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        runtime_ = NewTempFolder("term");
        ASSERT_FALSE(runtime_.empty());
        socket_ = runtime_ + "/revaruz/RevAruzParent.sock";
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!runtime_.empty()) std::system(("rm -rf " + runtime_).c_str());
    }
    // The program's window whose title is exactly `title` (the main window's holds the box's too).
    uint32_t ExactTitle(const std::string& title) {
        const std::string ids =
            CommandOutput("xdotool search --pid " + std::to_string(program_.pid) + " --name . 2>/dev/null");
        for (size_t at = 0; at < ids.size();) {
            const size_t end = ids.find('\n', at);
            const uint32_t w = static_cast<uint32_t>(std::strtoul(ids.substr(at, end - at).c_str(), nullptr, 10));
            if (w && plat::DesktopWindowTitle(w) == title) return w;
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return 0;
    }
    uint32_t WaitForExactTitle(const std::string& title, uint32_t ms) {
        for (uint32_t waited = 0; waited < ms; waited += 50) {
            if (uint32_t w = ExactTitle(title)) return w;
            plat::SleepMs(50);
        }
        return 0;
    }
    bool WaitGone(const std::string& title, uint32_t ms) {
        for (uint32_t waited = 0; waited < ms; waited += 50) {
            if (!plat::FindDesktopWindow(title, program_.pid)) return true;
            plat::SleepMs(50);
        }
        return false;
    }
    std::string Ask(const std::string& args) {
        struct stat st {};
        for (int i = 0; i < 200 && stat(socket_.c_str(), &st) != 0; ++i) plat::SleepMs(50);
        return MessageClient(socket_, args);
    }
    // Starts the program on the grid scene (it runs at once); `modified` stops it, which marks the
    // scene changed.
    uint32_t StartOnGrid(bool modified) {
        program_ = Start({ProgramPath("scenes/grid.raz")}, {"XDG_RUNTIME_DIR=" + runtime_});
        uint32_t w = WaitForProgram(program_, "grid - Rev Aruz", kStartMs);
        if (!w || !modified) return w;
        EXPECT_EQ(Ask("app+501 0"), "0\n");
        EXPECT_NE(WaitForExactTitle("grid* - Rev Aruz", 5000), 0u) << plat::DesktopWindowTitle(w);
        return w;
    }
    // Opens the dialog with the window's shortcut and waits for it; 0 when it did not show. Open
    // asks first whether to save a modified scene: told No.
    uint32_t OpenDialog(uint32_t window, const std::string& keys, const std::string& title) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            PressKeys(window, keys);
            for (int i = 0; i < 60; ++i) {
                if (uint32_t d = plat::FindDesktopWindow(title, program_.pid)) return d;
                if (uint32_t question = ExactTitle("Rev Aruz")) PressKeys(question, "alt+n");
                plat::SleepMs(50);
            }
        }
        return 0;
    }

    std::string runtime_, socket_;
    Child program_;
};

struct DialogCase {
    const char* name;
    const char* keys;
    const char* title;
};

class TerminationWithDialogTest : public TerminationSignalTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(TerminationWithDialogTest, EndsAnUnmodifiedScene) {
    const uint32_t w = StartOnGrid(false);
    ASSERT_NE(w, 0u) << ErrorOutput(program_);
    ASSERT_NE(OpenDialog(w, GetParam().keys, GetParam().title), 0u) << "waited for the dialog " << GetParam().title;
    kill(program_.pid, SIGTERM);
    EXPECT_EQ(WaitExit(program_, 15000), 0) << "waited for the program to end with the dialog up; "
                                            << ErrorOutput(program_);
}

TEST_P(TerminationWithDialogTest, AsksToSaveAModifiedSceneAndEndsWhenToldNo) {
    const uint32_t w = StartOnGrid(true);
    ASSERT_NE(w, 0u) << ErrorOutput(program_);
    ASSERT_NE(OpenDialog(w, GetParam().keys, GetParam().title), 0u) << "waited for the dialog " << GetParam().title;
    kill(program_.pid, SIGTERM);
    ASSERT_TRUE(WaitGone(GetParam().title, 10000)) << "the dialog stayed after the signal";
    const uint32_t question = WaitForExactTitle("Rev Aruz", 10000);
    ASSERT_NE(question, 0u) << "waited for the question whether to save";
    plat::SleepMs(200);
    EXPECT_NE(ExactTitle("Rev Aruz"), 0u) << "the question stays until answered";
    Keys(question, "alt+n");
    EXPECT_EQ(WaitExit(program_, 15000), 0) << ErrorOutput(program_);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TerminationWithDialogTest,
                         ::testing::Values(DialogCase{"Open", "ctrl+o", "Open"}, DialogCase{"Print", "ctrl+p", "Print"}),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

TEST_F(TerminationSignalTest, EndsWhileTheStartUpBoxSaysTheSceneCannotBeOpened) {
    program_ = Start({runtime_ + "/nowhere.raz"}, {"XDG_RUNTIME_DIR=" + runtime_});
    ASSERT_NE(WaitForExactTitle("Rev Aruz", kStartMs), 0u) << "waited for the box; " << ErrorOutput(program_);
    kill(program_.pid, SIGTERM);
    EXPECT_EQ(WaitExit(program_, 15000), 0) << "waited for the program to end with the box up; "
                                            << ErrorOutput(program_);
}

// The program's end after a close: the exit and no message socket left behind.
struct SignalCase {
    const char* name;
    int signal;
};

class TerminationBySignalTest : public TerminationSignalTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TerminationBySignalTest, AsksToSaveAModifiedSceneAndEndsWhenToldNo) {
    const uint32_t w = StartOnGrid(true);
    ASSERT_NE(w, 0u) << ErrorOutput(program_);
    kill(program_.pid, GetParam().signal);
    const uint32_t question = WaitForExactTitle("Rev Aruz", 10000);
    ASSERT_NE(question, 0u) << "waited for the question whether to save; "
                            << (WaitExit(program_, 1) == -1 ? "" : "the program ended unasked");
    Keys(question, "alt+n");
    EXPECT_EQ(WaitExit(program_, 15000), 0) << ErrorOutput(program_);
    struct stat st {};
    EXPECT_NE(stat(socket_.c_str(), &st), 0) << "the message socket was left behind";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationBySignalTest,
                         ::testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"HangUp", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// A signal in the first moments of the run, before the window exists: at 25 ms steps over the
// start-up, SIGTERM and SIGINT in turn.
TEST_F(TerminationSignalTest, ASignalDuringStartUpEndsTheProgram) {
    for (uint32_t afterms = 0, k = 0; afterms <= 400; afterms += 25, ++k) {
        const int signal = k % 2 ? SIGINT : SIGTERM;
        unlink(socket_.c_str());  // each run on its own: one killed early leaves none
        program_ = Start({}, {"XDG_RUNTIME_DIR=" + runtime_});
        plat::SleepMs(afterms);
        kill(program_.pid, signal);
        const int code = WaitExit(program_, 20000);
        const std::string output = ErrorOutput(program_);
        EXPECT_NE(code, -1) << "signal " << signal << " " << afterms << " ms after the start: still running after 20 s; "
                            << output;
        struct stat st {};
        EXPECT_NE(stat(socket_.c_str(), &st), 0) << "signal " << signal << " after " << afterms
                                                 << " ms: the message socket was left behind";
        program_ = Child{};
    }
}

}  // namespace
