// The three spin edits of the tool column (snap size, autorod, line width) with the real program:
// what a spin shows and the state it stands for are the same at start-up, after a scene was
// opened, after each setter message, after a click on the arrows and after undo, and the saved
// scene keeps them. The shapes drawn with the mouse make rods by the autorod state.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "e2e/program.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "engine/state.h"
#include "main/shell.h"
#include "platform/desktop.h"
#include "platform/sys.h"
#include "save/load.h"
#include "save/write.h"
#include "support.h"

namespace {

using namespace e2e;

bool HaveTools() { return std::system("command -v xdotool >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") == 0; }

class SpinEditTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveTools()) GTEST_SKIP() << "xdotool or xwininfo is not installed";
        StoreTest::SetUp();
        folder_ = testing::TempDir() + "revaruz_spins_" + std::to_string(getpid());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ + "/run");
        scene_ = folder_ + "/spins.raz";
        trace_ = folder_ + "/texts";
        socket_ = folder_ + "/run/revaruz/RevAruzParent.sock";
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // The program on `args`, its window titled `title`, its socket answering.
    void Run(const std::vector<std::string>& args, const std::string& title) {
        program_ = Start(args, {"XDG_RUNTIME_DIR=" + folder_ + "/run", "REVARUZ_TEXT_TRACE=" + trace_});
        window_ = WaitForWindow(program_, title, 20000);
        ASSERT_NE(window_, 0u) << ErrorOutput(program_);
        for (int i = 0; i < 200 && !std::filesystem::exists(socket_); ++i) plat::SleepMs(50);
        ASSERT_TRUE(std::filesystem::exists(socket_));
        // The window is laid out once its columns show: the view is then narrower than the window.
        for (int i = 0; i < 100 && !(FindView() && ViewLaidOut()); ++i) plat::SleepMs(50);
        ASSERT_TRUE(FindView() && ViewLaidOut()) << "no view window";
    }
    bool ViewLaidOut() {
        int32_t w = 0, h = 0;
        return plat::DesktopWindowSize(window_, &w, &h) && width_ > 200 && width_ <= w - 250;
    }
    // A scene of two verts whose states hold autorod 2, snapsize 25 and linewidth 3.
    void WriteScene() {
        const int32_t obj = NewObj(nullptr);
        NewVert(obj, -100, 0, nullptr);
        NewVert(obj, 100, 0, nullptr);
        shell.states.x = 0, shell.states.y = 0, shell.states.zoom = 1;
        shell.states.autorod = 2, shell.states.snapsize = 25, shell.states.linewidth = 3;
        ASSERT_EQ(SaveModelFile(scene_.c_str(), 0), 1);
    }

    std::string Client(const std::string& args) { return MessageClient(socket_, args); }
    static void Xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
    void Focus() {
        Xdo("windowraise " + std::to_string(window_));
        Xdo("windowfocus --sync " + std::to_string(window_));
        plat::SleepMs(300);
    }
    // Keys into the view: a right click gives it the keyboard and leaves the selection as it is.
    void ViewKeys(const std::string& keys) {
        Focus();
        // Not --sync: the pointer may stand there already, and nothing would come to wait for.
        Xdo("mousemove " + std::to_string(left_ + 20) + " " + std::to_string(top_ + 20));
        plat::SleepMs(100);
        Xdo("click 3");
        plat::SleepMs(200);
        Xdo("key --delay 60 " + keys);
    }

    // The last text each control showed.
    std::string Shown(const std::string& key) const {
        std::map<std::string, std::string> shown;
        std::ifstream in(trace_);
        std::string line;
        while (std::getline(in, line)) {
            const size_t space = line.find(' ');
            if (space != std::string::npos) shown[line.substr(0, space)] = line.substr(space + 1);
        }
        return shown[key];
    }
    std::string WaitShown(const std::string& key, const std::string& want) {
        std::string text;
        for (int i = 0; i < 200 && (text = Shown(key)) != want; ++i) plat::SleepMs(50);
        return text;
    }

    // The view: the largest native child window of ours, at its place on the screen.
    bool FindView() { return FindLargestInnerWindow(window_, &left_, &top_, &width_, &height_); }

    // The number of rods: with the registry set to the identity, the first file id that names none.
    int32_t RodCount() {
        EXPECT_EQ(Client("app+613"), "0\n");
        int32_t low = 0, high = 4097;  // low <= rods < high
        while (high - low > 1) {
            const int32_t mid = (low + high) / 2;
            if (Client("app+615 " + std::to_string(mid - 1)) != "-2147483648\n") low = mid;
            else high = mid;
        }
        return low;
    }
    int32_t WaitRodCountAbove(int32_t count) {
        int32_t n = 0;
        for (int i = 0; i < 100 && (n = RodCount()) <= count; ++i) plat::SleepMs(100);
        return n;
    }

    // A rectangle dragged with the Rect tool from the view's middle, `w` x `h` pixels (the zoom is 1).
    void DragRect(int32_t w, int32_t h) {
        EXPECT_EQ(Client("app+542 122"), "122\n");
        const int32_t x = left_ + width_ / 2, y = top_ + height_ / 2;
        Focus();
        Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
        Xdo("mousedown 1");
        Xdo("mousemove --sync " + std::to_string(x + w / 2) + " " + std::to_string(y + h / 2));
        Xdo("mousemove --sync " + std::to_string(x + w) + " " + std::to_string(y + h));
        Xdo("mouseup 1");
    }

    // Ctrl+S, and the states of the scene it wrote, read back here.
    SceneStates SaveAndRead() {
        std::filesystem::remove(scene_);
        ViewKeys("ctrl+s");
        for (int i = 0; i < 200 && !std::filesystem::exists(scene_); ++i) plat::SleepMs(50);
        plat::SleepMs(200);  // written whole: the title follows the write
        EXPECT_TRUE(std::filesystem::exists(scene_)) << "Ctrl+S wrote no scene";
        shell.states = SceneStates{};
        shell.states.autorod = -1, shell.states.snapsize = -1, shell.states.linewidth = -1;
        ResetScene();
        EXPECT_EQ(LoadModel(scene_.c_str(), 0, 0, 0, 0, 1), 1);
        return shell.states;
    }

    Child program_;
    uint32_t window_ = 0;
    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;  // the view on the screen
    std::string folder_, scene_, trace_, socket_;
};

