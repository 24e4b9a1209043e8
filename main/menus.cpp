/*
 * Builds the main window's menu bar from constant tables, keeps its check marks in step with the
 * program's state, and turns key presses into the command ids that the menu items carry.
 * CreateMainMenu records the window in `menus`, which the check marks and the shortcuts then go
 * through, and CreateAccelerators must have filled the shortcut tables before the first key is
 * matched. For the checks, CurrentMenuCheckStates copies the state and SyncMenuChecksFrom applies
 * that copy item by item. For the keys, ShortcutCommand finds an id and TranslateShortcuts hands
 * it to the window procedure as a command message.
 */
#include "main/menus.h"

#include <array>
#include <initializer_list>
#include <span>

#include "engine/pause.h"
#include "main/mainloop.h"
#include "main/optioncmds.h"
#include "main/parent.h"
#include "model/machine.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/states.h"
#include "render/record.h"

// The window and the bar are set by CreateMainMenu, the three shortcut tables by
// CreateAccelerators.
MenuState menus;

namespace {

// One item of a popup; id 0 is a separator.
struct MenuEntry {
    int32_t id;
    // The part after the tab is only a label: the key itself is bound in the shortcut tables
    // below, so a changed key has to be changed in both places. Null for a separator, whose text
    // BuildPopup does not read.
    const char* text;
};

// The labels' function keys are counted from kVkF1 in the shortcut tables: Ctrl+F4 is kVkF1 + 3
// and F11 is kVkF1 + 10.
constexpr MenuEntry kFileMenuItems[] = {
    {ID_M_FILE_OPEN, "&Open...\tCtrl+O"},
    {0, nullptr},
    {ID_M_FILE_CLOSE, "&Close\tCtrl+F4"},
    {0, nullptr},
    {ID_M_FILE_SAVE, "&Save\tCtrl+S"},
    {ID_M_FILE_SAVEAS, "Save &as..."},
    {0, nullptr},
    {ID_M_FILE_SAVESEL, "Save se&lection..."},
    {ID_M_FILE_INSERT, "&Insert...\tCtrl+I"},
    {ID_M_FILE_INSERTMERGE, "Insert/&merge..."},
    {0, nullptr},
    {ID_M_FILE_PRINT, "&Print...\tCtrl+P"},
    {0, nullptr},
    {ID_M_FILE_RECORD, "Record frames\tF11"},
    {0, nullptr},
    {ID_M_FILE_EXIT, "&Exit"},
};

// The keys shown here come from two tables with separate switches: while the physics is busy, Del
// and End depend on kbshorts1, the Ctrl combinations on kbshorts2.
constexpr MenuEntry kEditMenuItems[] = {
    {ID_M_EDIT_UNDO, "&Undo\tCtrl+Z"},
    {ID_M_EDIT_REDO, "&Redo\tCtrl+Y"},
    {0, nullptr},
    {ID_M_EDIT_CUT, "Cu&t\tCtrl+X"},
    {ID_M_EDIT_COPY, "&Copy\tCtrl+C"},
    {ID_M_EDIT_PASTE, "&Paste\tCtrl+V"},
    {ID_M_EDIT_PASTEMERGE, "Paste/&merge\tCtrl+M"},
    {ID_M_EDIT_DELETE, "&Delete\tDel"},
    {ID_M_EDIT_DUPLICATE, "Dupl&icate\tCtrl+D"},
    {0, nullptr},
    {ID_M_EDIT_FLIPH, "Flip horizontally"},
    {ID_M_EDIT_FLIPV, "Flip vertically"},
    {0, nullptr},
    {ID_M_EDIT_CLEAR, "C&lear scene"},
    {ID_M_EDIT_REGRESET, "Reg reset\tCtrl+H"},
    {0, nullptr},
    {ID_M_EDIT_FREEZE, "&Freeze selected\tEnd"},
    {ID_M_EDIT_RELAX, "R&elax selected\tCtrl+End"},
    {0, nullptr},
    {ID_M_EDIT_GROUP, "&Group\tCtrl+G"},
    {ID_M_EDIT_UNGROUP, "U&ngroup\tCtrl+U"},
    {ID_M_EDIT_OBJECTIFY, "O&bjectify\tCtrl+B"},
    {ID_M_EDIT_JOIN, "&Join overlapping\tCtrl+J"},
    {ID_M_EDIT_RASTERIZE, "R&asterize verts\tCtrl+R"},
    {0, nullptr},
    {ID_M_EDIT_RODSTOSPRINGS, "Rods to springs"},
    {ID_M_EDIT_RODSTOSTICKS, "Rods to sticks"},
    {ID_M_EDIT_SPRINGSTORODS, "Springs to rods"},
    {ID_M_EDIT_STICKSTORODS, "Sticks to rods"},
    {0, nullptr},
    {ID_M_EDIT_ANCHORVERTS, "Anchor selected verts"},
    {ID_M_EDIT_CHARGEVERTS, "Charge selected verts"},
    {ID_M_EDIT_HEATVERTS, "Heat selected verts"},
};

// The digits 1 to 9 follow the order of the items from verts to charges; hslots, vslots and logics
// have no key.
constexpr MenuEntry kSelectMenuItems[] = {
    {ID_M_SELECT_ALL, "Select &all\tCtrl+A"},
    {ID_M_SELECT_NONE, "Select &none\tCtrl+N"},
    {ID_M_SELECT_INVERT, "Inver&t selection\tCtrl+T"},
    {ID_M_SELECT_EXTEND, "E&xtend selection\tCtrl+E"},
    {0, nullptr},
    {ID_M_SELECT_TOGGLE, "T&oggle select\tSpace"},
    {0, nullptr},
    {ID_M_SELECT_DESELVERTS, "Deselect verts\t1"},
    {ID_M_SELECT_DESELRODS, "Deselect rods\t2"},
    {ID_M_SELECT_DESELSTICKS, "Deselect sticks\t3"},
    {ID_M_SELECT_DESELANCHORS, "Deselect anchors\t4"},
    {ID_M_SELECT_DESELPINS, "Deselect pins\t5"},
    {ID_M_SELECT_DESELSPRINGS, "Deselect springs\t6"},
    {ID_M_SELECT_DESELROCKETS, "Deselect rockets\t7"},
    {ID_M_SELECT_DESELHEATS, "Deselect heats\t8"},
    {ID_M_SELECT_DESELCHARGES, "Deselect charges\t9"},
    {ID_M_SELECT_DESELHSLOTS, "Deselect hslots"},
    {ID_M_SELECT_DESELVSLOTS, "Deselect vslots"},
    {ID_M_SELECT_DESELLOGICS, "Deselect logics"},
};

// The items of a table's rows, in its order: the speeds' and the frame rates'.
template <class Row, size_t N>
constexpr std::array<MenuEntry, N> ItemsOf(const Row (&rows)[N]) {
    // Built at compile time, so the popups of rows need no set-up at run time. A row whose command
    // is 0 would turn into a separator.
    std::array<MenuEntry, N> items{};
    for (size_t i = 0; i < N; ++i) items[i] = {rows[i].command, rows[i].text};
    return items;
}

// A speed added to kSpeeds gets its menu item without a change here, at its place in that table.
constexpr auto kSpeedItems = ItemsOf(kSpeeds);
constexpr auto kFrameRateItems = ItemsOf(kFrameRates);

// Below the speeds.
constexpr MenuEntry kSimulMenuItems[] = {
    {0, nullptr},
    {ID_M_SIMUL_BREAKS, "&Breakable constraints"},
    {ID_M_SIMUL_BLACKHOLES, "Off-limit objects &vanishes"},
    {ID_M_SIMUL_WEAKGRAV, "&Weak gravitation"},
    {ID_M_SIMUL_HIPREC, "&Rigid precision"},
    {ID_M_SIMUL_DETERMINISTIC, "&Deterministic"},
    {ID_M_SIMUL_HALTONBAD, "Halt on bad logic"},
    {ID_M_SIMUL_AUTOSLEEP, "Autosleep verts"},
};

// White background, Show sprites and the three record items have lines of their own in
// SyncMenuChecksFrom; items of scene states are checked through kSceneStates.
constexpr MenuEntry kOptionsMenuItems[] = {
    {ID_M_OPTIONS_METABALLICS, "Metaballics on"},
    {ID_M_OPTIONS_SHOWGRID, "Show grid"},
    {ID_M_OPTIONS_WHITEBG, "White background"},
    {ID_M_OPTIONS_SHOWLCONNS, "Show logic connections"},
    {ID_M_OPTIONS_COLOURSLEEP, "Colour sleep states"},
    {ID_M_OPTIONS_CLEARTEXT, "Clear text"},
    {0, nullptr},
    {ID_M_OPTIONS_SOUNDON, "Sound on"},
    {0, nullptr},
    {ID_M_OPTIONS_SHOWALL, "Show all"},
    {ID_M_OPTIONS_SHOWNONE, "Show none"},
    {ID_M_OPTIONS_SHOWVERTS, "Show vertices"},
    {ID_M_OPTIONS_SHOWSPRITES, "Show sprites"},
    {ID_M_OPTIONS_SHOWLOGICS, "Show logics"},
    {ID_M_OPTIONS_SHOWRODS, "Show rods"},
    {ID_M_OPTIONS_SHOWSTICKS, "Show sticks"},
    {ID_M_OPTIONS_SHOWSPRINGS, "Show springs"},
    {ID_M_OPTIONS_SHOWCONSTRAINTS, "Show constraints"},
    {0, nullptr},
    {ID_M_OPTIONS_RECWORKSPACE, "Record workspace only"},
    {ID_M_OPTIONS_RECCURSOR, "Record cursor"},
    {ID_M_OPTIONS_RECBMP, "Record to BMP"},
    {0, nullptr},
    {ID_M_OPTIONS_KBSHORTS1, "Single key shortcuts on"},
    {ID_M_OPTIONS_KBSHORTS2, "Multi key shortcuts on"},
};

// The closing separator divides the sizes from the frame rates that CreateWindowMenu puts after
// this table. ID_M_WINDOW_SHOWMENUS has no item here; its key is in kFixedShortcuts.
constexpr MenuEntry kWindowMenuItems[] = {
    {ID_M_WINDOW_SHOWTOOLS, "On-screen too&ls\tCtrl+L"},
    {ID_M_WINDOW_SHOWOPTIONS, "On-screen o&ptions\tCtrl+K"},
    {0, nullptr},
    {ID_M_WINDOW_FULLSCREEN, "&Fullscreen\tAlt+Enter"},
    {0, nullptr},
    {ID_M_WINDOW_W1280X720, "Window size 1280*720 (YouTube HQ)"},
    {ID_M_WINDOW_W1024X768, "Window size 1024*768"},
    {ID_M_WINDOW_W800X600, "Window size 800*600"},
    {ID_M_WINDOW_W640X480, "Window size 640*480"},
    {ID_M_WINDOW_W640X360, "Window size 640*360 (YouTube)"},
    {ID_M_WINDOW_W480X360, "Window size 480*360"},
    {ID_M_WINDOW_W320X240, "Window size 320*240"},
    {0, nullptr},
    {ID_M_WINDOW_C1280X720, "Client size 1280*720 (YouTube HQ)"},
    {ID_M_WINDOW_C1024X768, "Client size 1024*768"},
    {ID_M_WINDOW_C800X600, "Client size 800*600"},
    {ID_M_WINDOW_C640X480, "Client size 640*480"},
    {ID_M_WINDOW_C640X360, "Client size 640*360 (YouTube)"},
    {ID_M_WINDOW_C480X360, "Client size 480*360"},
    {ID_M_WINDOW_C320X240, "Client size 320*240"},
    {0, nullptr},
};  // then the frame rates

constexpr MenuEntry kHelpMenuItems[] = {
    {ID_M_HELP_ABOUT, "&About Rev Aruz..."},
    {0, nullptr},
    {ID_M_HELP_LOGICERROR, "&Zori Logics error..."},
};

struct PopupEntry {
    // Identifies the popup on the bar: SetMenuCheck finds the popup by this id, so it has to agree
    // with what PopupOf returns.
    int32_t id;
    const char* text;
    // Makes a new popup at each call; CreateMainMenu calls it while it fills the bar.
    plat::UiMenu (*build)();
};

// The order here is the order on the bar.
constexpr PopupEntry kPopups[] = {
    {ID_M_FILE, "&File", CreateFileMenu},
    {ID_M_EDIT, "&Edit", CreateEditMenu},
    {ID_M_SELECT, "Se&lect", CreateSelectMenu},
    {ID_M_SIMUL, "&Simul", CreateSimulMenu},
    {ID_M_OPTIONS, "&Options", CreateOptionsMenu},
    {ID_M_WINDOW, "&Window", CreateWindowMenu},
    {ID_M_HELP, "&Help", CreateHelpMenu},
};

// A popup of the parts' items, one part after the other.
plat::UiMenu BuildPopup(std::initializer_list<std::span<const MenuEntry>> parts) {
    plat::UiMenu popup = plat::CreatePopupMenu();
    // Inserted by position from 1 upwards, which appends each in turn.
    int32_t position = 1;
    for (std::span<const MenuEntry> part : parts)
        for (const MenuEntry& e : part) {
            // A separator takes up a position like an item does. In the File menu Open gets 1, the
            // separator 2 and Close 3; without counting it, Close would be inserted before the
            // separator.
            if (e.id == 0) plat::InsertMenuSeparator(popup, position++);
            else plat::InsertMenuItem(popup, position++, e.id, e.text);
        }
    return popup;
}

using plat::kAccelAlt;
using plat::kAccelCtrl;

// Matched first and under no condition, so the Physics box and the menus' command stay within
// reach while the physics is busy and both shortcut options are off.
constexpr plat::AccelEntry kFixedShortcuts[] = {
    {kAccelCtrl | kAccelAlt, plat::kVkF1 + 4, 140},  // Ctrl+Alt+F5: the Physics box
    {kAccelCtrl | kAccelAlt, 'M', ID_M_WINDOW_SHOWMENUS},
};

// In force while the physics is not busy, or at any time with kbshorts2 on.
constexpr plat::AccelEntry kMultiKeyShortcuts[] = {
    {kAccelCtrl, 'O', ID_M_FILE_OPEN},
    {kAccelCtrl, 'S', ID_M_FILE_SAVE},
    {kAccelCtrl, 'I', ID_M_FILE_INSERT},
    {kAccelCtrl, 'P', ID_M_FILE_PRINT},
    {kAccelCtrl, 'Z', ID_M_EDIT_UNDO},
    {kAccelCtrl, 'Y', ID_M_EDIT_REDO},
    {kAccelCtrl, 'X', ID_M_EDIT_CUT},
    {kAccelCtrl, 'C', ID_M_EDIT_COPY},
    {kAccelCtrl, 'V', ID_M_EDIT_PASTE},
    {kAccelCtrl, 'M', ID_M_EDIT_PASTEMERGE},
    {kAccelCtrl, 'D', ID_M_EDIT_DUPLICATE},
    {kAccelCtrl, 'A', ID_M_SELECT_ALL},
    {kAccelCtrl, 'N', ID_M_SELECT_NONE},
    {kAccelCtrl, 'T', ID_M_SELECT_INVERT},
    {kAccelCtrl, 'E', ID_M_SELECT_EXTEND},
    {kAccelCtrl, 'H', ID_M_EDIT_REGRESET},
    {kAccelCtrl, 'G', ID_M_EDIT_GROUP},
    {kAccelCtrl, 'U', ID_M_EDIT_UNGROUP},
    {kAccelCtrl, 'J', ID_M_EDIT_JOIN},
    {kAccelCtrl, 'B', ID_M_EDIT_OBJECTIFY},
    {kAccelCtrl, 'R', ID_M_EDIT_RASTERIZE},
    {kAccelCtrl, 'L', ID_M_WINDOW_SHOWTOOLS},
    {kAccelCtrl, 'K', ID_M_WINDOW_SHOWOPTIONS},
    {kAccelCtrl, plat::kVkF1 + 3, ID_M_FILE_CLOSE},
    {kAccelCtrl, plat::kVkEnd, ID_M_EDIT_RELAX},
    {kAccelAlt, plat::kVkEnter, ID_M_WINDOW_FULLSCREEN},
};

// Digits are the main keyboard's: the numeric pad has key codes of its own.
constexpr plat::AccelEntry kSingleKeyShortcuts[] = {
    {0, plat::kVkDelete, ID_M_EDIT_DELETE},
    {0, plat::kVkEnd, ID_M_EDIT_FREEZE},
    {0, plat::kVkF1 + 2, 145},  // F3: the Edit box
    {0, plat::kVkF1 + 3, 146},  // F4: the Autojoin box
    {0, plat::kVkF1, 110},      // F1: the Select tool
    {0, plat::kVkF1 + 1, 111},  // F2: the vert Select tool
    {0, plat::kVkF1 + 4, 140},  // F5 .. F9: Physics, Inf. friction, Gravity, Earth, Friction
    {0, plat::kVkF1 + 5, 141},
    {0, plat::kVkF1 + 6, 142},
    {0, plat::kVkF1 + 7, 143},
    {0, plat::kVkF1 + 8, 144},
    {0, plat::kVkF1 + 10, ID_M_FILE_RECORD},
    {0, plat::kVkSpace, ID_M_SELECT_TOGGLE},
    {0, '1', ID_M_SELECT_DESELVERTS},
    {0, '2', ID_M_SELECT_DESELRODS},
    {0, '3', ID_M_SELECT_DESELSTICKS},
    {0, '4', ID_M_SELECT_DESELANCHORS},
    {0, '5', ID_M_SELECT_DESELPINS},
    {0, '6', ID_M_SELECT_DESELSPRINGS},
    {0, '7', ID_M_SELECT_DESELROCKETS},
    {0, '8', ID_M_SELECT_DESELHEATS},
    {0, '9', ID_M_SELECT_DESELCHARGES},
};

template <size_t N>
plat::UiAccel MakeTable(const plat::AccelEntry (&entries)[N]) {
    // The count is deduced from the array, so an entry can be added to a table without a number to
    // keep in step.
    return plat::CreateAcceleratorTable(entries, static_cast<int32_t>(N));
}

}  // namespace

