// The main window's procedure and its file, clipboard, history and tool commands, driven through
// the headless window layer: message boxes and file dialogs answer from scripts, beeps are counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "editor/selection.h"
#include "editor/tools.h"
#include "engine/create.h"
#include "engine/pause.h"
#include "engine/reset.h"
#include "logics/input.h"
#include "main/filecmds.h"
#include "main/mainloop.h"
#include "main/menus.h"
#include "main/parent.h"
#include "model/app.h"
#include "model/commands.h"
#include "model/hooks.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/sys.h"
#include "platform/ui.h"
#include "platform/ui_menu.h"
#include "render/hooks.h"
#include "render/record.h"
#include "save/files.h"
#include "save/undo.h"
#include "save/write.h"
#include "support.h"

namespace {

using plat::uiw;

// Drives the main window's procedure with the messages a user's actions would send and checks the
// scene, the history, the title and what the user was told. The fixture creates a real parent
// window in the headless layer; a test then queues answers for message boxes and file dialogs,
// sends a command and looks at the recorded boxes, beeps and dialogs. Commands run to their end
// before the call returns, so results can be read at once. The state is almost all global, which
// is why answers must be queued before a command and why SetUp and TearDown put back windows,
// menus, hooks and undo history.
class CommandTest : public StoreTest {
protected:
    // The order matters: the store and the headless layer are reset first, then the menu, parent
    // and history state, and only then is the window created, since its creation already builds
    // the menu bar and the hooks.
    void SetUp() override {
        StoreTest::SetUp();
        plat::HeadlessReset();
        plat::ResetUiMenus();
        menus = MenuState{};
        parent = ParentState{};
        ClearUndo();
        filedialogs.answers.clear();
        filedialogs.asked.clear();
        plat::WindowClassInfo c;
        c.name = "RevAruzParent";
        c.proc = ParentWndProc;
        ASSERT_TRUE(plat::RegisterWindowClass(c));
        window = plat::CreateUiWindow(0, "RevAruzParent", "Rev Aruz", plat::kWsOverlappedWindow, 0, 0, 1024, 768, 0, 0);
        ASSERT_NE(window, 0u);
        // Both globals must name the new window; the Command and Title helpers below go through
        // app.mainwindow.
        app.mainwindow = uiw.mainwindow = window;
        for (int32_t id = 110; id <= 130; ++id)
            plat::CreateUiWindow(0, plat::kClassButton, "", plat::kWsChild | plat::kBsRadioButton, 0, 0, 10, 10, window, id);
        // An 800 by 600 view puts world (0, 0) at pixel (400, 300), so at zoom 1 the world x is
        // mousex - 400 and the world y is 300 - mousey.
        editor.viewwidth = 800;
        editor.viewheight = 600;
        // A folder per test name keeps files of the same name in different tests apart. It is the
        // same folder after a SetUp called by hand, so files survive from one case to the next.
        dir = testing::TempDir() + "commands/" + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::create_directories(dir);
    }
    // Some tests call this by hand, followed by SetUp, to get a new window for each case. It
    // therefore has to work after the window has been closed as well.
    void TearDown() override {
        // The other tests of this program talk to the core's stand-in main window.
        modelhooks.sendtowindow = nullptr;
        modelhooks.runcommand = nullptr;
        modelhooks.windowsize = nullptr;
        renderhooks.conversiondone = nullptr;
        shell = ShellState{};  // the tests after these expect the start states
        modelhooks.syncmenuchecks = nullptr;
        modelhooks.settitle = nullptr;
        loop.translateaccel = nullptr;
        app.mainwindow = app.statusbar = 0;
        ClearUndo();
        plat::HeadlessReset();
    }

    // Builds the wparam of a command message: notification code in the upper 16 bits, id in the
    // lower. Code 1 with id 110 would give 0x1006E. The procedure is called directly, with no
    // message queue between.
    static intptr_t Command(int32_t id, uint32_t code = 0) {
        return ParentWndProc(app.mainwindow, plat::kMsgCommand, static_cast<uintptr_t>(code) << 16 | static_cast<uint32_t>(id), 0);
    }
    static std::string Title() { return plat::UiWindowText(app.mainwindow); }
    // A small scene: one obj of `n` verts in a row joined by rods.
    static void Scene(int32_t n) {
        // The rods below count from vert 0 of the whole store, so they join the verts made here
        // only if the scene was empty before.
        int32_t obj = NewObj(nullptr);
        for (int32_t i = 0; i < n; ++i) NewVert(obj, 10.0f * i, 5, nullptr);
        for (int32_t i = 1; i < n; ++i) NewRod(i - 1, i, nullptr);
        // Items created directly bypass the commands, so the selection summary has to be brought
        // up to date by hand.
        UpdateSelectionSummary();
    }
    static void SelectAllItems() { SelectAll(); }
    // Returns the scene as text so that two states can be compared as a whole. The text is copied
    // before it is freed, and a failed write gives an empty string.
    static std::string SceneText() {
        int32_t length = 0;
        char* text = MakeModel(&length);
        std::string s = text ? text : "";
        FreeModelText(text);
        // The header comment names the time of writing.
        size_t cut = s.find('\n');
        // Cuts the first line off, as it would make two equal scenes differ. The rest starts with
        // the line break; a text without one is returned whole.
        return cut == std::string::npos ? s : s.substr(cut);
    }
    static bool Exists(const std::string& path) { return std::ifstream(path).good(); }