// Without a file the Rect spin shows 1, and a rectangle drawn then is braced by rods.
TEST_F(SpinEditTest, WithoutAFileARectangleIsBracedByRods) {
    ASSERT_NO_FATAL_FAILURE(Run({}, "<New scene> - Rev Aruz"));
    EXPECT_EQ(RodCount(), 0);
    DragRect(100, 50);
    EXPECT_GT(WaitRodCountAbove(0), 20) << "a 100 x 50 rectangle made no rods";
}

// An opened scene's states show in the spins, and Ctrl+S writes them back as they were.
TEST_F(SpinEditTest, AnOpenedScenesStatesShowAndAreSavedBack) {
    ASSERT_NO_FATAL_FAILURE(WriteScene());
    ASSERT_NO_FATAL_FAILURE(Run({scene_}, "spins - Rev Aruz"));
    EXPECT_EQ(WaitShown("155", "2"), "2");
    EXPECT_EQ(WaitShown("151", "25"), "25");
    EXPECT_EQ(WaitShown("153", "3"), "3");
    const SceneStates saved = SaveAndRead();
    EXPECT_EQ(saved.autorod, 2);
    EXPECT_EQ(saved.snapsize, 25);
    EXPECT_EQ(saved.linewidth, 3);
}

// The setter message, the arrows and undo each change what the spin shows and the state together.
TEST_F(SpinEditTest, TheSetterTheArrowsAndUndoKeepTheSpinAndTheStateTogether) {
    ASSERT_NO_FATAL_FAILURE(WriteScene());
    ASSERT_NO_FATAL_FAILURE(Run({scene_}, "spins - Rev Aruz"));
    EXPECT_EQ(Client("app+523 1"), "1\n");
    EXPECT_EQ(WaitShown("155", "1"), "1");
    EXPECT_EQ(Client("app+523 3"), "1\n") << "3 is no autorod value";
    EXPECT_EQ(Shown("155"), "1");

    // The autorod arrows stand at (96, 114) in the main window's client, 20 x 28, the up arrow
    // above; the client starts 122 pixels left of the view and 12 above it.
    Focus();
    Xdo("mousemove --sync " + std::to_string(left_ - 122 + 106) + " " + std::to_string(top_ - 12 + 120));
    Xdo("click 1");
    EXPECT_EQ(WaitShown("155", "2"), "2");

    // An edit's undo step holds autorod 2; undone after the setter made it 0, it shows 2 again.
    ViewKeys("ctrl+a Delete");
    ASSERT_TRUE([&] {
        for (int i = 0; i < 100; ++i, plat::SleepMs(50))
            if (plat::DesktopWindowTitle(window_) == "spins* - Rev Aruz") return true;
        return false;
    }()) << "the delete made no undo step: " << plat::DesktopWindowTitle(window_);
    EXPECT_EQ(Client("app+523 0"), "0\n");
    EXPECT_EQ(WaitShown("155", "0"), "0");
    ViewKeys("ctrl+z");
    EXPECT_EQ(WaitShown("155", "2"), "2");
    EXPECT_EQ(SaveAndRead().autorod, 2);
}

}  // namespace
