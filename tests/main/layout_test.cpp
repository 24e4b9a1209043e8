// The main window's layout, the view message and the busy cursor on the headless window model,
// and the texts and exits of the error handling.
#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "editor/viewmessage.h"
#include "logics/database.h"
#include "main/errors.h"
#include "main/hooks.h"
#include "main/layout.h"
#include "main/startup.h"
#include "model/app.h"
#include "model/hooks.h"
#include "model/messages.h"
#include "model/shell.h"
#include "platform/sys.h"
#include "platform/ui.h"

using namespace plat;

namespace {

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        ResetAppState();
        WindowClassInfo c;
        c.name = "Plain";
        c.proc = DefaultWindowProc;
        c.cursor = kCursorSystemArrow;
        RegisterWindowClass(c);
        c.name = "PlainMiddle";
        RegisterWindowClass(c);
        c.name = "PlainView";
        c.cursor = 77;
        RegisterWindowClass(c);
        app.mainwindow = CreateUiWindow(0, "Plain", "Rev Aruz", 0, 0, 0, 1000, 700, 0, 0);
        ShowUiWindow(app.mainwindow, kSwShow);
        app.middlewindow = CreateUiWindow(kWsExClientEdge, "PlainMiddle", "", kWsChild | kWsVisible, 120, 10, 720,
                                          660, app.mainwindow, 0);
        app.viewwindow = CreateUiWindow(0, "PlainView", "", kWsChild | kWsVisible, 0, 0, 716, 656, app.middlewindow, 0);
        app.cursor_banana = 99;
        app.toolcursor = 77;
    }
    void TearDown() override {
        HeadlessReset();
        ResetAppState();
        shell.states.fullscreen = 0;
    }
};

TEST_F(LayoutTest, TheMiddleWindowFillsWhatTheColumnsAndTheStatusBarLeave) {
    struct Row {
        int32_t left, right, bottom;
        UiRect expect;
    } rows[] = {
        {120, 160, 30, {120, 10, 840, 670}},  // both columns and the status bar
        {10, 160, 30, {10, 10, 840, 670}},    // tools hidden: 110 wider
        {120, 10, 30, {120, 10, 990, 670}},   // options hidden: 150 wider
        {10, 10, 30, {10, 10, 990, 670}},     // both hidden: the client less 20
        {10, 10, 10, {10, 10, 990, 690}},     // no status bar
    };
    for (const Row& r : rows) {
        app.leftpanel = r.left;
        app.rightpanel = r.right;
        app.bottommargin = r.bottom;
        LayoutMiddleWindow();
        EXPECT_EQ(WindowRectOf(app.middlewindow), r.expect) << r.left << " " << r.right << " " << r.bottom;
    }
    // The same size again moves nothing and paints nothing.
    int32_t paints = WindowOf(app.middlewindow)->paints;
    LayoutMiddleWindow();
    EXPECT_EQ(WindowOf(app.middlewindow)->paints, paints);
    // Shrinking resizes without the white painting; moving paints.
    MoveUiWindow(app.mainwindow, 0, 0, 900, 600);
    LayoutMiddleWindow();
    EXPECT_EQ(WindowRectOf(app.middlewindow), (UiRect{10, 10, 890, 590}));
    EXPECT_EQ(WindowOf(app.middlewindow)->paints, paints);
    app.leftpanel = 120;
    LayoutMiddleWindow();
    EXPECT_EQ(WindowOf(app.middlewindow)->paints, paints + 1);
}

TEST_F(LayoutTest, TheViewMessageRepaintsOnlyWhenItChanges) {
    SetViewMessage("Igniting core...");
    int32_t paints = WindowOf(app.viewwindow)->paints;
    SetViewMessage("Igniting core...");
    EXPECT_EQ(WindowOf(app.viewwindow)->paints, paints);
    EXPECT_TRUE(PaintViewMessage(app.viewwindow));
    ASSERT_FALSE(uiw.painted.empty());
    EXPECT_EQ(uiw.painted.back().second, "Igniting core...");
    ClearViewMessage();
    EXPECT_EQ(WindowOf(app.viewwindow)->paints, paints + 1);
    EXPECT_FALSE(app.hasviewmessage);
    EXPECT_FALSE(PaintViewMessage(app.viewwindow));
}