    plat::UiWindow window = 0;
    std::string dir;
};

TEST_F(CommandTest, CreationBuildsTheMenuBarAndHooksAndUnknownCommandsDoNothing) {
    EXPECT_EQ(plat::WindowMenu(window), menus.bar);
    EXPECT_NE(menus.singlekeyshortcuts, 0);
    EXPECT_NE(app.statusbar, 0u);
    Scene(3);
    // Taken before the loop, so that any item or beep caused by one of the ids shows up below.
    const int32_t items = store.nof_items, beeps = uiw.beeps;
    for (int32_t id : {285, 999, 0, 150, 201, 370})
        EXPECT_EQ(Command(id), 0) << id;
    // The last argument is no valid pointer, so the procedure has to answer 1 without reading
    // through it.
    EXPECT_EQ(ParentWndProc(window, kMsgCopyData, 0, 12345), 1);
    EXPECT_EQ(store.nof_items, items);
    EXPECT_EQ(uiw.beeps, beeps);
    EXPECT_EQ(undo.undocount, 0);
    EXPECT_TRUE(uiw.boxtexts.empty());
}

TEST_F(CommandTest, CoreMessagesReachTheWindowAndPrivateOnesAreStillServed) {
    // Starts at 1, so the 0 found after the message must have come from its parameter.
    shell.states.gravity = 1;
    EXPECT_EQ(SendMainMessage(UM_SET_GRAVITY, 0, 0), 0);
    EXPECT_EQ(shell.states.gravity, 0);
    EXPECT_EQ(SendMainMessage(plat::kMsgCommand, ID_M_HELP_LOGICERROR, 0), 0);
    ASSERT_EQ(uiw.boxtexts.size(), 1u);
    EXPECT_EQ(uiw.boxtexts[0], "Last Zori Logics error message:\r\n\r\nNo error.");
    EXPECT_EQ(uiw.boxcaptions[0], "Rev Aruz");
}

// What a tool should leave behind. The fixture selection lists its verts as 0, 2, 1, so that the
// last one selected is not the one with the highest index.
struct ToolCase {
    int32_t id;
    int32_t cursormode, ghosts;
    int32_t verts, rods;  // selected afterwards (fixture: verts 0, 2, 1 and rod 0)
};

TEST_F(CommandTest, EachToolSetsItsGhostSelectionAndButton) {
    // 110, 111 and 139 keep the selection, 112 keeps one vert, and the others clear it. 129 clears
    // it even though it shares cursor mode -1 with the tools that keep it.
    const ToolCase cases[] = {
        {110, -1, 0, 3, 1}, {111, -1, 0, 3, 1}, {112, 1, 1, 1, 0}, {113, 2, 1, 0, 0}, {114, 2, 1, 0, 0},
        {115, 2, 1, 0, 0},  {116, 2, 1, 0, 0},  {117, 2, 1, 0, 0}, {118, 2, 1, 0, 0}, {119, 2, 1, 0, 0},
        {120, 2, 1, 0, 0},  {121, 3, 0, 0, 0},  {122, 3, 0, 0, 0}, {123, 3, 0, 0, 0}, {124, 3, 0, 0, 0},
        {125, 2, 1, 0, 0},  {126, 2, 1, 0, 0},  {127, 5, 1, 0, 0}, {128, 4, 1, 0, 0}, {129, -1, 0, 0, 0},
        {130, 4, 1, 0, 0},  {139, -1, 0, 3, 1},
    };
    Scene(3);
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.id);
        // The selection is rebuilt for each tool because most of them clear it.
        ClearSelection(0);
        editor.sel[KIND_VERT].items[0] = 0, editor.sel[KIND_VERT].items[1] = 2, editor.sel[KIND_VERT].items[2] = 1;
        editor.sel[KIND_VERT].count = 3;
        editor.sel[KIND_ROD].items[0] = 0, editor.sel[KIND_ROD].count = 1;
        UpdateSelectionSummary();
        EXPECT_EQ(Command(c.id), 0);
        EXPECT_EQ(editor.cursormode, c.cursormode);
        EXPECT_EQ(editor.nof_ghosts, c.ghosts);
        EXPECT_EQ(editor.sel[KIND_VERT].count, c.verts);
        EXPECT_EQ(editor.sel[KIND_ROD].count, c.rods);
        if (c.id == 112) {
            EXPECT_EQ(editor.sel[KIND_VERT].items[0], 1) << "the last selected vert stays";
        }
        EXPECT_EQ(shell.states.curmode, c.id);
        // Exactly the button of the chosen tool may be checked. 139 has no button in this range,
        // so after it all of them must be off.
        for (int32_t b = 110; b <= 130; ++b) EXPECT_EQ(plat::GetCheck(plat::ChildById(window, b)), b == c.id ? 1 : 0) << b;
        // Select tools and other tools are remembered separately; the toggle command needs one of
        // each to switch between.
        if (c.id == 110 || c.id == 111) EXPECT_EQ(parent.lastseltool, c.id);
        else EXPECT_EQ(parent.lasttool, c.id);
    }
}

