// A client of the message socket may go at any moment: here while the dialog its message opened
// is still up, so the client is gone by the time the dialog's own event loop ends.
#include <gtest/gtest.h>

#include <string>

#include "e2e/program.h"
#include "e2e/scene_program.h"
#include "platform/desktop.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

class SocketClientLeavesTest : public SceneProgramTest {
protected:
    void SetUp() override {
        SceneProgramTest::SetUp();
        if (IsSkipped()) return;
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    }
};

TEST_F(SocketClientLeavesTest, APostedPrintWhoseClientLeftIsCancelledAndTheProgramServesOn) {
    program_ = Start({scene_}, {"XDG_RUNTIME_DIR=" + folder_});
    const uint32_t w = WaitForProgram(program_, "grid - Rev Aruz", kStartMs);
    ASSERT_NE(w, 0u) << "waited for the window and for its socket to answer; " << ErrorOutput(program_);
    // The fault did not show every time: a few rounds in a row.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int status = -1;
        MessageClient(socket_, "--post app+305 0", &status);  // print: the dialog opens, the client ends
        ASSERT_EQ(status, 0);
        uint32_t dialog = 0;
        for (int i = 0; i < 200 && !dialog; ++i) {
            dialog = plat::FindDesktopWindow("Print", program_.pid);
            if (!dialog) plat::SleepMs(50);
        }
        ASSERT_NE(dialog, 0u) << "waited for the print dialog; " << ErrorOutput(program_);
        // Esc until the dialog is gone (a key pressed while it takes the keyboard can be lost).
        for (int i = 0; i < 5 && plat::FindDesktopWindow("Print", program_.pid); ++i) {
            PressKeys(dialog, "Escape");
            for (int j = 0; j < 40 && plat::FindDesktopWindow("Print", program_.pid); ++j) plat::SleepMs(50);
        }
        EXPECT_EQ(plat::FindDesktopWindow("Print", program_.pid), 0u) << "the dialog stayed after Esc";
        ASSERT_EQ(MessageClient(socket_, "app+403"), "1\n") << "the program answers after the dialog; "
                                                           << ErrorOutput(program_);
    }
    EXPECT_EQ(CloseAndWaitExit(program_, w), 0) << ErrorOutput(program_);
}

}  // namespace
