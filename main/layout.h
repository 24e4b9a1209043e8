// The main window's layout: the margins around the middle window, the tool and option columns,
// the status bar, the screen metrics of the window-size commands, and the
// nested busy cursor. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.h"

// Fits the middle window to the margins in `app` (x leftpanel, y 10, the client less the margins).
void LayoutMiddleWindow();
// Shows or hides (kSwShow, kSwHide) the tool buttons 110..130 and the spin controls 151..156.
void ShowToolPanel(int32_t showcommand);
// Shows or hides the option boxes 140..146 and the panel headline, then asks the main window to
// lay itself out again (a posted kMsgSize) when it is shown, not minimised and not fullscreen.
void ShowOptionPanel(int32_t showcommand);
// The status bar: six parts ending at 125, 200, 350, 550, 950 and the right edge, `icon_off` in
// part 0. Called from the main window's creation.
void CreateStatusBar(plat::UiWindow mainwindow);
// The status bar's height: it docks along the bottom of the main window's client.
constexpr int32_t kStatusBarHeight = 20;

// Screen metrics of the window-size commands.
int32_t GetMaxWindowHeight();
int32_t GetMaxWindowWidth();
int32_t GetWorkAreaLeft();
int32_t GetWorkAreaTop();

// The program's busy state (SetBusyCursor in model/messages.h comes here once the window exists).
void BusyCursorLevel(int32_t on);
