// A file or clipboard text that the program refuses changes nothing: a running scene runs on after
// a refused Open or scene paste, and a refused model paste leaves no undo step and no "*".
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/program.h"
#include "e2e/scene_program.h"
#include "platform/desktop.h"

namespace {

using namespace e2e;

constexpr char kBrokenScene[] = "// Rev Aruz scene 2.3\r\nnot a scene at all\r\n";
constexpr char kBrokenModel[] = "// Rev Aruz model 1.9\r\nnot a model at all\r\n";

class RefusedOpenPasteTest : public SceneProgramTest {
protected:
    void SetUp() override {
        SceneProgramTest::SetUp();
        if (IsSkipped()) return;
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        StartOn(scene_, "grid - Rev Aruz");
        // The scene asks to run at once.
        ASSERT_EQ(Ask("app+401"), 1);
    }
    // Holds the clipboard with `text`. The program hears of the change before the keys that
    // follow, and reads the text from this test's clipboard thread.
    void Copy(const std::string& text) {
        clipboard_ = plat::OfferDesktopClipboard(text);
        ASSERT_NE(clipboard_, nullptr) << "the clipboard could not be taken";
    }

    plat::DesktopClipboardHandle clipboard_;
};

TEST_F(RefusedOpenPasteTest, ARefusedOpenLeavesTheSceneRunning) {
    const std::string broken = folder_ + "/broken.raz";
    std::ofstream(broken, std::ios::binary) << kBrokenScene;
    ASSERT_TRUE(OpenThroughDialog(broken));
    ASSERT_TRUE(CloseMessageBox()) << "no box said the file cannot be opened";
    EXPECT_TRUE(WaitForTitle("grid - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    EXPECT_EQ(Ask("app+401"), 1) << "the physics was left stopped";
}

TEST_F(RefusedOpenPasteTest, ARefusedScenePasteLeavesTheSceneRunning) {
    Copy(kBrokenScene);
    const uint32_t question = PasteAskingHow();
    ASSERT_NE(question, 0u) << "Paste did not ask how to load the scene text";
    Keys(question, "y");  // replace the scene
    ASSERT_TRUE(WaitGone(question, 5000));
    ASSERT_TRUE(CloseMessageBox(question)) << "no box said the text cannot be read";
    EXPECT_TRUE(WaitForTitle("grid - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    EXPECT_EQ(Ask("app+401"), 1) << "the physics was left stopped";
}

// Undo counts the steps: after the refused paste and one edit, one Undo is back at the saved scene.
TEST_F(RefusedOpenPasteTest, ARefusedModelPasteLeavesNoUndoStepAndNoMark) {
    Copy(kBrokenModel);
    Keys(window_, "ctrl+v");
    Keys(window_, "ctrl+a Delete");
    ASSERT_TRUE(WaitForTitle("grid* - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    Keys(window_, "ctrl+z");
    EXPECT_TRUE(WaitForTitle("grid - Rev Aruz", 5000))
        << "one Undo after the refused paste and the deletion: " << plat::DesktopWindowTitle(window_);
}

}  // namespace
