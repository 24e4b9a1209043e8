// The private messages that act on the main window: its size as scene files and other programs
// set it, and its maximise box.

#include <gtest/gtest.h>

#include <vector>

#include "main/mainloop.h"
#include "main/privmsg.h"
#include "model/app.h"
#include "model/hooks.h"
#include "model/messages.h"
#include "model/shell.h"
#include "platform/ui.h"
#include "render/record.h"

namespace {

using namespace plat;

// Private messages are handed straight to HandleWindowMessage, and their effect is read back from
// a headless main window. The handler returns whether the message was its own and writes the
// answer through a pointer. For the size messages tested here that answer is 1 when the maximised
// state changed and 0 for a plain resize or no change. The recording test puts a hook in place of
// the command runner, so commands are noted and not carried out. This style bit is the maximise
// box that the no-size states take away.
constexpr uint32_t kWsMaximizeBox = 0x00010000u;

class WindowMessages : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        // The capped and shifted rectangles expected below follow from this screen size.
        uiw.screen = UiRect{0, 0, 1280, 1024};
        WindowClassInfo c;
        c.name = "TestParent";
        c.proc = DefaultWindowProc;
        ASSERT_TRUE(RegisterWindowClass(c));
        // Position plus size gives the starting rectangle {100, 100, 740, 580}; the class has to
        // be registered before this call.
        app.mainwindow = CreateUiWindow(0, "TestParent", "Rev Aruz", kWsOverlappedWindow, 100, 100, 640, 480, 0, 0);
        ASSERT_NE(app.mainwindow, 0u);
        ShowUiWindow(app.mainwindow, kSwShow);
        // Fresh states keep what one test set from reaching the next.
        shell.states = SceneStates{};
    }
    void TearDown() override {
        app.mainwindow = 0;
        HeadlessReset();
    }
    static intptr_t Send(uint32_t msg, intptr_t w, intptr_t l) {
        // -99 is no expected answer, so a handler that takes the message without writing a result
        // is caught by the caller's comparison.
        intptr_t result = -99;
        EXPECT_TRUE(HandleWindowMessage(msg, static_cast<uintptr_t>(w), l, &result));
        return result;
    }
    static UiRect Rect() { return WindowRectOf(app.mainwindow); }
    // The maximised state is read through MainWindowOuterSize, which reports it as -1, -1 in place
    // of real sizes.
    static bool Max() {
        int32_t w = 0, h = 0;
        MainWindowOuterSize(&w, &h);
        return w == -1 && h == -1;
    }
};

TEST_F(WindowMessages, SizesFollowTheRulesOfTheSceneStates) {
    EXPECT_EQ(Send(UM_SET_WINDOWSIZE, 0, 0), 0) << "0, 0 changes nothing";
    EXPECT_EQ(Rect(), (UiRect{100, 100, 740, 580}));
    EXPECT_EQ(Send(UM_SET_WINDOWSIZE, 800, 0), 0) << "0 keeps the height";
    EXPECT_EQ(Rect(), (UiRect{100, 100, 900, 580}));
    // The height is cut to 1024, which forces the top to 0. The width fits, but 100 + 1250 = 1350
    // passes the right edge by 70, so the left moves from 100 to 30.
    EXPECT_EQ(Send(UM_SET_WINDOWSIZE, 1250, 5000), 0) << "capped and moved back inside";
    EXPECT_EQ(Rect(), (UiRect{30, 0, 1280, 1024}));
    EXPECT_EQ(Send(UM_SET_WINDOWSIZE, -1, -1), 1);
    EXPECT_TRUE(Max());
    EXPECT_EQ(Send(UM_SET_WINDOWSIZE, -1, -1), 0) << "already maximised";
    EXPECT_EQ(Send(UM_SET_WINDOWSIZE, 800, 600), 1) << "un-maximised";
    EXPECT_FALSE(Max());
    EXPECT_EQ(Rect().Width(), 800);
    EXPECT_EQ(Rect().Height(), 600);
    int32_t w = 0, h = 0;
    MainWindowOuterSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // Only the pair -1, -1 maximises; here the window just becomes as wide as the screen, so the
    // answer stays 0.
    EXPECT_EQ(Send(UM_SET_WINDOWSIZE, -1, 300), 0) << "-1 alone: the largest width from the left edge";
    EXPECT_EQ(Rect().left, 0);
    EXPECT_EQ(Rect().Width(), 1280);
}

