// Every end-to-end test program runs on a display of its own, from a working folder of its own,
// with a runtime folder (so a message socket) of its own and no database: its programs neither
// meet nor disturb a program the user runs, nor those of another test program beside it, and
// nothing else takes the pointer or the keyboard from them. Where no X server can be started
// the display of the environment is used.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/program.h"

namespace {

bool own_display = false;

// The display number the server writes on `fd` once it listens; -1 when it does not within the
// deadline or ends first.
int ReadDisplayNumber(int fd, int deadline_ms) {
    std::string text;
    pollfd p{fd, POLLIN, 0};
    while (text.find('\n') == std::string::npos) {
        if (poll(&p, 1, deadline_ms) <= 0) return -1;
        char buffer[32];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return -1;
        text.append(buffer, static_cast<size_t>(n));
    }
    return std::atoi(text.c_str());
}

class PrivateDesktop : public testing::Environment {
public:
    void SetUp() override {
        StartServer();
        char name[] = "/tmp/revaruz_e2e_home_XXXXXX";
        if (!mkdtemp(name)) return;
        folder_ = name;
        const std::string run = folder_ + "/run";
        mkdir(run.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        setenv("REVARUZ_DATABASE_FOLDER", "", 1);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        if (!folder_.empty()) {
            std::error_code e;
            std::filesystem::current_path(old_, e);
            std::filesystem::remove_all(folder_, e);
        }
        if (server_ > 0) {
            e2e::DisplayTurn turn;
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }

private:
    void StartServer() {
        e2e::DisplayTurn turn;
        int out[2];
        if (pipe(out) != 0) return;
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test program that crashes takes its server along
            close(out[0]);
            const std::string fd = std::to_string(out[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        const int display = pid > 0 ? ReadDisplayNumber(out[0], 20000) : -1;
        close(out[0]);
        if (display < 0) {
            if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
            return;
        }
        server_ = pid;
        own_display = true;
        setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }

    pid_t server_ = -1;
    std::string folder_;
    std::filesystem::path old_;
};

const testing::Environment* const kPrivateDesktop = testing::AddGlobalTestEnvironment(new PrivateDesktop);

}  // namespace

namespace e2e {

bool OnOwnDisplay() { return own_display; }

}  // namespace e2e
