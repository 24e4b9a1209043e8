// Scenes that hold an obj without verts, as a file gives them or as Objectify leaves one, in the
// running program: an edit is undone and redone, a saved Objectify is undone after it is opened
// again, and a refused Open or scene paste keeps every vert of the scene.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "e2e/scene_program.h"
#include "platform/desktop.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

constexpr char kBrokenScene[] = "// Rev Aruz scene 2.3\r\nnot a scene at all\r\n";

// The states of the sample grid scene without its autostart: nothing moves but what the user moves.
constexpr char kStates[] =
    "0 0 1 0 1 1 1 0 1 2 0 1 0 0 0 0 0 10 1 0 1 1 1 1 1 1 1 0 1 1 1 0 110 1 1 0 0 1 1 0 0 0 0 0 0 0 0 0 -1 -1\r\n";

// Three verts at x 6, 16 and 26, all in obj `owner` of two; the other obj has none.
std::string TwoObjScene(int owner) {
    std::string text = std::string("// Rev Aruz scene 2.3\r\n") + kStates + "2 3 0 0 0 0 0 0 0 0 0 0 0\r\n" +
                       "0 ff808080 0 -1\r\n1 fff0f050 0 -1\r\n";
    for (int v = 0; v < 3; ++v)
        text += std::to_string(v) + " " + std::to_string(6 + 10 * v) + " 100 0 0 " + std::to_string(owner) +
                " ff808080 \"\"\r\n";
    return text;
}

constexpr int64_t kXs[3] = {6000, 16000, 26000};

class ObjsWithoutVertsTest : public SceneProgramTest {
protected:
    void SetUp() override {
        SceneProgramTest::SetUp();
        if (IsSkipped()) return;
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        trace_ = folder_ + "/texts";
    }
    void StartTracedOn(const std::string& path, const std::string& title) {
        program_ = Start({path}, {"XDG_RUNTIME_DIR=" + folder_, "REVARUZ_TEXT_TRACE=" + trace_});
        window_ = WaitForProgram(program_, title, kStartMs);
        ASSERT_NE(window_, 0u) << "no window titled '" << title << "': " << ErrorOutput(program_);
    }
    // Starts on a scene of two objs whose obj `owner` holds the three verts, with vert ids.
    void StartOnTwoObjs(int owner) {
        const std::string path = folder_ + "/twoobjs.raz";
        std::ofstream(path, std::ios::binary) << TwoObjScene(owner);
        ASSERT_NO_FATAL_FAILURE(StartTracedOn(path, "twoobjs - Rev Aruz"));
        ASSERT_EQ(Ask("app+613"), 0) << "Reg reset";
        ASSERT_EQ(Xs(), std::vector<int64_t>(kXs, kXs + 3));
    }
    int64_t X(int id) { return Ask("app+101 " + std::to_string(id)); }
    std::vector<int64_t> Xs() { return {X(0), X(1), X(2)}; }
    bool WaitX(int id, int64_t x) { return WaitFor([&] { return X(id) == x; }, 10000); }
    // Answers the boxes the program shows, in order from its box `from`, until one whose text holds
    // `last`; their "<caption>: <text>".
    std::vector<std::string> AnswerBoxesUntil(const std::string& last, size_t from = 0) {
        std::vector<std::string> answered;
        for (size_t i = from; i < from + 4; ++i) {
            const std::string box = WaitForShownBox(program_.pid, trace_, i, kStartMs);
            if (box.empty()) break;
            answered.push_back(box);
            const uint32_t window = FindShownBox(program_.pid, box.substr(0, box.find(": ")));
            plat::CloseDesktopWindow(window);
            EXPECT_TRUE(WaitGone(window, 5000)) << box;
            if (box.find(last) != std::string::npos) break;
        }
        return answered;
    }
    void Copy(const std::string& text) {
        clipboard_ = plat::OfferDesktopClipboard(text);
        ASSERT_NE(clipboard_, nullptr) << "the clipboard could not be taken";
    }

    std::string trace_;
    plat::DesktopClipboardHandle clipboard_;
};

