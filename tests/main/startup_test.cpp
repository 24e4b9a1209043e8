// Start-up on the headless window model: the start modes, the windows and controls it makes, the
// messages it leaves for the main window, and the shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/selection.h"
#include "editor/viewmessage.h"
#include "engine/create.h"
#include "engine/hooks.h"
#include "engine/pause.h"
#include "engine/physics_thread.h"
#include "engine/reset.h"
#include "main/filecmds.h"
#include "main/layout.h"
#include "main/optioncmds.h"
#include "main/panel.h"
#include "main/startup.h"
#include "model/app.h"
#include "model/commands.h"
#include "model/machine.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"
#include "platform/ui.h"
#include "render/hooks.h"
#include "save/undo.h"
#include "save/write.h"

using namespace plat;

namespace {

std::vector<PostedMessage> TakePosted() {
    std::vector<PostedMessage> out;
    PostedMessage m;
    while (TakePostedMessage(m)) out.push_back(m);
    return out;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        ResetAppState();
        ClearUndo();  // an edit history left by another test would mark the scene modified
        shell.scenepath.clear();  // and a scene another test opened would name the window
        shell.states = SceneStates{};  // and the states the check marks show are a new scene's
    }
    // The shutdown gives the physics thread half a second to end; a loaded machine may take
    // longer, and the next test must not start beside it.
    static void ShutDownAndJoin() {
        ShutDown(0);
        ASSERT_TRUE(StopPhysicsThread(30000)) << "the physics thread did not end";
    }
    void TearDown() override {
        ShutDownAndJoin();
        HeadlessReset();
        ResetAppState();
    }
    int32_t Start(std::vector<std::string> args) {
        StartOptions o;
        o.args = std::move(args);
        o.toolkit = false;
        o.database = false;
        o.graphics = false;
        return StartUp(o);
    }
};

TEST_F(StartupTest, TheStartModesDecideRenderingTheWindowAndWhatIsPosted) {
    struct Row {
        std::vector<std::string> args;
        int32_t render, startshow, guiready;
        bool mainvisible, maximised, minimised, splashleft;
        int32_t splashes;
        bool posts_open;
    } rows[] = {
        {{}, 1, kSwShowMaximized, 1, true, true, false, false, 1, false},
        {{"scene.raz"}, 1, kSwShowNormal, 0, false, false, false, true, 1, true},
        {{"--hidden"}, 0, kSwHide, 1, false, true, false, false, 0, false},
        {{"--minimized"}, 0, kSwShowMinimized, 1, true, true, true, false, 0, false},
        {{"--show", "11"}, 0, kSwForceMinimize, 1, true, true, true, false, 1, false},
        {{"--maximized", "--", "-odd name.raz"}, 1, kSwShowMaximized, 0, false, false, false, true, 1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args.empty() ? std::string("(no arguments)") : r.args.back());
        ASSERT_EQ(Start(r.args), 0);
        EXPECT_EQ(app.DO_RENDER.load(), r.render);
        EXPECT_EQ(app.startshow, r.startshow);
        EXPECT_EQ(mainwnd.guiready, r.guiready);
        EXPECT_EQ(IsUiWindowVisible(app.mainwindow), r.mainvisible);
        EXPECT_EQ(WindowOf(app.mainwindow)->maximised, r.maximised);
        EXPECT_EQ(IsUiWindowMinimised(app.mainwindow), r.minimised);
        EXPECT_EQ(uiw.splashshown, r.splashleft);
        EXPECT_EQ(uiw.splashes, r.splashes);
        EXPECT_EQ(std::string(machine.errortext), "No error.");
        EXPECT_FALSE(app.hasviewmessage);
        std::vector<PostedMessage> posted = TakePosted();
        ASSERT_EQ(posted.size(), r.posts_open ? 3u : 2u);
        EXPECT_EQ(posted[0].message, kMsgCommand);
        EXPECT_EQ(posted[0].wparam, static_cast<uintptr_t>(ID_M_WINDOW_SHOWTOOLS));
        EXPECT_EQ(posted[1].wparam, static_cast<uintptr_t>(ID_M_WINDOW_SHOWOPTIONS));
        if (r.posts_open) {
            EXPECT_EQ(posted[2].message, UM_OPEN);
            EXPECT_EQ(posted[2].lparam, 1);
            EXPECT_EQ(app.fileargument, r.args.back()) << "the path the open message opens";
        }
        ShutDownAndJoin();
        HeadlessReset();
        ResetAppState();
    }
}