TEST_F(LayoutTest, TheBusyCursorNestsAndGivesTheToolCursorBackAtTheEnd) {
    BusyCursorLevel(1);
    BusyCursorLevel(1);
    EXPECT_EQ(ClassCursor(app.mainwindow), 99);
    EXPECT_EQ(ClassCursor(app.viewwindow), 99);
    // The main window does not repaint while busy; the view still does.
    EXPECT_EQ(uiw.updatelocked, app.mainwindow);
    EXPECT_EQ(uiw.updatelockexcept, app.viewwindow);
    BusyCursorLevel(0);
    EXPECT_EQ(ClassCursor(app.middlewindow), 99);  // still inside the outer level
    EXPECT_EQ(uiw.updatelocked, app.mainwindow);
    app.toolcursor = 55;                            // a tool chosen while busy
    BusyCursorLevel(0);
    EXPECT_EQ(uiw.updatelocked, 0u);
    EXPECT_EQ(ClassCursor(app.mainwindow), kCursorSystemArrow);
    EXPECT_EQ(ClassCursor(app.middlewindow), kCursorSystemArrow);
    EXPECT_EQ(ClassCursor(app.viewwindow), 55);
    BusyCursorLevel(0);  // one too many changes nothing
    EXPECT_EQ(app.busydepth, 0);
    EXPECT_EQ(ClassCursor(app.viewwindow), 55);
    // The core's calls come here once the hooks are in.
    InstallShellHooks();
    SetBusyCursor(1);
    EXPECT_EQ(app.busydepth, 1);
    SetBusyCursor(0);
    EXPECT_EQ(app.busydepth, 0);
    modelhooks.busycursor = nullptr;
    modelhooks.errorbox = nullptr;
}

TEST_F(LayoutTest, TheBusyCursorShowsOverTheViewWhenItCoversTheScreenOnItsOwn) {
    MoveUiWindow(app.mainwindow, 300, 200, 1000, 700);
    SetUiWindowParent(app.viewwindow, 0);
    MoveUiWindow(app.viewwindow, 0, 0, 1280, 1024);
    ShowUiWindow(app.mainwindow, kSwHide);
    shell.states.fullscreen = 1;
    // Over the view's corner of the screen, far from where the hidden main window stands.
    uiw.backend.cursorpos = [](int32_t* x, int32_t* y) {
        *x = 5;
        *y = 5;
        return true;
    };
    BusyCursorLevel(1);
    EXPECT_EQ(uiw.shown, 99);
    BusyCursorLevel(0);
    EXPECT_EQ(uiw.shown, 77);
}

TEST_F(LayoutTest, ShowingTheOptionColumnAsksForALayout) {
    UiWindow box = CreateUiWindow(0, kClassButton, "Edit  (F3)", kWsChild, 850, 10, 140, 20, app.mainwindow, ID_O_EDIT);
    ShowOptionPanel(kSwShow);
    EXPECT_TRUE(IsUiWindowVisible(box));
    UiMessage m;
    ASSERT_TRUE(PeekUiMessage(m, true));
    EXPECT_EQ(m.message, kMsgSize);
    EXPECT_EQ(m.lparam, PointLParam(1000, 700));
    ShowOptionPanel(kSwHide);
    EXPECT_FALSE(IsUiWindowVisible(box));
}

TEST(ErrorTexts, AreComposedAsTheBoxesShowThem) {
    EXPECT_EQ(ProgramErrorText(1, "main/WinMain", "LZO_INIT failed", ""),
              "Rev Aruz Exception 1\r\n\r\nmain/WinMain: LZO_INIT failed\r\n\r\n");
    EXPECT_EQ(SystemFaultText(FaultCodeOfSignal(SIGSEGV), "Segmentation fault"),
              "System exception C0000005:\r\n\r\nSegmentation fault");
    EXPECT_EQ(ErrorBoxText("main/ID_M_FILE_RECORD", "Unable to create folder", ""),
              "main/ID_M_FILE_RECORD: Unable to create folder\r\n\r\n");
    EXPECT_EQ(SystemErrorText(0), "");
    EXPECT_FALSE(SystemErrorText(ENOENT).empty());
}

