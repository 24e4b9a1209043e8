// Alt+Enter in the running program: the view leaves the main window to cover the screen, the main
// window goes away, dialog requests are refused meanwhile, and Alt+Enter again brings the window
// back with the view at its old size, and the window at its old size also where a window manager
// puts a frame around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "e2e/program.h"
#include "engine/create.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/desktop.h"
#include "platform/sys.h"
#include "save/write.h"
#include "support.h"

namespace {

using namespace e2e;
using Sizes = std::vector<std::pair<int32_t, int32_t>>;

// The sizes of the native windows inside a window (the view's drawing surface among them), sorted.
Sizes InnerSizes(uint32_t window) {
    Sizes sizes;
    for (uint32_t w : plat::DesktopInnerWindows(window)) {
        int32_t width = 0, height = 0;
        if (plat::DesktopWindowSize(w, &width, &height)) sizes.emplace_back(width, height);
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

std::string Text(const Sizes& sizes) {
    std::string s;
    for (const auto& [w, h] : sizes) s += std::to_string(w) + "x" + std::to_string(h) + " ";
    return s;
}

class FullscreenTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        StoreTest::SetUp();
        runtime_ = NewTempFolder("fs");
        ASSERT_FALSE(runtime_.empty());
        socket_ = runtime_ + "/revaruz/RevAruzParent.sock";
    }
    // Starts the program (recordings are made in its current folder, the temporary one) and
    // waits for its socket; false when it does not come up.
    bool Launch(const std::vector<std::string>& args = {}, std::vector<std::string> env = {}) {
        env.push_back("XDG_RUNTIME_DIR=" + runtime_);
        program_ = Start(args, env, runtime_);
        struct stat st {};
        for (uint32_t i = 0; i < kStartMs / 50 && stat(socket_.c_str(), &st) != 0; ++i) plat::SleepMs(50);
        return stat(socket_.c_str(), &st) == 0;
    }
    bool LaunchWindow() {
        if (!Launch({}, {"REVARUZ_TEXT_TRACE=" + runtime_ + "/trace.txt"})) return false;
        window_ = WaitForProgram(program_, "Rev Aruz", kStartMs);
        return window_ != 0;
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!runtime_.empty()) std::system(("rm -rf " + runtime_).c_str());
    }
    std::string Client(const std::string& args) { return MessageClient(socket_, args); }

    // Alt+Enter into the window, and the fullscreen view once it shows (0 when it does not).
    uint32_t EnterFullscreen() {
        Keys(window_, "alt+Return");
        uint32_t view = 0;
        for (int i = 0; i < 200 && !view; ++i, plat::SleepMs(50))
            view = plat::FindDesktopWindow("RevAruzDX", program_.pid);
        return view;
    }

    std::string runtime_, socket_;
    Child program_;
    uint32_t window_ = 0;
};

// The frame files of the recording folder the program made in its current folder.
std::vector<std::filesystem::path> RecordedFrames(const std::string& folder) {
    const std::filesystem::path recording = RecordingIn(folder);
    return recording.empty() ? std::vector<std::filesystem::path>{} : FilesEndingIn(recording, ".lzo");
}

