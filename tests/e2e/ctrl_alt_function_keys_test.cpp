// Ctrl+Alt+F5 with the real program on X, where a display that does not switch terminals itself
// hands the key over as the keysym that switches to the fifth one: it still stops a running scene
// whose single-key shortcuts are off. (This display's own keyboard keeps the key for its terminal
// switch, so the key is sent to the program's window as an event of the display, which the
// program reads with the display's key map as any key.)
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "e2e/program.h"
#include "engine/create.h"
#include "engine/state.h"
#include "main/shell.h"
#include "platform/desktop.h"
#include "platform/sys.h"
#include "save/write.h"
#include "support.h"

namespace {

using namespace e2e;

class CtrlAltFunctionKeyTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool or xwininfo is not installed";
        StoreTest::SetUp();
        folder_ = testing::TempDir() + "revaruz_ctrlalt_" + std::to_string(getpid());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ + "/run");
        socket_ = folder_ + "/run/revaruz/RevAruzParent.sock";
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    std::string Client(const std::string& args) { return MessageClient(socket_, args); }
    // Whether the run flag reads `want` within `ms`.
    bool WaitRunFlag(const std::string& want, uint32_t ms) {
        for (uint32_t waited = 0; waited < ms; waited += 50, plat::SleepMs(50))
            if (Client("app+401") == want) return true;
        return false;
    }

    // The first window inside `window`, as the display names it; empty when it has none.
    static std::string InnerWindow(uint32_t window) {
        std::istringstream tree(CommandOutput("xwininfo -children -id " + std::to_string(window)));
        std::string line;
        while (std::getline(tree, line)) {
            const size_t at = line.find("0x");
            if (at != std::string::npos && line.find_first_not_of(' ') == at && line.find('(') != std::string::npos)
                return line.substr(at, line.find(' ', at) - at);
        }
        return "";
    }

    Child program_;
    std::string folder_, socket_;
};

TEST_F(CtrlAltFunctionKeyTest, CtrlAltF5StopsARunningSceneWithoutSingleKeyShortcuts) {
    // A scene that starts running at once, its plain keys going to its logics.
    const int32_t obj = NewObj(nullptr);
    NewVert(obj, 0, 0, nullptr);
    shell.states.autostart = 1;
    shell.states.kbshorts1 = 0;
    const std::string scene = folder_ + "/running.raz";
    ASSERT_EQ(SaveModelFile(scene.c_str(), 0), 1);
    program_ = Start({scene}, {"XDG_RUNTIME_DIR=" + folder_ + "/run"});
    const uint32_t window = WaitForProgram(program_, "running - Rev Aruz", kStartMs);
    ASSERT_NE(window, 0u) << ErrorOutput(program_);
    ASSERT_TRUE(WaitRunFlag("1\n", 10000)) << "the scene does not run";
    ASSERT_EQ(Client("app+434"), "0\n");
    // The key goes to a window inside ours while ours has the keyboard: sent to the focused
    // window itself, it would go through the display's keyboard after all.
    ASSERT_TRUE(PressKeys(window, "shift")) << "the window did not take the keyboard";
    const std::string inner = InnerWindow(window);
    ASSERT_FALSE(inner.empty()) << "no window inside the program's";
    ASSERT_EQ(std::system(("xdotool key --window " + inner + " ctrl+alt+F5").c_str()), 0);
    EXPECT_TRUE(WaitRunFlag("0\n", 10000)) << "Ctrl+Alt+F5 did not stop the scene: the run flag reads "
                                            << Client("app+401");
}

}  // namespace
