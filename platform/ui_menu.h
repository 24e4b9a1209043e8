// Menus and keyboard shortcut tables of the platform layer.
//
// Menus: a model of menu bars and their popups, each item with its command id, text and state.
// The model is the truth for both back ends: headless it is all there is; the Qt back end
// (platform/qt_menu.cpp) shows an attached bar as the window's menu bar and rebuilds or restyles
// it through the `MenuBackend` hooks. A chosen item reaches the window as kMsgCommand with the
// item's id and notification 0. Item texts keep their shortcut after a '\t' for display only:
// the accelerator tables below decide which keys give commands, never the toolkit.
//
// Accelerators: tables of (modifier set, virtual key, command id). A key-down message matches an
// entry when its key is the entry's and the modifiers held are exactly the entry's: Shift+1 does
// not match "1", nor Ctrl+Shift+O "Ctrl+O". Keys repeated by holding them match too.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui.h"

namespace plat {

using UiMenu = int32_t;   // a menu bar or popup; 0 names none
using UiAccel = int32_t;  // an accelerator table; 0 names none

// Item states. Setting a state sets all of it: checking an item also makes it enabled.
constexpr uint32_t kMfsEnabled = 0x0000;
constexpr uint32_t kMfsGrayed = 0x0003;
constexpr uint32_t kMfsChecked = 0x0008;
constexpr uint32_t kMenuItemAbsent = 0xFFFFFFFFu;  // MenuItemState of an id that no item has

struct MenuItem {
    int32_t id = 0;          // command id (popups carry one too, so that they can be found)
    std::string text;        // bytes; '&' marks the mnemonic, '\t' starts the shortcut shown
    bool separator = false;
    UiMenu submenu = 0;      // the popup this item opens, 0 for a command
    uint32_t state = kMfsEnabled;
};

struct MenuRecord {
    bool live = false;
    bool bar = false;        // a menu bar; else a popup
    std::vector<MenuItem> items;
};

// What the toolkit back end does for the model; null hooks: headless.
struct MenuBackend {
    void (*barchanged)(UiWindow window) = nullptr;  // the window's bar was attached, detached or changed
    void (*statechanged)(UiMenu menu, int32_t position) = nullptr;  // an item's state changed
};

// Modifier flags of an accelerator entry (the key is always a virtual key).
constexpr uint8_t kAccelShift = 0x04;
constexpr uint8_t kAccelCtrl = 0x08;
constexpr uint8_t kAccelAlt = 0x10;

struct AccelEntry {
    uint8_t modifiers = 0;  // kAccel*
    uint16_t key = 0;       // virtual key
    uint16_t command = 0;
};

struct UiMenus {
    std::vector<MenuRecord> menus;                      // handle h is menus[h - 1]
    std::vector<std::pair<UiWindow, UiMenu>> attached;  // each window's bar
    std::vector<std::vector<AccelEntry>> accels;        // handle h is accels[h - 1]
    MenuBackend backend;
};

extern UiMenus uimenus;

UiMenu CreateMenuBar();
UiMenu CreatePopupMenu();
// Destroys the menu and every popup its items open. A bar is detached from its window first.
void DestroyMenu(UiMenu menu);
const MenuRecord* MenuOf(UiMenu menu);  // null when it is no menu

// Inserts before the item at `position` (0 first); a position past the end appends. False when
// the menu is no menu or the popup is no popup.
bool InsertMenuItem(UiMenu menu, int32_t position, int32_t id, const std::string& text, UiMenu submenu = 0);
bool InsertMenuSeparator(UiMenu menu, int32_t position);

// Attaches the bar to the window (0 detaches); the window then shows it. False for no bar.
bool SetWindowMenu(UiWindow window, UiMenu bar);
UiMenu WindowMenu(UiWindow window);  // 0 while none is attached

// The item with the command id in the menu or, depth first, in its popups; null when none.
// `owner` and `position`, when given, receive where it stands.
MenuItem* FindMenuItem(UiMenu menu, int32_t id, UiMenu* owner = nullptr, int32_t* position = nullptr);
// The popup opened by the item of that id, 0 when none.
UiMenu SubMenuOf(UiMenu menu, int32_t id);
// Sets the whole state of the item of that id (searched as FindMenuItem does); false when none.
bool SetMenuItemState(UiMenu menu, int32_t id, uint32_t state);
uint32_t MenuItemState(UiMenu menu, int32_t id);

UiAccel CreateAcceleratorTable(const AccelEntry* entries, int32_t count);
void DestroyAcceleratorTable(UiAccel table);
// The modifier set a key message was made with: Shift and Ctrl from its modifier flags, Alt from
// its lParam.
uint8_t AccelModifiersOf(const UiMessage& msg);
// The command of the first entry that the key-down (or system key-down) message matches; 0 for
// no match or another message.
int32_t MatchAccelerator(UiAccel table, const UiMessage& msg);

// Forgets every menu, bar and table and the back end's hooks (tests).
void ResetUiMenus();

// [SECTION] The Qt back end (the app library only)

// Shows the window's bar as its menu bar from now on. False when the window has no widget of the
// toolkit (headless): the model is then all there is.
bool InstallToolkitMenus(UiWindow window);

struct ToolkitFileRequest {
    bool save = false;   // a save dialog, which asks before replacing a file; else the file must exist
    std::string title;
    std::string defext;  // appended to a chosen name without one
    std::vector<std::pair<std::string, std::string>> filters;  // (label, pattern), the first selected
    std::string proposed;  // the name field's first text
};
// The toolkit's modal file dialog over the window of InstallToolkitMenus; false when cancelled
// or there is none. The path comes back as the file system's bytes.
bool ToolkitFileDialog(const ToolkitFileRequest& request, std::string* chosen);
// The primary screen's colour depth, size and refresh rate; false without a display.
bool ToolkitDisplayMode(int32_t* depth, int32_t* width, int32_t* height, int32_t* refresh);

}  // namespace plat