// An exception nobody caught names what could not be had: the memory or the thread that a
// start-up short of memory did not get, rather than the library's bare words.
TEST(ErrorTexts, AnUncaughtExceptionNamesWhatCouldNotBeHad) {
    const auto text = [](auto thrown) { return UncaughtExceptionText(std::make_exception_ptr(thrown), 0); };
    EXPECT_EQ(text(std::bad_alloc()), "System exception E06D7363:\r\n\r\nUnable to allocate memory");
    EXPECT_EQ(text(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
              "System exception E06D7363:\r\n\r\nUnable to start a thread: " +
                  std::make_error_code(std::errc::resource_unavailable_try_again).message());
    EXPECT_EQ(text(std::runtime_error("odd")), "System exception E06D7363:\r\n\r\nodd");
    EXPECT_EQ(text(ProgramError("main/InitOnce", "Unable to create texture from resource 'sky'")),
              "Rev Aruz Exception 1\r\n\r\nmain/InitOnce: Unable to create texture from resource 'sky'\r\n\r\n");
    EXPECT_EQ(UncaughtExceptionText(nullptr, 0), "System exception E06D7363:\r\n\r\n");
}

TEST(ErrorTexts, TheRecoverableBoxIsCaptionedAndLeavesFullscreenFirst) {
    HeadlessReset();
    InstallShellHooks();
    ShowErrorBox("save/LoadModel", "Unable to allocate model memory (64 bytes)");
    ASSERT_EQ(uiw.boxcaptions.size(), 1u);
    EXPECT_EQ(uiw.boxcaptions[0], "Rev Aruz Error");
    EXPECT_EQ(uiw.boxtexts[0].rfind("save/LoadModel: Unable to allocate model memory (64 bytes)\r\n\r\n", 0), 0u);
    modelhooks.busycursor = nullptr;
    modelhooks.errorbox = nullptr;
    HeadlessReset();
}

// The fatal paths end the process: each runs in a child without a display, so the text goes to
// the error output only.
TEST(FatalErrors, AProgramErrorEndsTheProcessWithAFailure) {
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            InstallTopErrorHandler(nullptr);
            TopErrorHandler(ProgramError("main/WinMain", "LZO_INIT failed"), 0);
        },
        ::testing::ExitedWithCode(kExitProgramError), "main/WinMain: LZO_INIT failed");
}

TEST(FatalErrors, AProgramErrorOnAnotherThreadIsReportedToo) {
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            InstallTopErrorHandler(nullptr);
            std::thread t([] { RaiseError(0, "sound/InitSound", "Unable to find sound resource 'bang'"); });
            t.join();
        },
        ::testing::ExitedWithCode(kExitProgramError), "sound/InitSound: Unable to find sound resource 'bang'");
}

// The program's exit waits for a database call in progress to end, then ends with its code; a
// call that never ends holds it no longer than the grace it is given.
TEST(GuardedExits, WaitForTheDatabaseCallInProgressThenEndWithTheirCode) {
    EXPECT_EXIT(
        {
            indb.store(1);
            std::thread call([] {
                SleepMs(300);
                std::fprintf(stderr, "call ended\n");
                std::fflush(stderr);
                indb.store(0);
            });
            call.detach();
            GuardedExit(3);
        },
        ::testing::ExitedWithCode(3), "call ended");
    EXPECT_EXIT(
        {
            indb.store(1);
            const uint32_t start = NowMs();
            std::thread watch([start] {
                SleepMs(kDatabaseExitGraceMs - 200);
                std::fprintf(stderr, "still waiting after %lld ms\n", static_cast<long long>(NowMs() - start));
                std::fflush(stderr);
            });
            watch.detach();
            GuardedExit(4);
        },
        ::testing::ExitedWithCode(4), "still waiting after");
}

TEST(FatalErrors, AnAccessViolationIsReportedInTheSystemForm) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reports the fault itself";
#endif
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            InstallTopErrorHandler(nullptr);
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        },
        ::testing::ExitedWithCode(kExitSignalBase + SIGSEGV), "System exception C0000005");
}

}  // namespace
