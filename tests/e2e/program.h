// Starting the real program from a test: its error output kept in a file, its exit awaited, its
// window found on the desktop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/desktop.h"
#include "platform/sys.h"

namespace e2e {

// What a shell command prints, and its exit status (-1 when it did not run or did not exit).
inline std::string CommandOutput(const std::string& command, int* status = nullptr) {
    std::string out;
    if (status) *status = -1;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        const int s = pclose(p);
        if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    }
    return out;
}

// The largest native window inside `window`, at its place on the screen (a program's view); false
// when it has none yet.
inline bool FindLargestInnerWindow(uint32_t window, int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
    FILE* p = popen(("xwininfo -id " + std::to_string(window) + " -tree 2>/dev/null").c_str(), "r");
    if (!p) return false;
    int64_t best = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        const std::string l = line;
        int32_t w = 0, h = 0, x = 0, y = 0, rx = 0, ry = 0;
        const size_t at = l.find(": (");
        const size_t geometry = l.find(")  ", at == std::string::npos ? 0 : at);
        if (at == std::string::npos || geometry == std::string::npos) continue;
        if (std::sscanf(l.c_str() + geometry + 3, "%dx%d+%d+%d  +%d+%d", &w, &h, &x, &y, &rx, &ry) != 6) continue;
        if (static_cast<int64_t>(w) * h > best) best = static_cast<int64_t>(w) * h, *left = rx, *top = ry, *width = w, *height = h;
    }
    pclose(p);
    return best > 0;
}

// How long a program may take to start and show its window or a start-up box: a loaded machine
// with a software renderer can take this long, and a wait ends as soon as the program is there.
constexpr uint32_t kStartMs = 60000;

inline bool HaveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }
// xdotool to drive the pointer and the keys, and xwininfo to find the view inside the window.
inline bool HaveViewTools() { return HaveXdotool() && std::system("command -v xwininfo >/dev/null 2>&1") == 0; }

// Polls `done` until it holds or `ms` have passed by the clock; whether it held. The clock, not a
// count of polls, since one poll (a socket request, a window search) can itself take a second.
template <typename Done>
bool WaitFor(Done done, uint32_t ms) {
    const uint32_t due = plat::NowMs() + ms;
    while (!plat::MsReached(plat::NowMs(), due)) {
        if (done()) return true;
        plat::SleepMs(20);
    }
    return done();
}

// Waits until the window has exactly this title.
inline bool WaitForTitle(uint32_t window, const std::string& title, uint32_t ms) {
    return WaitFor([&] { return plat::DesktopWindowTitle(window) == title; }, ms);
}

// The counts line of a saved scene text, its thirteen numbers; empty when there is none.
inline std::vector<int64_t> SavedCounts(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bool next = false;
    for (std::string line; std::getline(in, line);) {
        if (next) {
            std::istringstream numbers(line);
            std::vector<int64_t> counts;
            for (int64_t n = 0; numbers >> n;) counts.push_back(n);
            return counts;
        }
        next = line.rfind("// Model counts", 0) == 0;
    }
    return {};
}

// A file's whole contents; empty when it cannot be read.
inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The last text each control (by id) or status bar part ("status<part>") showed, from the
// program's text trace (REVARUZ_TEXT_TRACE) at `trace`: a line "<key> <text>" each time.
inline std::map<std::string, std::string> TracedTexts(const std::string& trace) {
    std::map<std::string, std::string> shown;
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) shown[line.substr(0, space)] = line.substr(space + 1);
    }
    return shown;
}
// Waits until the control `key` shows a text that `ok` accepts; the last text it showed.
inline std::string WaitTraced(const std::string& trace, const std::string& key,
                              const std::function<bool(const std::string&)>& ok, uint32_t ms) {
    std::string text;
    WaitFor([&] { return ok(text = TracedTexts(trace)[key]); }, ms);
    return text;
}

inline std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The highest address space the process took so far, in KB; 0 when it cannot be read.
inline int64_t PeakKb(int32_t pid) {
    const std::string status = FileBytes("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmPeak:");
    return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + 7);
}

// The frame counter as the status bar's rates part shows it; -1 before it shows one.
inline int64_t ShownFrame(const std::string& rates) {
    const size_t at = rates.find("pf=");
    return at == std::string::npos ? -1 : std::strtoll(rates.c_str() + at + 3, nullptr, 10);
}

