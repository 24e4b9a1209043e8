// The real program on a machine whose millisecond clock stands past 2^31 (an uptime, modulo 49.7
// days, between 24.9 and 49.7 days): it runs in a time namespace of its own, whose monotonic clock
// is set forward there. The running scene's status bar still shows its energy line and its rates
// line, counting the steps, once a second. Making a time namespace takes the right to (root);
// without it the test is skipped.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <unistd.h>

#include "e2e/program.h"
#include "engine/create.h"
#include "model/shell.h"
#include "platform/sys.h"
#include "save/write.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Where the program's clock stands: two minutes past the middle of its range, far from its wrap.
constexpr uint32_t kProgramClock = 0x80000000u + 120000;

class LateClockTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        StoreTest::SetUp();
        work_ = NewTempFolder("clock");
        ASSERT_FALSE(work_.empty());
        fs::create_directories(work_ / "run");
        trace_ = work_ / "texts";
        // Two verts that fall onto the ground as soon as the scene opens.
        shell.states.autostart = 1;
        const int32_t obj = NewObj(nullptr);
        NewVert(obj, 0, 100, nullptr);
        NewVert(obj, 20, 100, nullptr);
        scene_ = (work_ / "clock.raz").string();
        ASSERT_EQ(SaveModelFile(scene_.c_str(), 0), 1);
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!work_.empty()) fs::remove_all(work_);
    }

    // Starts the program in a new time namespace whose monotonic clock reads about
    // kProgramClock ms; false (with the reason) when this process may not make one. The processes
    // this test starts afterwards run on this process's own clock again.
    bool StartOnALateClock(std::string& why) {
        const int own = open("/proc/self/ns/time", O_RDONLY | O_CLOEXEC);
        if (own < 0 || unshare(CLONE_NEWTIME) != 0) {
            why = std::string("no time namespace: ") + std::strerror(errno);
            if (own >= 0) close(own);
            return false;
        }
        const uint32_t ahead = kProgramClock - plat::NowMs();
        {
            std::ofstream offsets("/proc/self/timens_offsets");
            offsets << "monotonic " << ahead / 1000 << " 0\n";
        }
        const bool set = ReadOffset("/proc/self/timens_offsets") == static_cast<int64_t>(ahead / 1000);
        if (set) program_ = Start({scene_}, {"XDG_RUNTIME_DIR=" + (work_ / "run").string(), "REVARUZ_TEXT_TRACE=" + trace_.string()});
        const int restored = setns(own, CLONE_NEWTIME);
        const int error = errno;
        close(own);
        EXPECT_EQ(restored, 0) << "the programs started after this one run on its clock: " << std::strerror(error);
        if (!set) why = "the time namespace's clock could not be set";
        return set;
    }
    // The monotonic clock's offset in seconds in a timens_offsets file; -1 when it names none.
    static int64_t ReadOffset(const std::string& path) {
        std::ifstream in(path);
        std::string clock;
        int64_t seconds = 0, nanoseconds = 0;
        while (in >> clock >> seconds >> nanoseconds)
            if (clock == "monotonic") return seconds;
        return -1;
    }
    // The last text the status bar part showed, and how often it was written.
    std::string Shown(int32_t part) const { return TracedTexts(trace_.string())["status" + std::to_string(part)]; }
    size_t Writes(int32_t part) const {
        std::ifstream in(trace_);
        const std::string key = "status" + std::to_string(part) + " ";
        size_t n = 0;
        for (std::string line; std::getline(in, line);) n += line.rfind(key, 0) == 0;
        return n;
    }

    fs::path work_, trace_;
    std::string scene_;
    Child program_;
};

TEST_F(LateClockTest, TheStatusBarCountsTheStepsOfTheRunningScene) {
    std::string why;
    if (!StartOnALateClock(why)) GTEST_SKIP() << why;
    const uint32_t window = WaitForWindow(program_, "clock - Rev Aruz", kStartMs);
    ASSERT_NE(window, 0u) << ErrorOutput(program_);
    const int64_t offset = ReadOffset("/proc/" + std::to_string(program_.pid) + "/timens_offsets");
    ASSERT_GE(offset, 0) << "the program does not run in the time namespace";
    const uint32_t clock = plat::NowMs() + static_cast<uint32_t>(offset) * 1000;
    ASSERT_GE(clock, 0x80000000u) << "the program's clock is not past 2^31 ms";

    const auto pps = [](const std::string& rates) {
        const size_t at = rates.find("pps=");
        return at == std::string::npos ? -1 : std::atoi(rates.c_str() + at + 4);
    };
    std::string rates;
    WaitFor([&] { return pps(rates = Shown(4)) > 0; }, 30000);
    EXPECT_GT(pps(rates), 0) << "the rates line shows '" << rates << "'";
    EXPECT_EQ(Shown(5).rfind("mv=", 0), 0u) << "the energy line shows '" << Shown(5) << "'";
    // Once a second: the rates line is written again.
    const size_t writes = Writes(4);
    EXPECT_TRUE(WaitFor([&] { return Writes(4) > writes; }, 10000)) << "the rates line was not written again";
}

}  // namespace