// The window system resizing a maximised window (a user dragging its edge, a tiling desktop)
// ends the maximised state, as a window that no longer fills the work area is not maximised: its
// outer size is then its own, and the largest size asked for maximises it again.
TEST_F(WindowMessages, AnOutsideResizeEndsTheMaximisedState) {
    EXPECT_EQ(Send(UM_SHOW_WINDOWSIZE, -1, -1), 1);
    ASSERT_TRUE(Max());
    const UiRect area = WorkArea();
    NoteUiWindowGeometry(app.mainwindow, area, area.Width(), area.Height(), true, false);
    EXPECT_TRUE(Max()) << "the window system's own report of the maximised window";
    // The maximised flag is still passed as true; the size, smaller than the work area, must
    // outweigh it.
    NoteUiWindowGeometry(app.mainwindow, UiRect{0, 0, 900, 700}, 900, 700, true, false);
    EXPECT_FALSE(Max()) << "reported maximised at 900 x 700";
    EXPECT_EQ(WindowOf(app.mainwindow)->style & kWsMaximize, 0u);
    int32_t w = 0, h = 0;
    MainWindowOuterSize(&w, &h);
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 700);
    // The answer 1 shows the state had really been left, since a window already maximised would
    // give 0.
    EXPECT_EQ(Send(UM_SHOW_WINDOWSIZE, -1, -1), 1) << "maximised again";
    EXPECT_TRUE(Max());
    EXPECT_EQ(Rect(), area);
    EXPECT_EQ(Send(UM_SHOW_WINDOWSIZE, 800, 600), 1);
    EXPECT_EQ(Rect().Width(), 800);
    EXPECT_EQ(Rect().Height(), 600);
}

TEST_F(WindowMessages, EitherNoSizeStateTakesTheMaximiseBoxAway) {
    // The bit is set by hand so that the first check sees it disappear.
    SetUiWindowStyle(app.mainwindow, WindowOf(app.mainwindow)->style | kWsMaximizeBox);
    EXPECT_EQ(Send(UM_SET_NOWSIZE, 1, 0), 1);
    EXPECT_EQ(WindowOf(app.mainwindow)->style & kWsMaximizeBox, 0u);
    EXPECT_EQ(Send(UM_SET_NOHSIZE, 1, 0), 1);
    EXPECT_EQ(Send(UM_SET_NOWSIZE, 0, 0), 0);
    // The two states are held separately, and the box returns only once both are clear.
    EXPECT_EQ(WindowOf(app.mainwindow)->style & kWsMaximizeBox, 0u) << "nohsize still holds";
    EXPECT_EQ(Send(UM_SET_NOHSIZE, 0, 0), 0);
    EXPECT_NE(WindowOf(app.mainwindow)->style & kWsMaximizeBox, 0u);
}

// Kept at namespace scope so that the hook's lambda can reach it without a capture.
std::vector<int32_t> sent;

TEST_F(WindowMessages, RecordingAndFrameRateSettersSendTheirCommands) {
    modelhooks.runcommand = [](int32_t id) -> intptr_t {
        sent.push_back(id);
        return 0;
    };
    record.reccursor.store(1);
    record.recframe.store(0);
    // The hook only notes commands, so the rate stays 30 through the table: the row asking for 60
    // sends 271 but changes nothing, and the row asking for 30 after it is still the current rate.
    loop.framerate = 30;
    struct Case {
        uint32_t msg;
        intptr_t wparam;
        std::vector<int32_t> commands;
    };
    const Case cases[] = {
        {kWmApp + 527, 1, {}},       // the cursor is recorded already
        {kWmApp + 527, 0, {316}},
        {kWmApp + 529, 60, {271}},
        {kWmApp + 529, 30, {}},      // the rate it has
        {kWmApp + 529, 45, {}},      // no such rate
        {kWmApp + 525, 0, {}},       // nothing to stop
        {kWmApp + 525, 1, {210}},    // idle: starts
    };
    for (const Case& c : cases) {
        sent.clear();
        Send(c.msg, c.wparam, 0);
        EXPECT_EQ(sent, c.commands) << c.msg - kWmApp << " " << c.wparam;
    }
    // A negative recframe means a conversion is running, so both requests must be ignored.
    record.recframe.store(-1);  // converting: neither a start nor a stop
    sent.clear();
    Send(kWmApp + 525, 0, 0);
    Send(kWmApp + 525, 1, 0);
    EXPECT_TRUE(sent.empty());
    record.recframe.store(0);
    EXPECT_EQ(Send(kWmApp + 429, 0, 0), 30);
    // The hook is global and would go on collecting commands in later tests.
    modelhooks.runcommand = nullptr;
}

TEST_F(WindowMessages, OtherMessagesAreLeftToTheRest) {
    intptr_t result = 0;
    // A private message that is not about the window is declined as well, not just the system's
    // own.
    EXPECT_FALSE(HandleWindowMessage(UM_SET_GRAVITY, 0, 0, &result));
    EXPECT_FALSE(HandleWindowMessage(kMsgClose, 0, 0, &result));
}

}  // namespace