// The message boxes of the program's text trace at `trace`, as "<caption>: <text>" (the line
// breaks as "\n"), in the order they came. A box is traced just before its window maps, and a
// box answered at once (while the program ends) is traced and never shows: a text here alone
// does not say a box showed (WaitForShownBox does).
inline std::vector<std::string> TracedBoxes(const std::string& trace) {
    std::vector<std::string> boxes;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("box ", 0) == 0) boxes.push_back(line.substr(4));
    return boxes;
}

// The processes `pid` started (the helper that shows a fatal error's box among them).
inline std::vector<int32_t> ChildProcesses(int32_t pid) {
    std::vector<int32_t> children;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (command) state ppid ...": the command may hold blanks, the last ')' ends it.
        const std::string stat = FileBytes(e.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        int parent = 0;
        if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) == 1 && parent == pid)
            children.push_back(std::atoi(name.c_str()));
    }
    return children;
}

// A message box of the program `pid` that shows (its window mapped), titled `caption`: owned by
// another window of the program (the main window itself may carry the caption while the program
// starts), or a window of a helper process it started; 0 when none shows.
inline uint32_t FindShownBox(int32_t pid, const std::string& caption) {
    std::vector<int32_t> owners = {pid};
    for (int32_t child : ChildProcesses(pid)) owners.push_back(child);
    for (int32_t owner : owners) {
        const std::string ids = CommandOutput("xdotool search --onlyvisible --pid " + std::to_string(owner) +
                                              " --name '^" + caption + "$' 2>/dev/null");
        std::istringstream in(ids);
        for (uint32_t id = 0; in >> id;) {
            if (plat::DesktopWindowTitle(id) != caption) continue;
            if (owner != pid) return id;
            const std::string transient = CommandOutput("xprop -id " + std::to_string(id) + " WM_TRANSIENT_FOR 2>/dev/null");
            if (transient.find("window id #") != std::string::npos) return id;
        }
    }
    return 0;
}

// Waits until the program's box number `index` (from 0, in the trace's order) shows: its text is
// in the trace at `trace` and its window is mapped. A box that goes before it shows (closed by
// the program itself) never counts. Its "<caption>: <text>", or empty when it did not show
// within `ms`.
inline std::string WaitForShownBox(int32_t pid, const std::string& trace, size_t index, uint32_t ms) {
    std::string box;
    const bool shown = WaitFor([&] {
        const std::vector<std::string> boxes = TracedBoxes(trace);
        if (boxes.size() <= index) return false;
        box = boxes[index];
        const size_t colon = box.find(": ");
        return colon != std::string::npos && FindShownBox(pid, box.substr(0, colon)) != 0;
    }, ms);
    return shown ? box : std::string();
}

// The recording folder that F11 makes in the program's current folder `folder`; empty until
// there is one.
inline std::filesystem::path RecordingIn(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(folder, ignored))
        if (e.is_directory() && e.path().filename().string().rfind("Zori_", 0) == 0) return e.path();
    return {};
}
// The files of `folder` whose names end in `extension`, sorted.
inline std::vector<std::filesystem::path> FilesEndingIn(const std::filesystem::path& folder, const char* extension) {
    std::vector<std::filesystem::path> out;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(folder, ignored))
        if (e.path().extension() == extension) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Asks for the keyboard's focus in the window, and waits until it is there; false when xdotool
// could not or the focus did not come within the deadline. `raise` puts the window above the
// others first.
inline bool FocusWindow(uint32_t window, bool raise = false) {
    const std::string id = std::to_string(window);
    if (raise && std::system(("xdotool windowraise " + id + " > /dev/null 2>&1").c_str()) != 0) return false;
    if (std::system(("xdotool windowfocus --sync " + id + " > /dev/null 2>&1").c_str()) != 0) return false;
    return WaitFor([&] { return plat::DesktopWindowHasFocus(window); }, 10000);
}

// Moves the pointer to the screen point and waits until it stands there. A pointer that stands
// there already is left alone: xdotool would wait long for a move that never comes.
inline bool MovePointer(int32_t x, int32_t y) {
    int px = -1, py = -1;
    const std::string at = CommandOutput("xdotool getmouselocation 2>/dev/null");
    if (std::sscanf(at.c_str(), "x:%d y:%d", &px, &py) == 2 && px == x && py == y) return true;
    const std::string move = "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " > /dev/null 2>&1";
    return std::system(move.c_str()) == 0;
}