plat::UiMenu CreateFileMenu() { return BuildPopup({kFileMenuItems}); }
plat::UiMenu CreateEditMenu() { return BuildPopup({kEditMenuItems}); }
plat::UiMenu CreateSelectMenu() { return BuildPopup({kSelectMenuItems}); }
// The speeds come first; kSimulMenuItems opens with the separator that sets them off.
plat::UiMenu CreateSimulMenu() { return BuildPopup({kSpeedItems, kSimulMenuItems}); }
plat::UiMenu CreateOptionsMenu() { return BuildPopup({kOptionsMenuItems}); }
plat::UiMenu CreateWindowMenu() { return BuildPopup({kWindowMenuItems, kFrameRateItems}); }
plat::UiMenu CreateHelpMenu() { return BuildPopup({kHelpMenuItems}); }

// Sets no check marks: the items start as inserted, and SyncMainMenuChecks has to run afterwards
// to show the state.
void CreateMainMenu(plat::UiWindow mainwindow) {
    plat::UiMenu bar = plat::CreateMenuBar();
    int32_t position = 1;
    // The popup is complete before it is hung on the bar, under the id by which SetMenuCheck looks
    // it up.
    for (const PopupEntry& p : kPopups) plat::InsertMenuItem(bar, position++, p.id, p.text, p.build());
    menus.window = mainwindow;
    menus.bar = bar;
    plat::SetWindowMenu(mainwindow, bar);
}

