/*
 * Turns a ProgramError, an uncaught exception or a fault signal into a text, shows it and ends the
 * process. The first two meet in ReportAndEnd; a signal takes its own path through FaultHandler,
 * which avoids allocation. Close requests are handled here as well, and they share a deadline with
 * the fatal paths: a fatal error arms it, and taking a request in time disarms it.
 * InstallTopErrorHandler must run on the GUI thread, because the thread that calls it is
 * remembered as such.
 */
#include "main/errors.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "logics/database.h"
#include "main/startup.h"
#include "model/app.h"
#include "model/messages.h"
#include "platform/fatal.h"
#include "platform/sys.h"
#include "platform/ui.h"

ErrorState errors;

namespace {

// Until it is set it equals the id of no running thread, so an early failure is handled as one
// outside the GUI thread.
std::thread::id guithread;
bool installed = false;

[[noreturn]] void EndProcess(int32_t code) {
    // The hook may return; the direct call after it keeps the promise of [[noreturn]].
    if (errors.endprocess) errors.endprocess(code);
    plat::EndProcessNow(code);
}

// Shows the fatal text as best the thread can, then ends the process.
[[noreturn]] void ReportAndEnd(const std::string& text, int32_t code) {
    std::string plain = text;
    // Standard error gets plain newlines while the box keeps the original text. Each replacement
    // shortens the string by one byte, so the loop ends.
    for (size_t p; (p = plain.find("\r\n")) != std::string::npos;) plain.replace(p, 2, "\n");
    std::fprintf(stderr, "Rev Aruz TopErrorHandler: %s\n", plain.c_str());
    std::fflush(stderr);
    // The program ends once the box is closed; a termination signal ends it while the box is up.
    errors.fatal.store(1);
    plat::SetCloseDeadline(1, &indb, kDatabaseExitGraceMs / 1000);
    // The box is shown in this process only if the failing thread is the GUI thread and the
    // backend can show boxes; otherwise the helper shows it.
    bool gui = installed && std::this_thread::get_id() == guithread && plat::uiw.backend.messagebox;
    // Cursors and the fullscreen window are touched from the GUI thread alone; a failure on
    // another thread leaves them as they are.
    if (std::this_thread::get_id() == guithread) {
        RestoreSystemCursors();
        if (shell.states.fullscreen && plat::IsUiWindow(app.mainwindow))
            plat::SendUiMessage(app.mainwindow, UM_SET_FULLSCREEN, 0, 0);
    }
    if (gui)
        plat::ShowMessageBox(app.mainwindow, text, "Rev Aruz TopErrorHandler", plat::kMbTaskModal | plat::kMbIconError);
    else
        plat::FatalBoxInHelper("Rev Aruz TopErrorHandler", text.c_str());
    EndProcess(code);
}

// Async-signal-safe: formats into a fixed buffer and writes it out, then the helper shows it.
void FaultHandler(int signal) {
    static char text[512];
    static const char hex[] = "0123456789ABCDEF";
    uint32_t code = FaultCodeOfSignal(signal);
    char codetext[9];
    // Writes the code from its highest four bits down: the shifts run 28, 24 and so on to 0, so
    // 0xC0000005 becomes "C0000005".
    for (int i = 0; i < 8; ++i) codetext[i] = hex[(code >> (28 - 4 * i)) & 0xF];
    codetext[8] = 0;
    text[0] = 0;
    std::strncat(text, "System exception ", sizeof text - 1);
    // The limit given to strncat is the room left less one, because it adds a NUL after the bytes
    // it copies.
    std::strncat(text, codetext, sizeof text - std::strlen(text) - 1);
    std::strncat(text, ":\r\n\r\n", sizeof text - std::strlen(text) - 1);
    std::strncat(text, plat::FaultName(signal), sizeof text - std::strlen(text) - 1);
    plat::WriteErrorOutput("Rev Aruz TopErrorHandler: ");
    plat::WriteErrorOutput(text);
    plat::WriteErrorOutput("\n");
    plat::SetCloseDeadline(1, &indb, kDatabaseExitGraceMs / 1000);
    plat::FatalBoxInHelper("Rev Aruz TopErrorHandler", text);
    // Goes straight to EndProcessNow, past the errors.endprocess hook, since arbitrary code must
    // not run inside a signal handler. The exit code tells which signal it was.
    plat::EndProcessNow(kExitSignalBase + signal);
}

void Terminate() {
    // Saved before anything else, as building the text may change errno.
    const int errnumber = errno;
    ReportAndEnd(UncaughtExceptionText(std::current_exception(), errnumber), kExitProgramError);
}

}  // namespace

std::string SystemErrorText(int errnumber) { return plat::ErrorNumberText(errnumber); }

