// Under a window manager (openbox, on a 1280 x 1024 display of the test's own) the window is what
// the program asked for as the window manager lays it out: a scene that asks for the largest
// window starts maximised in the window manager's sense, its frame and status bar on the screen;
// an outer size is the size with the frame, also when the frame comes after the size was asked
// for; and while the width or the height is kept, the window offers no maximise and a window
// manager's maximise does not change its size.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "e2e/program.h"
#include "engine/reset.h"
#include "model/messages.h"
#include "platform/sys.h"
#include "save/write.h"
#include "support.h"

namespace {

using namespace e2e;

struct Frame {
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t Right() const { return left + width; }
    int32_t Bottom() const { return top + height; }
};

std::string Text(const Frame& f) {
    return std::to_string(f.width) + "x" + std::to_string(f.height) + " at " + std::to_string(f.left) + "," +
           std::to_string(f.top);
}

class WindowManagerTest : public StoreTest {
protected:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v openbox >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "Xvfb or openbox is not installed (scripts/setup.sh installs them)";
        if (!HaveViewTools() || std::system("command -v xprop >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool, xwininfo or xprop is not installed";
        StoreTest::SetUp();
        ASSERT_TRUE(display_.Start("1280x1024x24")) << "could not start an X server";
        ASSERT_TRUE(display_.StartManager({"openbox"}));
        // The manager has taken the screen once it tells the work area.
        ASSERT_TRUE(WaitFor([&] { return WorkArea().width > 0; }, 10000)) << "openbox did not start";
        folder_ = NewTempFolder("wm");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override {
        mainwnd.maximised = true;
        mainwnd.outerwidth = 1024, mainwnd.outerheight = 768;
        EndProgram(program_, SIGKILL, 5000);
        display_.End();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // The program on `scene`, its window titled `title` found; `early` is sent as soon as the
    // window shows, before it stands.
    void Launch(const std::string& scene, const std::string& title, const std::string& early = "") {
        program_ = Start({scene}, {"XDG_RUNTIME_DIR=" + folder_, "DISPLAY=" + display_.name}, folder_);
        socket_ = SocketOf(program_);
        title_ = title;
        ASSERT_TRUE(WaitFor([&] { return (window_ = MainWindow()) != 0; }, kStartMs)) << ErrorOutput(program_);
        if (!early.empty()) {
            EXPECT_EQ(Client(early), "1\n") << early << ": the window was not maximised";
        }
        ASSERT_TRUE(Settled()) << "the window kept changing its size";
    }

    std::string Client(const std::string& args) { return MessageClient(socket_, args); }
    std::string On(const std::string& command) const { return CommandOutput(display_.On(command + " 2>/dev/null")); }
    void Xdo(const std::string& args) { ASSERT_EQ(std::system(display_.On("xdotool " + args).c_str()), 0) << args; }
    std::string Property(const char* name) const { return On("xprop -id " + std::to_string(window_) + " " + name); }

    uint32_t MainWindow() const {
        std::istringstream in(On("xdotool search --onlyvisible --pid " + std::to_string(program_.pid) + " --name '" +
                                 title_ + "'"));
        for (uint32_t id = 0; in >> id;)
            if (On("xwininfo -id " + std::to_string(id)).find("\"" + title_ + "\"") != std::string::npos) return id;
        return 0;
    }
    // The window with the window manager's frame around it.
    Frame Outer() const {
        const std::string info = On("xwininfo -id " + std::to_string(window_));
        const auto field = [&](const char* name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::string(name).size());
        };
        int32_t l = 0, r = 0, t = 0, b = 0;
        const std::string extents = Property("_NET_FRAME_EXTENTS");
        const size_t eq = extents.find('=');
        if (eq != std::string::npos) std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &l, &r, &t, &b);
        return Frame{field("Absolute upper-left X:") - l, field("Absolute upper-left Y:") - t, field("Width:") + l + r,
                     field("Height:") + t + b};
    }
    // The desktop's first work area, as the window manager tells it.
    Frame WorkArea() const {
        Frame f;
        const std::string area = On("xprop -root _NET_WORKAREA");
        const size_t eq = area.find('=');
        if (eq != std::string::npos)
            std::sscanf(area.c_str() + eq + 1, " %d, %d, %d, %d", &f.left, &f.top, &f.width, &f.height);
        return f;
    }
    bool Maximised() const {
        const std::string state = Property("_NET_WM_STATE");
        return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    }
    // Whether the window offers the window manager its maximise (the Motif hints' maximise
    // function, 0x10). Openbox lists the action all the same (it takes no function from these
    // hints), and the program refuses a maximise it did not ask for while the box is off.
    bool MaximiseOffered() const {
        const std::string hints = Property("_MOTIF_WM_HINTS");
        const size_t eq = hints.find('=');
        unsigned flags = 0, functions = 0;
        if (eq == std::string::npos || std::sscanf(hints.c_str() + eq + 1, " %x, %x", &flags, &functions) != 2)
            return true;  // no hints: every function
        return !(flags & 1) || (functions & 0x11) != 0;
    }
    // Once the frame has stood still for a second.
    bool Settled() {
        std::string last;
        for (int i = 0, still = 0; i < 60; ++i, plat::SleepMs(400)) {
            const std::string now = Text(Outer());
            still = now == last ? still + 1 : 0;
            last = now;
            if (still >= 2) return true;
        }
        return false;
    }
    // A double click on the title bar: openbox maximises the window, or gives it its size back.
    void ToggleMaximise() {
        const Frame f = Outer();
        Xdo("mousemove --sync " + std::to_string(f.left + f.width / 2) + " " + std::to_string(f.top + 8) +
            " click --repeat 2 --delay 80 1");
        ASSERT_TRUE(Settled());
    }

    OwnDisplay display_;
    Child program_;
    std::string folder_, socket_, title_;
    uint32_t window_ = 0;
};

TEST_F(WindowManagerTest, TheSampleSceneStartsMaximisedWithItsFrameInsideTheWorkArea) {
    ASSERT_NO_FATAL_FAILURE(Launch(ProgramPath("scenes/grid.raz"), "grid - Rev Aruz"));
    EXPECT_TRUE(WaitFor([&] { return Maximised(); }, 10000)) << Property("_NET_WM_STATE");
    ASSERT_TRUE(Settled());
    const Frame f = Outer(), a = WorkArea();
    EXPECT_GE(f.left, a.left) << Text(f) << " on a work area of " << Text(a);
    EXPECT_GE(f.top, a.top) << Text(f) << " on a work area of " << Text(a);
    EXPECT_LE(f.Right(), a.Right()) << Text(f) << " on a work area of " << Text(a);
    EXPECT_LE(f.Bottom(), a.Bottom()) << Text(f) << " on a work area of " << Text(a) << ": the status bar is off it";
    EXPECT_GE(f.height, a.height - 8) << "the maximised window does not fill the work area: " << Text(f);
}

struct OuterCase {
    const char* name;
    int32_t statewidth, stateheight;  // the scene's window states
    const char* early;                // sent as soon as the program answers; empty: none
    const char* late;                 // sent once the window stands; empty: none
};

TEST_F(WindowManagerTest, AnOuterSizeCountsTheFrame) {
    const OuterCase cases[] = {
        {"the scene's states", 1000, 800, "", ""},
        {"asked for as the window shows", -1, -1, "app+552 1000 800", ""},
        {"asked for once the window stands", -1, -1, "", "app+552 1000 800"},
        {"from maximised by the show message", -1, -1, "", "app+553 1000 800"},
    };
    int k = 0;
    for (const OuterCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetScene();
        mainwnd.maximised = c.statewidth == -1;
        mainwnd.outerwidth = c.statewidth, mainwnd.outerheight = c.stateheight;
        const std::string name = "size" + std::to_string(++k);
        const std::string scene = folder_ + "/" + name + ".raz";
        ASSERT_EQ(SaveModelFile(scene.c_str(), 0), 1);
        ASSERT_NO_FATAL_FAILURE(Launch(scene, name + " - Rev Aruz", c.early));
        if (*c.late) {
            Client(c.late);
            ASSERT_TRUE(WaitFor([&] { return Outer().width < 1100; }, 10000)) << Text(Outer());
            ASSERT_TRUE(Settled());
        }
        const Frame f = Outer();
        EXPECT_EQ(f.width, 1000) << Text(f);
        EXPECT_EQ(f.height, 800) << Text(f);
        EXPECT_FALSE(Maximised()) << Property("_NET_WM_STATE");
        EndProgram(program_, SIGKILL, 5000);
    }
}

TEST_F(WindowManagerTest, AKeptSideTakesTheMaximiseAway) {
    for (const char* kept : {"app+550", "app+551"}) {
        SCOPED_TRACE(kept);
        ASSERT_NO_FATAL_FAILURE(Launch(ProgramPath("scenes/grid.raz"), "grid - Rev Aruz"));
        Client("app+552 1000 800");
        ASSERT_TRUE(WaitFor([&] { return Outer().width < 1100; }, 10000)) << Text(Outer());
        ASSERT_TRUE(Settled());
        const Frame before = Outer();
        EXPECT_EQ(Client(std::string(kept) + " 1"), "1\n");
        EXPECT_TRUE(WaitFor([&] { return !MaximiseOffered(); }, 10000)) << Property("_MOTIF_WM_HINTS");
        ASSERT_NO_FATAL_FAILURE(ToggleMaximise());
        const Frame kept1 = Outer();
        EXPECT_EQ(kept1.width, before.width) << Text(before) << " became " << Text(kept1);
        EXPECT_EQ(kept1.height, before.height) << Text(before) << " became " << Text(kept1);
        EXPECT_FALSE(Maximised()) << Property("_NET_WM_STATE");
        // Both sides free: the maximise is back, and the same double click grows the window.
        EXPECT_EQ(Client(std::string(kept) + " 0"), "0\n");
        EXPECT_TRUE(WaitFor([&] { return MaximiseOffered(); }, 10000)) << Property("_MOTIF_WM_HINTS");
        ASSERT_NO_FATAL_FAILURE(ToggleMaximise());
        EXPECT_TRUE(WaitFor([&] { return Maximised(); }, 10000)) << Property("_NET_WM_STATE");
        EXPECT_GT(Outer().height, before.height) << Text(Outer());
        EndProgram(program_, SIGKILL, 5000);
    }
}

}  // namespace
