/*
 * Ends the program on a crash or an unanswered stop request, and shows a last error text.
 * InstallFaultHandlers routes crash signals to OnFault and termination signals to OnClose, which
 * raises the caller's flag and an event descriptor so that ordinary code can shut down.
 * SetCloseDeadline adds a timer whose signal runs OnDeadline, which forces the exit when that
 * shutdown takes too long. The close handlers share their state through globals, fixed buffers and
 * atomics, and act through direct system calls. FatalBoxInHelper shows its box from a second
 * process and needs the path that SetFatalBoxProgram stored earlier.
 */
#include "platform/fatal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace plat {

namespace {

char boxprogram[1024] = {};
void (*faulthandler)(int) = nullptr;
std::atomic<int32_t>* closeflag = nullptr;
int closeevent = -1;

// The forced end of a termination signal that start-up did not take in time.
struct CloseDeadline {
    std::atomic<uint32_t> seconds{0};
    const std::atomic<int32_t>* busy = nullptr;
    // Extra one-second waits still allowed while `busy` is nonzero.
    std::atomic<uint32_t> busygrace{0};
    timer_t timer{};
    bool made = false;
    char leftfile[1024] = {};
};
CloseDeadline deadline;
// SIGRTMIN is a run-time value in glibc, so this cannot be constexpr.
const int kDeadlineSignal = SIGRTMIN + 3;

// Starts a one-shot countdown from now; a call while one is running replaces it.
void ArmDeadline(uint32_t seconds) {
    if (!deadline.made) return;
    itimerspec when{};
    when.it_value.tv_sec = seconds;  // 0 disarms
    timer_settime(deadline.timer, 0, &when, nullptr);
}

void OnFault(int signal) {
    if (faulthandler) faulthandler(signal);
    // Leaves without exit handlers or destructors; SIGSEGV (11) gives status 139.
    _exit(128 + signal);
}

void OnClose(int) {
    // The write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    if (closeflag) closeflag->store(1);
    const uint64_t one = 1;
    // A counter that cannot be raised further is readable already.
    [[maybe_unused]] const ssize_t raised = closeevent >= 0 ? write(closeevent, &one, sizeof one) : 0;
    if (const uint32_t s = deadline.seconds.load()) ArmDeadline(s);
    errno = saved;
}

void OnDeadline(int) {
    if (deadline.seconds.load() == 0 || !closeflag || closeflag->load() == 0) return;
    // With a deadline of 10 seconds and a grace of 5, a program that stays busy ends about 15
    // seconds after the request.
    if (deadline.busy && deadline.busy->load() != 0 && deadline.busygrace.load() > 0) {
        deadline.busygrace.fetch_sub(1);
        ArmDeadline(1);
        return;
    }
    if (deadline.leftfile[0]) unlink(deadline.leftfile);
    const char text[] = "revaruz: ended by a termination signal that start-up could not take in time\n";
    [[maybe_unused]] const ssize_t written = write(2, text, sizeof text - 1);
    _exit(128 + SIGTERM);
}

}  // namespace

void InstallFaultHandlers(void (*onfault)(int signal), std::atomic<int32_t>* closerequest) {
    faulthandler = onfault;
    closeflag = closerequest;
    if (closeevent < 0) closeevent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // A stack of their own, so a stack overflow is reported too.
    static char altstack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altstack;
    ss.ss_size = sizeof altstack;
    sigaltstack(&ss, nullptr);
    struct sigaction fault {};
    fault.sa_handler = OnFault;
    // SA_RESETHAND restores the default action on entry, so a second fault of the same kind inside
    // OnFault ends the process instead of recursing.
    fault.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&fault.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(s, &fault, nullptr);
    struct sigaction close {};
    close.sa_handler = OnClose;
    sigemptyset(&close.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &close, nullptr);
    struct sigaction timeout {};
    timeout.sa_handler = OnDeadline;
    sigemptyset(&timeout.sa_mask);
    sigaction(kDeadlineSignal, &timeout, nullptr);
    if (!deadline.made) {
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = kDeadlineSignal;
        deadline.made = timer_create(CLOCK_MONOTONIC, &event, &deadline.timer) == 0;
    }
}

void SetCloseDeadline(uint32_t seconds, const std::atomic<int32_t>* busy, uint32_t busygraceseconds) {
    // `seconds` is stored last because OnDeadline tests it before it looks at the other two.
    deadline.busy = busy;
    deadline.busygrace.store(busygraceseconds);
    deadline.seconds.store(seconds);
    // A request that came already counts from now.
    ArmDeadline(seconds && closeflag && closeflag->load() ? seconds : 0);
}

void SetFileLeftOnForcedEnd(const char* path) {
    // Copied so that the handler does not depend on the caller's string; null empties it, and
    // OnDeadline then removes nothing.
    std::snprintf(deadline.leftfile, sizeof deadline.leftfile, "%s", path ? path : "");
}

int32_t CloseRequestDescriptor() { return closeevent; }

void SetFatalBoxProgram(const char* fallbackpath) {
    // readlink adds no NUL, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", boxprogram, sizeof boxprogram - 1);
    if (n > 0) boxprogram[n] = 0;
    else if (fallbackpath) std::snprintf(boxprogram, sizeof boxprogram, "%s", fallbackpath);
}

bool DisplayNamed() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void FatalBoxInHelper(const char* caption, const char* text) {
    if (!boxprogram[0] || !DisplayNamed()) return;
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        // A box nobody waits for any more goes with its program.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl took effect, its death signal will never come.
        if (getppid() != parent) _exit(0);
        char flag[] = "--fatal-box";
        char* argv[] = {boxprogram, flag, const_cast<char*>(caption), const_cast<char*>(text), nullptr};
        execv(boxprogram, argv);
        // Reached only when execv failed; _exit avoids running exit handlers and flushing stdio
        // buffers inherited from the parent.
        _exit(127);
    }
    if (child < 0) return;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void WriteErrorOutput(const char* text) {
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = write(2, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

std::string ErrorNumberText(int errnumber) {
    if (errnumber == 0) return std::string();
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in `buffer`.
    const char* t = strerror_r(errnumber, buffer, sizeof buffer);
    return t ? std::string(t) : std::string();
}

const char* FaultName(int signal) {
    switch (signal) {
    case SIGSEGV: return "Segmentation fault";
    case SIGBUS: return "Bus error";
    case SIGILL: return "Illegal instruction";
    case SIGFPE: return "Floating-point exception";
    case SIGABRT: return "Aborted";
    default: return "Signal";
    }
}

void EndProcessNow(int32_t code) { _exit(code); }

}  // namespace plat