std::string UncaughtExceptionText(std::exception_ptr thrown, int errnumber) {
    // A C++ exception nobody caught goes under the code such exceptions carry.
    constexpr uint32_t kCppException = 0xE06D7363u;
    // The pointer is null when terminate was called with no exception in flight.
    if (!thrown) return SystemFaultText(kCppException, "");
    // Rethrowing is the way to learn the type behind the pointer. The order of the handlers
    // matters: bad_alloc and system_error derive from std::exception and would be caught by its
    // handler if that came first.
    try {
        std::rethrow_exception(thrown);
    } catch (const ProgramError& e) {
        return ProgramErrorText(1, e.context, e.message, SystemErrorText(errnumber));
    } catch (const std::bad_alloc&) {
        return SystemFaultText(kCppException, "Unable to allocate memory");
    } catch (const std::system_error& e) {
        // The one the threads throw when the system has no room for another.
        if (e.code() == std::errc::resource_unavailable_try_again)
            return SystemFaultText(kCppException, "Unable to start a thread: " + e.code().message());
        return SystemFaultText(kCppException, e.what());
    } catch (const std::exception& e) {
        return SystemFaultText(kCppException, e.what());
    } catch (...) {
    }
    return SystemFaultText(kCppException, "");
}

std::string ProgramErrorText(int32_t code, const std::string& context, const std::string& message,
                             const std::string& systemtext) {
    return "Rev Aruz Exception " + std::to_string(code) + "\r\n\r\n" + context + ": " + message + "\r\n\r\n" +
           systemtext;
}

std::string SystemFaultText(uint32_t code, const std::string& systemtext) {
    char head[64];
    std::snprintf(head, sizeof head, "System exception %0X:\r\n\r\n", code);
    return head + systemtext;
}

std::string ErrorBoxText(const std::string& what, const std::string& detail, const std::string& systemtext) {
    return what + ": " + detail + "\r\n\r\n" + systemtext;
}

// Both memory signals share one code. A signal without a case keeps its number in the low bits: 31
// gives 0xC000001F.
uint32_t FaultCodeOfSignal(int signal) {
    switch (signal) {
    case SIGSEGV:
    case SIGBUS: return 0xC0000005u;
    case SIGILL: return 0xC000001Du;
    case SIGFPE: return 0xC0000094u;
    case SIGABRT: return 0xC0000409u;
    default: return 0xC0000000u | static_cast<uint32_t>(signal);
    }
}

void InstallTopErrorHandler(const char* program) {
    // The thread id and the flag are set before the handlers go in, because ReportAndEnd reads
    // both.
    guithread = std::this_thread::get_id();
    installed = true;
    plat::SetFatalBoxProgram(program);
    std::set_terminate(Terminate);
    plat::InstallFaultHandlers(FaultHandler, &errors.closerequested);
}

void EndIfFatalErrorShown() {
    if (errors.fatal.load()) EndProcess(kExitProgramError);
}

bool TakeCloseRequest() {
    // Left to the deadline the fatal path armed: the thread that failed will not pause for a close.
    if (errors.fatal.load()) return false;
    // The window is tested first, so a request that arrives before the main window exists stays
    // pending. The exchange clears the flag as it reads it, so one request is handed out once.
    if (!plat::IsUiWindow(app.mainwindow) || errors.closerequested.exchange(0) == 0) return false;
    // Taken in time: the close asks the user as it would at any other moment.
    plat::SetCloseDeadline(0, nullptr, 0);
    return true;
}

// Reads the request without taking it, so asking here does not stop TakeCloseRequest from finding
// it.
int32_t ProgramClosing() { return errors.closerequested.load() != 0 || app.ending ? 1 : 0; }

void CloseOnRequest() {
    if (!TakeCloseRequest()) return;
    plat::CloseModalDialogs();
    // The messages queued before the close may open boxes of their own on the way to it.
    plat::AnswerBoxesAtOnce(true);
    // Posted, not sent, so the messages already queued are handled before the close.
    if (plat::IsUiWindow(app.mainwindow)) plat::PostUiMessage(app.mainwindow, plat::kMsgClose, 0, 0);
}

void TopErrorHandler(const ProgramError& error, int errnumber) {
    ReportAndEnd(ProgramErrorText(1, error.context, error.message, SystemErrorText(errnumber)), kExitProgramError);
}

// Fullscreen is left first, before the box opens. Unlike the fatal paths this one returns to its
// caller.
void ShowErrorText(const std::string& text) {
    if (shell.states.fullscreen && plat::IsUiWindow(app.mainwindow))
        plat::SendUiMessage(app.mainwindow, UM_SET_FULLSCREEN, 0, 0);
    plat::ShowMessageBox(app.mainwindow, text, "Rev Aruz Error", plat::kMbTaskModal | plat::kMbIconError);
}

void ShowErrorBox(const std::string& what, const std::string& detail) {
    // errno is read here, so callers must let no other call that could change it come between the
    // failure and this function.
    std::string text = ErrorBoxText(what, detail, SystemErrorText(errno));
    ::ShowErrorBox(text);
}

void GuardedExit(int32_t code) {
    // Gives a database call under way time to finish, looking every 10 ms. Once the grace is used
    // up the process ends even if indb is still set.
    for (uint32_t waited = 0; indb.load() != 0 && waited < kDatabaseExitGraceMs; waited += 10) plat::SleepMs(10);
    EndProcess(code);
}

int32_t RunFatalBox(const char* caption, const char* text) {
    // A result of 1 tells the caller that no toolkit was available and nothing was shown; 0
    // follows once the box call has returned.
    if (!plat::InstallToolkitUi()) return 1;
    plat::ShowMessageBox(0, text, caption, plat::kMbTaskModal | plat::kMbIconError);
    return 0;
}
