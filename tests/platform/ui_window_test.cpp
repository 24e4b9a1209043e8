// The window model without a toolkit: windows and their procedures, the queue and the pump,
// timers, the controls' own behaviour and the scripted message boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys.h"
#include "platform/ui.h"

using namespace plat;

namespace {

struct Seen {
    UiWindow window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    std::string text;  // CurrentMessageText during the call
};
std::vector<Seen> seen;

intptr_t Recorder(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const char* t = CurrentMessageText();
    seen.push_back({window, message, wparam, lparam, t ? t : ""});
    if (message == kMsgCreate && lparam == 0 && wparam == 0 && UiWindowText(window) == "refuse") return -1;
    return DefaultWindowProc(window, message, wparam, lparam);
}

class UiWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        seen.clear();
        WindowClassInfo c;
        c.name = "Recorder";
        c.proc = Recorder;
        ASSERT_TRUE(RegisterWindowClass(c));
    }
    void TearDown() override { HeadlessReset(); }

    std::vector<uint32_t> MessagesTo(UiWindow w) {
        std::vector<uint32_t> out;
        for (const Seen& s : seen)
            if (s.window == w) out.push_back(s.message);
        return out;
    }
};

TEST_F(UiWindowTest, WindowsAreMadeFoundMovedAndDestroyedWithTheirChildren) {
    WindowClassInfo dup;
    dup.name = "Recorder";
    dup.proc = Recorder;
    EXPECT_FALSE(RegisterWindowClass(dup));
    EXPECT_EQ(CreateUiWindow(0, "NoSuchClass", "", 0, 0, 0, 10, 10, 0, 0), 0u);

    UiWindow top = CreateUiWindow(0, "Recorder", "Top", 0, kUseDefault, kUseDefault, kUseDefault, kUseDefault, 0, 0);
    ASSERT_NE(top, 0u);
    EXPECT_EQ(MessagesTo(top), std::vector<uint32_t>{kMsgCreate});
    EXPECT_FALSE(IsUiWindowVisible(top));
    UiWindow child = CreateUiWindow(kWsExClientEdge, "Recorder", "", kWsChild | kWsVisible, 120, 10, 500, 400, top, 7);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(ChildById(top, 7), child);
    EXPECT_EQ(ClientRectOf(child), (UiRect{0, 0, 496, 396}));  // the client edge takes 2 a side
    // A child is visible only once its top-level window shows.
    EXPECT_FALSE(IsUiWindowVisible(child));
    ShowUiWindow(top, kSwShowMaximized);
    EXPECT_TRUE(IsUiWindowVisible(child));
    EXPECT_EQ(WindowRectOf(top), WorkArea());

    seen.clear();
    MoveUiWindow(child, 10, 10, 500, 400);
    EXPECT_EQ(MessagesTo(child), std::vector<uint32_t>{kMsgMove});
    seen.clear();
    MoveUiWindow(child, 10, 10, 600, 400);
    ASSERT_EQ(MessagesTo(child), std::vector<uint32_t>{kMsgSize});
    EXPECT_EQ(seen.back().lparam, PointLParam(596, 396));
    seen.clear();
    MoveUiWindow(child, 10, 10, 600, 400);
    EXPECT_TRUE(seen.empty());

    UiWindow refused = CreateUiWindow(0, "Recorder", "refuse", 0, 0, 0, 10, 10, 0, 0);
    EXPECT_EQ(refused, 0u);

    seen.clear();
    EXPECT_TRUE(DestroyUiWindow(top));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].window, top);  // the parent hears first, then its children
    EXPECT_EQ(seen[1].window, child);
    EXPECT_FALSE(IsUiWindow(top));
    EXPECT_FALSE(IsUiWindow(child));
    EXPECT_EQ(SendUiMessage(child, kMsgUser, 0, 0), 0);
}