// Real key presses (the X test extension) into the window, once the keyboard's focus is in it;
// false when xdotool could not or the focus did not come within the deadline.
inline bool PressKeys(uint32_t window, const std::string& keys) {
    if (!FocusWindow(window)) return false;
    std::string press = "xdotool key --delay 40 " + keys + " > /dev/null 2>&1";
    return std::system(press.c_str()) == 0;
}
inline void Keys(uint32_t window, const std::string& keys) { EXPECT_TRUE(PressKeys(window, keys)) << keys; }

// Opens a menu of the program's window with `opener` and, once the menu shows, presses `keys` in
// it; false when the menu did not show within the deadline.
inline bool ChooseFromMenu(uint32_t window, int32_t pid, const std::string& opener, const std::string& keys) {
    const int32_t before = plat::DesktopWindowCount(pid);
    if (!PressKeys(window, opener)) return false;
    for (int waited = 0; plat::DesktopWindowCount(pid) <= before; waited += 20) {
        if (waited >= 10000) return false;
        plat::SleepMs(20);
    }
    return std::system(("xdotool key --delay 40 " + keys + " > /dev/null 2>&1").c_str()) == 0;
}

// A program built beside the tests: "revaruz" unless named.
inline std::string ProgramPath(const char* name = "revaruz") { return plat::ProgramFolder() + name; }

// A new folder of the test's own, /tmp/revaruz_<name>_ and six random characters; empty when none
// could be made.
inline std::string NewTempFolder(const std::string& name) {
    std::string folder = "/tmp/revaruz_" + name + "_XXXXXX";
    return mkdtemp(folder.data()) ? folder : std::string();
}

// revaruz-msg's output, its error output with it, for one request to the program at `socket`.
inline std::string MessageClient(const std::string& socket, const std::string& args, int* status = nullptr) {
    return CommandOutput(ProgramPath("revaruz-msg") + " --socket " + socket + " " + args + " 2>&1", status);
}

// Whether the test program runs on the X server it started for itself (not the user's display).
bool OnOwnDisplay();
inline bool HaveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// An X server of the test's own, on a display number it picks itself, and a window manager on it
// when one is asked for.
// Held while an X server of these tests starts or ends. A server that ends removes its socket
// after it has stopped listening, and a server starting in that moment can take the same number and
// lose its socket to the one that ends: the program then finds no display. Servers started with
// -displayfd leave no lock files to keep them apart, so the tests keep them apart themselves.
class DisplayTurn {
public:
    DisplayTurn() : fd_(open("/tmp/revaruz-e2e-displays.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~DisplayTurn() {
        if (fd_ >= 0) close(fd_);
    }
    DisplayTurn(const DisplayTurn&) = delete;
    DisplayTurn& operator=(const DisplayTurn&) = delete;

private:
    int fd_;
};

struct OwnDisplay {
    pid_t pid = -1, manager = -1;
    std::string name;  // ":N"

