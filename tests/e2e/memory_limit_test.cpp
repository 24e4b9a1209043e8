// Started under an address-space limit (`ulimit -v`), with and without a scene of 65,536 verts: the
// program either runs, or says in a box or on its error output that memory ran out; never a fault
// box, never a hang, and a termination signal ends it within 15 s whatever it stands at. The limits
// are shares of what the program takes to start with the scene here, measured first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <string>
#include <tuple>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/program.h"
#include "platform/desktop.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

// The processors the program may run on: start-up takes other paths on fewer of them.
struct Processors {
    const char* name;
    const char* list;  // for taskset; empty: every processor
};

struct LimitCase {
    const char* name;
    double share;  // of the address space a start with the scene takes
    bool scene;
};

// The program started under an address-space limit, on a scene of 65,536 verts that physbench
// writes once.
class LimitedProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!scene_.empty()) return;
        folder_ = NewTempFolder("memory");
        scene_ = folder_ + "/big.raz";
        const std::string make = ProgramPath("physbench") + " --scene pile --verts 65536 --frames 1 --save " + scene_ +
                                 " > /dev/null 2>&1";
        if (std::system(make.c_str()) != 0) scene_.clear();
    }
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        ASSERT_FALSE(scene_.empty()) << "physbench could not write the scene";
        runtime_ = NewTempFolder("memrun");
        ASSERT_FALSE(runtime_.empty());
        trace_ = runtime_ + "/trace";
        if (need_kb_ == 0) need_kb_ = MeasurePeak(false);
        ASSERT_GT(need_kb_, 0) << "the program's need could not be measured";
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!runtime_.empty()) std::system(("rm -rf " + runtime_).c_str());
    }

    // Under a limit far above it, so that the program takes what it takes under any limit: what a
    // start with the scene takes, and with `run` what the scene takes once it runs; 0 when it did
    // not start. In a runtime folder of its own, since the program is killed (a scene that ran is
    // modified, and a close would ask to save it), which leaves its socket behind.
    int64_t MeasurePeak(bool run) {
        const std::string runtime = runtime_, trace = trace_;
        runtime_ = NewTempFolder("memneed");
        trace_ = runtime_ + "/trace";
        program_ = StartLimited(64ll << 20, true);
        int64_t peak = 0;
        if (WaitForProgram(program_, "big - Rev Aruz", kStartMs) != 0) {
            if (run) {
                MessageClient(SocketOf(program_), "app+501 1");
                WaitTraced(trace_, "status4", [](const std::string& rates) { return ShownFrame(rates) >= 20; },
                           kStartMs);
            }
            peak = PeakKb(program_.pid);
        }
        EndProgram(program_, SIGKILL, 5000);
        program_ = Child{};
        std::system(("rm -rf " + runtime_).c_str());
        runtime_ = runtime;
        trace_ = trace;
        return peak;
    }
    Child StartLimited(int64_t kb, bool scene, const char* processors = "") {
        std::vector<std::string> args;
        if (scene) args.push_back(scene_);
        std::string run = "ulimit -v " + std::to_string(kb) + " && exec ";
        if (*processors) run += std::string("taskset -c ") + processors + " ";
        return Start(args, {"XDG_RUNTIME_DIR=" + runtime_, "REVARUZ_TEXT_TRACE=" + trace_}, runtime_,
                     {"/bin/sh", "-c", run + "\"$0\" \"$@\""});
    }
    // The first box of the program that shows, as "<caption>: <text>"; empty while none does.
    std::string ShownBox() {
        const std::vector<std::string> boxes = TracedBoxes(trace_);
        for (const std::string& box : boxes) {
            const size_t colon = box.find(": ");
            if (colon != std::string::npos && FindShownBox(program_.pid, box.substr(0, colon))) return box;
        }
        return "";
    }
    std::string AllBoxes() {
        std::string all;
        for (const std::string& b : TracedBoxes(trace_)) all += "\n  " + b;
        return all;
    }

    static std::string folder_, scene_;
    static int64_t need_kb_, running_kb_;
    std::string runtime_, trace_;
    Child program_;
};

class MemoryLimitTest : public LimitedProgramTest,
                        public ::testing::WithParamInterface<std::tuple<LimitCase, Processors>> {};

std::string LimitedProgramTest::folder_, LimitedProgramTest::scene_;
int64_t LimitedProgramTest::need_kb_ = 0, LimitedProgramTest::running_kb_ = 0;

