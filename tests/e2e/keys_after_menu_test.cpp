// The editor's keys reach the view again as soon as a menu is left, whichever way it was opened
// and left: Right moves the selected vert by a unit and Esc selects the neutral tool. Read from
// the message socket (the vert's x, the tool).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/view_program.h"
#include "engine/create.h"

namespace {

using namespace e2e;

class KeysAfterMenuTest : public ViewProgramTest {
protected:
    std::string VertX() { return Client("app+101 0"); }
    bool WaitVertX(const std::string& want) {
        for (int i = 0; i < 60; ++i, plat::SleepMs(50))
            if (VertX() == want) return true;
        return false;
    }
    bool WaitTool(const std::string& want) {
        for (int i = 0; i < 60; ++i, plat::SleepMs(50))
            if (Client("app+440") == want) return true;
        return false;
    }
    // The windows of ours that are shown: a menu that is open is one more.
    int32_t ShownWindows() {
        return std::atoi(CommandOutput("xdotool search --onlyvisible --pid " + std::to_string(program_.pid) +
                                       " '' 2>/dev/null | wc -l")
                             .c_str());
    }
    bool WaitShownWindows(int32_t want) {
        for (int i = 0; i < 60; ++i, plat::SleepMs(50))
            if (ShownWindows() == want) return true;
        return false;
    }
    // The "Edit" title of the menu bar: the main window's client starts 122 pixels left of the
    // view and 12 above it, and the bar stands above the client.
    void ClickEditTitle() {
        ASSERT_TRUE(FindView());  // where the view stands now
        MoveTo(left_ - 122 + 50, top_ - 12 - 9);
        Xdo("click 1");
    }
};

TEST_F(KeysAfterMenuTest, EditorKeysWorkAfterEveryWayOfLeavingAMenu) {
    const int32_t obj = NewObj(nullptr);
    NewVert(obj, 0, 0, nullptr);
    shell.states.curmode = 110;
    ASSERT_NO_FATAL_FAILURE(StartOn("onevert"));
    Client("app+613");
    struct Way {
        const char* name;
        bool opens;        // a menu shows, and goes with `leave`
        const char* open;  // keys, or "" for a click on the "Edit" title
        const char* leave; // keys, or "" for a click on the title again
    } ways[] = {
        {"mouse, then Esc", true, "", "Escape"},
        {"mouse, then the title again", true, "", ""},
        {"mouse, then an item chosen with the keys", true, "", "Right Return"},  // Select all
        {"Alt+L, then Esc", true, "alt+l", "Escape"},
        {"Alt+L, then an item chosen", true, "alt+l", "Return"},  // Select all
        {"Alt alone", false, "alt", ""},
    };
    Focus();
    Xdo("key ctrl+a");  // the vert is selected: Right moves it
    const int32_t closed = ShownWindows();
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(Client("app+542 110"), "110\n");
        MoveTo(ScreenX(100), ScreenY(100));
        ASSERT_EQ(WaitShown("status1", "100,100"), "100,100") << "waited for the pointer's move over the view";
        if (*w.open) Xdo(std::string("key ") + w.open);
        else ClickEditTitle();
        if (w.opens) {
            ASSERT_TRUE(WaitShownWindows(closed + 1)) << "no menu opened";
            if (*w.leave) Xdo(std::string("key --delay 100 ") + w.leave);
            else ClickEditTitle();
            ASSERT_TRUE(WaitShownWindows(closed)) << "the menu stayed open";
        }
        // Over the view again.
        MoveTo(ScreenX(100), ScreenY(90));
        ASSERT_EQ(WaitShown("status1", "100,90"), "100,90") << "waited for the pointer's move over the view";
        const std::string before = VertX();
        const std::string after = std::to_string(std::atoi(before.c_str()) + 1000) + "\n";
        Xdo("key Right");
        EXPECT_TRUE(WaitVertX(after)) << "Right did not move the vert from " << before;
        Xdo("key Escape");
        EXPECT_TRUE(WaitTool("139\n")) << "Esc did not select the neutral tool";
        // What a lost key left behind goes with a click into the view (right: no selection change).
        Xdo("click 3");
    }
}

}  // namespace