TEST_F(UiWindowTest, AWindowLeavesItsParentForTheScreenAndComesBack) {
    UiWindow top = CreateUiWindow(0, "Recorder", "Top", 0, 0, 0, 1000, 700, 0, 0);
    UiWindow middle = CreateUiWindow(kWsExClientEdge, "Recorder", "", kWsChild | kWsVisible, 120, 10, 720, 660, top, 0);
    UiWindow view = CreateUiWindow(0, "Recorder", "View", kWsChild | kWsVisible, 0, 0, 716, 656, middle, 0);
    UiWindow inner = CreateUiWindow(0, "Recorder", "", kWsChild | kWsVisible, 5, 5, 10, 10, view, 3);
    ShowUiWindow(top, kSwShow);

    // Refused: no window, a parent that is gone, the window itself or its own child.
    EXPECT_FALSE(SetUiWindowParent(0, top));
    EXPECT_FALSE(SetUiWindowParent(view, 999));
    EXPECT_FALSE(SetUiWindowParent(view, view));
    EXPECT_FALSE(SetUiWindowParent(middle, inner));
    EXPECT_EQ(ParentOf(middle), top);

    // Kept above once it is top-level; placed first, then taken out.
    SetUiWindowTopmost(view, true);
    MoveUiWindow(view, 0, 0, 1280, 1024);
    seen.clear();
    ASSERT_TRUE(SetUiWindowParent(view, 0));
    EXPECT_TRUE(seen.empty()) << "the same client size: no size message";
    EXPECT_EQ(ParentOf(view), 0u);
    EXPECT_EQ(WindowOf(view)->style & kWsChild, 0u);
    EXPECT_NE(WindowOf(view)->exstyle & kWsExTopmost, 0u);
    EXPECT_EQ(WindowRectOf(view), (UiRect{0, 0, 1280, 1024}));
    EXPECT_EQ(ClientRectOf(view), (UiRect{0, 0, 1280, 1024}));
    EXPECT_EQ(ChildById(view, 3), inner) << "its children go with it";
    // It shows on its own while its old top-level window is hidden.
    ShowUiWindow(top, kSwHide);
    EXPECT_TRUE(IsUiWindowVisible(view));
    EXPECT_TRUE(IsUiWindowVisible(inner));
    EXPECT_FALSE(IsUiWindowVisible(middle));
    SetUiWindowStyle(view, kWsPopup | kWsVisible);
    EXPECT_EQ(WindowOf(view)->style, kWsPopup | kWsVisible);
    ActivateUiWindow(inner);
    EXPECT_EQ(uiw.active, view) << "the window's top-level window comes to the front";
    EXPECT_EQ(ScreenRect(), uiw.screen);

    // Back under the middle window: a child again, no longer kept above, at its client's size.
    ASSERT_TRUE(SetUiWindowParent(view, middle));
    SetUiWindowStyle(view, kWsVisible);
    EXPECT_EQ(WindowOf(view)->style, kWsChild | kWsVisible) << "kWsChild stays with the parent";
    EXPECT_EQ(WindowOf(view)->exstyle & kWsExTopmost, 0u);
    seen.clear();
    MoveUiWindow(view, 0, 0, 716, 656);
    EXPECT_EQ(MessagesTo(view), std::vector<uint32_t>{kMsgSize});
    ShowUiWindow(top, kSwShow);
    EXPECT_TRUE(IsUiWindowVisible(view));
    ActivateUiWindow(view);
    EXPECT_EQ(uiw.active, top);

    // A child with a client edge made top-level has the whole rectangle as its client.
    seen.clear();
    ASSERT_TRUE(SetUiWindowParent(middle, 0));
    EXPECT_EQ(MessagesTo(middle), std::vector<uint32_t>{kMsgSize});
    EXPECT_EQ(ClientRectOf(middle), (UiRect{0, 0, 720, 660}));
    // Destroying the old top-level window leaves it.
    DestroyUiWindow(top);
    EXPECT_TRUE(IsUiWindow(middle));
    EXPECT_TRUE(IsUiWindow(view));
    DestroyUiWindow(middle);
    EXPECT_FALSE(IsUiWindow(view));
    EXPECT_EQ(uiw.active, 0u);
}

