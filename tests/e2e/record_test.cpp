// F11 records the running program's window into a new folder of numbered frames while a scene
// runs; F11 again stops the recording and the frames are converted into JPEG images of the
// window's size. A recording while the window is laid out anew draws each frame once: the error
// output gets no warning of a repaint inside a repaint.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "e2e/recording_program.h"
#include "engine/create.h"
#include "model/shell.h"
#include "platform/sys.h"
#include "save/write.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// The JPEG's size from its frame header.
bool JpegSize(const fs::path& p, int32_t* w, int32_t* h) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> b(65536);
    size_t n = std::fread(b.data(), 1, b.size(), f);
    std::fclose(f);
    for (size_t i = 2; i + 9 < n; ++i)
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
            *h = b[i + 5] << 8 | b[i + 6];
            *w = b[i + 7] << 8 | b[i + 8];
            return true;
        }
    return false;
}

class RecordingTest : public RecordingProgramTest {
protected:
    void SetUp() override {
        RecordingProgramTest::SetUp();
        if (IsSkipped()) return;
        // A row of verts that falls: the scene starts running when it is opened.
        shell.states.autostart = 1;
        int32_t obj = NewObj(nullptr);
        for (int32_t i = 0; i < 8; ++i) NewVert(obj, 20.0f * i - 70, 150, nullptr);
        ASSERT_NO_FATAL_FAILURE(StartOn("falling"));
    }
};

TEST_F(RecordingTest, F11RecordsFramesAndConvertsThemWhenStopped) {
    // The folder tells that the recording started.
    ASSERT_TRUE(PressKeys(window_, "F11"));
    WaitFor([&] { return !Recording().empty(); }, 20000);
    fs::path recording = Recording();
    ASSERT_FALSE(recording.empty()) << "no recording folder";
    ASSERT_TRUE(WaitFor([&] { return Files(recording, ".lzo").size() >= 5; }, 10000)) << "no frames recorded";
    // Stopped: the conversion turns the frame files into images, and no new frame comes.
    auto converting = [&] { return !Files(recording, ".jpg").empty() || Files(recording, ".lzo").empty(); };
    ASSERT_TRUE(PressKeys(window_, "F11"));
    ASSERT_TRUE(WaitFor(converting, 20000)) << "the second F11 did not stop the recording";
    ASSERT_TRUE(WaitFor([&] { return Files(recording, ".lzo").empty(); }, 30000)) << "the frames were not converted";
    std::vector<fs::path> jpgs = Files(recording, ".jpg");
    EXPECT_GE(jpgs.size(), 5u);
    int32_t ww = 0, wh = 0, jw = 0, jh = 0;
    ASSERT_TRUE(plat::DesktopWindowSize(window_, &ww, &wh));
    ASSERT_TRUE(JpegSize(jpgs.front(), &jw, &jh));
    // The main window as the program draws it: its client, without the desktop's frame.
    EXPECT_NEAR(jw, ww, 16);
    EXPECT_NEAR(jh, wh, 64);
}

// The tool column shown and hidden while recording: the whole window repaints, the view's frame
// among it, and that frame is recorded.
TEST_F(RecordingTest, ARecordingDuringRepaintsWarnsOfNoNestedRepaint) {
    const std::string socket = SocketOf(program_);
    EXPECT_EQ(MessageClient(socket, "app+525 1"), "1\n");
    ASSERT_TRUE(WaitFor([&] { return !Recording().empty(); }, 20000)) << "no recording folder";
    const fs::path recording = Recording();
    for (int i = 0; i < 10; ++i) {
        const size_t before = Files(recording, ".lzo").size();
        MessageClient(socket, i % 2 ? "app+543 1" : "app+543 0");
        ASSERT_TRUE(WaitFor([&] { return Files(recording, ".lzo").size() >= before + 3; }, 20000))
            << "no frames after the column's switch " << i;
    }
    MessageClient(socket, "app+525 0");
    EXPECT_TRUE(WaitFor([&] { return MessageClient(socket, "app+425") == "0\n"; }, 60000)) << "not converted";
    EXPECT_EQ(Files(recording, ".lzo").size(), 0u);
    // What it printed so far: the switches may have made the scene modified, which a close asks
    // about.
    kill(program_.pid, SIGKILL);
    WaitExit(program_, 10000);
    program_.pid = -1;
    const std::string said = ErrorOutput(program_);
    EXPECT_EQ(said.find("Recursive repaint"), std::string::npos) << said.substr(0, 2000);
}

}  // namespace
