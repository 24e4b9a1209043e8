// How a recording ends. Asked to end while it records or converts (SIGTERM), the program first
// turns every frame into an image, showing the progress, and ends after; a folder that is
// read-only or fills up says why in a box and leaves no empty image and no raw frame behind; and
// F11 itself does not make the scene modified.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/recording_program.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "model/shell.h"
#include "platform/desktop.h"
#include "platform/sys.h"
#include "save/write.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

class RecordingEndTest : public RecordingProgramTest {
protected:
    void SetUp() override {
        RecordingProgramTest::SetUp();
        if (IsSkipped()) return;
        trace_ = (work_ / "trace.txt").string();
        // A row of verts that falls: the scene starts running when it is opened.
        shell.states.autostart = 1;
        int32_t obj = NewObj(nullptr);
        for (int32_t i = 0; i < 8; ++i) NewVert(obj, 20.0f * i - 70, 150, nullptr);
        scene_ = (work_ / "falling.raz").string();
        ASSERT_EQ(SaveModelFile(scene_.c_str(), 0), 1);
        ResetScene();
    }
    // Starts the program on the scene, recording into `folder` (the test's own when empty).
    void Launch(const std::string& folder = "", const std::vector<std::string>& wrapper = {}) {
        program_ = Start({scene_}, {"REVARUZ_TEXT_TRACE=" + trace_}, folder.empty() ? work_.string() : folder, wrapper);
        window_ = WaitForProgram(program_, "falling - Rev Aruz", kStartMs);
        ASSERT_NE(window_, 0u) << "waited for the window and for its socket to answer; " << ErrorOutput(program_);
    }
    std::vector<std::string> TraceLines(const std::string& key) const {
        std::vector<std::string> out;
        std::ifstream in(trace_);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(key + " ", 0) == 0) out.push_back(line.substr(key.size() + 1));
        return out;
    }
    // Closes the program's message box when one shows; whether one did.
    bool CloseBoxIfShown() {
        const uint32_t box = plat::FindDesktopWindowTitled("Rev Aruz", program_.pid);
        if (!box) return false;
        PressKeys(box, "Return");
        WaitFor([&] { return plat::FindDesktopWindowTitled("Rev Aruz", program_.pid) != box; }, 5000);
        return true;
    }

    std::string trace_, scene_;
};

struct CloseCase {
    const char* name;
    bool stopfirst;  // stopped before the signal: the signal comes while the frames convert
};

class RecordingCloseTest : public RecordingEndTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(RecordingCloseTest, EndsOnlyWhenEveryFrameIsAnImage) {
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_TRUE(PressKeys(window_, "F11"));
    ASSERT_TRUE(WaitFor([&] { return !Recording().empty(); }, 20000)) << "no recording folder";
    const fs::path recording = Recording();
    const size_t frames = GetParam().stopfirst ? 150 : 30;
    ASSERT_TRUE(WaitFor([&] { return Files(recording, ".lzo").size() >= frames; }, 60000)) << "too few frames recorded";
    if (GetParam().stopfirst) {
        // Stopped through the socket, which cannot cancel the conversion as a second F11 would
        // (a key that a loaded display repeats is pressed twice).
        const std::string converting = MessageClient(SocketOf(program_), "app+525 0");
        EXPECT_EQ(converting.rfind('-', 0), 0u) << "not converting: " << converting;
        ASSERT_TRUE(WaitFor([&] { return !Files(recording, ".jpg").empty(); }, 20000)) << "the conversion did not start";
    }
    kill(program_.pid, SIGTERM);
    EXPECT_EQ(WaitExit(program_, 120000), 0) << ErrorOutput(program_);
    const size_t images = Files(recording, ".jpg").size();
    EXPECT_EQ(Files(recording, ".lzo").size(), 0u) << "frames left unconverted beside " << images << " images";
    EXPECT_GE(images, frames);
    // The conversion showed its progress up to its end.
    const std::vector<std::string> shown = TraceLines("status0");
    const std::string last = std::to_string(images) + " / " + std::to_string(images);
    EXPECT_NE(std::find(shown.begin(), shown.end(), last), shown.end()) << "the status bar never showed " << last;
}

