// The main window's menu bar, shortcut tables and check marks.
#include <gtest/gtest.h>

#include <string>

#include "main/menus.h"
#include "model/hooks.h"
#include "model/machine.h"
#include "model/messages.h"
#include "model/shell.h"
#include "model/states.h"
#include "platform/ui_menu.h"

namespace {

// The menu bar is attached to this handle, the key messages carry it, and the detach test passes
// it to SetWindowMenu, so all three must keep using the same value.
constexpr plat::UiWindow kMain = 7;

// Gives each test a newly built bar and shortcut tables. The handles live in the global menus,
// which the free helper Check reads too, so no test depends on the checks or greys another one
// left behind.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform's menus go first and the handles to them second, so that CreateMainMenu
        // builds from nothing and menus.bar cannot name a menu of the previous test.
        plat::ResetUiMenus();
        menus = MenuState{};
        CreateMainMenu(kMain);
        CreateAccelerators();
    }
};

// Every popup and item in order: "id text" with the tab shown as \t, "-" for a separator.
std::string Dump(plat::UiMenu menu, const std::string& indent) {
    // Builds the text depth first: a popup's own line, then its items through a recursive call
    // with two more spaces of indent. Every line ends in a newline, the last one included.
    std::string out;
    for (const plat::MenuItem& item : plat::MenuOf(menu)->items) {
        if (item.separator) {
            out += indent + "-\n";
            continue;
        }
        std::string text;
        // The expected text is a raw string, where \t is a backslash and a letter. A real tab must
        // therefore be spelled out the same way, or "&Save\tCtrl+S" would never match.
        for (char c : item.text) text += c == '\t' ? std::string("\\t") : std::string(1, c);
        out += indent + std::to_string(item.id) + " " + text + "\n";
        if (item.submenu) out += Dump(item.submenu, indent + "  ");
    }
    return out;
}