TEST_F(CommandTest, ToolsPrimeTheFirstGhostAtTheCursor) {
    editor.mousex = 449, editor.mousey = 250;  // world (49, 50) at zoom 1 around (0, 0)
    Command(ID_T_VERTEX);
    const PointVertex& g = editor.ghosts[0];
    EXPECT_FLOAT_EQ(g.x, 50);  // snapped: no Shift, no Caps Lock
    EXPECT_FLOAT_EQ(g.y, 50);
    EXPECT_FLOAT_EQ(g.z, -0.005f);
    // The texture field holds the raw mouse x, not the snapped world position, so it stays at 449
    // while x becomes 50.
    EXPECT_FLOAT_EQ(g.tu, 449);
    EXPECT_EQ(g.colour >> 24, 0x64u);
    Command(ID_T_ROD);
    // The rod ghost is not snapped. It sits 24 units right of and above or below the cursor by
    // sign: (49, 50) becomes (73, 26).
    EXPECT_FLOAT_EQ(editor.ghosts[0].x, 49 + 24);
    EXPECT_FLOAT_EQ(editor.ghosts[0].y, 50 - 24);
    EXPECT_FLOAT_EQ(editor.ghosts[0].psize, 32);
    EXPECT_EQ(editor.ghosts[0].colour, 0x64FFFFFFu);
    // Held down only while the command runs, because the snapping is decided at that moment. The
    // key state is global and must be released before the next step.
    plat::SetKeyDown(plat::kVkShift, true);  // Shift alone: no snapping
    Command(ID_T_LOGIC);
    plat::SetKeyDown(plat::kVkShift, false);
    EXPECT_FLOAT_EQ(editor.ghosts[0].x, 49);
    // Toggle select goes back and forth between the last select tool and the last other tool.
    Command(ID_M_SELECT_TOGGLE);
    EXPECT_EQ(shell.states.curmode, ID_T_SELECT);
    Command(ID_M_SELECT_TOGGLE);
    EXPECT_EQ(shell.states.curmode, ID_T_LOGIC);
}

TEST_F(CommandTest, SpinEditsTakeNumbersInTheirRangeOnly) {
    // The edit must be a child of the main window with this id; the notification carries only the
    // id, and the handler gets the number from the control's text.
    plat::UiWindow snap = plat::CreateUiWindow(0, plat::kClassEdit, "25", plat::kWsChild, 0, 0, 30, 20, window, ID_S_SNAPSIZE);
    Command(ID_S_SNAPSIZE, plat::kEnChange);
    EXPECT_EQ(shell.states.snapsize, 25);
    // 0 and 100 lie just outside the accepted range at either end. A refused text leaves the last
    // good value, 25, in place.
    for (const char* bad : {"0", "100", "-3", "x"}) {
        plat::SetUiWindowText(snap, bad);
        Command(ID_S_SNAPSIZE, plat::kEnChange);
        EXPECT_EQ(shell.states.snapsize, 25) << bad;
    }
}

// The close path and its save prompt, over the states a scene can be in.
struct CloseCase {
    const char* name;
    int32_t items;        // verts in the scene
    bool modified;
    // Used up in order: the first answers the save prompt, the second the box that reports a
    // failed save.
    std::vector<int32_t> answers;  // message boxes
    // An empty string stands for a cancelled dialog.
    std::vector<std::string> dialogs;  // save dialog answers ("@" the fixture's folder)
    bool fullscreen;
    bool closes;
    size_t boxes;
};

TEST_F(CommandTest, ClosePathAsksOnlyForAModifiedSceneAndKeepsTheWindowWhenAsked) {
    // A modified scene without items closes without a question. Cancelling the prompt, cancelling
    // the save dialog and failing to save all keep the window; the failed save shows two boxes,
    // the prompt and then the error.
    const CloseCase cases[] = {
        {"empty", 0, true, {}, {}, false, true, 0},
        {"unmodified", 3, false, {}, {}, false, true, 0},
        {"cancel", 3, true, {plat::kIdCancel}, {}, false, false, 1},
        {"no", 3, true, {plat::kIdNo}, {}, false, true, 1},
        {"yes", 3, true, {plat::kIdYes}, {"@saved.raz"}, false, true, 1},
        {"yes, dialog cancelled", 3, true, {plat::kIdYes}, {""}, false, false, 1},
        {"yes, save fails", 3, true, {plat::kIdYes, plat::kIdOk}, {"/nonexistent/dir/x.raz"}, false, false, 2},
        {"fullscreen asks too", 3, true, {plat::kIdCancel}, {}, true, false, 1},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A close that goes through destroys the window, so each case starts with a new one. The
        // first round just repeats the SetUp the test framework has done.
        TearDown();
        SetUp();
        Scene(c.items);
        // Pushing a step is what marks a scene as modified.
        if (c.modified) PushUndo();
        shell.states.fullscreen = c.fullscreen ? 1 : 0;
        uiw.boxanswers = c.answers;
        // Testing the first character is fine for an empty answer too, since a std::string gives a
        // zero there.
        for (std::string d : c.dialogs) filedialogs.answers.push_back(d[0] == '@' ? dir + d.substr(1) : d);
        ParentWndProc(window, plat::kMsgClose, 0, 0);
        EXPECT_EQ(plat::IsUiWindow(window), !c.closes);
        ASSERT_EQ(uiw.boxtexts.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(uiw.boxtexts[0], "The current scene is modified. Save changes?");
        }
        EXPECT_EQ(uiw.quitposted, c.closes);
        // A completed close also empties the scene; a refused one must leave each vert in place.
        EXPECT_EQ(store.nof_verts, c.closes ? 0 : c.items);
    }
    EXPECT_TRUE(Exists(dir + "saved.raz"));
}