// Three tables instead of one, because ShortcutCommand switches the multi-key and the single-key
// shortcuts separately.
void CreateAccelerators() {
    menus.fixedshortcuts = MakeTable(kFixedShortcuts);
    menus.multikeyshortcuts = MakeTable(kMultiKeyShortcuts);
    menus.singlekeyshortcuts = MakeTable(kSingleKeyShortcuts);
}

// `popup` is the popup's id, not its position, and any nonzero `value` checks the item; 0 writes
// the plain enabled state, which takes the mark away.
void SetMenuCheck(int32_t popup, int32_t item, int32_t value) {
    // Goes by the menu the window has at present, not by menus.bar; when no such popup is found,
    // the call does nothing.
    plat::UiMenu menu = plat::SubMenuOf(plat::WindowMenu(menus.window), popup);
    if (menu) plat::SetMenuItemState(menu, item, value ? plat::kMfsChecked : plat::kMfsEnabled);
}

// The values come from several places, some of them atomics read one after the other, so the copy
// is not a picture of a single instant. Since SyncMenuChecksFrom works from the copy alone, it can
// also be given states that are not the program's.
MenuCheckStates CurrentMenuCheckStates() {
    MenuCheckStates s;
    s.states = shell.states;
    s.framerate = loop.framerate;
    s.darkbackground = render.darkbackground;
    s.recworkspace = record.recworkspace.load();
    s.reccursor = record.reccursor.load();
    s.rectobmp = record.rectobmp.load();
    s.haltbadlogic = machine.haltbadlogic.load();
    return s;
}