TEST_F(FullscreenTest, AltEnterCoversTheScreenWithTheViewAndBringsTheWindowBack) {
    ASSERT_TRUE(LaunchWindow()) << ErrorOutput(program_);
    // The view's drawing surface is there once the device draws, at its size once the window's
    // layout has settled.
    Sizes before, last;
    for (int i = 0; i < 100 && (before.empty() || before != last); ++i) {
        last = before;
        plat::SleepMs(300);
        before = InnerSizes(window_);
    }
    ASSERT_FALSE(before.empty());
    // The rates line counts the frames of the second before: one that counts any, so the view has drawn.
    const std::string rates = WaitTraced(runtime_ + "/trace.txt", "status4",
                                         [](const std::string& t) { return std::atoi(t.c_str() + 4) > 0; }, kStartMs);
    ASSERT_EQ(rates.rfind("fps=", 0), 0u) << "no rates line";
    ASSERT_GT(std::atoi(rates.c_str() + 4), 0) << "no frame drawn: " << rates;
    // A point of the scene's sky that the view shows in the window and in fullscreen alike: the
    // scene is drawn there, not a black or empty surface.
    const int32_t skyx = 620, skyy = 100;
    const int64_t sky = plat::DesktopPixel(skyx, skyy);
    ASSERT_GE(sky, 0);
    auto ShowsSky = [&] {
        for (int i = 0; i < 400; ++i, plat::SleepMs(50))
            if (plat::DesktopPixel(skyx, skyy) == sky) return true;
        return false;
    };

    const uint32_t view = EnterFullscreen();
    ASSERT_NE(view, 0u) << "no fullscreen view";
    int32_t width = 0, height = 0;
    ASSERT_TRUE(plat::DesktopWindowSize(view, &width, &height));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);
    Sizes full;
    for (int i = 0; i < 400 && full != Sizes{{1280, 1024}}; ++i, plat::SleepMs(50)) full = InnerSizes(view);
    EXPECT_EQ(full, (Sizes{{1280, 1024}})) << "the drawing surface covers the screen: " << Text(full);
    EXPECT_EQ(plat::FindDesktopWindow("Rev Aruz", program_.pid), 0u) << "the main window is hidden";
    EXPECT_TRUE(ShowsSky()) << "the scene is drawn in fullscreen: " << plat::DesktopPixel(skyx, skyy);

    // A print request opens no dialog in fullscreen: it is answered at once.
    EXPECT_EQ(Client("app+305 1"), "1\n");

    Keys(view, "alt+Return");
    uint32_t back = 0;
    for (int i = 0; i < 200 && !back; ++i, plat::SleepMs(50)) back = plat::FindDesktopWindow("Rev Aruz", program_.pid);
    ASSERT_EQ(back, window_);
    Sizes after;
    for (int i = 0; i < 400 && after != before; ++i, plat::SleepMs(50)) after = InnerSizes(window_);
    EXPECT_EQ(after, before) << "before: " << Text(before) << " after: " << Text(after);
    EXPECT_TRUE(ShowsSky()) << "the scene is drawn in the window again: " << plat::DesktopPixel(skyx, skyy);
    EXPECT_EQ(plat::FindDesktopWindow("RevAruzDX", program_.pid), 0u);
}

TEST_F(FullscreenTest, ARecordingInFullscreenHoldsTheWholeScreensView) {
    ASSERT_TRUE(LaunchWindow()) << ErrorOutput(program_);
    // A main window smaller than the screen, so that its picture is not taken for the view's.
    Client("app+552 800 600");
    int32_t width = 0, height = 0;
    for (int i = 0; i < 400 && width != 800; ++i, plat::SleepMs(50)) plat::DesktopWindowSize(window_, &width, &height);
    ASSERT_EQ(width, 800);
    const uint32_t view = EnterFullscreen();
    ASSERT_NE(view, 0u) << "no fullscreen view";
    // The device draws at the screen's size once the view's surface has it.
    for (int i = 0; i < 400 && InnerSizes(view) != Sizes{{1280, 1024}}; ++i) plat::SleepMs(50);
    Keys(view, "F11");
    std::vector<std::filesystem::path> frames;
    for (int i = 0; i < 200 && frames.size() < 2; ++i, plat::SleepMs(50)) frames = RecordedFrames(runtime_);
    ASSERT_GE(frames.size(), 2u) << "no frames recorded";
    // A frame file begins with the frame's width and height.
    uint8_t header[8] = {};
    FILE* f = std::fopen(frames.front().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
    std::fclose(f);
    auto u32 = [&](int at) { return header[at] | header[at + 1] << 8 | header[at + 2] << 16 | header[at + 3] << 24; };
    EXPECT_EQ(u32(0), 1280);
    EXPECT_EQ(u32(4), 1024);
}

TEST_F(FullscreenTest, ASceneSavedInFullscreenOpensInFullscreen) {
    const std::string scene = runtime_ + "/wide.raz";
    int32_t obj = NewObj(nullptr);
    for (int32_t i = 0; i < 3; ++i) NewVert(obj, 20.0f * i, 10, nullptr);
    shell.states.fullscreen = 1;
    ASSERT_EQ(SaveModelFile(scene.c_str(), 0), 1);
    shell.states.fullscreen = 0;
    ASSERT_TRUE(Launch({scene})) << ErrorOutput(program_);
    uint32_t view = 0;
    for (int i = 0; i < 400 && !view; ++i, plat::SleepMs(50)) view = plat::FindDesktopWindow("RevAruzDX", program_.pid);
    ASSERT_NE(view, 0u) << "the scene did not open in fullscreen";
    int32_t width = 0, height = 0;
    ASSERT_TRUE(plat::DesktopWindowSize(view, &width, &height));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);
    Keys(view, "alt+Return");
    for (int i = 0; i < 200 && !window_; ++i, plat::SleepMs(50))
        window_ = plat::FindDesktopWindow("wide - Rev Aruz", program_.pid);
    EXPECT_NE(window_, 0u) << "Alt+Enter brings the window";
}

