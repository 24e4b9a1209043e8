// The pointer and the keys act in the order the user gave them, as the display delivers them: the
// click that brings the program to the front starts its drag like any other, and a key pressed
// in the middle of a quick stroke acts where the pointer was when it was pressed, not where later
// moves took it.
// What the program did is read back through its message socket.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/scenes.h"
#include "e2e/view_program.h"
#include "engine/create.h"

namespace {

using namespace e2e;

struct Point {
    double x = 0, y = 0;
};

class InputOrderTest : public ViewProgramTest {
protected:
    // An item getter's answer as world units; NaN for a refusal.
    double Value(const std::string& message) {
        const std::string out = Client(message);
        if (out.empty() || out == "-2147483648\n") return NAN;
        return std::atof(out.c_str()) / 1000.0;
    }
    // Every vert of the scene by its index (the registry set to the identity first).
    std::vector<Point> Verts() {
        Client("app+613");
        std::vector<Point> verts;
        for (int32_t v = 0;; ++v) {
            const double x = Value("app+101 " + std::to_string(v));
            if (std::isnan(x)) return verts;
            verts.push_back({x, Value("app+102 " + std::to_string(v))});
        }
    }
    // The keyboard goes to the screen's root window: the program is not the active one.
    void KeyboardToRoot() {
        const std::string info = CommandOutput("xwininfo -root 2>/dev/null");
        const size_t at = info.find("Window id:");
        ASSERT_NE(at, std::string::npos) << info;
        const uint32_t root = static_cast<uint32_t>(std::strtoul(info.c_str() + at + 10, nullptr, 0));
        Xdo("windowfocus " + std::to_string(root));
        ASSERT_TRUE(WaitFor([&] { return !plat::DesktopWindowHasFocus(window_); }, 10000))
            << "the program kept the keyboard";
    }
};

// With the keyboard on another window, one press on the vert, a drag of 120 pixels and the
// release: the click that activates the program is the gesture's own, and it goes on to the end.
TEST_F(InputOrderTest, TheActivatingClickDragsAtOnce) {
    struct Case {
        const char* name;
        int32_t tool;
        bool withvert;    // a vert at (0, 0) before the drag
        int32_t dragged;  // the vert that the drag moves
    } cases[] = {
        {"Select drags the vert under the press", 110, true, 0},
        {"Vertex drags the vert that its press makes", 112, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetScene();
        if (c.withvert) NewVert(NewObj(nullptr), 0, 0, nullptr);
        shell.states.curmode = c.tool;
        ASSERT_NO_FATAL_FAILURE(StartOn("drag" + std::to_string(c.tool)));
        ASSERT_TRUE(PointAt(0, 0));
        ASSERT_NO_FATAL_FAILURE(KeyboardToRoot());
        // Over the vert as the view stands now: a window still growing into place moves it.
        ASSERT_TRUE(WaitViewSettled());
        Xdo("mousemove_relative --sync 3 3");
        MoveTo(ScreenX(0), ScreenY(0));
        ASSERT_EQ(WaitShown("status1", "0,0"), "0,0") << "the pointer is not over the vert";
        // At a hand's pace: the activation comes in the middle of the drag.
        std::string drag = "mousedown 1";
        for (int k = 0; k < 6; ++k) drag += " sleep 0.05 mousemove_relative 20 0";
        Xdo(drag + " sleep 0.05 mouseup 1");
        ASSERT_TRUE(WaitFor([&] { return Verts().size() > static_cast<size_t>(c.dragged); }, 20000));
        EXPECT_TRUE(WaitFor([&] { return Value("app+101 " + std::to_string(c.dragged)) == 120.0; }, 10000))
            << "the vert stands at x " << Value("app+101 " + std::to_string(c.dragged));
        EXPECT_EQ(Value("app+102 " + std::to_string(c.dragged)), 0.0);
    }
}

// Draw: the press, a stroke right, Ctrl, a stroke down, Ctrl, a stroke right and the release, all
// in one burst. The two fixed points are the corners of an L; taken at a later pointer place the
// path is one straight line from the press to the release.
TEST_F(InputOrderTest, ALineDrawnInOneBurstKeepsTheCornersItsKeysFixed) {
    ResetScene();
    shell.states.curmode = 130;
    ASSERT_NO_FATAL_FAILURE(StartOn("burst"));
    ASSERT_TRUE(PointAt(-100, 100));
    std::string burst = "mousedown 1";
    for (int k = 0; k < 10; ++k) burst += " mousemove_relative 20 0";
    burst += " key ctrl";
    for (int k = 0; k < 10; ++k) burst += " mousemove_relative 0 20";
    burst += " key ctrl";
    for (int k = 0; k < 5; ++k) burst += " mousemove_relative 20 0";
    Xdo(burst + " mouseup 1");
    ASSERT_TRUE(WaitFor([&] { return !Verts().empty(); }, 20000)) << "the stroke built nothing";
    const std::vector<Point> verts = Verts();
    const auto nearest = [&](Point p) {
        double best = 1e30;
        for (const Point& v : verts) best = std::min(best, std::hypot(v.x - p.x, v.y - p.y));
        return best;
    };
    EXPECT_LT(nearest({100, 100}), 12.0) << verts.size() << " verts, none at the first corner";
    EXPECT_LT(nearest({100, -100}), 12.0) << verts.size() << " verts, none at the second corner";
    EXPECT_LT(nearest({200, -100}), 12.0) << "none at the release";
}

// A lasso round a part of a pile of 65,536 verts, on a program that lags behind the pointer: its
// corners fixed with Ctrl 0.2 s after the moves that took the pointer there select what the same
// lasso drawn slowly selects, each key sent once the move before it showed.
TEST_F(InputOrderTest, ALassoOnALaggingSceneKeepsItsCorners) {
    ASSERT_TRUE(BuildScene("pile", 65536));
    shell.states.x = 0, shell.states.y = 0, shell.states.zoom = 1, shell.states.gravity = 0;
    shell.states.curmode = 129;
    ASSERT_NO_FATAL_FAILURE(StartOn("pile"));
    // Round a rectangle and back to its first corner, which closes the lasso.
    const Point corners[] = {{-300, 40}, {300, 40}, {300, 360}, {-300, 360}, {-300, 40}};
    const auto at = [&](const Point& p) { return std::to_string(ScreenX(p.x)) + " " + std::to_string(ScreenY(p.y)); };
    const auto selected = [&] {
        return WaitShownWhen("160", [](const std::string& t) { return !t.empty() && t.back() == 'V'; }, 60000);
    };
    // Slowly: each corner shows in the status bar before its Ctrl.
    ASSERT_TRUE(PointAt(corners[0].x, corners[0].y));
    Xdo("mousedown 1");
    for (int k = 1; k < 5; ++k) {
        MoveTo(ScreenX(corners[k].x), ScreenY(corners[k].y));
        const std::string shown = std::to_string(std::lround(corners[k].x)) + "," + std::to_string(std::lround(corners[k].y));
        ASSERT_EQ(WaitShown("status1", shown, 60000), shown);
        if (k < 4) Xdo("key ctrl");
    }
    Xdo("mouseup 1");
    const std::string slow = selected();
    ASSERT_FALSE(slow.empty()) << "the slow lasso selected nothing";
    Xdo("key ctrl+n");  // Select none
    ASSERT_EQ(WaitShown("160", "Nothing selected", 60000), "Nothing selected");
    // In one go: the moves of each side, 0.2 s, then its corner's Ctrl.
    ASSERT_TRUE(PointAt(corners[0].x, corners[0].y));
    std::string go = "mousedown 1";
    for (int k = 1; k < 5; ++k) {
        for (int step = 1; step <= 4; ++step) {
            const Point p{corners[k - 1].x + (corners[k].x - corners[k - 1].x) * step / 4,
                          corners[k - 1].y + (corners[k].y - corners[k - 1].y) * step / 4};
            go += " mousemove " + at(p);
        }
        go += k < 4 ? " sleep 0.2 key ctrl" : " sleep 0.2";
    }
    // However fast the machine draws the pile, the program lags behind the whole burst: it is
    // held while the burst is given and takes it in at once.
    ASSERT_EQ(kill(program_.pid, SIGSTOP), 0);
    Xdo(go + " mouseup 1");
    ASSERT_EQ(kill(program_.pid, SIGCONT), 0);
    EXPECT_EQ(selected(), slow);
}

}  // namespace
