// The real program on the virtual display: it opens its window, answers the desktop, and ends
// cleanly when closed or told to end; without a display it says so and fails.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/desktop.h"
#include "platform/sys.h"

namespace {

std::string ProgramPath() { return plat::ProgramFolder() + "revaruz"; }

bool HaveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

struct Child {
    pid_t pid = -1;
    std::string errfile;
};

// Starts the program with its error output in a file; `env` entries replace the environment's.
Child Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    Child r;
    char name[] = "/tmp/revaruz_e2e_XXXXXX";
    int fd = mkstemp(name);
    r.errfile = name;
    r.pid = fork();
    if (r.pid == 0) {
        dup2(fd, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::string path = ProgramPath();
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(fd);
    return r;
}

// The exit code, or -1 when it did not end within `ms` (it is then killed).
int WaitExit(Child& r, uint32_t ms) {
    for (uint32_t waited = 0; waited < ms; waited += 20) {
        int status = 0;
        if (waitpid(r.pid, &status, WNOHANG) == r.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
        plat::SleepMs(20);
    }
    kill(r.pid, SIGKILL);
    waitpid(r.pid, nullptr, 0);
    return -1;
}

std::string ErrorOutput(const Child& r) {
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

// The program's own window: other tests may run programs beside it.
uint32_t WaitForWindow(const Child& r, const std::string& title, uint32_t ms) {
    for (uint32_t waited = 0; waited < ms; waited += 50) {
        if (uint32_t w = plat::FindDesktopWindow(title, r.pid)) return w;
        plat::SleepMs(50);
    }
    return 0;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
    }
};

TEST_F(ProgramTest, OpensItsWindowFollowsAResizeAndEndsWhenClosed) {
    Child r = Start({});
    uint32_t w = WaitForWindow(r, "Rev Aruz", 20000);
    ASSERT_NE(w, 0u) << ErrorOutput(r);
    // Started without a scene the window fills the screen.
    int32_t width = 0, height = 0;
    ASSERT_TRUE(plat::DesktopWindowSize(w, &width, &height));
    EXPECT_GT(width, 1000);
    ASSERT_TRUE(plat::ResizeDesktopWindow(w, 800, 600));
    for (int i = 0; i < 100 && !(width == 800 && height == 600); ++i) {
        plat::SleepMs(20);
        plat::DesktopWindowSize(w, &width, &height);
    }
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    // The program still answers the desktop after the resize: it closes on request.
    ASSERT_TRUE(plat::CloseDesktopWindow(w));
    EXPECT_EQ(WaitExit(r, 15000), 0) << ErrorOutput(r);
}

TEST_F(ProgramTest, ATerminationSignalEndsItCleanly) {
    Child r = Start({});
    ASSERT_NE(WaitForWindow(r, "Rev Aruz", 20000), 0u) << ErrorOutput(r);
    kill(r.pid, SIGTERM);
    EXPECT_EQ(WaitExit(r, 15000), 0) << ErrorOutput(r);
}

TEST(ProgramWithoutDisplay, SaysSoAndFails) {
    Child r = Start({}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    int code = WaitExit(r, 15000);
    std::string err = ErrorOutput(r);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
}

TEST(ProgramWithoutDisplay, RefusesAnUnknownOption) {
    Child r = Start({"--frobnicate"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(WaitExit(r, 15000), 1);
    EXPECT_NE(ErrorOutput(r).find("unknown option --frobnicate"), std::string::npos);
}

}  // namespace