TEST_F(CommandTest, SaveReopenAndTheModifiedMark) {
    Scene(4);
    PushUndo();
    EXPECT_EQ(Title(), "<New scene>* - Rev Aruz");
    const std::string path = dir + "bridge.raz";
    filedialogs.answers.push_back(path);
    Command(ID_M_FILE_SAVE);
    EXPECT_EQ(shell.scenepath, path);
    EXPECT_EQ(Title(), "bridge - Rev Aruz");
    const std::string saved = SceneText();
    // An edit marks it; Ctrl+S saves to the same file without asking.
    PushUndo();
    NewVert(0, 100, 100, nullptr);
    EXPECT_EQ(Title(), "bridge* - Rev Aruz");
    // Sent as a key message through the shortcut table and not as a command, so the mapping of
    // Ctrl+S is covered as well.
    plat::UiMessage key;
    key.message = plat::kMsgKeyDown;
    key.wparam = 'S';
    key.modifiers = plat::kModCtrl;
    EXPECT_TRUE(TranslateShortcuts(key));
    EXPECT_EQ(filedialogs.asked.size(), 1u) << "no second dialog";
    EXPECT_EQ(Title(), "bridge - Rev Aruz");
    const std::string edited = SceneText();
    EXPECT_NE(edited, saved);
    // Open it again: the same scene, a new history.
    Command(ID_M_FILE_CLOSE);
    EXPECT_EQ(store.nof_items, 0);
    EXPECT_EQ(Title(), "<New scene> - Rev Aruz");
    filedialogs.answers.push_back(path);
    Command(ID_M_FILE_OPEN);
    EXPECT_EQ(SceneText(), edited);
    EXPECT_EQ(Title(), "bridge - Rev Aruz");
    EXPECT_EQ(undo.undocount, 0);
}

TEST_F(CommandTest, AFailedOpenLeavesTheSceneAndItsHistory) {
    Scene(3);
    PushUndo();
    NewVert(0, 50, 50, nullptr);
    const std::string before = SceneText();
    const int32_t steps = undo.undocount;
    std::ofstream(dir + "junk.raz") << "not a scene\r\n";
    // The first file cannot be read at all; the second can be read but not parsed. Both must end
    // with the same box and the scene untouched.
    for (std::string bad : {dir + "missing.raz", dir + "junk.raz"}) {
        uiw.boxtexts.clear();
        // The scene is modified, so the save prompt comes first and the error is the second box.
        uiw.boxanswers = {plat::kIdNo};  // don't save
        filedialogs.answers.push_back(bad);
        Command(ID_M_FILE_OPEN);
        ASSERT_EQ(uiw.boxtexts.size(), 2u) << bad;
        EXPECT_EQ(uiw.boxtexts[1], "Unable to open file '" + bad + "'.");
        EXPECT_EQ(SceneText(), before);
        EXPECT_EQ(undo.undocount, steps);
        EXPECT_EQ(Title(), "<New scene>* - Rev Aruz");
    }
}