TEST_F(MenuTest, BarHoldsTheSevenPopupsWithEveryItemInOrder) {
    // Order counts here, not the ids: Close (205) stands before Save (203). The text starts right
    // after the opening parenthesis and ends with a newline, as Dump's output does.
    const char* expected = R"(201 &File
  202 &Open...\tCtrl+O
  -
  205 &Close\tCtrl+F4
  -
  203 &Save\tCtrl+S
  204 Save &as...
  -
  206 Save se&lection...
  207 &Insert...\tCtrl+I
  208 Insert/&merge...
  -
  211 &Print...\tCtrl+P
  -
  210 Record frames\tF11
  -
  209 &Exit
221 &Edit
  222 &Undo\tCtrl+Z
  223 &Redo\tCtrl+Y
  -
  224 Cu&t\tCtrl+X
  225 &Copy\tCtrl+C
  226 &Paste\tCtrl+V
  249 Paste/&merge\tCtrl+M
  227 &Delete\tDel
  228 Dupl&icate\tCtrl+D
  -
  241 Flip horizontally
  242 Flip vertically
  -
  231 C&lear scene
  250 Reg reset\tCtrl+H
  -
  232 &Freeze selected\tEnd
  248 R&elax selected\tCtrl+End
  -
  233 &Group\tCtrl+G
  234 U&ngroup\tCtrl+U
  246 O&bjectify\tCtrl+B
  235 &Join overlapping\tCtrl+J
  247 R&asterize verts\tCtrl+R
  -
  237 Rods to springs
  238 Rods to sticks
  239 Springs to rods
  240 Sticks to rods
  -
  243 Anchor selected verts
  244 Charge selected verts
  245 Heat selected verts
331 Se&lect
  361 Select &all\tCtrl+A
  362 Select &none\tCtrl+N
  363 Inver&t selection\tCtrl+T
  364 E&xtend selection\tCtrl+E
  -
  365 T&oggle select\tSpace
  -
  332 Deselect verts\t1
  333 Deselect rods\t2
  334 Deselect sticks\t3
  335 Deselect anchors\t4
  336 Deselect pins\t5
  337 Deselect springs\t6
  340 Deselect rockets\t7
  341 Deselect heats\t8
  342 Deselect charges\t9
  338 Deselect hslots
  339 Deselect vslots
  343 Deselect logics
280 &Simul
  286 &Slow-motion (10 pps)
  287 &Low speed (125 pps)
  288 &High speed (1000 pps)
  291 &5x frame rate lockstep
  292 &2x frame rate lockstep
  293 &1x frame rate lockstep
  -
  281 &Breakable constraints
  283 Off-limit objects &vanishes
  284 &Weak gravitation
  282 &Rigid precision
  294 &Deterministic
  295 Halt on bad logic
  296 Autosleep verts
301 &Options
  302 Metaballics on
  303 Show grid
  304 White background
  305 Show logic connections
  366 Colour sleep states
  367 Clear text
  -
  314 Sound on
  -
  306 Show all
  307 Show none
  308 Show vertices
  369 Show sprites
  309 Show logics
  310 Show rods
  311 Show sticks
  312 Show springs
  313 Show constraints
  -
  315 Record workspace only
  316 Record cursor
  317 Record to BMP
  -
  318 Single key shortcuts on
  319 Multi key shortcuts on
252 &Window
  260 On-screen too&ls\tCtrl+L
  261 On-screen o&ptions\tCtrl+K
  -
  276 &Fullscreen\tAlt+Enter
  -
  253 Window size 1280*720 (YouTube HQ)
  254 Window size 1024*768
  255 Window size 800*600
  256 Window size 640*480
  257 Window size 640*360 (YouTube)
  258 Window size 480*360
  259 Window size 320*240
  -
  263 Client size 1280*720 (YouTube HQ)
  264 Client size 1024*768
  265 Client size 800*600
  266 Client size 640*480
  267 Client size 640*360 (YouTube)
  268 Client size 480*360
  269 Client size 320*240
  -
  277 &Adapter frame rate
  271 Frame rate &60 fps
  272 Frame rate &30 fps
  273 Frame rate &25 fps
  274 Frame rate &1 fps
  275 Server mode (graphics off)
321 &Help
  322 &About Rev Aruz...
  -
  323 &Zori Logics error...
)";
    // An ASSERT, so that the test stops here if the window does not hold this bar.
    ASSERT_EQ(plat::WindowMenu(kMain), menus.bar);
    EXPECT_EQ(Dump(menus.bar, ""), expected);
}

TEST_F(MenuTest, ItemsStartEnabledAndUnchecked) {
    for (int32_t id : {ID_M_FILE_OPEN, ID_M_OPTIONS_METABALLICS, ID_M_HELP_LOGICERROR, ID_M_WINDOW_FPS60})
        EXPECT_EQ(plat::MenuItemState(menus.bar, id), plat::kMfsEnabled) << id;
    // These two ids have constants but no item in the bar. The lookup answers with a value of its
    // own for that, which is different from an unchecked item's state.
    EXPECT_EQ(plat::MenuItemState(menus.bar, ID_M_WINDOW_SHOWMENUS), plat::kMenuItemAbsent);
    EXPECT_EQ(plat::MenuItemState(menus.bar, ID_M_SIMUL_ADIABATICS), plat::kMenuItemAbsent);
}

// A key message as the back end makes it.
plat::UiMessage Key(int32_t vk, uint8_t mods) {
    plat::UiMessage m;
    m.window = kMain;
    // Alt alone decides the kind of message, so Ctrl+Alt+M is a system key message as well, with
    // Ctrl still noted in the modifiers.
    m.message = (mods & plat::kAccelAlt) ? plat::kMsgSysKeyDown : plat::kMsgKeyDown;
    m.wparam = static_cast<uintptr_t>(vk);
    // Alt travels as a bit of lparam, while Ctrl and Shift go into modifiers below. kKeyWasDown
    // stays clear, which makes this a first press and not a repeat.
    m.lparam = 1 | ((mods & plat::kAccelAlt) ? plat::kKeyAltHeld : 0);
    if (mods & plat::kAccelCtrl) m.modifiers |= plat::kModCtrl;
    if (mods & plat::kAccelShift) m.modifiers |= plat::kModShift;
    return m;
}

