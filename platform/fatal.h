// What the program's top-level error handling needs of the operating system: fault handlers on
// their own stack, the termination signals, a fatal box shown by a second process of the program,
// the error output, the system's error texts and the immediate end of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace plat {

// Faults (invalid access, bus error, illegal instruction, arithmetic fault, abort) call `onfault`
// with the signal on a stack of their own; it must be async-signal-safe and not return. SIGTERM,
// SIGINT and SIGHUP (the terminal the program was started from went away) set `*closerequest`
// and make CloseRequestDescriptor readable.
void InstallFaultHandlers(void (*onfault)(int signal), std::atomic<int32_t>* closerequest);
// While `seconds` is nonzero, a termination signal whose request is still not taken (the flag
// given to InstallFaultHandlers still set) that many seconds later ends the process at once,
// with 128 + SIGTERM, after removing the file `leftfile` names (when not empty): start-up may be
// held inside a library that waits for ever, and the signal must still end it. 0 turns it off
// and cancels one under way. `busy`, while nonzero, puts the end off by a second, up to
// `busygraceseconds` times (a database server's files being written).
void SetCloseDeadline(uint32_t seconds, const std::atomic<int32_t>* busy, uint32_t busygraceseconds);
// The file a forced end removes (the message socket's); copied, up to 1023 bytes.
void SetFileLeftOnForcedEnd(const char* path);
// Readable once a termination signal has come (an event counter: read 8 bytes to take it); -1 when
// none could be made.
int32_t CloseRequestDescriptor();
// The program a fatal box is shown by: this very executable, found through the system.
void SetFatalBoxProgram(const char* fallbackpath);
// Shows `text` in a box of a second process (`program --fatal-box CAPTION TEXT`) and waits until
// it is closed; does nothing without a display. The box goes when this process goes.
// Async-signal-safe.
void FatalBoxInHelper(const char* caption, const char* text);
// Writes to the error output without allocating (async-signal-safe).
void WriteErrorOutput(const char* text);
// The system's text for an error number; empty for 0.
std::string ErrorNumberText(int errnumber);
// The signal's name as the fault text gives it.
const char* FaultName(int signal);
// Ends the process at once with `code`, running no exit handlers.
[[noreturn]] void EndProcessNow(int32_t code);
// Whether a display to show a box on is named in the environment.
bool DisplayNamed();

}  // namespace plat
