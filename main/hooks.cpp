#include "main/hooks.h"

#include <cerrno>
#include <cstring>

#include "editor/hooks.h"
#include "editor/viewmessage.h"
#include "engine/hooks.h"
#include "logics/database.h"
#include "logics/interpreter.h"
#include "main/errors.h"
#include "main/layout.h"
#include "main/mainloop.h"
#include "main/menus.h"
#include "main/optioncmds.h"
#include "main/panel.h"
#include "main/parent.h"
#include "main/privmsg.h"
#include "model/app.h"
#include "model/hooks.h"
#include "model/messages.h"
#include "platform/ui.h"
#include "render/hooks.h"
#include "render/render.h"

using namespace plat;

namespace {

void SetTitleText(const std::string& title) {
    if (app.mainwindow) SetUiWindowText(app.mainwindow, title);
}

// The state messages run the states' commands as the user's menu items and boxes do.
intptr_t RunStateCommand(int32_t id) { return RunCommand(id, 0); }

// Before the window stands and after it is gone, the private messages are still served.
intptr_t SendToMainWindow(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (!IsUiWindow(app.mainwindow)) return ServeMainMessage(message, wparam, lparam);
    return SendUiMessage(app.mainwindow, message, wparam, lparam);
}

void SetViewStatusText(const char* text) { SetStatusText(app.statusbar, SBP_VIEW, text); }

// A failed frame in fullscreen leaves it and minimises the window until the user restores it.
void MinimiseMainWindow() {
    if (app.mainwindow) ShowUiWindow(app.mainwindow, kSwMinimize);
}

// The converter's thread hands its progress to this one, and its end.
void PostConversionProgress(const char* text) {
    PostMainMessage(UM_CONVERTPROGRESS, 0, 0, text, std::strlen(text), false);
}
void PostConversionDone() { PostUiMessage(app.mainwindow, UM_CONVERTED, 0, 0); }

// Every frame takes the view message away; a "black" one goes without a redraw.
void SetFrameViewMessage(const char* text) {
    if (text) {
        SetViewMessage(text);
    } else if (app.hasviewmessage) {
        if (app.viewmessage == "black") app.hasviewmessage = false;
        else ClearViewMessage();
    }
}

}  // namespace

void InstallShellHooks() {
    modelhooks.busycursor = BusyCursorLevel;
    modelhooks.errorbox = ShowErrorText;
}

void InstallEngineHooks(bool database) {
    InstallLogicHooks();
    if (database) InstallDatabaseHooks();
    enginehooks.loopreset = ResetLoopCounters;
    enginehooks.fatal = [](const ProgramError& e) { TopErrorHandler(e, errno); };
    enginehooks.closing = ProgramClosing;
}

void InstallParentHooks() {
    modelhooks.syncmenuchecks = SyncMainMenuChecks;
    modelhooks.settitle = SetTitleText;
    modelhooks.sendtowindow = SendToMainWindow;
    modelhooks.runcommand = RunStateCommand;
    modelhooks.windowsize = MainWindowOuterSize;
}

void InstallWindowHooks() {
    modelhooks.setviewstatus = SetViewStatusText;
    enginehooks.physicscheck = CheckPhysicsBox;
    editorhooks = EditorHooks{.paintframe = PaintFrame};
    renderhooks = RenderHooks{
        .setviewmessage = SetFrameViewMessage,
        .minimisemain = MinimiseMainWindow,
        .updateselectiondisplay = UpdateSelectionDisplay,
        .conversionprogress = PostConversionProgress,
        .conversiondone = PostConversionDone,
    };
}