INSTANTIATE_TEST_SUITE_P(Signals, RecordingCloseTest,
                         ::testing::Values(CloseCase{"WhileRecording", false}, CloseCase{"WhileConverting", true}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

// "Record to BMP" switched during a recording: every frame of the recording ends as an image,
// whether the recording is stopped or the program asked to end, and whichever way it is switched.
struct SwitchCase {
    const char* name;
    int32_t bmpfirst;  // "Record to BMP" when the recording starts; switched after a few frames
    bool signal;       // ended by SIGTERM instead of the record switch
};

class RecordingSwitchTest : public RecordingEndTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(RecordingSwitchTest, EveryFrameEndsAsAnImage) {
    ASSERT_NO_FATAL_FAILURE(Launch());
    const std::string socket = SocketOf(program_);
    const std::string first = std::to_string(GetParam().bmpfirst), then = std::to_string(1 - GetParam().bmpfirst);
    EXPECT_EQ(MessageClient(socket, "app+528 " + first), first + "\n");
    EXPECT_EQ(MessageClient(socket, "app+525 1"), "1\n");
    ASSERT_TRUE(WaitFor([&] { return !Recording().empty(); }, 20000)) << "no recording folder";
    const fs::path recording = Recording();
    auto frames = [&] { return Files(recording, ".lzo").size() + Files(recording, ".bmp").size(); };
    ASSERT_TRUE(WaitFor([&] { return frames() >= 10; }, 60000)) << "too few frames recorded";
    EXPECT_EQ(MessageClient(socket, "app+528 " + then), then + "\n");
    const size_t before = frames();
    ASSERT_TRUE(WaitFor([&] { return frames() >= before + 10; }, 60000)) << "too few frames after the switch";
    if (GetParam().signal) {
        kill(program_.pid, SIGTERM);
        EXPECT_EQ(WaitExit(program_, 120000), 0) << ErrorOutput(program_);
    } else {
        MessageClient(socket, "app+525 0");
        EXPECT_TRUE(WaitFor([&] { return MessageClient(socket, "app+425") == "0\n"; }, 120000))
            << "the recording did not end";
    }
    // Frames 1 to N, each an image.
    const size_t lzo = Files(recording, ".lzo").size();
    const size_t images = Files(recording, ".bmp").size() + Files(recording, ".jpg").size();
    EXPECT_EQ(lzo, 0u) << "frames left as frame files beside " << images << " images";
    EXPECT_GE(images, before + 10);
    for (size_t i = 1; i <= images; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06zu", i);
        EXPECT_TRUE(fs::exists(recording / (std::string(name) + ".bmp")) || fs::exists(recording / (std::string(name) + ".jpg")))
            << name << " has no image";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordingSwitchTest,
                         ::testing::Values(SwitchCase{"BmpSwitchedOn", 0, false}, SwitchCase{"BmpSwitchedOff", 1, false},
                                           SwitchCase{"BmpSwitchedOnThenSignal", 0, true}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

TEST_F(RecordingEndTest, F11LeavesTheSceneUnmodified) {
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_TRUE(PressKeys(window_, "F11"));
    ASSERT_TRUE(WaitFor([&] { return !Recording().empty() && Files(Recording(), ".lzo").size() >= 5; }, 30000))
        << "no frames recorded";
    EXPECT_EQ(plat::DesktopWindowTitle(window_), "falling - Rev Aruz") << "while recording";
    ASSERT_TRUE(PressKeys(window_, "F11"));
    ASSERT_TRUE(WaitFor([&] { return Files(Recording(), ".lzo").empty(); }, 60000)) << "the frames were not converted";
    EXPECT_EQ(plat::DesktopWindowTitle(window_), "falling - Rev Aruz") << "after the recording";
    EXPECT_EQ(CloseAndWaitExit(program_, window_), 0) << "closing asked to save; " << ErrorOutput(program_);
}

// A folder the recording cannot go on in, made as a small file system of the program's own (a
// mount namespace of its own, which needs no privilege where user namespaces are allowed).
struct FolderCase {
    const char* name;
    const char* mount;   // the file system's mount options
    const char* reason;  // what the box says of the folder
};

class RecordingFolderTest : public RecordingEndTest, public ::testing::WithParamInterface<FolderCase> {
protected:
    // Starts the program in Folder(), on a file system of the case's own; skips the test where
    // none can be made.
    void LaunchOnTheCasesFileSystem() {
        if (std::system("unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no mount namespace of its own can be made here";
        fs::create_directory(Folder());
        ASSERT_NO_FATAL_FAILURE(Launch(Folder().string(), {"/usr/bin/unshare", "-rm", "sh", "-c",
                                                           "mount -t tmpfs -o \"$0\" tmpfs \"$1\" && cd \"$1\" && shift && exec \"$@\"",
                                                           GetParam().mount, Folder().string()}));
    }
    fs::path Folder() const { return work_ / "rec"; }
};

TEST_P(RecordingFolderTest, SaysWhyTheRecordingStoppedAndLeavesNoUnfinishedFile) {
    ASSERT_NO_FATAL_FAILURE(LaunchOnTheCasesFileSystem());
    if (IsSkipped()) return;
    // The folder as the program sees it.
    const fs::path seen = "/proc/" + std::to_string(program_.pid) + "/root" + Folder().string();
    ASSERT_TRUE(PressKeys(window_, "F11"));
    const std::string said = WaitForShownBox(program_.pid, trace_, 0, 60000);
    EXPECT_NE(said.find(GetParam().reason), std::string::npos) << "the first box shown said \"" << said << "\"";
    // Nothing unfinished stays once the program is done with the frames: no empty file, no raw
    // frame.
    auto unfinished = [&] {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& e : fs::recursive_directory_iterator(seen, ignored))
            if (e.is_regular_file() && (e.file_size() == 0 || e.path().extension() == ".lzo"))
                found.push_back(e.path().filename().string());
        return found;
    };
    WaitFor([&] {
        CloseBoxIfShown();
        const std::vector<std::string> view = TraceLines("status0");
        return unfinished().empty() && (view.empty() || view.back().find(" / ") == std::string::npos);
    }, 60000);
    const std::vector<std::string> left = unfinished();
    EXPECT_TRUE(left.empty()) << left.size() << " files left unfinished, the first " << (left.empty() ? "" : left[0]);
    while (CloseBoxIfShown()) {
    }
    kill(program_.pid, SIGTERM);
    EXPECT_EQ(WaitExit(program_, 60000), 0) << ErrorOutput(program_);
}

// A signal that comes while the first box says why stops the program also where a second box
// (the conversion's) was on its way: no box is left waiting for an answer nobody gives.
TEST_P(RecordingFolderTest, ASignalWhileABoxIsShownEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(LaunchOnTheCasesFileSystem());
    if (IsSkipped()) return;
    ASSERT_TRUE(PressKeys(window_, "F11"));
    ASSERT_NE(WaitForShownBox(program_.pid, trace_, 0, 60000), "") << "no box said why the recording stopped";
    kill(program_.pid, SIGTERM);
    EXPECT_EQ(WaitExit(program_, 30000), 0) << "boxes traced: " << TracedBoxes(trace_).size() << "; " << ErrorOutput(program_);
}

INSTANTIATE_TEST_SUITE_P(Folders, RecordingFolderTest,
                         ::testing::Values(FolderCase{"ReadOnly", "ro", "Read-only file system"},
                                           FolderCase{"Full", "size=1m", "No space left on device"}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

}  // namespace