// Short names to keep the table readable: a bare C is the Ctrl bit, while 'C' in quotes is the
// letter key.
constexpr uint8_t C = plat::kAccelCtrl, A = plat::kAccelAlt, S = plat::kAccelShift;
// Counts from 1 and relies on consecutive function key codes: F(5) is kVkF1 + 4.
constexpr int32_t F(int32_t n) { return plat::kVkF1 + n - 1; }

struct ShortcutCase {
    int32_t key;
    uint8_t mods;
    int32_t command;  // 0: nothing translates it
};

// The fifty shortcuts of the three tables, then keys that must not translate.
const ShortcutCase kShortcuts[] = {
    {F(5), C | A, 140}, {'M', C | A, 278},
    {'O', C, 202}, {'S', C, 203}, {'I', C, 207}, {'P', C, 211}, {'Z', C, 222}, {'Y', C, 223},
    {'X', C, 224}, {'C', C, 225}, {'V', C, 226}, {'M', C, 249}, {'D', C, 228}, {'A', C, 361},
    {'N', C, 362}, {'T', C, 363}, {'E', C, 364}, {'H', C, 250}, {'G', C, 233}, {'U', C, 234},
    {'J', C, 235}, {'B', C, 246}, {'R', C, 247}, {'L', C, 260}, {'K', C, 261}, {F(4), C, 205},
    {plat::kVkEnd, C, 248}, {plat::kVkEnter, A, 276},
    {plat::kVkDelete, 0, 227}, {plat::kVkEnd, 0, 232}, {F(3), 0, 145}, {F(4), 0, 146}, {F(1), 0, 110},
    {F(2), 0, 111}, {F(5), 0, 140}, {F(6), 0, 141}, {F(7), 0, 142}, {F(8), 0, 143}, {F(9), 0, 144},
    {F(11), 0, 210}, {plat::kVkSpace, 0, 365}, {'1', 0, 332}, {'2', 0, 333}, {'3', 0, 334},
    {'4', 0, 335}, {'5', 0, 336}, {'6', 0, 337}, {'7', 0, 340}, {'8', 0, 341}, {'9', 0, 342},
    // Extra or missing modifiers, the numeric pad, keys of no table.
    {'1', S, 0}, {'9', C, 0}, {0x61, 0, 0}, {0x69, 0, 0}, {'O', C | S, 0}, {'O', 0, 0}, {'S', C | A, 0},
    {F(5), C, 0}, {F(5), A, 0}, {'M', A, 0}, {plat::kVkEnter, 0, 0}, {plat::kVkEnter, C, 0},
    {plat::kVkDelete, S, 0}, {plat::kVkSpace, C, 0}, {F(11), S, 0}, {'0', 0, 0}, {F(10), 0, 0},
};

TEST_F(MenuTest, EachShortcutGivesExactlyItsCommand) {
    int32_t translated = 0;
    for (const ShortcutCase& c : kShortcuts) {
        // The first 0 says that the physics is not stepping. Both shortcut options are 0 too, yet
        // every table still translates: they matter only during a step, as the next test shows.
        // The mods are cast to int because a uint8_t would print as a character.
        EXPECT_EQ(ShortcutCommand(Key(c.key, c.mods), 0, 0, 0), c.command) << "key " << c.key << " mods " << int(c.mods);
        // Counts the table's rows that expect a command, not the results, so a row lost from the
        // table fails the test even when all remaining rows pass.
        translated += c.command != 0;
    }
    EXPECT_EQ(translated, 50);
    plat::UiMessage repeat = Key('S', C);
    repeat.lparam |= plat::kKeyWasDown;
    EXPECT_EQ(ShortcutCommand(repeat, 0, 0, 0), ID_M_FILE_SAVE) << "held keys repeat";
    plat::UiMessage up = Key('S', C);
    up.message = plat::kMsgKeyUp;
    EXPECT_EQ(ShortcutCommand(up, 0, 0, 0), 0);
}