TEST_F(StartupTest, TheWindowsAndControlsStandWhereTheLayoutSays) {
    ASSERT_EQ(Start({}), 0);
    const WindowRecord* main = WindowOf(app.mainwindow);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(UiWindowText(app.mainwindow), "<New scene> - Rev Aruz");  // titled from the empty scene
    EXPECT_TRUE(main->style & kWsMaximize);
    UiRect client = ClientRectOf(app.mainwindow);
    UiRect middle = WindowRectOf(app.middlewindow);
    EXPECT_EQ(middle, (UiRect{120, 10, 120 + client.Width() - 280, 10 + client.Height() - 40}));
    EXPECT_EQ(ParentOf(app.viewwindow), app.middlewindow);
    EXPECT_EQ(ClientRectOf(app.viewwindow), ClientRectOf(app.middlewindow));
    EXPECT_EQ(app.viewwidth, middle.Width() - 4);

    // The option column starts right of the middle window's client; the panel's second column 75 on.
    int32_t x = 120 + ClientRectOf(app.middlewindow).Width() + 10;
    struct Spot {
        int32_t id;
        UiRect rect;
        const char* text;
    } spots[] = {
        {ID_T_SELECT, {5, 10, 111, 30}, "Select  (F1)"},
        {ID_T_ROD, {61, 206, 114, 226}, "Rod"},
        {ID_S_SNAPSIZE, {76, 78, 96, 98}, "10"},
        {ID_S_AUTORODUD, {96, 114, 116, 142}, ""},
        {ID_O_EDIT, {x, 10, x + 140, 30}, "Edit  (F3)"},
        {ID_O_FRICTION, {x, 130, x + 140, 150}, "Friction  (F9)"},
        {ID_P_TITLE, {x, 158, x + 140, 186}, "Nothing selected"},
        {ID_P_EDIT1 + 2, {x + 75, 190, x + 145, 208}, ""},
        {ID_P_TYPECOMBO, {x, 210, x + 70, 310}, ""},
        {ID_P_EDIT11, {x, 290, x + 145, 308}, ""},
    };
    for (const Spot& s : spots) {
        UiWindow w = ChildById(app.mainwindow, s.id);
        ASSERT_NE(w, 0u) << s.id;
        EXPECT_EQ(WindowRectOf(w), s.rect) << s.id;
        EXPECT_EQ(UiWindowText(w), s.text) << s.id;
        EXPECT_FALSE(IsUiWindowVisible(w)) << s.id;  // shown by the two posted commands
    }
    for (int32_t id = ID_T_SELECT; id <= ID_T_DRAW; ++id) EXPECT_EQ(GetCheck(ChildById(app.mainwindow, id)), id == 110);
    EXPECT_EQ(GetCheck(ChildById(app.mainwindow, ID_O_PHYSICS)), 0);
    EXPECT_EQ(GetCheck(ChildById(app.mainwindow, ID_O_GRAVITY)), 1);
    EXPECT_EQ(WindowOf(ChildById(app.mainwindow, ID_P_EDIT11))->control.textlimit, 1023);
    const ControlState& snap = WindowOf(ChildById(app.mainwindow, ID_S_SNAPSIZEUD))->control;
    EXPECT_EQ(snap.buddy, ChildById(app.mainwindow, ID_S_SNAPSIZE));
    EXPECT_EQ(snap.low, 1);
    EXPECT_EQ(snap.high, 99);
    EXPECT_EQ(snap.pos, 10);
    // The status bar: six parts along the bottom, the idle icon in the first.
    const WindowRecord* bar = WindowOf(app.statusbar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->id, ID_STATUSBAR);
    EXPECT_EQ(bar->control.partedges, (std::vector<int32_t>{125, 200, 350, 550, 950, -1}));
    EXPECT_EQ(bar->control.icon, app.icon_off);
    EXPECT_EQ(bar->rect.bottom, client.Height());
    // The view shows the hand until a tool says otherwise.
    EXPECT_EQ(ClassCursor(app.viewwindow), app.cursor_hand);
    EXPECT_NE(app.cursor_hand, 0);
}

TEST_F(StartupTest, AnUnknownOptionEndsTheStartWithAFailure) {
    EXPECT_EQ(Start({"--frobnicate"}), 1);
    EXPECT_EQ(app.mainwindow, 0u);
}

