// The real program started minimised or hidden draws no frames: its rates line counts none until
// the window is restored (here by the message that shows it at a size), and then it draws. The
// scene runs from the start, so that the rates line changes, and is traced, every second.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "e2e/program.h"
#include "engine/create.h"
#include "model/shell.h"
#include "platform/sys.h"
#include "save/write.h"
#include "support.h"

namespace {

using namespace e2e;

class HiddenStartTest : public StoreTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        StoreTest::SetUp();
        folder_ = NewTempFolder("hiddenstart");
        ASSERT_FALSE(folder_.empty());
        std::filesystem::create_directories(folder_ + "/run");
        trace_ = folder_ + "/texts";
        socket_ = folder_ + "/run/revaruz/RevAruzParent.sock";
        scene_ = folder_ + "/running.raz";
        NewVert(NewObj(nullptr), 0, 0, nullptr);
        shell.states.autostart = 1;
        shell.states.gravity = 0;
        ASSERT_EQ(SaveModelFile(scene_.c_str(), 0), 1);
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // The frame counts of the rates lines written so far, in order.
    std::vector<int32_t> FrameRates() const {
        std::vector<int32_t> rates;
        std::ifstream in(trace_);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("status4 fps=", 0) == 0) rates.push_back(std::atoi(line.c_str() + 12));
        return rates;
    }
    // Waits until the rates lines hold what `done` accepts; the rates.
    template <class Done>
    std::vector<int32_t> WaitRates(Done done) {
        std::vector<int32_t> rates;
        for (int i = 0; i < 400 && !done(rates = FrameRates()); ++i) plat::SleepMs(50);
        return rates;
    }

    Child program_;
    std::string folder_, trace_, socket_, scene_;
};

TEST_P(HiddenStartTest, NoFrameIsDrawnUntilTheWindowIsRestored) {
    program_ = Start({GetParam(), scene_}, {"XDG_RUNTIME_DIR=" + folder_ + "/run", "REVARUZ_TEXT_TRACE=" + trace_});
    ASSERT_TRUE(WaitUntilServing(program_, kStartMs)) << ErrorOutput(program_);
    // One rates line a second: three of them cover the start and two seconds on.
    const std::vector<int32_t> before = WaitRates([](const std::vector<int32_t>& r) { return r.size() >= 3; });
    ASSERT_GE(before.size(), 3u) << "no rates lines";
    for (int32_t fps : before) EXPECT_EQ(fps, 0) << "frames drawn while the window is " << GetParam();

    MessageClient(socket_, "app+553 800 600");  // shown at 800 x 600, restored
    const size_t shown = FrameRates().size();
    const std::vector<int32_t> after =
        WaitRates([&](const std::vector<int32_t>& r) { return r.size() > shown && r.back() > 0; });
    ASSERT_GT(after.size(), shown) << "no rates line after the restore";
    EXPECT_GT(after.back(), 0) << "no frames once the window was restored";
}

INSTANTIATE_TEST_SUITE_P(Starts, HiddenStartTest, ::testing::Values("--minimized", "--hidden"),
                         [](const auto& info) { return std::string(info.param).substr(2); });

}  // namespace
