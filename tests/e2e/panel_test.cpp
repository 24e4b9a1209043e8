// The side panel and the status bar of the running program with real mouse and key events: a rod
// picked with the mouse shows "Rod 0" and its fields, a length typed into its field and Enter
// changes the rod, and F5 runs the scene with the steps per second in the rates line. What the
// program shows is read from its text trace (REVARUZ_TEXT_TRACE), the geometry of its view from
// the display.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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
#include "logics/opcodes.h"
#include "main/shell.h"
#include "platform/desktop.h"
#include "platform/sys.h"
#include "save/load.h"
#include "save/write.h"
#include "support.h"

namespace {

using namespace e2e;

bool HaveTools() { return std::system("command -v xdotool >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") == 0; }

class PanelWindowTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveTools()) GTEST_SKIP() << "xdotool or xwininfo is not installed";
        StoreTest::SetUp();
        folder_ = testing::TempDir() + "revaruz_panel_" + std::to_string(getpid());
        std::filesystem::create_directories(folder_ + "/run");
        scene_ = folder_ + "/beam.raz";
        trace_ = folder_ + "/texts";
        // One rod across the middle of the view, its verts far from the point the mouse picks.
        const int32_t obj = NewObj(nullptr);
        NewVert(obj, -200, 0, nullptr);
        NewVert(obj, 200, 0, nullptr);
        NewRod(0, 1, nullptr);
        NewLogic(0, 60, nullptr);  // above the rod, of opcode 0
        shell.states.x = 0, shell.states.y = 0, shell.states.zoom = 1;
        shell.states.gravity = 0;  // the rod stays where it is while the scene runs
        ASSERT_EQ(SaveModelFile(scene_.c_str(), 0), 1);
        program_ = Start({scene_}, {"XDG_RUNTIME_DIR=" + folder_ + "/run", "REVARUZ_TEXT_TRACE=" + trace_});
        window_ = WaitForProgram(program_, "beam - Rev Aruz", 20000);
        ASSERT_NE(window_, 0u) << ErrorOutput(program_);
        socket_ = folder_ + "/run/revaruz/RevAruzParent.sock";
        for (int i = 0; i < 200 && !std::filesystem::exists(socket_); ++i) plat::SleepMs(50);
        ASSERT_TRUE(std::filesystem::exists(socket_));
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    std::string Client(const std::string& args) { return MessageClient(socket_, args); }
    static void Xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
    // Other tests' programs may share the display: ours goes on top and takes the keyboard (the
    // toolkit hands it to its focus widget first) before the pointer and the keys act.
    void Focus() {
        Xdo("windowraise " + std::to_string(window_));
        Xdo("windowfocus --sync " + std::to_string(window_));
        for (int i = 0; i < 200 && !plat::DesktopWindowHasFocus(window_); ++i) plat::SleepMs(50);
        ASSERT_TRUE(plat::DesktopWindowHasFocus(window_)) << "the window did not take the keyboard";
    }
    // Waits until the program has handled every event sent before: a pointer move after them
    // changes the cursor's place in the status bar once it is handled.
    void WaitUntilHandled() {
        const std::string before = Shown()["status1"];
        const int32_t x = left_ + width_ / 2, y = top_ + height_ / 2;
        const int32_t d = before == "0,0" ? 7 : 0;
        Xdo("mousemove --sync " + std::to_string(x + d) + " " + std::to_string(y + d));
        const std::string after = WaitShownWhen("status1", [&](const std::string& t) { return t != before; });
        ASSERT_NE(after, before) << "the pointer's move was not handled";
    }

    // The last text each control or status part showed.
    std::map<std::string, std::string> Shown() const {
        std::map<std::string, std::string> shown;
        std::ifstream in(trace_);
        std::string line;
        while (std::getline(in, line)) {
            const size_t space = line.find(' ');
            if (space != std::string::npos) shown[line.substr(0, space)] = line.substr(space + 1);
        }
        return shown;
    }
    // Waits until the control (or "status<part>") shows a text that `ok` accepts; the text.
    template <class Ok>
    std::string WaitShownWhen(const std::string& key, Ok ok, uint32_t ms = 10000) {
        std::string text;
        for (uint32_t waited = 0; waited < ms; waited += 50) {
            text = Shown()[key];
            if (ok(text)) return text;
            plat::SleepMs(50);
        }
        return text;
    }
    std::string WaitShown(const std::string& key, const std::string& want, uint32_t ms = 10000) {
        return WaitShownWhen(key, [&](const std::string& t) { return t == want; }, ms);
    }

    bool WaitForTitle(const std::string& title) {
        for (int i = 0; i < 200; ++i) {
            if (plat::DesktopWindowTitle(window_) == title) return true;
            plat::SleepMs(50);
        }
        return false;
    }

    // Puts the pointer over the world point (0, 0) at the view's middle, as the status bar's cursor
    // part reads it (the window may still be moving into place); the view's place and size.
    bool PointAtWorldOrigin(int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!FindView(left, top, width, height)) return false;
            const int32_t x = *left + *width / 2, y = *top + *height / 2;
            Focus();
            Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
            if (WaitShown("status1", "0,0", 1000) == "0,0") return true;
            Xdo("mousemove_relative --sync 3 3");  // the next move is a move even where it stays
        }
        return false;
    }

    // The view: the largest native child window of ours, at its place on the screen, once the
    // program has made it.
    bool FindView(int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
        for (int waited = 0; waited < 10000; waited += 50, plat::SleepMs(50))
            if (FindViewNow(left, top, width, height)) return true;
        return false;
    }
    bool FindViewNow(int32_t* left, int32_t* top, int32_t* width, int32_t* height) { return FindLargestInnerWindow(window_, left, top, width, height); }

    // Sel vert and a click on the middle of the rod: the panel shows the rod.
    void PickTheRod() {
        EXPECT_EQ(Client("app+542 111"), "111\n");  // Sel vert: picks single items
        ASSERT_TRUE(PointAtWorldOrigin(&left_, &top_, &width_, &height_));
        EXPECT_EQ(WaitShown("status3", "Rod 0, V1=0, V2=1"), "Rod 0, V1=0, V2=1");  // the hover text
        Xdo("click 1");
        EXPECT_EQ(WaitShown("160", "Rod 0"), "Rod 0");
        EXPECT_EQ(WaitShown("161", "V1:0"), "V1:0");
        EXPECT_EQ(WaitShown("163", "V2:1"), "V2:1");
        ASSERT_EQ(WaitShown("165", "l:400.0"), "l:400.0");
    }
    // Sel vert and a click above the world's origin: the panel shows the logic made with app+542.
    void PickTheLogic() {
        EXPECT_EQ(Client("app+542 111"), "111\n");
        ASSERT_TRUE(PointAtWorldOrigin(&left_, &top_, &width_, &height_));
        Xdo("mousemove_relative --sync 0 -60");
        EXPECT_EQ(WaitShown("status3", "Logic 0"), "Logic 0");
        Xdo("click 1");
        ASSERT_EQ(WaitShown("160", "Logic 0"), "Logic 0");
    }
    // A click on the left field of the panel row `rowtop` pixels below the client's top opens its
    // editor with the text selected. The main window's client starts 122 pixels left of the view
    // and 12 above it.
    void ClickTheLeftField(int32_t rowtop) {
        const int32_t x = left_ - 122 + 120 + width_ + 10 + 35, y = top_ - 12 + rowtop + 9;
        Focus();
        Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
        Xdo("click 1");
    }
    // The text typed replaces field 3's (the rod's length, left in the second row).
    void TypeIntoTheLength(const std::string& text) {
        ClickTheLeftField(210);
        ASSERT_EQ(WaitShown("166", "l:400.0"), "l:400.0") << "the length's editor did not open";
        Xdo("type --delay 40 '" + text + "'");
        ASSERT_EQ(WaitShown("166", text), text);
    }
    // A right click into the view (it leaves the selection as it is), then Enter: the view's.
    void RightClickIntoTheViewAndPressEnter() {
        Xdo("mousemove --sync " + std::to_string(left_ + 20) + " " + std::to_string(top_ + 20));
        Xdo("click 3");
        Xdo("key Return");
        WaitUntilHandled();
    }

    Child program_;
    uint32_t window_ = 0;
    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;  // the view on the screen
    std::string folder_, scene_, trace_, socket_;
};