namespace {

int32_t PopupOf(StateMenu menu) {
    switch (menu) {
        case StateMenu::Simul: return ID_M_SIMUL;
        case StateMenu::Options: return ID_M_OPTIONS;
        case StateMenu::Window: return ID_M_WINDOW;
        case StateMenu::None: break;
    }
    // Reached for StateMenu::None, which has no popup; SyncMenuChecksFrom skips such rows before
    // it asks.
    return 0;
}

}  // namespace

void SyncMenuChecksFrom(const MenuCheckStates& s) {
    // Marks the row of the current speed and does not touch the other speeds' items; a speed
    // without a row changes nothing. The frame rate below is treated alike.
    if (const SpeedRow* row = SpeedOf(s.states.speed)) SetMenuCheck(ID_M_SIMUL, row->command, 1);
    if (const FrameRateRow* row = FrameRateOf(s.framerate)) SetMenuCheck(ID_M_WINDOW, row->command, 1);
    // A flag's item is checked while it is on; a state of bits, or cleartext, by its bit 0.
    for (const SceneState& row : kSceneStates) {
        // A state without a menu has no item to check, and PopupOf would give 0 for it.
        if (row.menu == StateMenu::None) continue;
        // `field` is a pointer to member, so one loop reads a different state for each row, from
        // the copy `s` and not from shell.states.
        const int32_t v = s.states.*row.field;
        // The rule matters for values above 1: a value of 2 checks a flag's item but leaves a bit
        // state's item unchecked, while 3 checks both.
        SetMenuCheck(PopupOf(row.menu), row.command, row.rule == StateRule::Flag ? v : v & 1);
    }
    // Inverted, because the state says dark and the item says white: darkbackground 0 gives a
    // checked item.
    SetMenuCheck(ID_M_OPTIONS, ID_M_OPTIONS_WHITEBG, s.darkbackground == 0);
    // Sprites share showverts with the vertices. The item is checked when showverts is 0 or has no
    // bits but those of kVertsShown; any other bit takes the mark away.
    SetMenuCheck(ID_M_OPTIONS, ID_M_OPTIONS_SHOWSPRITES, (s.states.showverts & ~kVertsShown) == 0);
    SetMenuCheck(ID_M_OPTIONS, ID_M_OPTIONS_RECWORKSPACE, s.recworkspace);
    SetMenuCheck(ID_M_OPTIONS, ID_M_OPTIONS_RECCURSOR, s.reccursor);
    SetMenuCheck(ID_M_OPTIONS, ID_M_OPTIONS_RECBMP, s.rectobmp);
    // Kept in `machine` and not among the scene states, so the loop above does not reach it
    // although its item is in the Simul menu.
    SetMenuCheck(ID_M_SIMUL, ID_M_SIMUL_HALTONBAD, s.haltbadlogic);
}