// Nothing refused leaves an undo step or the title's mark, and the physics goes on as it was.
// A refused merge keeps the step it pushed, as one that changed nothing: no mark either.
TEST_F(CommandTest, RefusedFilesAndTextsLeaveNoStepNoMarkAndThePhysicsAsItWas) {
    Scene(3);
    // The charges matter only to the last case, which runs into the charge limit.
    for (int32_t v = 0; v < 3; ++v) NewCharge(v, nullptr);
    UpdateSelectionSummary();
    const std::string model = dir + "junk.duz", scene = dir + "junk.raz";
    // The first line is a proper header, so the text is recognised by its kind and the refusal has
    // to come from the body, after the command has started its work.
    std::ofstream(model, std::ios::binary) << "// Rev Aruz model 1.9\r\nnot a model\r\n";
    std::ofstream(scene, std::ios::binary) << "// Rev Aruz scene 2.3\r\nnot a scene\r\n";
    const std::string before = SceneText();
    const struct {
        const char* what;
        std::function<void()> run;
        // The defaults let most rows give only a name and an action.
        std::function<void()> setup = [] {};
        bool keepsstep = false;
    } cases[] = {
        {"Insert", [&] { filedialogs.answers.push_back(model); Command(ID_M_FILE_INSERT); }},
        {"Insert/merge", [&] { filedialogs.answers.push_back(model); Command(ID_M_FILE_INSERTMERGE); }, [] {}, true},
        {"Open", [&] { filedialogs.answers.push_back(scene); Command(ID_M_FILE_OPEN); }},
        {"Paste of a model", [&] {
             plat::HeadlessSetClipboard(true, "// Rev Aruz model 1.9\r\nnot a model\r\n");
             Command(ID_M_EDIT_PASTE);
         }},
        {"Paste of a scene", [&] {
             plat::HeadlessSetClipboard(true, "// Rev Aruz scene 2.3\r\nnot a scene\r\n");
             // Answers the question how to paste a scene with replacing the current one. No second
             // answer is needed because the scene is not modified.
             uiw.boxanswers = {plat::kIdYes};
             Command(ID_M_EDIT_PASTE);
         }},
        {"Paste/merge", [&] {
             plat::HeadlessSetClipboard(true, "// Rev Aruz model 1.9\r\nnot a model\r\n");
             Command(ID_M_EDIT_PASTEMERGE);
         }, [] {}, true},
        {"Duplicate past the charge limit", [&] { Command(ID_M_EDIT_DUPLICATE); },
         [&] {
             // Three charges exist already, and the loop brings the total to kChargeLimit - 1.
             // Duplicating the whole selection would nearly double that and must be refused as a
             // whole.
             for (int32_t v = 3; v < kChargeLimit - 1; ++v) NewCharge(NewVert(0, 0, 0, nullptr), nullptr);
             SelectAllItems();
         }},
    };
    for (const auto& c : cases) {
        c.setup();
        // Run with the physics on and off: a command that halts it while working has to bring back
        // the state it found, not simply start it.
        for (int32_t running : {1, 0}) {
            phys.physics.store(running);
            // Taken anew for each run, because the setup of the last case changes the scene.
            const std::string was = SceneText();
            const int32_t steps = undo.undocount;
            uiw.boxtexts.clear();
            uiw.boxanswers.clear();
            c.run();
            // Compared inside EXPECT_TRUE, so a failure prints the short note and not two scene
            // texts, which are huge in the last case.
            EXPECT_TRUE(SceneText() == was) << c.what << ", the scene changed";
            EXPECT_EQ(undo.undocount, steps + (c.keepsstep ? 1 : 0)) << c.what;
            EXPECT_EQ(Title(), "<New scene> - Rev Aruz") << c.what;
            EXPECT_EQ(phys.physics.load(), running) << c.what;
        }
    }
    EXPECT_NE(SceneText(), before) << "the last case grew the scene first";
    phys.physics.store(0);
}

TEST_F(CommandTest, CopyPasteDuplicateAndTheirRefusals) {
    Scene(3);
    const int32_t beeps = uiw.beeps;
    Command(ID_M_EDIT_COPY);  // nothing selected
    Command(ID_M_EDIT_CUT);
    Command(ID_M_EDIT_DUPLICATE);
    EXPECT_EQ(uiw.beeps, beeps + 3);
    EXPECT_EQ(store.nof_verts, 3);
    SelectAllItems();
    Command(ID_M_EDIT_COPY);
    // The caller owns this text and has to hand it back with FreeClipboardText, so it is copied
    // first.
    char* clip = GetClipboardText();
    ASSERT_NE(clip, nullptr);
    std::string model = clip;
    FreeClipboardText(clip);
    // Pasting a model text adds its items at the cursor, selected, with an undo step.
    Command(ID_M_EDIT_PASTE);
    EXPECT_EQ(store.nof_verts, 6);
    EXPECT_EQ(editor.sel[KIND_VERT].count, 3);
    EXPECT_EQ(undo.undocount, 1);
    Command(ID_M_EDIT_DUPLICATE);
    EXPECT_EQ(store.nof_verts, 9);
    // Paste and duplicate made one step each: two undos go from 9 verts over 6 to 3, and one redo
    // returns to 6.
    Command(ID_M_EDIT_UNDO);
    Command(ID_M_EDIT_UNDO);
    EXPECT_EQ(store.nof_verts, 3);
    Command(ID_M_EDIT_REDO);
    EXPECT_EQ(store.nof_verts, 6);
    // Text of neither kind and no picture: a beep and nothing else.
    plat::HeadlessPump();  // our copy reaches the system clipboard first
    plat::HeadlessSetClipboard(true, "hello");
    const int32_t steps = undo.undocount, b2 = uiw.beeps;
    Command(ID_M_EDIT_PASTE);
    Command(ID_M_EDIT_PASTEMERGE);
    EXPECT_EQ(uiw.beeps, b2 + 2);
    EXPECT_EQ(store.nof_verts, 6);
    EXPECT_EQ(undo.undocount, steps);
}

