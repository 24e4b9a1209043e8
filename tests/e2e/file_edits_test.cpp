// Opening, merging and importing as a user meets them in the running program: a scene that puts two
// heats on one vert opens, a refused merge keeps its undo step without marking the scene modified,
// a picture too big for the store says why and leaves no step, and autojoin starts on in a new
// scene while a scene keeps the value it saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bmp_writer.h"
#include "e2e/program.h"
#include "e2e/scene_program.h"
#include "platform/desktop.h"

namespace {

using namespace e2e;

constexpr char kBrokenScene[] = "// Rev Aruz scene 2.3\r\nnot a scene at all\r\n";
constexpr char kBrokenModel[] = "// Rev Aruz model 1.9\r\nnot a model at all\r\n";

// The states of the sample grid scene (autojoin 0, no autostart) and one vert with two heats.
constexpr char kTwoHeats[] =
    "// Rev Aruz scene 2.3\r\n"
    "0 0 1 0 1 1 1 0 1 2 0 1 0 0 0 0 0 10 1 0 1 1 1 1 1 1 1 0 1 1 1 0 110 1 1 0 0 1 1 0 0 0 0 0 0 0 0 0 -1 -1\r\n"
    "1 1 0 0 0 0 0 0 0 0 0 2 0\r\n"
    "0 ff808080 0 -1\r\n"
    "0 0 0 0 0 0 ff808080 \"\"\r\n"
    "0 0 100 -1\r\n"
    "1 0 500 -1\r\n";

class FileEditsTest : public SceneProgramTest {
protected:
    void SetUp() override {
        SceneProgramTest::SetUp();
        if (IsSkipped()) return;
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        trace_ = folder_ + "/texts";
    }
    void StartTracedOn(const std::vector<std::string>& args, const std::string& title) {
        program_ = Start(args, {"XDG_RUNTIME_DIR=" + folder_, "REVARUZ_TEXT_TRACE=" + trace_});
        window_ = WaitForProgram(program_, title, kStartMs);
        ASSERT_NE(window_, 0u) << "no window titled '" << title << "': " << ErrorOutput(program_);
    }
    void Copy(const std::string& text) {
        clipboard_ = plat::OfferDesktopClipboard(text);
        ASSERT_NE(clipboard_, nullptr) << "the clipboard could not be taken";
    }
    // The dialog titled `title` that `open` brings up, given `path` and Return.
    bool ChooseInDialog(const std::function<bool()>& open, const std::string& title, const std::string& path) {
        uint32_t dialog = 0;
        for (int attempt = 0; attempt < 3 && !dialog; ++attempt) {
            if (!open()) return false;
            dialog = WaitForDialog(title, 5000);
        }
        if (!dialog || !FocusWindow(dialog)) return false;
        if (std::system(("xdotool type --delay 20 '" + path + "' > /dev/null 2>&1").c_str()) != 0) return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!FocusWindow(dialog) || std::system("xdotool key Return > /dev/null 2>&1") != 0) break;
            if (WaitGone(dialog, 15000)) return true;
        }
        return false;
    }
    std::vector<std::string> Boxes() const { return TracedBoxes(trace_); }
    // Saves the scene with Ctrl+S after `keys` into a file made anew; its counts line.
    std::vector<int64_t> SaveAfter(const std::string& keys) {
        std::filesystem::remove(scene_);
        Keys(window_, keys + " ctrl+s");
        EXPECT_TRUE(WaitFor([&] { return SavedCounts(scene_).size() == 13; }, 15000)) << "no scene was saved";
        return SavedCounts(scene_);
    }
    // After an edit the user may or may not have made on the unchanged grid: deletes everything,
    // undoes that, and then goes one step further back and forward again before saving. The
    // scene saved holds the grid's verts when the edit left a step of its own in the history, and
    // none when it left none (the one Undo before the Redo went nowhere).
    int64_t VertsSavedAfterStepping() {
        Keys(window_, "ctrl+a Delete");
        EXPECT_TRUE(WaitForTitle("grid* - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
        Keys(window_, "ctrl+z");
        EXPECT_TRUE(WaitForTitle("grid - Rev Aruz", 5000))
            << "Undo of the deletion is back at the scene as saved: " << plat::DesktopWindowTitle(window_);
        std::vector<int64_t> counts = SaveAfter("ctrl+z ctrl+y");
        return counts.size() == 13 ? counts[1] : -1;
    }

    std::string trace_;
    plat::DesktopClipboardHandle clipboard_;
};

TEST_F(FileEditsTest, ASceneWithTwoHeatsOnOneVertOpensWithBoth) {
    const std::string path = folder_ + "/twoheats.raz";
    std::ofstream(path, std::ios::binary) << kTwoHeats;
    StartTracedOn({path}, "twoheats - Rev Aruz");
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    scene_ = path;
    const std::vector<int64_t> counts = SaveAfter("");
    ASSERT_EQ(counts.size(), 13u);
    EXPECT_EQ(counts[1], 1) << "verts";
    EXPECT_EQ(counts[11], 2) << "heats";
}

// A refused merge keeps the step it pushed; the step changed nothing, so Undo past it shows the
// scene as saved, without the modified mark.
TEST_F(FileEditsTest, ARefusedMergeKeepsItsStepWithoutTheMark) {
    struct Case {
        const char* what;
        bool paste;  // Paste/merge of the clipboard, else Insert/merge of a file
    };
    for (const Case& c : {Case{"Paste/merge", true}, Case{"Insert/merge", false}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::copy_file(ProgramPath("scenes/grid.raz"), scene_,
                                   std::filesystem::copy_options::overwrite_existing);
        StartTracedOn({scene_}, "grid - Rev Aruz");
        const size_t boxes = Boxes().size();
        if (c.paste) {
            Copy(kBrokenScene);
            Keys(window_, "ctrl+m");
        } else {
            const std::string broken = folder_ + "/broken.duz";
            std::ofstream(broken, std::ios::binary) << kBrokenModel;
            ASSERT_TRUE(ChooseInDialog([&] { return ChooseFromMenu(window_, program_.pid, "alt+f", "m"); },
                                       "Insert/merge", broken));
            ASSERT_TRUE(CloseMessageBox()) << "no box said the file cannot be merged";
            ASSERT_GT(Boxes().size(), boxes);
            EXPECT_EQ(Boxes().back(), "Rev Aruz: Unable to insert/merge file '" + broken + "'.");
        }
        EXPECT_EQ(VertsSavedAfterStepping(), 400) << "the refused merge left no undo step";
        EndProgram(program_, SIGKILL, 5000);
    }
}

// 2700 x 2700 pixels at the grid's snap size 10 and line width 1 are 72,900 cells, more than the
// store holds.
TEST_F(FileEditsTest, APictureTooBigForTheStoreSaysSoAndLeavesNoStep) {
    bmptest::BmpSpec spec;
    spec.width = spec.height = 2700;
    spec.value = [](int32_t x, int32_t y) { return ((x / 10 + y / 10) % 2) ? 0x000000u : 0xFF0000u; };
    const std::string picture = folder_ + "/checker.bmp";
    const std::vector<uint8_t> bytes = bmptest::WriteBmp(spec);
    std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    StartTracedOn({scene_}, "grid - Rev Aruz");
    ASSERT_TRUE(ChooseInDialog([&] { return PressKeys(window_, "ctrl+i"); }, "Insert", picture));
    ASSERT_TRUE(CloseMessageBox()) << "nothing said why the picture added nothing";
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back(), "Rev Aruz: Unable to allocate 72900 more vertices (current=400, limit=65536).");
    EXPECT_EQ(plat::DesktopWindowTitle(window_), "grid - Rev Aruz");
    EXPECT_EQ(VertsSavedAfterStepping(), 0) << "the refused import left an undo step";
}

// The rates line after Ctrl+A, Delete and Ctrl+Z on the running grid: the average physics rate
// (apps) is the scene's own over its running time, near the rate (pps) it shows, not the frames
// of the whole run over the moment since the undo.
TEST_F(FileEditsTest, TheAverageRateAfterAnUndoStaysNearThePhysicsRate) {
    StartTracedOn({scene_}, "grid - Rev Aruz");
    // "pps=" and "apps=" of the rates lines traced, in order.
    const auto rates = [&] {
        std::vector<std::pair<int, int>> out;
        std::ifstream in(trace_);
        for (std::string line; std::getline(in, line);) {
            const size_t pps = line.find(" pps="), apps = line.find(" apps=");
            if (line.rfind("status4 ", 0) == 0 && pps != std::string::npos && apps != std::string::npos)
                out.emplace_back(std::atoi(line.c_str() + pps + 5), std::atoi(line.c_str() + apps + 6));
        }
        return out;
    };
    // A few seconds of running: the rate has settled.
    ASSERT_TRUE(WaitFor([&] { return rates().size() >= 4 && rates().back().first > 0; }, kStartMs))
        << "no rates line with a physics rate";
    const int pps = rates().back().first;
    Keys(window_, "ctrl+a Delete");
    ASSERT_TRUE(WaitForTitle("grid* - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    Keys(window_, "ctrl+z");
    ASSERT_TRUE(WaitForTitle("grid - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    const size_t undone = rates().size();
    ASSERT_TRUE(WaitFor([&] { return rates().size() >= undone + 2; }, 10000)) << "no rates lines after the undo";
    for (size_t i = undone; i < rates().size(); ++i) {
        const int apps = rates()[i].second;
        EXPECT_LE(apps, 3 * pps + 10) << "the rate was " << pps;
        EXPECT_GE(3 * apps + 10, pps) << "the rate was " << pps;
    }
}

TEST_F(FileEditsTest, AutojoinStartsOnAndAScenesOwnValueStays) {
    StartTracedOn({}, "<New scene> - Rev Aruz");
    EXPECT_EQ(Ask("app+418"), 1) << "a new scene";
    EndProgram(program_, SIGKILL, 5000);
    StartTracedOn({scene_}, "grid - Rev Aruz");
    EXPECT_EQ(Ask("app+418"), 0) << "the grid scene saved autojoin off";
}

}  // namespace