// The empty obj after the verts' obj, and before it.
TEST_F(ObjsWithoutVertsTest, AnEditIsUndoneAndRedone) {
    for (int owner : {0, 1}) {
        SCOPED_TRACE("the verts in obj " + std::to_string(owner));
        ASSERT_NO_FATAL_FAILURE(StartOnTwoObjs(owner));
        Keys(window_, "ctrl+a Right");
        ASSERT_TRUE(WaitFor([&] { return X(0) != kXs[0]; }, 10000)) << "Right did not move the selection";
        const std::vector<int64_t> moved = Xs();
        Keys(window_, "ctrl+z");
        EXPECT_TRUE(WaitX(0, kXs[0])) << "Ctrl+Z left vert 0 at " << X(0);
        EXPECT_EQ(Xs(), std::vector<int64_t>(kXs, kXs + 3));
        Keys(window_, "ctrl+y");
        EXPECT_TRUE(WaitX(0, moved[0])) << "Ctrl+Y left vert 0 at " << X(0);
        EXPECT_EQ(Xs(), moved);
        EXPECT_TRUE(TracedBoxes(trace_).empty()) << TracedBoxes(trace_).front();
        EndProgram(program_, SIGKILL, 5000);
        std::filesystem::remove(trace_);
    }
}

// Objectify leaves the grid's obj without verts; the saved scene gives that obj no first vert.
TEST_F(ObjsWithoutVertsTest, AnObjectifiedSceneSavedAndOpenedAgainUndoesItsEdits) {
    ASSERT_NO_FATAL_FAILURE(StartTracedOn(scene_, "grid - Rev Aruz"));
    Keys(window_, "ctrl+a ctrl+b");
    ASSERT_TRUE(WaitForTitle("grid* - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    std::filesystem::remove(scene_);
    Keys(window_, "ctrl+s");
    ASSERT_TRUE(WaitFor([&] { return SavedCounts(scene_).size() == 13; }, 15000)) << "no scene was saved";
    const std::vector<int64_t> counts = SavedCounts(scene_);
    ASSERT_EQ(counts[0], 2) << "objs";
    ASSERT_EQ(counts[1], 400) << "verts";
    ASSERT_TRUE(WaitForTitle("grid - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    // Vert ids until the scene is opened again, which gives its verts none.
    ASSERT_EQ(Ask("app+613"), 0);
    ASSERT_NE(X(399), INT_MIN);
    ASSERT_TRUE(OpenThroughDialog(scene_));
    ASSERT_TRUE(WaitFor([&] { return X(399) == INT_MIN; }, 15000)) << "the scene was not opened again";

    Keys(window_, "ctrl+a Delete");
    ASSERT_TRUE(WaitForTitle("grid* - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    Keys(window_, "ctrl+z");
    EXPECT_TRUE(WaitForTitle("grid - Rev Aruz", 5000)) << "Ctrl+Z: " << plat::DesktopWindowTitle(window_);
    ASSERT_EQ(Ask("app+613"), 0);
    EXPECT_NE(X(399), INT_MIN) << "the deleted verts are not back";
    EXPECT_TRUE(TracedBoxes(trace_).empty()) << TracedBoxes(trace_).front();
}

TEST_F(ObjsWithoutVertsTest, ARefusedOpenKeepsEveryVert) {
    ASSERT_NO_FATAL_FAILURE(StartOnTwoObjs(0));
    const std::string notes = folder_ + "/notes.raz";
    std::ofstream(notes, std::ios::binary) << "Shopping: bread, milk\r\n";
    ASSERT_TRUE(OpenThroughDialog(notes));
    const std::vector<std::string> boxes = AnswerBoxesUntil("Unable to open file");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Rev Aruz: Unable to open file '" + notes + "'.");
    EXPECT_EQ(boxes.size(), 1u) << "a box before the refusal: " << boxes.front();
    EXPECT_TRUE(WaitForTitle("twoobjs - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    EXPECT_EQ(Xs(), std::vector<int64_t>(kXs, kXs + 3));
}

TEST_F(ObjsWithoutVertsTest, ARefusedScenePasteKeepsEveryVert) {
    ASSERT_NO_FATAL_FAILURE(StartOnTwoObjs(1));
    Copy(kBrokenScene);
    const uint32_t question = PasteAskingHow();
    ASSERT_NE(question, 0u) << "Paste did not ask how to load the scene text";
    Keys(question, "y");  // replace the scene
    ASSERT_TRUE(WaitGone(question, 5000));
    // The question was box 0.
    const std::vector<std::string> boxes = AnswerBoxesUntil("Unable to parse clipboard data.", 1);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Rev Aruz: Unable to parse clipboard data.");
    EXPECT_EQ(boxes.size(), 1u) << "a box before the refusal: " << boxes.front();
    EXPECT_TRUE(WaitForTitle("twoobjs - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    EXPECT_EQ(Xs(), std::vector<int64_t>(kXs, kXs + 3));
}

}  // namespace