// InstallParentHooks puts this into modelhooks.syncmenuchecks, by which the model layer has the
// marks refreshed without knowing the menus.
void SyncMainMenuChecks() { SyncMenuChecksFrom(CurrentMenuCheckStates()); }

// Returns the command id for a key message, or 0 when none applies. The tables are tried from
// fixed to multi-key to single-key and the first match wins. With physicsbusy 1, kbshorts1 0 and
// kbshorts2 1, Ctrl+Z gives ID_M_EDIT_UNDO, but Delete gives 0 because its table is not asked.
int32_t ShortcutCommand(const plat::UiMessage& msg, int32_t physicsbusy, int32_t kbshorts1, int32_t kbshorts2) {
    if (int32_t id = plat::MatchAccelerator(menus.fixedshortcuts, msg)) return id;
    if (physicsbusy == 0 || kbshorts2) {
        if (int32_t id = plat::MatchAccelerator(menus.multikeyshortcuts, msg)) return id;
    }
    // Tested apart from the multi-key condition, so plain keys such as Space and the digits can be
    // off while the Ctrl shortcuts still work.
    if (physicsbusy == 0 || kbshorts1) {
        if (int32_t id = plat::MatchAccelerator(menus.singlekeyshortcuts, msg)) return id;
    }
    return 0;
}

// True means the key has been used up, whatever the command's handler returned. In MainLoopPass a
// true result from loop.translateaccel keeps the message from the logics' input and from dispatch,
// while false lets it go on to them.
bool TranslateShortcuts(const plat::UiMessage& msg) {
    int32_t id = ShortcutCommand(msg, phys.physicsbusy.load(), shell.states.kbshorts1, shell.states.kbshorts2);
    if (id == 0) return false;
    // Called directly and not posted, so the command has run by the time this returns. The 1 in
    // the high word marks a command from a shortcut, as in a Windows command message, and the low
    // word holds the id: 140 becomes 65536 + 140 = 65676. An id therefore has to fit in 16 bits,
    // or it would spill into the mark.
    ParentWndProc(menus.window, plat::kMsgCommand, uintptr_t{1} << 16 | static_cast<uint32_t>(id), 0);
    return true;
}