// The panel's place follows the view's: the main window's client starts 122 pixels left of the
// view and 12 above it, and field 3 (the rod's length) is the left one of the panel's second row.
TEST_F(PanelWindowTest, ARodPickedWithTheMouseShowsItsFieldsAndTakesATypedLength) {
    ASSERT_NO_FATAL_FAILURE(PickTheRod());
    ASSERT_NO_FATAL_FAILURE(TypeIntoTheLength("l:250"));
    Xdo("key Return");
    EXPECT_EQ(WaitShown("165", "l:250.0"), "l:250.0");

    // The rod itself changed: the scene saved with Ctrl+S holds the new length.
    EXPECT_TRUE(WaitForTitle("beam* - Rev Aruz"));  // the edit is an undo step
    Xdo("key ctrl+s");
    ASSERT_TRUE(WaitForTitle("beam - Rev Aruz"));
    ResetScene();
    ASSERT_EQ(LoadModel(scene_.c_str(), 0, 0, 0, 0, 1), 1);
    ASSERT_EQ(store.nof_rods, 1);
    EXPECT_FLOAT_EQ(store.rods.len[0], 250);
}

// A click into the view drops the edit: the Enter after it is the view's, and the rod keeps its
// length. (A right click, which leaves the selection as it is.)
TEST_F(PanelWindowTest, AClickIntoTheViewDropsTheTypedLength) {
    ASSERT_NO_FATAL_FAILURE(PickTheRod());
    ASSERT_NO_FATAL_FAILURE(TypeIntoTheLength("l:250"));
    RightClickIntoTheViewAndPressEnter();
    EXPECT_EQ(Shown()["160"], "Rod 0");
    EXPECT_EQ(Shown()["165"], "l:400.0");
    EXPECT_EQ(plat::DesktopWindowTitle(window_), "beam - Rev Aruz");  // nothing stored, no undo step
}