TEST_F(StartupTest, ShutdownStopsThePhysicsThreadAndTheWindowClassesGo) {
    ASSERT_EQ(Start({}), 0);
    EXPECT_TRUE(phys.threadstarted);
    EXPECT_EQ(ShutDown(7), 7);
    EXPECT_EQ(physthread.physicsquit.load(), 1);
    EXPECT_TRUE(StopPhysicsThread(30000)) << "the physics thread did not end when asked to";
    EXPECT_EQ(app.DO_RENDER.load(), 0);
    EXPECT_EQ(mainwnd.guiready, 0);
    EXPECT_EQ(CreateUiWindow(0, kParentClass, "", 0, 0, 0, 10, 10, 0, 0), 0u);
}

// Every frame takes the view message away, and with it the view's drawing surface comes back:
// also when the fullscreen switch's "black" stood over a message that had hidden it.
TEST_F(StartupTest, AFrameShowsTheDrawingSurfaceAgainWhateverMessageStood) {
    ASSERT_EQ(Start({}), 0);
    for (bool black : {false, true}) {
        SCOPED_TRACE(black ? "black over a message" : "a message");
        SetViewMessage("Graphics disabled: D3DERR Device lost.");
        EXPECT_TRUE(WindowOf(app.viewwindow)->glsurfacehidden);
        if (black) SetViewMessage("black");  // as the fullscreen switch shows it
        renderhooks.setviewmessage(nullptr);
        EXPECT_FALSE(app.hasviewmessage);
        EXPECT_FALSE(WindowOf(app.viewwindow)->glsurfacehidden);
    }
    EXPECT_EQ(ShutDown(0), 0);
}

// The box shows whether the scene runs, however the run started: a scene that starts itself
// checks it as the box and F5 do.
TEST_F(StartupTest, ThePhysicsBoxShowsTheRunOfAnAutostartingScene) {
    ASSERT_EQ(Start({}), 0);
    const UiWindow box = ChildById(app.mainwindow, ID_O_PHYSICS);
    NewVert(NewObj(nullptr), 0, 0, nullptr);
    shell.states.autostart = 1;
    const std::string path = testing::TempDir() + "autostart.raz";
    ASSERT_TRUE(SaveModelFile(path.c_str(), 0));
    shell.states.autostart = 0;
    EXPECT_EQ(GetCheck(box), 0);
    OpenSceneFile(path, 0);
    EXPECT_EQ(phys.physics.load(), 1);
    EXPECT_EQ(GetCheck(box), 1);
    OptionCommand(ID_O_PHYSICS);  // stops it
    EXPECT_EQ(phys.physics.load(), 0);
    EXPECT_EQ(GetCheck(box), 0);
    OptionCommand(ID_O_PHYSICS);
    EXPECT_EQ(GetCheck(box), 1);
    EXPECT_EQ(ShutDown(0), 0);
    EXPECT_EQ(enginehooks.physicscheck, nullptr);
    std::remove(path.c_str());
}

// With the program's windows: a click on a field gives its editor the keyboard with the text
// selected, and the focus the toolkit hands the main window on that click stays with the editor.
TEST_F(StartupTest, AClickedFieldsEditorKeepsTheKeyboard) {
    ASSERT_EQ(Start({}), 0);
    ResetScene();
    panel = PanelState{};
    const int32_t obj = NewObj(nullptr);
    const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 10, 0, nullptr);
    ClearSelection(0);
    Append(editor.sel[KIND_ROD], NewRod(a, b, nullptr));
    UpdateSelectionSummary();
    shell.states.curmode = ID_T_SELVERT;
    shell.states.showoptions = 1;  // as the start's posted command leaves it
    UpdateSelectionDisplay();
    const UiWindow field = ChildById(app.mainwindow, 165), edit = ChildById(app.mainwindow, 166);
    ASSERT_EQ(UiWindowText(field), "l:10.0");
    SendUiMessage(app.mainwindow, kMsgCommand, 165, static_cast<intptr_t>(field));
    EXPECT_EQ(shell.paneledit, 1);
    EXPECT_EQ(UiWindowText(edit), "l:10.0");
    EXPECT_EQ(WindowOf(edit)->control.selectalls, 1);
    EXPECT_EQ(uiw.focus, edit);
    SendUiMessage(app.mainwindow, kMsgSetFocus, 0, 0);
    EXPECT_EQ(uiw.focus, edit);
    SendUiMessage(app.mainwindow, kMsgCommand, 2, 0);  // Esc: the view takes the keyboard back
    EXPECT_EQ(shell.paneledit, 0);
    EXPECT_EQ(uiw.focus, app.viewwindow);
    SendUiMessage(app.mainwindow, kMsgSetFocus, 0, 0);
    EXPECT_EQ(uiw.focus, app.viewwindow);
}

}  // namespace