// Under a window manager (openbox, on a display of the test's own), whose frame around the window
// takes part of the outer size asked for: fullscreen and back gives the window the size it had.
TEST(FullscreenUnderAWindowManagerTest, TheWindowComesBackAtItsSize) {
    if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v openbox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb or openbox is not installed (scripts/setup.sh installs them)";
    if (!HaveViewTools()) GTEST_SKIP() << "xdotool or xwininfo is not installed";
    OwnDisplay display;
    ASSERT_TRUE(display.Start("1280x1024x24")) << "could not start an X server";
    ASSERT_TRUE(display.StartManager({"openbox"}));
    const std::string runtime = NewTempFolder("fswm");
    ASSERT_FALSE(runtime.empty());
    // On a scene: the window starts at a size of its own, not maximised.
    Child program = Start({ProgramPath("scenes/grid.raz")}, {"XDG_RUNTIME_DIR=" + runtime, "DISPLAY=" + display.name},
                          runtime);
    const std::string socket = SocketOf(program);
    // The client size of the program's main window ("WxH") while it is mapped; empty while not.
    const auto shown = [&] {
        const std::string ids = CommandOutput(display.On("xdotool search --onlyvisible --pid " +
                                                         std::to_string(program.pid) + " --name 'Rev Aruz' 2>/dev/null"));
        std::istringstream in(ids);
        for (uint32_t id = 0; in >> id;) {
            const std::string info = CommandOutput(display.On("xwininfo -id " + std::to_string(id) + " 2>/dev/null"));
            const size_t at = info.find("Width:"), high = info.find("Height:");
            if (info.find("\"grid - Rev Aruz\"") == std::string::npos || at == std::string::npos || high == std::string::npos)
                continue;
            return std::to_string(std::atoi(info.c_str() + at + 6)) + "x" + std::to_string(std::atoi(info.c_str() + high + 7));
        }
        return std::string();
    };
    // The size once it has stood still for a second.
    const auto settled = [&] {
        std::string last, now;
        int still = 0;
        for (int i = 0; i < 100 && still < 3; ++i, plat::SleepMs(400)) {
            now = shown();
            still = !now.empty() && now == last ? still + 1 : 0;
            last = now;
        }
        return still >= 3 ? now : "(not settled: " + now + ")";
    };
    ASSERT_TRUE(WaitFor([&] { return MessageClient(socket, "app+401") != "" && !shown().empty(); }, kStartMs))
        << ErrorOutput(program);
    MessageClient(socket, "app+552 1000 800");
    const std::string before = settled();
    EXPECT_EQ(MessageClient(socket, "app+539 1"), "1\n");
    EXPECT_TRUE(WaitFor([&] { return shown().empty(); }, 20000)) << "the main window stayed in fullscreen";
    EXPECT_EQ(MessageClient(socket, "app+539 0"), "0\n");
    EXPECT_TRUE(WaitFor([&] { return !shown().empty(); }, 20000)) << "the main window did not come back";
    EXPECT_EQ(settled(), before);
    EndProgram(program, SIGKILL, 5000);
    display.End();
    std::system(("rm -rf " + runtime).c_str());
}

}  // namespace