// A clipboard text larger than memory holds: a copy is refused with the clipboard and the scene
// as they were (a cut deletes nothing), and each paste of another program's text says so in a box.
TEST_F(CommandTest, ClipboardTextsMemoryCannotHoldAreRefusedWithABoxNamingMemory) {
    Scene(3);
    SelectAllItems();
    plat::HeadlessSetClipboard(true, "before");
    // The backend call is replaced by one that fails, and kept so it can be put back.
    auto* const keep = uiw.backend.clipboardtext;
    uiw.backend.clipboardtext = [](const std::string&) { return false; };
    const size_t boxes = mainwnd.errorboxes.size();
    Command(ID_M_EDIT_COPY);
    Command(ID_M_EDIT_CUT);
    EXPECT_EQ(SendMainMessage(UM_COPY, 0, 0), 0);
    // Put back before the first ASSERT, since a failing ASSERT leaves the test at once and the
    // tests after it would be left with the failing backend.
    uiw.backend.clipboardtext = keep;
    ASSERT_EQ(mainwnd.errorboxes.size(), boxes + 3);
    for (size_t i = boxes; i < mainwnd.errorboxes.size(); ++i)
        EXPECT_NE(mainwnd.errorboxes[i].find("Unable to allocate clipboard memory ("), std::string::npos)
            << mainwnd.errorboxes[i];
    // A cut must delete only after its copy has succeeded.
    EXPECT_EQ(store.nof_verts, 3);
    EXPECT_EQ(undo.undocount, 0);
    char* clip = GetClipboardText();
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip, "before");
    FreeClipboardText(clip);

    // Puts the headless layer in the state in which another program's text was too large to take
    // over.
    plat::ClipboardTextTooLarge();
    const int32_t beeps = uiw.beeps;
    Command(ID_M_EDIT_PASTE);
    Command(ID_M_EDIT_PASTEMERGE);
    EXPECT_EQ(SendMainMessage(UM_PASTE, 0, 0), 0);
    ASSERT_EQ(mainwnd.errorboxes.size(), boxes + 6);
    // The three pastes share the wording about memory, so the place named in front shows which
    // command reported it.
    EXPECT_NE(mainwnd.errorboxes[boxes + 3].find("main/ID_M_EDIT_PASTE:"), std::string::npos);
    EXPECT_NE(mainwnd.errorboxes[boxes + 4].find("main/ID_M_EDIT_PASTEMERGE:"), std::string::npos);
    EXPECT_NE(mainwnd.errorboxes[boxes + 5].find("main/UM_PASTE:"), std::string::npos);
    for (size_t i = boxes + 3; i < mainwnd.errorboxes.size(); ++i)
        EXPECT_NE(mainwnd.errorboxes[i].find("Unable to allocate clipboard memory"), std::string::npos);
    EXPECT_EQ(uiw.beeps, beeps) << "a box, not a beep";
    EXPECT_EQ(store.nof_verts, 3);
    EXPECT_EQ(undo.undocount, 0);
    // The next text another program puts there is taken as any other.
    plat::HeadlessSetClipboard(true, "hello");
    Command(ID_M_EDIT_PASTE);
    EXPECT_EQ(uiw.beeps, beeps + 1);
    EXPECT_EQ(mainwnd.errorboxes.size(), boxes + 6);
}

