// Under a window manager (openbox, on a display of the test's own) the frame's drag rules hold for
// a user who drags the window's bottom right corner: the window gets no smaller than its panels
// and a small view need, and while a scene runs with its width kept the drag changes the height
// alone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "e2e/program.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

struct Frame {
    int32_t left = 0, top = 0, width = 0, height = 0;
};

class WindowLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v openbox >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "Xvfb or openbox is not installed (scripts/setup.sh installs them)";
        if (!HaveViewTools()) GTEST_SKIP() << "xdotool or xwininfo is not installed";
        ASSERT_TRUE(display_.Start("1280x1024x24")) << "could not start an X server";
        if (managerfirst_) {
            ASSERT_TRUE(display_.StartManager({"openbox"}));
        }
        runtime_ = NewTempFolder("limits");
        ASSERT_FALSE(runtime_.empty());
        // On a scene: the window starts at a size of its own, not maximised.
        program_ = Start({ProgramPath("scenes/grid.raz")}, {"XDG_RUNTIME_DIR=" + runtime_, "DISPLAY=" + display_.name},
                         runtime_);
        socket_ = SocketOf(program_);
        ASSERT_TRUE(WaitFor([&] { return Client("app+401") != "" && (window_ = MainWindow()) != 0; }, kStartMs))
            << ErrorOutput(program_);
        // The scene keeps the largest window: its maximised first show stands before the size is
        // set. (A size sent while the window manager still maximises it can lose to the maximise.)
        ASSERT_TRUE(Settled()) << "the window kept changing its size";
        // Its frame inside the screen, with room to grow.
        Client("app+552 1000 800");
        ASSERT_TRUE(WaitFor([&] { return Outer().width < 1100; }, 10000)) << Outer().width;
        ASSERT_TRUE(Settled()) << "the window kept changing its size";
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        display_.End();
        if (!runtime_.empty()) std::system(("rm -rf " + runtime_).c_str());
    }

    std::string Client(const std::string& args) { return MessageClient(socket_, args); }
    std::string On(const std::string& command) const { return CommandOutput(display_.On(command + " 2>/dev/null")); }
    void Xdo(const std::string& args) { ASSERT_EQ(std::system(display_.On("xdotool " + args).c_str()), 0) << args; }

    // The program's main window, mapped; 0 while there is none.
    uint32_t MainWindow() {
        std::istringstream in(On("xdotool search --onlyvisible --pid " + std::to_string(program_.pid) +
                                 " --name 'grid - Rev Aruz'"));
        for (uint32_t id = 0; in >> id;)
            if (On("xwininfo -id " + std::to_string(id)).find("\"grid - Rev Aruz\"") != std::string::npos) return id;
        return 0;
    }
    // The window with the window manager's frame around it, as the display has them.
    Frame Outer() {
        const std::string info = On("xwininfo -id " + std::to_string(window_));
        const auto field = [&](const char* name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::string(name).size());
        };
        int32_t l = 0, r = 0, t = 0, b = 0;
        const std::string extents = On("xprop -id " + std::to_string(window_) + " _NET_FRAME_EXTENTS");
        const size_t eq = extents.find('=');
        if (eq != std::string::npos) std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &l, &r, &t, &b);
        return Frame{field("Absolute upper-left X:") - l, field("Absolute upper-left Y:") - t,
                     field("Width:") + l + r, field("Height:") + t + b};
    }
    // Once the size has stood still for a second.
    bool Settled() {
        std::string last;
        for (int i = 0, still = 0; i < 60; ++i, plat::SleepMs(400)) {
            const Frame f = Outer();
            const std::string now = std::to_string(f.width) + "x" + std::to_string(f.height);
            still = now == last ? still + 1 : 0;
            last = now;
            if (still >= 2) return true;
        }
        return false;
    }
    // Presses on the frame's bottom right corner and drags it by (dx, dy) in a few steps.
    void DragCorner(int32_t dx, int32_t dy) {
        const Frame f = Outer();
        Xdo("mousemove --sync " + std::to_string(f.left + f.width - 2) + " " + std::to_string(f.top + f.height - 2));
        // At a hand's pace: the window manager takes a drag's steps only as the window follows.
        std::string drag = "mousedown 1 sleep 0.3";
        for (int k = 0; k < 5; ++k)
            drag += " mousemove_relative --sync -- " + std::to_string(dx / 5) + " " + std::to_string(dy / 5) + " sleep 0.2";
        Xdo(drag);
        // Held until the window has followed: a window manager that waits for the program to
        // redraw takes the last step only then, and a loaded machine can take a while.
        ASSERT_TRUE(Settled());
        Xdo("mouseup 1");
        ASSERT_TRUE(Settled());
    }

    // Whether the window manager runs before the program starts.
    bool managerfirst_ = true;
    OwnDisplay display_;
    Child program_;
    std::string runtime_, socket_;
    uint32_t window_ = 0;
};

// The least size: the two panels (120 and 160 pixels) and 200 by 120 pixels more, with the frame.
void ExpectTheLeastSize(const Frame& f, const char* larger) {
    EXPECT_GE(f.width, 480);
    EXPECT_GE(f.height, 400);
    EXPECT_LE(f.width, 490) << larger;
    EXPECT_LE(f.height, 410) << larger;
}

TEST_F(WindowLimitsTest, ACornerDragStopsAtTheLeastSize) {
    const Frame before = Outer();
    ASSERT_GT(before.width, 600);
    ASSERT_GT(before.height, 500);
    ASSERT_NO_FATAL_FAILURE(DragCorner(-(before.width - 200), -(before.height - 150)));
    ExpectTheLeastSize(Outer(), "the drag did not make the window smaller");
}

// A window manager started after the program's window stands (one restarted, or replaced) puts its
// frame around the window: the least size is still the window's with its frame, not larger by it.
class WindowLimitsLateManagerTest : public WindowLimitsTest {
protected:
    WindowLimitsLateManagerTest() { managerfirst_ = false; }
};

TEST_F(WindowLimitsLateManagerTest, ACornerDragStopsAtTheLeastSizeWithTheFrame) {
    ASSERT_TRUE(display_.StartManager({"openbox"}));
    const std::string extents = "xprop -id " + std::to_string(window_) + " _NET_FRAME_EXTENTS";
    ASSERT_TRUE(WaitFor([&] { return On(extents).find('=') != std::string::npos; }, 10000)) << "no frame";
    ASSERT_TRUE(Settled());
    const Frame before = Outer();
    ASSERT_NO_FATAL_FAILURE(DragCorner(-(before.width - 200), -(before.height - 150)));
    ExpectTheLeastSize(Outer(), "the least size did not take the frame in");
}

TEST_F(WindowLimitsTest, AKeptWidthHoldsWhileTheSceneRuns) {
    EXPECT_EQ(Client("app+550 1"), "1\n");  // nowsize
    EXPECT_EQ(Client("app+501 1"), "1\n");  // the physics runs
    const Frame before = Outer();
    ASSERT_NO_FATAL_FAILURE(DragCorner(-100, -80));
    const Frame running = Outer();
    EXPECT_EQ(running.width, before.width) << "the width changed while the scene ran";
    EXPECT_LT(running.height, before.height - 40) << "the height did not follow the drag";
    // Stopped, the width follows again.
    EXPECT_EQ(Client("app+501 0"), "0\n");
    ASSERT_NO_FATAL_FAILURE(DragCorner(-100, 0));
    EXPECT_LT(Outer().width, before.width - 40) << "the width stayed after the scene stopped";
}

}  // namespace