// The logic's type (in field 3's place) opens the type box; a click into the view drops what was
// typed, and Enter stores a typed opcode name.
TEST_F(PanelWindowTest, TheLogicTypeTakesATypedNameAndAClickIntoTheViewDropsIt) {
    ASSERT_NO_FATAL_FAILURE(PickTheLogic());
    const std::string before = opcodes[0].name, name = opcodes[1].name;
    EXPECT_EQ(WaitShown("185", before), before);
    const auto typeName = [&] {
        ClickTheLeftField(210);
        ASSERT_EQ(WaitShown("186", before), before) << "the type's editor did not open";
        Xdo("type --delay 40 '" + name + "'");
        WaitUntilHandled();
    };
    typeName();
    RightClickIntoTheViewAndPressEnter();
    EXPECT_EQ(Shown()["185"], before);
    typeName();
    Xdo("key Return");
    EXPECT_EQ(WaitShown("185", name), name);
}

// Insert puts the index of the item under the pointer into the open editor: the logic's first
// operand (field 7) takes vert 1, hovered at the rod's right end.
TEST_F(PanelWindowTest, InsertPutsTheHoveredVertIntoTheLogicsOperand) {
    ASSERT_NO_FATAL_FAILURE(PickTheLogic());
    const std::string label = std::string(opcodes[0].label1) + ":";
    if (opcodes[0].label1[0] == 0 || SignatureLetter(0, 0) != 'V') GTEST_SKIP() << "opcode 0 takes no vert";
    ASSERT_EQ(WaitShown("173", label + "-1"), label + "-1");
    ClickTheLeftField(250);
    ASSERT_EQ(WaitShown("174", label + "-1"), label + "-1");  // the editor is open
    Xdo("mousemove --sync " + std::to_string(left_ + width_ / 2 + 200) + " " + std::to_string(top_ + height_ / 2));
    EXPECT_EQ(WaitShown("status3", "Vert 1, O 0"), "Vert 1, O 0");
    Xdo("key Insert");
    EXPECT_EQ(WaitShown("174", label + "1"), label + "1");
    Xdo("key Return");
    EXPECT_EQ(WaitShown("173", label + "1"), label + "1");
}

// With the Vertex tool the vert that a click would make follows the pointer over the view, and
// goes when the pointer leaves the view.
TEST_F(PanelWindowTest, TheCursorGhostShowsWhileThePointerIsInTheView) {
    ASSERT_TRUE(PointAtWorldOrigin(&left_, &top_, &width_, &height_));
    EXPECT_EQ(Client("app+542 112"), "112\n");  // the Vertex tool
    const int32_t x = left_ + width_ / 2 + 100, y = top_ + height_ / 2 - 150;  // white sky, no item
    const auto pixelAt = [&](int32_t px, int32_t py) {
        int64_t p = -1;
        for (int i = 0; i < 400; ++i, plat::SleepMs(50))
            if ((p = plat::DesktopPixel(px, py)) != 0xFFFFFF) break;
        return p;
    };
    EXPECT_EQ(plat::DesktopPixel(x, y), 0xFFFFFF);  // the pointer is elsewhere
    Focus();
    Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    Xdo("mousemove_relative --sync 1 0");
    EXPECT_NE(pixelAt(x + 1, y), 0xFFFFFF) << "no ghost under the pointer";
    Xdo("mousemove --sync " + std::to_string(left_ - 60) + " " + std::to_string(top_ + 100));  // the tools
    for (int i = 0; i < 400 && plat::DesktopPixel(x + 1, y) != 0xFFFFFF; ++i) plat::SleepMs(50);
    EXPECT_EQ(plat::DesktopPixel(x + 1, y), 0xFFFFFF);
}

TEST_F(PanelWindowTest, F5RunsTheSceneAndTheRatesLineCountsItsSteps) {
    const auto pps = [](const std::string& rates) {
        const size_t at = rates.find("pps=");
        return at == std::string::npos ? -1 : std::atoi(rates.c_str() + at + 4);
    };
    EXPECT_EQ(WaitShownWhen("status4", [&](const std::string& t) { return pps(t) == 0; }).rfind("fps=", 0), 0u);
    EXPECT_EQ(Client("app+401"), "0\n");
    ASSERT_TRUE(PointAtWorldOrigin(&left_, &top_, &width_, &height_));
    Focus();
    Xdo("click 3");  // the view takes the keyboard, as after any click into it
    Xdo("key F5");
    for (int i = 0; i < 200 && Client("app+401") != "1\n"; ++i) plat::SleepMs(100);
    // The rates line is rewritten once a second: about 125 steps a second at the start speed.
    const std::string rates = WaitShownWhen("status4", [&](const std::string& t) { return pps(t) > 0; }, 15000);
    EXPECT_GT(pps(rates), 0) << rates;
    EXPECT_EQ(Client("app+401"), "1\n");
}

}  // namespace
