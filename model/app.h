// The desktop program's own process state: how it was started, its windows, the layout margins,
// the view message, the busy state, and its cursors, icons and fonts.
//
// GUI thread only, except `guiready` and `DO_RENDER`, which other threads only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/msgsocket.h"
#include "platform/ui.h"

// Control ids of the main window's children.
constexpr int32_t ID_T_SELECT = 110;
constexpr int32_t ID_T_SELVERT = 111;
constexpr int32_t ID_T_VERTEX = 112;
constexpr int32_t ID_T_ROD = 113;
constexpr int32_t ID_T_STICK = 114;
constexpr int32_t ID_T_ANCHOR = 115;
constexpr int32_t ID_T_PIN = 116;
constexpr int32_t ID_T_SPRING = 117;
constexpr int32_t ID_T_HSLOT = 118;
constexpr int32_t ID_T_VSLOT = 119;
constexpr int32_t ID_T_ROCKET = 120;
constexpr int32_t ID_T_FULLRECT = 121;
constexpr int32_t ID_T_RECT = 122;
constexpr int32_t ID_T_ELLIPSE = 123;
constexpr int32_t ID_T_LINE = 124;
constexpr int32_t ID_T_CHARGE = 125;
constexpr int32_t ID_T_HEAT = 126;
constexpr int32_t ID_T_LOGIC = 127;
constexpr int32_t ID_T_FULLDRAW = 128;
constexpr int32_t ID_T_SELDRAW = 129;
constexpr int32_t ID_T_DRAW = 130;
constexpr int32_t ID_O_PHYSICS = 140;
constexpr int32_t ID_O_INFFRICT = 141;
constexpr int32_t ID_O_GRAVITY = 142;
constexpr int32_t ID_O_EARTH = 143;
constexpr int32_t ID_O_FRICTION = 144;
constexpr int32_t ID_O_EDIT = 145;
constexpr int32_t ID_O_AUTOJOIN = 146;
// ID_S_SNAPSIZE (151), ID_S_LINEWIDTH (153) and ID_S_AUTOROD (155) are in model/messages.h.
constexpr int32_t ID_S_SNAPSIZEUD = 152;
constexpr int32_t ID_S_LINEWIDTHUD = 154;
constexpr int32_t ID_S_AUTORODUD = 156;
constexpr int32_t ID_P_TITLE = 160;
constexpr int32_t ID_P_FIELD1 = 161;  // fields and edits alternate up to ID_P_EDIT11 (182)
constexpr int32_t ID_P_EDIT1 = 162;
constexpr int32_t ID_P_FIELD11 = 181;
constexpr int32_t ID_P_EDIT11 = 182;
constexpr int32_t ID_P_COLOUR = 183;
constexpr int32_t ID_P_TYPE = 185;
constexpr int32_t ID_P_TYPECOMBO = 186;
constexpr int32_t ID_STATUSBAR = 401;


// Status bar parts.
constexpr int32_t SBP_VIEW = 0;
constexpr int32_t SBP_CURSOR = 1;
constexpr int32_t SBP_DRAG = 2;
constexpr int32_t SBP_HOVER = 3;
constexpr int32_t SBP_RATES = 4;
constexpr int32_t SBP_ENERGY = 5;

// Fonts of the controls (SetControlFont): "Arial" 14 normal and bold.
constexpr int32_t kGuiFont = 1;
constexpr int32_t kGuiFontBold = 2;

struct AppState {
    // Start-up.
    std::atomic<int32_t> DO_RENDER{1};  // 0: started hidden or minimised; no frame is ever drawn
    int32_t showcommand = plat::kSwShowNormal;  // as given at start
    int32_t startshow = plat::kSwShowNormal;    // the main window's show command once start-up ends
    int32_t shiftopen = 0;                      // Shift was held at start
    bool hasfile = false;
    std::string fileargument;                   // the scene named on the command line, bytes
    std::string programdir;                     // the program's folder, with its trailing '/'
    int32_t exitcode = 0;                       // the process's exit code once the loop ends
    int32_t ending = 0;                         // the program ends: its close is past the save prompt

    // Where other programs of the user send the main window its messages; null without one.
    plat::MessageSocketHandle msgsocket;

    // Windows.
    plat::UiWindow mainwindow = 0, middlewindow = 0, viewwindow = 0, statusbar = 0;
    int32_t viewwidth = 0, viewheight = 0;

    // Layout margins of the main window's client.
    int32_t leftpanel = 120, rightpanel = 160, bottommargin = 30;

    // What the view shows in place of a frame.
    bool hasviewmessage = false;
    std::string viewmessage;

    // Busy state.
    int32_t busydepth = 0;
    int32_t busymaincursor = 0, busymiddlecursor = 0;  // class cursors kept while busy
    int32_t toolcursor = 0;                            // the view's cursor for the current tool

    // Our own pictures, registered with the window layer.
    int32_t appicon = 0, icon_recording = 0, icon_converting = 0, icon_off = 0, quonpicture = 0;
    int32_t cursor_arrow = 0, cursor_pen = 0, cursor_hand = 0, cursor_uparrow = 0, cursor_banana = 0;
    int32_t cursor_cross = plat::kCursorSystemCross;
};

extern AppState app;

// The window classes of the program.
inline constexpr const char* kParentClass = "RevAruzParent";
inline constexpr const char* kMiddleClass = "RevAruzMiddle";
inline constexpr const char* kViewClass = "RevAruzDX";