TEST_F(MenuTest, WhileThePhysicsStepsTheShortcutOptionsGateTheirTables) {
    struct Gate {
        // kbshorts1 lets the plain keys through and kbshorts2 the Ctrl ones. Ctrl+Alt+M passes
        // whatever they hold.
        int32_t kbshorts1, kbshorts2;
        // The command expected for each key, with 0 for none. In the row {0, 1, ...} Ctrl+S gives
        // 203, while 1 and F5 give nothing.
        int32_t ctrl_s, digit, ctrl_alt_m, f5;
    };
    const Gate gates[] = {
        {0, 0, 0, 0, 278, 0},
        {1, 0, 0, 332, 278, 140},
        {0, 1, 203, 0, 278, 0},
        {1, 1, 203, 332, 278, 140},
    };
    for (const Gate& g : gates) {
        SCOPED_TRACE(testing::Message() << "kbshorts " << g.kbshorts1 << g.kbshorts2);
        EXPECT_EQ(ShortcutCommand(Key('S', C), 1, g.kbshorts1, g.kbshorts2), g.ctrl_s);
        EXPECT_EQ(ShortcutCommand(Key('1', 0), 1, g.kbshorts1, g.kbshorts2), g.digit);
        EXPECT_EQ(ShortcutCommand(Key('M', C | A), 1, g.kbshorts1, g.kbshorts2), g.ctrl_alt_m);
        EXPECT_EQ(ShortcutCommand(Key(F(5), 0), 1, g.kbshorts1, g.kbshorts2), g.f5);
    }
}

// Returns the item's whole state, so comparing with kMfsEnabled asks for an item that is neither
// checked nor grey. It reads menus.bar directly and so works while the bar is detached from the
// window.
uint32_t Check(int32_t id) { return plat::MenuItemState(menus.bar, id); }

// Every scene state 0, so that each case below names all it turns on.
SceneStates NoStates() {
    SceneStates none;
    // Each row points to a member of SceneStates. Rows without one are skipped, since there is
    // nothing to write through.
    for (const SceneState& row : kSceneStates)
        if (row.field) none.*row.field = 0;
    return none;
}

TEST_F(MenuTest, SyncSetsEveryCheckMarkFromTheStates) {
    MenuCheckStates s;
    s.states = NoStates();
    // Speed 12 belongs to the 2x lockstep item, and the frame rate of -1 below to the adapter's
    // rate.
    s.states.speed = 12;
    s.framerate = -1;
    // One field feeds two marks: 2 leaves both vertices and sprites unchecked, and the 1 used
    // further down checks both.
    s.states.showverts = 2;      // verts hidden, sprites off
    s.states.showgrid = 2;       // grid off (bit 1 is another setting)
    s.states.cleartext = 3;
    // The item reads "White background", so its mark is the opposite of this field: 1 clears it
    // and 0 sets it.
    s.darkbackground = 1;
    s.states.breaks = 1;
    s.states.kbshorts2 = 1;
    s.haltbadlogic = 1;
    s.rectobmp = 1;
    s.states.showtools = 1;
    SyncMenuChecksFrom(s);
    const uint32_t on = plat::kMfsChecked, off = plat::kMfsEnabled;
    const std::pair<int32_t, uint32_t> expected[] = {
        {ID_M_SIMUL_LOCKSTEP2X, on}, {ID_M_SIMUL_LOWSPEED, off}, {ID_M_WINDOW_ADAPTERFPS, on},
        {ID_M_WINDOW_FPS30, off}, {ID_M_SIMUL_BREAKS, on}, {ID_M_SIMUL_BLACKHOLES, off},
        {ID_M_OPTIONS_SHOWGRID, off}, {ID_M_OPTIONS_WHITEBG, off}, {ID_M_OPTIONS_SHOWVERTS, off},
        {ID_M_OPTIONS_SHOWSPRITES, off}, {ID_M_OPTIONS_CLEARTEXT, on}, {ID_M_OPTIONS_KBSHORTS1, off},
        {ID_M_OPTIONS_KBSHORTS2, on}, {ID_M_SIMUL_HALTONBAD, on}, {ID_M_OPTIONS_RECBMP, on},
        {ID_M_WINDOW_SHOWTOOLS, on}, {ID_M_WINDOW_SHOWOPTIONS, off}, {ID_M_WINDOW_FULLSCREEN, off},
    };
    for (const auto& [id, state] : expected) EXPECT_EQ(Check(id), state) << id;

    // An unknown speed or frame rate leaves those items as they were.
    s.states.speed = 7;
    // The menu offers 60, 30, 25 and 1 fps besides the adapter's rate, so 45 matches no item.
    s.framerate = 45;
    s.states.showverts = 1;
    s.darkbackground = 0;
    SyncMenuChecksFrom(s);
    // Still checked from the first sync. Clearing the group before looking for a match would leave
    // no speed marked at all.
    EXPECT_EQ(Check(ID_M_SIMUL_LOCKSTEP2X), on);
    EXPECT_EQ(Check(ID_M_WINDOW_ADAPTERFPS), on);
    EXPECT_EQ(Check(ID_M_OPTIONS_SHOWVERTS), on);
    EXPECT_EQ(Check(ID_M_OPTIONS_SHOWSPRITES), on);
    EXPECT_EQ(Check(ID_M_OPTIONS_WHITEBG), on);
}

