// The main window's menu bar, its three shortcut tables and the check marks that follow the
// scene states and settings. The commands themselves are the main window procedure's.
#pragma once

#include <cstdint>

#include "model/commands.h"
#include "model/shell.h"
#include "platform/ui_menu.h"

struct MenuState {
    plat::UiWindow window = 0;  // the main window the bar belongs to
    plat::UiMenu bar = 0;       // kept while the bar is detached (the showmenus state)
    plat::UiAccel fixedshortcuts = 0, multikeyshortcuts = 0, singlekeyshortcuts = 0;
};

extern MenuState menus;

// Each popup builder returns the new popup.
plat::UiMenu CreateFileMenu();
plat::UiMenu CreateEditMenu();
plat::UiMenu CreateSelectMenu();
plat::UiMenu CreateSimulMenu();
plat::UiMenu CreateOptionsMenu();
plat::UiMenu CreateWindowMenu();
plat::UiMenu CreateHelpMenu();
// Builds the bar with its seven popups and attaches it to the main window.
void CreateMainMenu(plat::UiWindow mainwindow);
// Makes the three shortcut tables.
void CreateAccelerators();

// Checks (value nonzero) or unchecks the item of the popup of the main window's attached bar;
// nothing while no bar is attached. Sets the item's whole state, so a grey state goes too.
void SetMenuCheck(int32_t popup, int32_t item, int32_t value);

// What the check marks show: the scene states, and what is kept outside them.
struct MenuCheckStates {
    SceneStates states;
    int32_t framerate = 0;
    int32_t darkbackground = 0, recworkspace = 0, reccursor = 0, rectobmp = 0, haltbadlogic = 0;
};

MenuCheckStates CurrentMenuCheckStates();
// Sets every check mark from the states, in a fixed order; a speed or frame rate of no item
// leaves those items as they are.
void SyncMenuChecksFrom(const MenuCheckStates& s);
// SyncMenuChecks of the application: from the current states.
void SyncMainMenuChecks();

// The command that a key message gives through the tables, gated as the main loop gates them:
// the fixed table always; the multi-key table while the physics is not stepping or `kbshorts2`
// is on; the single-key table likewise with `kbshorts1`. 0 when no table translates it.
int32_t ShortcutCommand(const plat::UiMessage& msg, int32_t physicsbusy, int32_t kbshorts1, int32_t kbshorts2);
// Sends the main window the command of a translated key message (notification 1); whether one was
// translated.
bool TranslateShortcuts(const plat::UiMessage& msg);
