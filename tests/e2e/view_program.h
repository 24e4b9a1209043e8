// The real program on a scene a test builds, with the pointer and the keyboard driven through the
// display: where a world point of the view lies on the screen, what the program shows (its text
// trace, REVARUZ_TEXT_TRACE) and its message socket.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "e2e/program.h"
#include "engine/reset.h"
#include "model/shell.h"
#include "platform/desktop.h"
#include "platform/sys.h"
#include "save/write.h"
#include "support.h"

namespace e2e {

class ViewProgramTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveViewTools()) GTEST_SKIP() << "xdotool or xwininfo is not installed";
        StoreTest::SetUp();
        folder_ = NewTempFolder("view");
        ASSERT_FALSE(folder_.empty());
        shell.states.x = 0, shell.states.y = 0, shell.states.zoom = 1;
        shell.states.gravity = 0;
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // Starts the program on `args` in the test's own folder, with a socket and a text trace of
    // its own (named for `name`), and waits for its window titled `title` and for its socket to
    // answer. A program started before is ended first. It runs in `cwd` when one is named.
    void Launch(const std::string& name, const std::vector<std::string>& args, const std::string& title,
                const std::string& cwd = "") {
        EndProgram(program_, SIGKILL, 5000);
        program_ = Child{};
        const std::string run = folder_ + "/run-" + name;
        std::filesystem::create_directories(run);
        trace_ = folder_ + "/" + name + ".texts";
        socket_ = run + "/revaruz/RevAruzParent.sock";
        program_ = Start(args, {"XDG_RUNTIME_DIR=" + run, "REVARUZ_TEXT_TRACE=" + trace_}, cwd);
        window_ = WaitForProgram(program_, title, kStartMs);
        ASSERT_NE(window_, 0u) << "waited for the window titled '" << title << "' and for its socket to answer; "
                               << ErrorOutput(program_);
    }
    // Saves the store's scene as `name`.raz and starts the program on it; the view's place on the
    // screen, once the view stands still and the pointer over its middle shows 0,0.
    void StartOn(const std::string& name) {
        const std::string scene = folder_ + "/" + name + ".raz";
        ASSERT_EQ(SaveModelFile(scene.c_str(), 0), 1);
        ResetScene();
        ASSERT_NO_FATAL_FAILURE(Launch(name, {scene}, name + " - Rev Aruz"));
        ASSERT_NO_FATAL_FAILURE(WaitViewReady());
    }
    // The program on a new scene, as it starts without a file.
    void StartNew() {
        ASSERT_NO_FATAL_FAILURE(Launch("new", {}, "<New scene> - Rev Aruz"));
        ASSERT_NO_FATAL_FAILURE(WaitViewReady());
    }
    void WaitViewReady() {
        ASSERT_TRUE(WaitViewSettled()) << "the view kept moving or changing its size";
        ASSERT_TRUE(PointAt(0, 0)) << "the pointer over the view's middle did not show 0,0";
    }

    std::string Client(const std::string& args) { return MessageClient(socket_, args); }
    static void Xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
    // Ours goes on top and takes the keyboard (the toolkit hands it to its focus widget) before
    // the pointer and the keys act.
    void Focus() { ASSERT_TRUE(FocusWindow(window_, true)) << "waited for the window to take the keyboard"; }
    void MoveTo(int32_t x, int32_t y) { ASSERT_TRUE(MovePointer(x, y)) << "the pointer did not move to " << x << "," << y; }
    // Waits until the program has handled every event sent before: a pointer move after them, to
    // the world point (0, 0) at the view's middle or to (20, 20) when the cursor part shows 0,0
    // already, shows in the status bar once it is handled. The view shows the scene's start.
    void WaitUntilHandled() {
        const bool atmiddle = Shown()["status1"] == "0,0";
        const std::string want = atmiddle ? "20,20" : "0,0";
        MoveTo(ScreenX(atmiddle ? 20 : 0), ScreenY(atmiddle ? 20 : 0));
        const std::string shown = WaitShown("status1", want);
        ASSERT_EQ(shown, want) << "waited for the pointer's move to " << want << " to be handled";
    }

    // The last text each control (by id) or status part ("status<part>") showed.
    std::map<std::string, std::string> Shown() const { return TracedTexts(trace_); }
    // Waits until the control (or "status<part>") shows a text that `ok` accepts; the text.
    std::string WaitShownWhen(const std::string& key, const std::function<bool(const std::string&)>& ok,
                              uint32_t ms = 10000) {
        return WaitTraced(trace_, key, ok, ms);
    }
    std::string WaitShown(const std::string& key, const std::string& want, uint32_t ms = 10000) {
        return WaitShownWhen(key, [&](const std::string& t) { return t == want; }, ms);
    }

    // The view: the largest native child window of ours, at its place on the screen.
    bool FindView() { return FindLargestInnerWindow(window_, &left_, &top_, &width_, &height_); }
    // A loaded machine shows the window first at one size and later at its full one: the view is
    // taken as placed once it has stood still for a second.
    bool WaitViewSettled() {
        int32_t last[4] = {-1, -1, -1, -1}, still = 0;
        for (int i = 0; i < 60 && still < 3; ++i, plat::SleepMs(400)) {
            if (!FindView()) continue;
            const int32_t now[4] = {left_, top_, width_, height_};
            still = std::equal(now, now + 4, last) ? still + 1 : 0;
            std::copy(now, now + 4, last);
        }
        return still >= 3;
    }
    // The screen pixel of a world point while the view shows the scene's start: centre (0, 0),
    // zoom 1.
    int32_t ScreenX(float wx) const { return left_ + width_ / 2 + static_cast<int32_t>(std::lround(wx)); }
    int32_t ScreenY(float wy) const { return top_ + height_ / 2 - static_cast<int32_t>(std::lround(wy)); }

    // Puts the pointer over a world point (a multiple of 10) as the status bar's cursor part
    // reads it; the window may still be moving into place, so the view is looked up each time.
    bool PointAt(float wx, float wy) {
        const std::string want = std::to_string(std::lround(wx)) + "," + std::to_string(std::lround(wy));
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!FindView()) {  // the window is not laid out yet
                plat::SleepMs(250);
                continue;
            }
            Focus();
            MoveTo(ScreenX(wx), ScreenY(wy));
            if (WaitShown("status1", want, 1000) == want) return true;
            Xdo("mousemove_relative --sync 3 3");  // the next move is a move even where it stays
        }
        return false;
    }

    // Sel vert and a click on a world point: the status bar's hover part shows `hover` there,
    // and the panel, once it shows the item picked, `title`.
    void PickAt(float wx, float wy, const std::string& hover, const std::string& title) {
        EXPECT_EQ(Client("app+542 111"), "111\n");  // Sel vert: picks single items
        ASSERT_TRUE(PointAt(wx, wy)) << "the pointer over the view did not show its world point";
        ASSERT_EQ(WaitShown("status3", hover), hover) << "waited for the item under the pointer";
        Xdo("click 1");
        ASSERT_EQ(WaitShown("160", title), title) << "waited for the panel to show the item picked";
    }
    // A click on the left field of the side panel's row `rowtop` pixels below the client's top
    // opens its editor with the text selected. The main window's client starts 122 pixels left
    // of the view and 12 above it.
    void ClickPanelField(int32_t rowtop) {
        const int32_t x = left_ - 122 + 120 + width_ + 10 + 35, y = top_ - 12 + rowtop + 9;
        ASSERT_NO_FATAL_FAILURE(Focus());
        MoveTo(x, y);
        Xdo("click 1");
    }

    // Whether the scene has a vert of index v (the registry set to the identity first).
    bool HasVert(int32_t v) {
        Client("app+613");
        return Client("app+101 " + std::to_string(v)) != "-2147483648\n";
    }

    Child program_;
    uint32_t window_ = 0;
    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;  // the view on the screen
    std::string folder_, trace_, socket_;
};

}  // namespace e2e