TEST_P(MemoryLimitTest, RunsOrSaysMemoryRanOutAndEndsOnATerminationSignal) {
    const auto& [limitcase, processors] = GetParam();
    const int64_t limit = static_cast<int64_t>(static_cast<double>(need_kb_) * limitcase.share);
    program_ = StartLimited(limit, limitcase.scene, processors.list);
    const std::string at = "under a limit of " + std::to_string(limit) + " KB (needs " + std::to_string(need_kb_) +
                           ") on " + processors.name + " processors: ";
    std::string box;
    bool serving = false, ended = false;
    int status = 0;
    WaitFor([&] {
        if (waitpid(program_.pid, &status, WNOHANG) == program_.pid) return ended = true;
        int answered = -1;
        MessageClient(SocketOf(program_), "app+401", &answered);
        if (answered == 0) return serving = true;
        return !(box = ShownBox()).empty();
    }, kStartMs);
    const std::string boxes = AllBoxes();
    for (const std::string& b : TracedBoxes(trace_))
        EXPECT_EQ(b.find("System exception"), std::string::npos) << at << "a fault: " << b;
    if (ended) {
        program_.pid = -1;
        const std::string said = ErrorOutput(program_);
        ASSERT_TRUE(WIFEXITED(status)) << at << "ended by signal " << WTERMSIG(status) << "; " << said;
        EXPECT_NE(Lower(said).find("memory"), std::string::npos) << at << "ended without naming memory: " << said << boxes;
        return;
    }
    ASSERT_TRUE(serving || !box.empty()) << at << "neither runs nor shows a box after " << kStartMs << " ms" << boxes
                                         << "\n" << ErrorOutput(program_);
    if (!serving) {
        EXPECT_NE(Lower(box).find("memory"), std::string::npos) << at << "the box does not name memory: " << box;
    }
    kill(program_.pid, SIGTERM);
    const int code = WaitExit(program_, 15000);
    const std::string said = ErrorOutput(program_);
    EXPECT_NE(code, -1) << at << "still running 15 s after SIGTERM" << boxes << "\n" << said;
    EXPECT_NE(code, 1000) << at << "ended by a signal" << boxes << "\n" << said;
    if (serving) {
        EXPECT_EQ(code, 0) << at << said;
    }
    struct stat st {};
    EXPECT_NE(stat(SocketOf(program_).c_str(), &st), 0) << at << "the message socket was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, MemoryLimitTest,
    ::testing::Combine(::testing::Values(LimitCase{"QuarterWithScene", 0.25, true}, LimitCase{"HalfWithScene", 0.5, true},
                                         LimitCase{"HalfWithout", 0.5, false},
                                         LimitCase{"ThreeQuartersWithScene", 0.75, true},
                                         LimitCase{"NineTenthsWithScene", 0.9, true},
                                         LimitCase{"NineTenthsWithout", 0.9, false},
                                         LimitCase{"JustBelowWithScene", 0.97, true},
                                         LimitCase{"AboveWithScene", 1.3, true}),
                       ::testing::Values(Processors{"All", ""}, Processors{"One", "0"}, Processors{"Two", "0,1"})),
    [](const ::testing::TestParamInfo<MemoryLimitTest::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + "On" + std::get<1>(info.param).name;
    });

// Where the scene starts but its physics tables find no room, the physics thread shows its fatal
// error; the program ends when the box is closed, and a termination signal or the window's close
// ends it meanwhile: nothing waits for a physics thread that will not pause.
class PhysicsFatalBoxTest : public LimitedProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PhysicsFatalBoxTest, EndsWithin15SecondsWhileTheBoxIsUp) {
    const bool bysignal = GetParam();
    if (running_kb_ == 0) running_kb_ = MeasurePeak(true);
    ASSERT_GT(running_kb_, need_kb_) << "the running scene took no more than its start";
    const int64_t limit = (need_kb_ + running_kb_) / 2;
    program_ = StartLimited(limit, true);
    const std::string at = "under a limit of " + std::to_string(limit) + " KB (starts in " + std::to_string(need_kb_) +
                           ", runs in " + std::to_string(running_kb_) + "): ";
    const uint32_t window = WaitForProgram(program_, "big - Rev Aruz", kStartMs);
    ASSERT_NE(window, 0u) << at << AllBoxes() << "\n" << ErrorOutput(program_);
    // Posted: the undo step the command takes may not fit either, and its box waits for an answer.
    MessageClient(SocketOf(program_), "--post app+501 1");
    std::string fatal;
    WaitFor([&] {
        for (const std::string& box : TracedBoxes(trace_)) {
            if (box.rfind("Rev Aruz Error: ", 0) == 0) {
                if (const uint32_t shown = FindShownBox(program_.pid, "Rev Aruz Error")) PressKeys(shown, "Return");
            } else if (box.rfind("Rev Aruz TopErrorHandler: ", 0) == 0 &&
                       FindShownBox(program_.pid, "Rev Aruz TopErrorHandler")) {
                fatal = box;
                return true;
            }
        }
        return false;
    }, kStartMs);
    ASSERT_FALSE(fatal.empty()) << at << "no fatal box showed" << AllBoxes() << "\n" << ErrorOutput(program_);
    EXPECT_NE(Lower(fatal).find("memory"), std::string::npos) << at << fatal;
    EXPECT_EQ(fatal.find("System exception"), std::string::npos) << at << fatal;
    if (bysignal) kill(program_.pid, SIGTERM);
    else plat::CloseDesktopWindow(window);
    const int code = WaitExit(program_, 15000);
    EXPECT_NE(code, -1) << at << "still running 15 s after " << (bysignal ? "SIGTERM" : "the window's close")
                        << AllBoxes() << "\n" << ErrorOutput(program_);
}

INSTANTIATE_TEST_SUITE_P(Ends, PhysicsFatalBoxTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ByATerminationSignal" : "ByTheWindowsClose");
                         });

}  // namespace
