// The side panel's logic-type list in the running program: clicking a logic's type field opens
// the drop-down box, whose list holds the 192 opcode names, sorted, and a name picked from the
// list and taken with Enter becomes the logic's type, saved with the scene. What the program
// shows is read from its text trace (REVARUZ_TEXT_TRACE), the view's place from the display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "e2e/view_program.h"
#include "engine/create.h"
#include "model/opcodes.h"
#include "model/store.h"
#include "save/load.h"

namespace {

using namespace e2e;

class LogicTypeListTest : public ViewProgramTest {
protected:
    void SetUp() override {
        ViewProgramTest::SetUp();
        if (IsSkipped()) return;
        NewLogic(0, 60, nullptr);  // above the view's middle, of opcode 0
        ASSERT_NO_FATAL_FAILURE(StartOn("typed"));
        scene_ = folder_ + "/typed.raz";
    }

    // The drop-down list is a window of its own while it is open: the program shows more windows
    // than `closed`, or `closed` once it has closed.
    bool WaitListShown(int32_t closed, bool shown) {
        return WaitFor([&] { return (plat::DesktopWindowCount(program_.pid) > closed) == shown; }, 10000);
    }
    // A click on the type field, left in the panel's second row, opens its editor; then the list
    // opened with Alt+Down, `key` pressed in it and Enter, which takes the name into the editor.
    void PickFromTheList(const std::string& key) {
        ASSERT_NO_FATAL_FAILURE(ClickPanelField(210));
        ASSERT_NO_FATAL_FAILURE(WaitUntilHandled());  // the click too: the editor is open
        const int32_t closed = plat::DesktopWindowCount(program_.pid);
        Xdo("key alt+Down");
        ASSERT_TRUE(WaitListShown(closed, true)) << "waited for the list to open; the program shows "
                                                 << plat::DesktopWindowCount(program_.pid) << " windows";
        Xdo("key " + key + " Return");
        ASSERT_TRUE(WaitListShown(closed, false)) << "waited for the list to close; the program shows "
                                             << plat::DesktopWindowCount(program_.pid) << " windows";
    }

    std::string scene_;
};

// The names as a list box sorts them, without regard to case.
std::vector<std::string> SortedNames() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < kOpcodeCount; ++i) names.emplace_back(opcodes[i].name);
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    });
    return names;
}

TEST_F(LogicTypeListTest, TheListHoldsEveryOpcodeAndANamePickedFromItBecomesTheType) {
    EXPECT_EQ(WaitShown("186.items", "192"), "192");
    ASSERT_NO_FATAL_FAILURE(PickAt(0, 60, "Logic 0", "Logic 0"));  // the hover text, the panel's title
    ASSERT_EQ(WaitShown("185", opcodes[0].name), opcodes[0].name);
    const std::vector<std::string> sorted = SortedNames();
    // The first and the last entry of the list, each picked from the opened list and taken with
    // Enter; the second press of Enter is the editor's.
    for (const std::string& pick : {sorted.front(), sorted.back()}) {
        SCOPED_TRACE(pick);
        ASSERT_NO_FATAL_FAILURE(PickFromTheList(pick == sorted.back() ? "End" : "Home"));
        Xdo("key Return");
        EXPECT_EQ(WaitShown("185", pick), pick);
    }
    // The logic itself took the type: the scene saved with Ctrl+S holds it.
    ASSERT_TRUE(WaitForTitle(window_, "typed* - Rev Aruz", 10000)) << plat::DesktopWindowTitle(window_);
    ASSERT_NO_FATAL_FAILURE(Focus());
    Xdo("key ctrl+s");
    ASSERT_TRUE(WaitForTitle(window_, "typed - Rev Aruz", 10000)) << plat::DesktopWindowTitle(window_);
    ResetScene();
    ASSERT_EQ(LoadModel(scene_.c_str(), 0, 0, 0, 0, 1), 1);
    ASSERT_EQ(store.nof_logics, 1);
    EXPECT_EQ(store.logics.type[0], FindOpcode(sorted.back()));
}

}  // namespace
