// The side panel's logic-type list in the running program: clicking a logic's type field opens
// the drop-down box, whose list holds the 192 opcode names, sorted, and a name picked from the
// list and taken with Enter becomes the logic's type, saved with the scene. What the program
// shows is read from its text trace (REVARUZ_TEXT_TRACE), the view's place from the display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "engine/state.h"
#include "logics/opcodes.h"
#include "main/shell.h"
#include "platform/desktop.h"
#include "platform/sys.h"
#include "save/load.h"
#include "save/write.h"
#include "support.h"

namespace {

using namespace e2e;

bool HaveTools() { return std::system("command -v xdotool >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") == 0; }

class LogicTypeListTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveTools()) GTEST_SKIP() << "xdotool or xwininfo is not installed";
        StoreTest::SetUp();
        folder_ = testing::TempDir() + "revaruz_types_" + std::to_string(getpid());
        std::filesystem::create_directories(folder_ + "/run");
        scene_ = folder_ + "/typed.raz";
        trace_ = folder_ + "/texts";
        NewLogic(0, 60, nullptr);  // above the view's middle, of opcode 0
        shell.states.x = 0, shell.states.y = 0, shell.states.zoom = 1;
        ASSERT_EQ(SaveModelFile(scene_.c_str(), 0), 1);
        program_ = Start({scene_}, {"XDG_RUNTIME_DIR=" + folder_ + "/run", "REVARUZ_TEXT_TRACE=" + trace_});
        window_ = WaitForWindow(program_, "typed - Rev Aruz", 20000);
        ASSERT_NE(window_, 0u) << ErrorOutput(program_);
        socket_ = folder_ + "/run/revaruz/RevAruzParent.sock";
        for (int i = 0; i < 200 && !std::filesystem::exists(socket_); ++i) plat::SleepMs(50);
        ASSERT_TRUE(std::filesystem::exists(socket_));
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    static void Xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
    void Focus() {
        Xdo("windowraise " + std::to_string(window_));
        Xdo("windowfocus --sync " + std::to_string(window_));
        plat::SleepMs(300);
    }

    // The last text each control or status part showed.
    std::map<std::string, std::string> Shown() const {
        std::map<std::string, std::string> shown;
        std::ifstream in(trace_);
        std::string line;
        while (std::getline(in, line)) {
            const size_t space = line.find(' ');
            if (space != std::string::npos) shown[line.substr(0, space)] = line.substr(space + 1);
        }
        return shown;
    }
    std::string WaitShown(const std::string& key, const std::string& want, uint32_t ms = 10000) {
        std::string text;
        for (uint32_t waited = 0; waited < ms; waited += 50) {
            if ((text = Shown()[key]) == want) return text;
            plat::SleepMs(50);
        }
        return text;
    }
    bool WaitForTitle(const std::string& title) {
        for (int i = 0; i < 200; ++i) {
            if (plat::DesktopWindowTitle(window_) == title) return true;
            plat::SleepMs(50);
        }
        return false;
    }

    // The view: the largest native child window of ours, at its place on the screen.
    bool FindView() { return FindLargestInnerWindow(window_, &left_, &top_, &width_, &height_); }

    // Sel vert and a click on the logic, 60 units above the view's middle: the panel shows it.
    void PickTheLogic() {
        EXPECT_EQ(MessageClient(socket_, "app+542 111"), "111\n");
        bool hovered = false;
        for (int attempt = 0; attempt < 20 && !hovered; ++attempt) {
            ASSERT_TRUE(FindView());
            Focus();
            Xdo("mousemove --sync " + std::to_string(left_ + width_ / 2) + " " + std::to_string(top_ + height_ / 2 - 60));
            hovered = WaitShown("status3", "Logic 0", 1000) == "Logic 0";
            if (!hovered) Xdo("mousemove_relative --sync 3 3");
        }
        ASSERT_TRUE(hovered) << "the logic is not under the pointer";
        Xdo("click 1");
        ASSERT_EQ(WaitShown("160", "Logic 0"), "Logic 0");
    }
    // The type field, left in the panel's second row: the main window's client starts 122 pixels
    // left of the view and 12 above it.
    void ClickTheTypeField() {
        const int32_t x = left_ - 122 + 120 + width_ + 10 + 35, y = top_ - 12 + 210 + 9;
        Focus();
        Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
        Xdo("click 1");
        plat::SleepMs(300);
    }

    Child program_;
    uint32_t window_ = 0;
    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    std::string folder_, scene_, trace_, socket_;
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
    ASSERT_NO_FATAL_FAILURE(PickTheLogic());
    ASSERT_EQ(WaitShown("185", opcodes[0].name), opcodes[0].name);
    const std::vector<std::string> sorted = SortedNames();
    // The first and the last entry of the list, each picked from the opened list and taken with
    // Enter; the second press of Enter is the editor's.
    for (const std::string& pick : {sorted.front(), sorted.back()}) {
        SCOPED_TRACE(pick);
        ClickTheTypeField();
        Xdo(std::string("key --delay 300 alt+Down ") + (pick == sorted.back() ? "End" : "Home") + " Return Return");
        EXPECT_EQ(WaitShown("185", pick), pick);
    }
    // The logic itself took the type: the scene saved with Ctrl+S holds it.
    ASSERT_TRUE(WaitForTitle("typed* - Rev Aruz"));
    Focus();
    Xdo("key ctrl+s");
    ASSERT_TRUE(WaitForTitle("typed - Rev Aruz"));
    ResetScene();
    ASSERT_EQ(LoadModel(scene_.c_str(), 0, 0, 0, 0, 1), 1);
    ASSERT_EQ(store.nof_logics, 1);
    EXPECT_EQ(store.logics.type[0], FindOpcode(sorted.back()));
}

}  // namespace
