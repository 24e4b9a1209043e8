// Ctrl+Alt+F5 with the real program on a display that hands the key over instead of switching
// terminals with it: X names it the keysym that switches to the fifth terminal, and it still stops
// a running scene whose single-key shortcuts are off.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/program.h"
#include "engine/create.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/sys.h"
#include "save/write.h"
#include "support.h"

namespace {

using namespace e2e;

class CtrlAltFunctionKeyTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay() || !OnOwnDisplay()) GTEST_SKIP() << "needs an X server of its own: its key map is changed";
        if (!HaveXdotool() || std::system("command -v xkbcomp >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool or xkbcomp is not installed";
        StoreTest::SetUp();
        folder_ = testing::TempDir() + "revaruz_ctrlalt_" + std::to_string(getpid());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ + "/run");
        socket_ = folder_ + "/run/revaruz/RevAruzParent.sock";
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        // The server outlives the case: the next case in this process gets its key map back.
        if (std::filesystem::exists(folder_ + "/before.xkb"))
            std::system(("xkbcomp -w 0 " + folder_ + "/before.xkb \"$DISPLAY\" 2>/dev/null").c_str());
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    std::string Client(const std::string& args) { return MessageClient(socket_, args); }
    bool WaitRunFlag(const std::string& want, uint32_t ms) {
        return WaitFor([&] { return Client("app+401") == want; }, ms);
    }
    // The server's key map with the terminal switches' actions taken out: Ctrl+Alt+Fn still give
    // the switch keysyms, which the server now hands to the focused window.
    bool LetTerminalKeysThrough() {
        const std::string before = folder_ + "/before.xkb", map = folder_ + "/keymap.xkb";
        return std::system(("xkbcomp -w 0 \"$DISPLAY\" " + before + " 2>/dev/null").c_str()) == 0 &&
               std::system(("sed 's/SwitchScreen([^)]*)/NoAction()/' " + before + " > " + map).c_str()) == 0 &&
               std::system(("xkbcomp -w 0 " + map + " \"$DISPLAY\" 2>/dev/null").c_str()) == 0;
    }

    Child program_;
    std::string folder_, socket_;
};

TEST_F(CtrlAltFunctionKeyTest, CtrlAltF5StopsARunningSceneWithoutSingleKeyShortcuts) {
    ASSERT_TRUE(LetTerminalKeysThrough()) << "the key map could not be changed";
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
    ASSERT_TRUE(PressKeys(window, "ctrl+alt+F5"));
    EXPECT_TRUE(WaitRunFlag("0\n", 10000)) << "Ctrl+Alt+F5 did not stop the scene: the run flag reads "
                                            << Client("app+401");
    ASSERT_TRUE(PressKeys(window, "ctrl+alt+F5"));
    EXPECT_TRUE(WaitRunFlag("1\n", 10000)) << "Ctrl+Alt+F5 again did not start it: the run flag reads "
                                            << Client("app+401");
}

}  // namespace