// The marks set each item's whole state: the grey that start-up gives "Metaballics on" on a
// device that cannot draw them goes too (the command itself still refuses there).
TEST_F(MenuTest, CheckingClearsGrey) {
    plat::SetMenuItemState(menus.bar, ID_M_OPTIONS_METABALLICS, plat::kMfsGrayed);
    // Default states leave metaballics unchecked, so the item must end as plainly enabled.
    SyncMenuChecksFrom(MenuCheckStates{});
    EXPECT_EQ(Check(ID_M_OPTIONS_METABALLICS), plat::kMfsEnabled);
}

TEST_F(MenuTest, ChecksWaitWhileTheBarIsDetached) {
    plat::SetWindowMenu(kMain, 0);
    // SetMenuCheck goes through the window's menu, which is gone for now, so the bar's item stays
    // as it was. The call is made again once the bar is back.
    SetMenuCheck(ID_M_SIMUL, ID_M_SIMUL_BREAKS, 1);
    EXPECT_EQ(Check(ID_M_SIMUL_BREAKS), plat::kMfsEnabled);
    plat::SetWindowMenu(kMain, menus.bar);
    SetMenuCheck(ID_M_SIMUL, ID_M_SIMUL_BREAKS, 1);
    EXPECT_EQ(Check(ID_M_SIMUL_BREAKS), plat::kMfsChecked);
    // The popup named first limits the search: the Breakable constraints item is under Simul, so
    // asking for it under Edit leaves its check alone.
    SetMenuCheck(ID_M_EDIT, ID_M_SIMUL_BREAKS, 0);  // not in that popup: nothing
    EXPECT_EQ(Check(ID_M_SIMUL_BREAKS), plat::kMfsChecked);
}

TEST_F(MenuTest, TheCoreSyncReachesTheMenuBar) {
    // SyncMenuChecks reaches the main window's code only through this hook, and the marks then
    // come from the global shell.states.
    modelhooks.syncmenuchecks = SyncMainMenuChecks;
    shell.states.hiprec = 1;
    SyncMenuChecks();
    EXPECT_EQ(Check(ID_M_SIMUL_HIPREC), plat::kMfsChecked);
    shell.states.hiprec = 0;
    SyncMenuChecks();
    EXPECT_EQ(Check(ID_M_SIMUL_HIPREC), plat::kMfsEnabled);
    // SetUp does not reset the hook, so it is cleared here for the tests that follow. The checks
    // above are EXPECTs, which let the test run on to this line even when one fails.
    modelhooks.syncmenuchecks = nullptr;
}

}  // namespace