    bool Start(const char* screen = "1024x768x24") {
        DisplayTurn turn;
        int pipefd[2];
        if (pipe(pipefd) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(pipefd[0]);
            const std::string fd = std::to_string(pipefd[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipefd[1]);
        if (pid < 0) {
            close(pipefd[0]);
            return false;
        }
        // The server writes its number once it accepts clients.
        std::string number;
        char c;
        while (read(pipefd[0], &c, 1) == 1 && c != '\n') number += c;
        close(pipefd[0]);
        if (number.empty()) return false;
        name = ":" + number;
        return true;
    }
    // Runs a window manager on the display (its command line in `argv`); it takes the windows
    // that show from then on, and those that show already.
    bool StartManager(const std::vector<std::string>& argv) {
        if (argv.empty()) return false;
        manager = fork();
        if (manager == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", name.c_str(), 1);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        return manager > 0;
    }
    // A shell command run against this display.
    std::string On(const std::string& command) const { return "DISPLAY=" + name + " " + command; }
    void End() {
        DisplayTurn turn;
        for (pid_t* p : {&manager, &pid}) {
            if (*p <= 0) continue;
            kill(*p, SIGTERM);
            waitpid(*p, nullptr, 0);
            *p = -1;
        }
    }
};

struct Child {
    pid_t pid = -1;
    std::string errfile;
    std::string runtime;  // its XDG_RUNTIME_DIR, so the folder of its message socket
};

// The message socket the program listens on.
inline std::string SocketOf(const Child& r) { return r.runtime + "/revaruz/RevAruzParent.sock"; }

// Starts the program with its error output in a file; `env` entries replace the environment's.
// Without an XDG_RUNTIME_DIR among them it gets a runtime folder of its own, so a message socket
// that no other program shares. It runs in `folder` when one is named (where F11 records), and
// through the command `wrapper` when one is given (which ends by running its arguments).
inline Child Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& folder = "", const std::vector<std::string>& wrapper = {}) {
    Child r;
    char name[] = "/tmp/revaruz_e2e_XXXXXX";
    int fd = mkstemp(name);
    r.errfile = name;
    std::vector<std::string> environment = env;
    const std::string key = "XDG_RUNTIME_DIR=";
    for (const std::string& e : env)
        if (e.rfind(key, 0) == 0) r.runtime = e.substr(key.size());
    if (r.runtime.empty()) {
        const char* parent = std::getenv("XDG_RUNTIME_DIR");
        std::string folder = std::string(parent && *parent ? parent : "/tmp") + "/program_XXXXXX";
        if (mkdtemp(folder.data())) r.runtime = folder;
        environment.push_back(key + r.runtime);
    }
    r.pid = fork();
    if (r.pid == 0) {
        dup2(fd, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
        std::string path = ProgramPath();
        std::vector<char*> argv;
        for (const std::string& a : wrapper) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fd);
    return r;
}

// The exit code, or -1 when it did not end within `ms` (it is then killed).
inline int WaitExit(Child& r, uint32_t ms) {
    for (uint32_t waited = 0; waited < ms; waited += 20) {
        int status = 0;
        if (waitpid(r.pid, &status, WNOHANG) == r.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
        plat::SleepMs(20);
    }
    kill(r.pid, SIGKILL);
    waitpid(r.pid, nullptr, 0);
    return -1;
}

inline std::string ErrorOutput(const Child& r) {
    std::string s;
    if (FILE* f = std::fopen(r.errfile.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
        std::fclose(f);
    }
    unlink(r.errfile.c_str());
    return s;
}

// A test's clean-up: the program, when one was started, is sent `signal`, reaped (killed when it
// takes longer than `ms`), and its error output file removed.
inline void EndProgram(Child& r, int signal, uint32_t ms) {
    if (r.pid <= 0) return;
    kill(r.pid, signal);
    WaitExit(r, ms);
    ErrorOutput(r);
}

// The program's own window: other tests may run programs beside it.
inline uint32_t WaitForWindow(const Child& r, const std::string& title, uint32_t ms) {
    uint32_t window = 0;
    WaitFor([&] { return (window = plat::FindDesktopWindow(title, r.pid)) != 0; }, ms);
    return window;
}

// Whether the program answers on its message socket within `ms`: its main loop runs.
inline bool WaitUntilServing(const Child& r, uint32_t ms) {
    return WaitFor([&] {
        int status = -1;
        MessageClient(SocketOf(r), "app+401", &status);
        return status == 0;
    }, ms);
}

// The program's window once the program has started: found by its title and answering on its
// socket. A window that shows before the program has finished its start-up may still be made
// anew, so it is looked up again after.
inline uint32_t WaitForProgram(const Child& r, const std::string& title, uint32_t ms) {
    if (!WaitForWindow(r, title, ms) || !WaitUntilServing(r, ms)) return 0;
    return WaitForWindow(r, title, ms);
}

// Asks the window to close as the desktop's close button does, and waits for the exit code (-1
// when it did not end within a minute; it is then killed, and what it still showed is said). The
// request is repeated while the program runs, as a user would click again, to the program's main
// window as it is then: a window made anew meanwhile replaces the one given.
inline int CloseAndWaitExit(Child& r, uint32_t window) {
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (plat::DesktopWindowTitle(window).empty())
            if (uint32_t now = plat::FindDesktopWindow("Rev Aruz", r.pid)) window = now;
        plat::CloseDesktopWindow(window);
        for (uint32_t waited = 0; waited < 10000; waited += 20) {
            int status = 0;
            if (waitpid(r.pid, &status, WNOHANG) == r.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
            plat::SleepMs(20);
        }
    }
    std::fprintf(stderr, "the program did not end when closed: it shows %d windows, the main one titled '%s'\n",
                 plat::DesktopWindowCount(r.pid), plat::DesktopWindowTitle(window).c_str());
    if (std::system("command -v gdb >/dev/null 2>&1") == 0)
        std::system(("gdb -p " + std::to_string(r.pid) + " -batch -ex 'thread apply all bt' 1>&2 2>/dev/null").c_str());
    return WaitExit(r, 1);
}

}  // namespace e2e
