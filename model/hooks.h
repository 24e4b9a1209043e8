// What the shared state's functions ask of the layers above them: the main window's services
// behind model/messages.h, the graphics device behind ResetDevice and the sprites, and the status
// bar. The application installs them at start-up; null, the headless default, does without, as
// each entry says.
#pragma once

#include <cstdint>
#include <string>

struct SpriteTexture;

struct ModelHooks {
    // The main window (main/hooks.cpp).
    // Runs a command as its menu item, tool button or option box does (WM_COMMAND with the
    // control's window as lParam), undo step, pause and check mark included. Null: the state
    // setters change the states themselves.
    intptr_t (*runcommand)(int32_t id) = nullptr;
    // The window behind SetBusyCursor and ShowErrorBox.
    void (*busycursor)(int32_t on) = nullptr;
    void (*errorbox)(const std::string& text) = nullptr;
    // The menu bar and title behind SyncMenuChecks and SetMainWindowTitle.
    void (*syncmenuchecks)() = nullptr;
    void (*settitle)(const std::string& title) = nullptr;
    // The window procedure: SendMainMessage hands it every message once the window exists, and
    // it passes the private messages back to ServeMainMessage.
    intptr_t (*sendtowindow)(uint32_t msg, uintptr_t wParam, intptr_t lParam) = nullptr;
    // The window behind MainWindowSize.
    void (*windowsize)(int32_t* width, int32_t* height) = nullptr;

    // The graphics device (render/).
    // The reset of a device that is not the renderer's: the tests' stand-in, which counts the
    // resets and gives the result they choose, ResetDevice's own when `gfxreset` is null. The
    // program has no such device (its device resets through `gfxreset`) and leaves this null.
    int32_t (*devicereset)() = nullptr;
    // The device's own reset, which also rebuilds the draw order and the line indices.
    int32_t (*gfxreset)(int32_t afterfailure) = nullptr;
    void (*releasetexture)(SpriteTexture*) = nullptr;
    // Makes a vert's sprite from its text; the placeholder when none can be made.
    SpriteTexture* (*createspritetexture)(const char* text) = nullptr;

    // The status bar's view part ("zoom  x,y").
    void (*setviewstatus)(const char* text) = nullptr;
};

inline ModelHooks modelhooks;
