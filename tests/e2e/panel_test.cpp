// The side panel and the status bar of the running program with real mouse and key events: a rod
// picked with the mouse shows "Rod 0" and its fields, a length typed into its field and Enter
// changes the rod, and F5 runs the scene with the steps per second in the rates line. What the
// program shows is read from its text trace (REVARUZ_TEXT_TRACE), the geometry of its view from
// the display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/view_program.h"
#include "engine/create.h"
#include "model/opcodes.h"
#include "model/store.h"
#include "save/load.h"

namespace {

using namespace e2e;

class PanelWindowTest : public ViewProgramTest {
protected:
    void SetUp() override {
        ViewProgramTest::SetUp();
        if (IsSkipped()) return;
        // One rod across the middle of the view, its verts far from the point the mouse picks;
        // gravity 0, so that the rod stays where it is while the scene runs.
        const int32_t obj = NewObj(nullptr);
        NewVert(obj, -200, 0, nullptr);
        NewVert(obj, 200, 0, nullptr);
        NewRod(0, 1, nullptr);
        NewLogic(0, 60, nullptr);  // above the rod, of opcode 0
        ASSERT_NO_FATAL_FAILURE(StartOn("beam"));
        scene_ = folder_ + "/beam.raz";
    }

    // Sel vert and a click on the middle of the rod: the panel shows the rod.
    void PickTheRod() {
        ASSERT_NO_FATAL_FAILURE(PickAt(0, 0, "Rod 0, V1=0, V2=1", "Rod 0"));  // the hover text, the panel's title
        EXPECT_EQ(WaitShown("161", "V1:0"), "V1:0");
        EXPECT_EQ(WaitShown("163", "V2:1"), "V2:1");
        ASSERT_EQ(WaitShown("165", "l:400.0"), "l:400.0");
    }
    // Sel vert and a click above the world's origin: the panel shows the logic.
    void PickTheLogic() { ASSERT_NO_FATAL_FAILURE(PickAt(0, 60, "Logic 0", "Logic 0")); }
    // The text typed replaces field 3's (the rod's length, left in the second row).
    void TypeIntoTheLength(const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(ClickPanelField(210));
        ASSERT_EQ(WaitShown("166", "l:400.0"), "l:400.0") << "the length's editor did not open";
        Xdo("type --delay 40 '" + text + "'");
        ASSERT_EQ(WaitShown("166", text), text);
    }
    // A right click into the view (it leaves the selection as it is), then Enter: the view's.
    void RightClickIntoTheViewAndPressEnter() {
        MoveTo(left_ + 20, top_ + 20);
        Xdo("click 3");
        Xdo("key Return");
        ASSERT_NO_FATAL_FAILURE(WaitUntilHandled());
    }

    std::string scene_;
};

// The panel's place follows the view's: the main window's client starts 122 pixels left of the
// view and 12 above it, and field 3 (the rod's length) is the left one of the panel's second row.
TEST_F(PanelWindowTest, ARodPickedWithTheMouseShowsItsFieldsAndTakesATypedLength) {
    ASSERT_NO_FATAL_FAILURE(PickTheRod());
    ASSERT_NO_FATAL_FAILURE(TypeIntoTheLength("l:250"));
    Xdo("key Return");
    EXPECT_EQ(WaitShown("165", "l:250.0"), "l:250.0");

    // The rod itself changed: the scene saved with Ctrl+S holds the new length.
    EXPECT_TRUE(WaitForTitle(window_, "beam* - Rev Aruz", 10000))  // the edit is an undo step
        << plat::DesktopWindowTitle(window_);
    Xdo("key ctrl+s");
    ASSERT_TRUE(WaitForTitle(window_, "beam - Rev Aruz", 10000)) << plat::DesktopWindowTitle(window_);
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
        ASSERT_NO_FATAL_FAILURE(ClickPanelField(210));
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
    ASSERT_NO_FATAL_FAILURE(ClickPanelField(250));
    ASSERT_EQ(WaitShown("174", label + "-1"), label + "-1");  // the editor is open
    MoveTo(left_ + width_ / 2 + 200, top_ + height_ / 2);
    EXPECT_EQ(WaitShown("status3", "Vert 1, O 0"), "Vert 1, O 0");
    Xdo("key Insert");
    EXPECT_EQ(WaitShown("174", label + "1"), label + "1");
    Xdo("key Return");
    EXPECT_EQ(WaitShown("173", label + "1"), label + "1");
}

// With the Vertex tool the vert that a click would make follows the pointer over the view, and
// goes when the pointer leaves the view.
TEST_F(PanelWindowTest, TheCursorGhostShowsWhileThePointerIsInTheView) {
    ASSERT_TRUE(PointAt(0, 0));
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
    MoveTo(x, y);
    Xdo("mousemove_relative --sync 1 0");
    EXPECT_NE(pixelAt(x + 1, y), 0xFFFFFF) << "no ghost under the pointer";
    MoveTo(left_ - 60, top_ + 100);  // the tools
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
    ASSERT_TRUE(PointAt(0, 0));
    Focus();
    Xdo("click 3");  // the view takes the keyboard, as after any click into it
    Xdo("key F5");
    WaitFor([&] { return Client("app+401") == "1\n"; }, 20000);
    // The rates line is rewritten once a second: about 125 steps a second at the start speed.
    const std::string rates = WaitShownWhen("status4", [&](const std::string& t) { return pps(t) > 0; }, 15000);
    EXPECT_GT(pps(rates), 0) << rates;
    EXPECT_EQ(Client("app+401"), "1\n");
}

// A click on a field while another window has the keyboard opens its editor for good: the click
// brings the program to the front, and the editor keeps the keyboard, so that Delete and what is
// typed go into it and not to the shortcuts. (Everything selected: Delete in the view would delete
// it all.) The first row's left field of several items is their centre's x, here 0.
TEST_F(PanelWindowTest, AFirstClickOnAFieldWhileTheWindowIsInTheBackKeepsTheEditorOpen) {
    ASSERT_TRUE(PointAt(0, 0));
    Xdo("key ctrl+a");
    ASSERT_EQ(WaitShown("161", "x:0"), "x:0");
    int32_t root = 0;
    ASSERT_EQ(std::sscanf(CommandOutput("xwininfo -root").c_str(), "\nxwininfo: Window id: %i", &root), 1);
    Xdo("windowfocus --sync " + std::to_string(root));
    ASSERT_TRUE(WaitFor([&] { return !plat::DesktopWindowHasFocus(window_); }, 10000));
    // The toolkit takes a lost focus as lost only after a moment (so that a quick round trip of
    // the focus does not deactivate the window); until then a click does not ask for it back.
    plat::SleepMs(1000);
    MoveTo(left_ - 122 + 120 + width_ + 10 + 35, top_ - 12 + 190 + 9);
    Xdo("click 1");
    ASSERT_EQ(WaitShown("162", "x:0"), "x:0") << "the editor did not open";
    ASSERT_TRUE(WaitFor([&] { return plat::DesktopWindowHasFocus(window_); }, 10000));
    Xdo("key --delay 40 Delete");
    Xdo("type --delay 40 'x:30'");
    Xdo("key Return");
    EXPECT_EQ(WaitShown("161", "x:30"), "x:30");
    EXPECT_NE(Shown()["160"], "Nothing selected") << "Delete reached the view";
    Client("app+613");
    EXPECT_EQ(Client("app+101 0"), "-170000\n");
    EXPECT_EQ(Client("app+101 1"), "230000\n");
}

}  // namespace