// A screen point in a child's client, through the frames of its top-level window and the client
// edges of its parents; left of the client it is negative.
TEST_F(UiWindowTest, ScreenPointsMapIntoAChildsClient) {
    UiWindow top = CreateUiWindow(0, "Recorder", "Top", 0, 300, 200, 1000, 700, 0, 0);
    UiWindow middle = CreateUiWindow(kWsExClientEdge, "Recorder", "", kWsChild | kWsVisible, 120, 10, 720, 660, top, 0);
    UiWindow view = CreateUiWindow(0, "Recorder", "View", kWsChild | kWsVisible, 0, 0, 716, 656, middle, 0);
    ShowUiWindow(top, kSwShow);
    uiw.backend.framemargins = [](UiWindow) { return UiRect{4, 30, 4, 4}; };
    int32_t x = 300 + 4 + 120 + 2 + 17, y = 200 + 30 + 10 + 2 + 5;
    ASSERT_TRUE(ScreenToClientPoint(view, &x, &y));
    EXPECT_EQ(x, 17);
    EXPECT_EQ(y, 5);
    x = 400, y = 240;  // over the left column of the top-level window
    ASSERT_TRUE(ScreenToClientPoint(view, &x, &y));
    EXPECT_EQ(x, 400 - 426);
    EXPECT_EQ(y, 240 - 242);
    EXPECT_FALSE(ScreenToClientPoint(999, &x, &y));
}

TEST_F(UiWindowTest, ThePumpGivesPostedMessagesInOrderWithTheirTextsThenTheQuit) {
    UiWindow top = CreateUiWindow(0, "Recorder", "", 0, 0, 0, 100, 100, 0, 0);
    uiw.mainwindow = top;
    PostQuit(3);
    std::string path = "scenes/a.raz";
    ASSERT_TRUE(PostMainMessage(kMsgApp + 303, 0, 1, path.c_str(), path.size(), false));
    path.assign("overwritten");  // the message carries its own copy
    PostUiMessage(top, kMsgUser + 1, 5, 6);
    ASSERT_TRUE(PostMainMessage(kMsgCommand, 260, 0, nullptr, 0, false));
    seen.clear();
    UiMessage m;
    std::vector<uint32_t> order;
    while (PeekUiMessage(m, true)) {
        order.push_back(m.message);
        if (m.message == kMsgQuit) {
            EXPECT_EQ(m.wparam, 3u);
            break;
        }
        DispatchUiMessage(m);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{kMsgApp + 303, kMsgCommand, kMsgUser + 1, kMsgQuit}));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, "scenes/a.raz");
    EXPECT_EQ(seen[1].text, "");
    EXPECT_EQ(seen[2].wparam, 5u);
    EXPECT_EQ(CurrentMessageText(), nullptr);
    EXPECT_FALSE(PeekUiMessage(m, false));
    // Messages to a window that is gone are taken and dropped.
    PostUiMessage(top, kMsgUser, 0, 0);
    DestroyUiWindow(top);
    seen.clear();
    ASSERT_TRUE(PeekUiMessage(m, true));
    EXPECT_EQ(DispatchUiMessage(m), 0);
    EXPECT_TRUE(seen.empty());
}

TEST_F(UiWindowTest, TimersComeDueByTheClockAndStopWithTheirWindow) {
    UiWindow top = CreateUiWindow(0, "Recorder", "", 0, 0, 0, 100, 100, 0, 0);
    SetUiTimer(top, 9, 5);
    UiMessage m;
    EXPECT_FALSE(PeekUiMessage(m, true));
    SleepMs(8);
    ASSERT_TRUE(PeekUiMessage(m, true));
    EXPECT_EQ(m.message, kMsgTimer);
    EXPECT_EQ(m.wparam, 9u);
    EXPECT_FALSE(PeekUiMessage(m, true));  // due again one period later
    KillUiTimer(top, 9);
    SleepMs(8);
    EXPECT_FALSE(PeekUiMessage(m, true));
    SetUiTimer(top, 1, 1);
    DestroyUiWindow(top);
    SleepMs(3);
    EXPECT_FALSE(PeekUiMessage(m, true));
}