TEST_F(CommandTest, PastingASceneTextAsksHowAndAFailedOneKeepsTheScene) {
    Scene(2);
    const std::string path = dir + "five.raz";
    // A scene text of five verts, written by the program itself.
    {
        ClearUndo();
        Scene(3);
        // Two verts from the first call and three from this one make a file of five, written with
        // the same code the program saves with.
        ASSERT_EQ(SaveModelFile(path.c_str(), 0), 1);
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string scene = text.str();
    ResetScene();
    Scene(2);
    // Pushed before the edit, so the scene counts as modified and replacing it further down brings
    // up the save prompt.
    PushUndo();
    NewVert(0, 70, 70, nullptr);  // 3 verts, modified
    const std::string before = SceneText();

    plat::HeadlessSetClipboard(true, scene);
    uiw.boxanswers = {plat::kIdCancel};
    Command(ID_M_EDIT_PASTE);
    EXPECT_EQ(SceneText(), before);

    // Taken as a model, the text adds to the scene: 3 verts and 5 more make 8, and a single undo
    // gives back the exact text from before.
    uiw.boxanswers = {plat::kIdNo};  // as a model, at the cursor
    Command(ID_M_EDIT_PASTE);
    EXPECT_EQ(store.nof_verts, 8);
    Command(ID_M_EDIT_UNDO);
    EXPECT_EQ(SceneText(), before);

    // Yes replaces the scene, and No answers the save prompt that follows. The history is emptied
    // because its steps belong to the scene that is gone.
    uiw.boxanswers = {plat::kIdYes, plat::kIdNo};  // replace, without saving
    Command(ID_M_EDIT_PASTE);
    EXPECT_EQ(store.nof_verts, 5);
    EXPECT_EQ(shell.scenepath, "<Clipboard scene>");
    EXPECT_EQ(Title(), "<Clipboard scene> - Rev Aruz");
    EXPECT_EQ(undo.undocount, 0);

    // A scene text that cannot be read leaves the scene and its history as they were.
    PushUndo();
    NewVert(0, 80, 80, nullptr);
    const std::string kept = SceneText();
    std::string broken = scene;
    // The nonsense goes in front of the first "verts", so the header stays whole and the text is
    // still taken for a scene before parsing fails.
    size_t at = broken.find("verts");
    ASSERT_NE(at, std::string::npos);
    broken.insert(at, "nonsense here\r\n");
    plat::HeadlessSetClipboard(true, broken);
    uiw.boxtexts.clear();
    uiw.boxanswers = {plat::kIdYes, plat::kIdNo};
    Command(ID_M_EDIT_PASTE);
    EXPECT_EQ(SceneText(), kept);
    // Only the step pushed above remains: the failed paste neither adds one nor clears the history
    // as a successful one does.
    EXPECT_EQ(undo.undocount, 1);
    EXPECT_EQ(shell.scenepath, "<Clipboard scene>");
    ASSERT_FALSE(uiw.boxtexts.empty());
    EXPECT_EQ(uiw.boxtexts.back(), "Unable to parse clipboard data.");
}

TEST_F(CommandTest, HistoryEndsBeepAndClearSceneCanBeUndone) {
    const int32_t beeps = uiw.beeps;
    // Nothing has been recorded yet, so both directions are at their end and each gives one beep.
    Command(ID_M_EDIT_UNDO);
    Command(ID_M_EDIT_REDO);
    EXPECT_EQ(uiw.beeps, beeps + 2);
    Scene(3);
    Command(ID_M_EDIT_CLEAR);
    EXPECT_EQ(store.nof_items, 0);
    Command(ID_M_EDIT_UNDO);
    EXPECT_EQ(store.nof_verts, 3);
}

TEST_F(CommandTest, PlacementSnapsToTheTenGridUnlessShiftOrCapsLockAlone) {
    struct Case {
        int32_t mousex;
        bool shift, caps;
        float x;
    };
    // World x = mousex - 400 at zoom 1.
    const Case cases[] = {{415, false, false, 20},   {414, false, false, 10}, {385, false, false, -20},
                          {414, true, false, 14},    {414, false, true, 14},  {414, true, true, 10}};
    for (const Case& c : cases) {
        editor.mousex = c.mousex, editor.mousey = 300;
        ParentWndProc(window, plat::kMsgCommand, 0, 0);  // takes the cursor point
        plat::SetKeyDown(plat::kVkShift, c.shift);
        plat::ui.capslock.store(c.caps ? 1 : 0);
        float x = 0, y = 0;
        PlacementPoint(&x, &y);
        EXPECT_FLOAT_EQ(x, c.x) << c.mousex << " " << c.shift << c.caps;
    }
    // Both key states are global and would switch off snapping in later tests.
    plat::SetKeyDown(plat::kVkShift, false);
    plat::ui.capslock.store(0);
}

TEST_F(CommandTest, RecordingSwitchesToLockstepAndBackAndStopsAConversion) {
    const std::filesystem::path here = std::filesystem::current_path();
    // The recording makes its folder relative to the current directory, so the test moves into its
    // own folder and goes back at the end.
    std::filesystem::current_path(dir);
    record.rectobmp.store(1);
    // Differs from the rate used while recording, so both the switch to 30 and the return to 60
    // can be seen.
    loop.framerate = 60;
    Command(ID_M_SIMUL_LOWSPEED);
    Command(ID_M_FILE_RECORD);
    EXPECT_EQ(record.recframe.load(), 1);
    EXPECT_EQ(loop.framerate, 30);
    EXPECT_EQ(shell.states.speed, 15);
    EXPECT_EQ(plat::MenuItemState(menus.bar, ID_M_FILE_RECORD), plat::kMfsChecked);
    // A search from position 0 that finds position 0 means the name starts with this prefix; the
    // rest of the name changes from run to run.
    EXPECT_EQ(record.recordingname.rfind("Zori_", 0), 0u);
    // The folder is the recording's name without its last six characters.
    EXPECT_TRUE(std::filesystem::is_directory(record.recordingname.substr(0, record.recordingname.size() - 6)));
    Command(ID_M_FILE_RECORD);  // BMP frames need no conversion
    EXPECT_EQ(record.recframe.load(), 0);
    EXPECT_EQ(loop.framerate, 60);
    EXPECT_EQ(shell.states.speed, 0);
    EXPECT_EQ(plat::MenuItemState(menus.bar, ID_M_FILE_RECORD), plat::kMfsEnabled);
    // A rate chosen during the recording stays after it. (Folders are named by the millisecond.)
    // "Record to BMP" switched off meanwhile does not change the recording's frames, BMP images,
    // which need no conversion still.
    plat::SleepMs(2);
    Command(ID_M_FILE_RECORD);
    ASSERT_EQ(record.recframe.load(), 1);
    // The rate is 25 when the recording stops, so stopping must not bring back the 60 from before
    // it.
    Command(ID_M_WINDOW_FPS25);
    record.rectobmp.store(0);
    Command(ID_M_FILE_RECORD);
    EXPECT_EQ(record.recframe.load(), 0);
    EXPECT_EQ(loop.framerate, 25);
    // Pressed while a conversion runs, it tells the conversion to stop.
    record.recframe.store(-5);
    Command(ID_M_FILE_RECORD);
    EXPECT_EQ(record.recframe.load(), -6);
    // The recording state is global, and a value below zero would make a later test believe that
    // frames are converting.
    record.recframe.store(0);
    record.rectobmp.store(0);
    std::filesystem::current_path(here);
}

// A close while the frames convert waits for the conversion's end, which closes again; a close
// asked again meanwhile goes on at once.
TEST_F(CommandTest, ACloseDuringAConversionWaitsAndASecondGoesOn) {
    for (bool again : {false, true}) {
        SCOPED_TRACE(again ? "asked again" : "conversion ends");
        TearDown();
        SetUp();
        record.recframe.store(-6);  // five frames converting (no converter runs here)
        ParentWndProc(window, plat::kMsgClose, 0, 0);
        EXPECT_TRUE(plat::IsUiWindow(window));
        EXPECT_FALSE(uiw.quitposted);
        // Without the second request the conversion has to end first: the count goes to 0 and the
        // window is told. With it, the close below goes through while the count is still -6.
        if (!again) {
            record.recframe.store(0);
            ParentWndProc(window, UM_CONVERTED, 0, 0);
        }
        ParentWndProc(window, plat::kMsgClose, 0, 0);
        EXPECT_FALSE(plat::IsUiWindow(window));
        EXPECT_TRUE(uiw.quitposted);
        record.recframe.store(0);
    }
}

TEST_F(CommandTest, AboutShowsTheVersionAndTheReport) {
    Command(ID_M_HELP_ABOUT);
    ASSERT_EQ(uiw.boxtexts.size(), 1u);
    // Only the first line is fixed. The report after it describes the machine the test runs on, so
    // just a label is looked for.
    EXPECT_EQ(uiw.boxtexts[0].rfind("Rev Aruz 3.34 x64\r\n", 0), 0u);
    EXPECT_NE(uiw.boxtexts[0].find("Processor: "), std::string::npos);
}

}  // namespace

