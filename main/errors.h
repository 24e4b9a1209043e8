// What the program does with errors it does not handle where they arise: the top-level handler of
// the program error and of system faults, the recoverable error box, and the guarded exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "model/shell.h"

// Exit codes: a failure is never reported as success.
constexpr int32_t kExitProgramError = 1;  // a program error, a start-up failure
constexpr int32_t kExitSignalBase = 128;  // a system fault: 128 + the signal

// The texts of the top-level handler and of the error box ("\r\n" line breaks).
std::string ProgramErrorText(int32_t code, const std::string& context, const std::string& message,
                             const std::string& systemtext);
std::string SystemFaultText(uint32_t code, const std::string& systemtext);
std::string ErrorBoxText(const std::string& what, const std::string& detail, const std::string& systemtext);
// The system's text for an error number; empty for 0.
std::string SystemErrorText(int errnumber);
// The top-level handler's text for an exception nobody caught (none: an unknown one): a program
// error in its own form, else the system form, naming what could not be had where memory or a
// thread ran out.
std::string UncaughtExceptionText(std::exception_ptr thrown, int errnumber);
// The fault code a signal is reported with (an access violation is C0000005).
uint32_t FaultCodeOfSignal(int signal);

struct ErrorState {
    // SIGTERM, SIGINT or SIGHUP arrived: the window closes. A request that comes before the main
    // window exists waits for it, so that start-up ends in the close rather than losing it.
    std::atomic<int32_t> closerequested{0};
    // Set once the top-level handler shows a fatal error: the process ends when its box is
    // closed, and no other box is opened meanwhile.
    std::atomic<int32_t> fatal{0};
    // Where the handler ends the process; _exit unless a test puts its own.
    void (*endprocess)(int32_t code) = nullptr;
};

extern ErrorState errors;

// Installs the handlers of system faults (on their own stack), of escaped exceptions, and of the
// termination signals. `program` is the path the fault box helper is started from.
void InstallTopErrorHandler(const char* program);
// What a termination signal asks, from whatever event loop runs on the GUI thread: the dialogs
// and boxes that are up go as if cancelled, and so do the boxes opened until the close begins;
// then the main window closes as its close button would close it (asking to save a modified
// scene).
void CloseOnRequest();
// While a fatal error's box is up, a close ends the program as closing the box would, at once: the
// thread that failed will not pause for the close, and nothing is saved.
void EndIfFatalErrorShown();
// Takes a termination signal's request once there is a main window to close; false before (the
// request then stays) and when none came.
bool TakeCloseRequest();
// Nonzero while the program closes: a termination signal's request waits, or the close is past its
// save prompt (the engine's `closing`).
int32_t ProgramClosing();
// The top-level handler of a program error: puts back the cursors, leaves fullscreen, shows the
// text in a box captioned "Rev Aruz TopErrorHandler" and ends the process with kExitProgramError.
void TopErrorHandler(const ProgramError& error, int errnumber);
// A recoverable error: "what: detail" and the system's text of the last error, in a task-modal
// box captioned "Rev Aruz Error"; returns when it is closed.
void ShowErrorBox(const std::string& what, const std::string& detail);
// The box of a text composed already (the core's ShowErrorBox comes here).
void ShowErrorText(const std::string& text);
// How long the exit waits for a database call in progress: the longest a stuck server may hold
// the end of the program.
constexpr uint32_t kDatabaseExitGraceMs = 3000;
// The program's exit, where the program ends on its own and where a library ends it with exit():
// while an embedded-database call runs it waits for it to end first (up to kDatabaseExitGraceMs:
// the call may be on the very thread that exits), so the server's files are not cut off in the
// middle of a write; then the process ends at once with `code`, running no exit handlers. It
// never returns.
[[noreturn]] void GuardedExit(int32_t code);
// The fault box helper: `revaruz --fatal-box CAPTION TEXT` shows the box and ends.
int32_t RunFatalBox(const char* caption, const char* text);