TEST_F(UiWindowTest, UpDownStepsWrapAndWriteTheirBuddy) {
    UiWindow top = CreateUiWindow(0, "Recorder", "", 0, 0, 0, 300, 300, 0, 0);
    UiWindow edit = CreateUiWindow(0, kClassEdit, "10", kWsChild | kEsNumber | kEsReadOnly, 0, 0, 20, 20, top, 151);
    UiWindow ud = CreateUiWindow(0, kClassUpDown, "", kWsChild | kUdsWrap | kUdsSetBuddyInt, 20, 0, 20, 28, top, 152);
    struct Row {
        int32_t low, high, start, delta, expect;
    } rows[] = {{1, 99, 10, 1, 11}, {1, 99, 99, 1, 1}, {1, 99, 1, -1, 99}, {0, 2, 2, 1, 0}, {0, 2, 0, -1, 2}};
    for (const Row& r : rows) {
        SetUiWindowText(edit, std::to_string(r.start));
        SetUpDown(ud, edit, r.low, r.high, r.start);
        seen.clear();
        EXPECT_EQ(StepUpDown(ud, r.delta), r.expect) << r.start << " " << r.delta;
        EXPECT_EQ(UiWindowText(edit), std::to_string(r.expect));
        // The buddy tells its parent that its text changed.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, kMsgCommand);
        EXPECT_EQ(seen[0].wparam, static_cast<uintptr_t>(kEnChange) << 16 | 151);
        EXPECT_EQ(seen[0].lparam, static_cast<intptr_t>(edit));
    }
    // The buddy's own text counts when it changed behind the arrows' back.
    SetUiWindowText(edit, "1");
    EXPECT_EQ(StepUpDown(ud, 1), 2);
    SetUiWindowText(edit, "40");  // outside 0..2: the kept 2 wraps
    EXPECT_EQ(StepUpDown(ud, 1), 0);
}

TEST_F(UiWindowTest, ControlsKeepTheirStateAndEditsTheirLimit) {
    UiWindow top = CreateUiWindow(0, "Recorder", "", 0, 0, 0, 300, 300, 0, 0);
    UiWindow box = CreateUiWindow(0, kClassButton, "Physics  (F5)", kWsChild | kBsCheckBox, 0, 0, 140, 20, top, 140);
    SetCheck(box, 1);
    EXPECT_EQ(GetCheck(box), 1);
    UiWindow edit = CreateUiWindow(0, kClassEdit, "", kWsChild, 0, 0, 140, 20, top, 182);
    SetTextLimit(edit, 4);
    SetUiWindowText(edit, "abcdefg");
    EXPECT_EQ(UiWindowText(edit), "abcd");
    UiWindow combo = CreateUiWindow(0, kClassCombo, "", kWsChild | kCbsSort, 0, 0, 70, 100, top, 186);
    for (const char* t : {"SUB", "add", "MUL", "Abs"}) AddComboItem(combo, t);
    EXPECT_EQ(WindowOf(combo)->control.items, (std::vector<std::string>{"Abs", "add", "MUL", "SUB"}));
    UiWindow bar = CreateUiWindow(0, kClassStatusBar, "", kWsChild | kWsVisible, 0, 280, 300, 20, top, 401);
    SetStatusParts(bar, {125, 200, 350, 550, 950, -1});
    SetStatusText(bar, 4, "fps=30");
    SetStatusText(bar, 9, "nowhere");
    EXPECT_EQ(StatusText(bar, 4), "fps=30");
    EXPECT_EQ(StatusText(bar, 9), "");
    // Told of its parent's new size, the bar docks along the bottom again.
    MoveUiWindow(top, 0, 0, 400, 500);
    SendUiMessage(bar, kMsgSize, kSizeRestored, PointLParam(400, 500));
    EXPECT_EQ(WindowRectOf(bar), (UiRect{0, 480, 400, 500}));
}

TEST_F(UiWindowTest, MessageBoxesTakeTheScriptedAnswersAndBeepsAreCounted) {
    uiw.boxanswers = {kIdYes, kIdCancel};
    EXPECT_EQ(ShowMessageBox(0, "Save changes?", "Rev Aruz", kMbYesNoCancel), kIdYes);
    EXPECT_EQ(ShowMessageBox(0, "Again?", "Rev Aruz", kMbYesNoCancel), kIdCancel);
    // Unscripted: OK boxes are acknowledged, questions answered no.
    EXPECT_EQ(ShowMessageBox(0, "Unable to open file 'x'.", "Rev Aruz", kMbIconError), kIdOk);
    EXPECT_EQ(ShowMessageBox(0, "Really?", "Rev Aruz", kMbYesNo), kIdNo);
    ASSERT_EQ(uiw.boxtexts.size(), 4u);
    EXPECT_EQ(uiw.boxtexts[2], "Unable to open file 'x'.");
    EXPECT_EQ(uiw.boxcaptions[2], "Rev Aruz");
    Beep(0);
    Beep(0x30);
    EXPECT_EQ(uiw.beeps, 2);
    EXPECT_EQ(uiw.lastbeep, 0x30u);
}

}  // namespace