namespace {

TEST_F(CommandTest, JoinOverlappingJoinsTheSelectedVertsWithOneUndoStep) {
    int32_t obj = NewObj(nullptr);
    // Verts 0 and 1 are 5 apart and get joined; vert 2 at 50 is too far away and stays.
    NewVert(obj, 0, 0, nullptr), NewVert(obj, 5, 0, nullptr), NewVert(obj, 50, 0, nullptr);
    NewRod(0, 2, nullptr);
    const int32_t beeps = uiw.beeps;
    Command(ID_M_EDIT_JOIN);  // nothing selected: a beep, nothing else
    EXPECT_EQ(uiw.beeps, beeps + 1);
    // A position of -1 means the history holds no step; the refused command must not have pushed
    // one.
    EXPECT_EQ(undo.undopos, -1);
    SelectAll();
    Command(ID_M_EDIT_JOIN);
    EXPECT_EQ(store.nof_verts, 2);
    // With one vert gone, the vert at 50 moves from index 2 to 1, so the rod from 0 to 2 must now
    // name 0 and 1.
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(0, 1));
    EXPECT_EQ(undo.undopos, 0);
    Command(ID_M_EDIT_UNDO);
    EXPECT_EQ(store.nof_verts, 3);
}

}  // namespace

TEST_F(CommandTest, AWindowMinimisedByAFailedFrameInFullscreenGoesBackIntoFullscreenWhenRestored) {
    plat::WindowClassInfo c;
    c.name = "PlainChild";
    c.proc = plat::DefaultWindowProc;
    ASSERT_TRUE(plat::RegisterWindowClass(c));
    // The view sits inside the middle window and that inside the main window, because leaving
    // fullscreen has to put the view back under this parent.
    app.middlewindow = plat::CreateUiWindow(plat::kWsExClientEdge, "PlainChild", "", plat::kWsChild | plat::kWsVisible,
                                            120, 10, 720, 660, window, 0);
    app.viewwindow =
        plat::CreateUiWindow(0, "PlainChild", "", plat::kWsChild | plat::kWsVisible, 0, 0, 716, 656, app.middlewindow, 0);
    plat::ShowUiWindow(window, plat::kSwShow);
    // As the failed frame left it: out of fullscreen, drawing off, the window minimised.
    render.fsminimised = 1;
    render.savedguiready = 1;
    // The saved run state is what the physics returns to after the restore; 0 means it was
    // standing still.
    render.savedrunstate = 0;
    mainwnd.guiready = 0;
    plat::ShowUiWindow(window, plat::kSwMinimize);
    EXPECT_EQ(shell.states.fullscreen, 0) << "nothing while minimised";
    EXPECT_EQ(render.fsminimised, 1);
    // The restore alone triggers the return to fullscreen; no command is sent for it.
    plat::ShowUiWindow(window, plat::kSwRestore);
    EXPECT_EQ(render.fsminimised, 0);
    EXPECT_EQ(mainwnd.guiready, 1);
    EXPECT_EQ(shell.states.fullscreen, 1);
    // In fullscreen the view is a window of its own without a parent.
    EXPECT_EQ(plat::ParentOf(app.viewwindow), 0u);
    EXPECT_EQ(phys.physics.load(), 0) << "it runs as it ran before";
    Command(ID_M_WINDOW_FULLSCREEN);
    EXPECT_EQ(shell.states.fullscreen, 0);
    EXPECT_EQ(plat::ParentOf(app.viewwindow), app.middlewindow);
    // These handles are global and TearDown does not clear them, so the test does it here.
    app.middlewindow = app.viewwindow = 0;
}
