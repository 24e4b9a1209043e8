// F11 records the main window as the screen shows it: frames of the part of the window on the
// screen (a window moved 300 pixels off the left edge gives frames 300 pixels narrower), a window
// moved wholly off the screen ends the recording by itself, and the pointer is drawn in with the
// picture the display shows for it, at its hot spot.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "e2e/recording_program.h"
#include "engine/create.h"
#include "main/pictures.h"
#include "model/shell.h"
#include "platform/desktop.h"
#include "platform/sys.h"
#include "render/record.h"
#include "save/write.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int32_t I32(const uint8_t* p) { return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24); }

// A frame file's picture: width, height and the bottom-up B, G, R rows.
struct FramePicture {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> pixels;
    uint32_t At(int32_t x, int32_t y) const {  // from the top left, as 0xRRGGBB
        const uint8_t* p = pixels.data() + static_cast<size_t>(h - 1 - y) * ((3 * w + 3) & ~3) + 3 * x;
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
};

bool ReadFrameFile(const fs::path& p, FramePicture* out) {
    std::vector<uint8_t> b = Bytes(p);
    const uint8_t* px = DecodeLzoFrame(b.data(), b.size(), &out->w, &out->h, nullptr);
    if (!px) return false;
    out->pixels.assign(px, px + static_cast<size_t>((3 * out->w + 3) & ~3) * out->h);
    return true;
}

class WindowRecordingTest : public RecordingProgramTest {
protected:
    void SetUp() override {
        RecordingProgramTest::SetUp();
        if (IsSkipped()) return;
        shell.states.earth = 0;  // a white view, where the pointer's picture stands out
        const int32_t obj = NewObj(nullptr);
        NewVert(obj, 300, 300, nullptr);
        ASSERT_NO_FATAL_FAILURE(StartOn("recorded"));
    }

    // The window's place on the screen, as the display has it.
    bool Place(int32_t* x, int32_t* y) const {
        std::istringstream info(CommandOutput("xwininfo -id " + std::to_string(window_)));
        std::string line;
        bool gotx = false, goty = false;
        while (std::getline(info, line)) {
            if (std::sscanf(line.c_str(), "  Absolute upper-left X: %d", x) == 1) gotx = true;
            if (std::sscanf(line.c_str(), "  Absolute upper-left Y: %d", y) == 1) goty = true;
        }
        return gotx && goty;
    }
    void MoveTo(int32_t x, int32_t y) {
        ASSERT_EQ(std::system(("xdotool windowmove " + std::to_string(window_) + " " + std::to_string(x) + " " +
                               std::to_string(y)).c_str()),
                  0);
        int32_t px = 0, py = 0;
        ASSERT_TRUE(WaitFor([&] { return Place(&px, &py) && px == x && py == y; }, 5000))
            << "the window stays at " << px << "," << py;
    }
    // F11, pressed again when nothing happened, as a user would.
    void StartRecording() {
        for (int attempt = 0; attempt < 3 && Recording().empty(); ++attempt) {
            ASSERT_TRUE(PressKeys(window_, "F11"));
            WaitFor([&] { return !Recording().empty(); }, 4000);
        }
        ASSERT_FALSE(Recording().empty()) << "no recording folder";
    }
};

TEST_F(WindowRecordingTest, FramesHoldWhatIsOnTheScreenAndAWindowOffItEndsTheRecording) {
    int32_t ww = 0, wh = 0;
    ASSERT_TRUE(plat::DesktopWindowSize(window_, &ww, &wh));
    ASSERT_NO_FATAL_FAILURE(MoveTo(-300, 0));
    ASSERT_NO_FATAL_FAILURE(StartRecording());
    const fs::path recording = Recording();
    ASSERT_TRUE(WaitFor([&] { return Files(recording, ".lzo").size() >= 3; }, 10000)) << "no frames recorded";
    const std::vector<fs::path> frames = Files(recording, ".lzo");
    const std::vector<uint8_t> header = Bytes(frames.back());
    ASSERT_GE(header.size(), 8u);
    EXPECT_EQ(I32(header.data()), ww - 300);  // from the window's 301st column on
    EXPECT_EQ(I32(header.data() + 4), wh);
    // Wholly off the screen the window gives no picture: the recording ends, and its frames are
    // converted, without another F11.
    ASSERT_NO_FATAL_FAILURE(MoveTo(-ww - 100, 0));
    EXPECT_TRUE(WaitFor([&] { return !Files(recording, ".jpg").empty(); }, 20000)) << "the recording goes on";
}

TEST_F(WindowRecordingTest, ThePointerIsDrawnWithItsOwnPictureAtItsHotSpot) {
    // The Select tool's hand over the view's white, well away from the vert.
    const ProgramPicture* hand = FindProgramPicture("hand");
    ASSERT_NE(hand, nullptr);
    int32_t wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(Place(&wx, &wy));
    ASSERT_TRUE(plat::DesktopWindowSize(window_, &ww, &wh));
    const int32_t px = wx + ww / 2 - 100, py = wy + wh / 3;
    ASSERT_NO_FATAL_FAILURE(StartRecording());
    ASSERT_TRUE(MovePointer(px, py));
    const fs::path recording = Recording();
    const size_t before = Files(recording, ".lzo").size();
    ASSERT_TRUE(WaitFor([&] { return Files(recording, ".lzo").size() >= before + 5; }, 10000)) << "no frames recorded";
    // The newest frame may still be being written; the one before it is whole.
    const auto frames = Files(recording, ".lzo");
    FramePicture f;
    ASSERT_TRUE(ReadFrameFile(frames[frames.size() - 2], &f));
    // Every opaque pixel of the picture's outline stands in the frame, the hot spot at the pointer.
    int32_t opaque = 0, matching = 0;
    for (int32_t y = 0; y < hand->height; ++y)
        for (int32_t x = 0; x < hand->width; ++x) {
            const uint32_t c = hand->pixels[static_cast<size_t>(y) * hand->width + x];
            if (c >> 24 != 0xFF || (c & 0xFFFFFF) == 0xFFFFFF) continue;  // its white matches the view's anywhere
            const int32_t fx = px - wx - hand->hotx + x, fy = py - wy - hand->hoty + y;
            if (fx < 0 || fy < 0 || fx >= f.w || fy >= f.h) continue;
            ++opaque;
            matching += f.At(fx, fy) == (c & 0xFFFFFF);
        }
    ASSERT_GT(opaque, 20);
    EXPECT_GE(matching, opaque * 9 / 10) << matching << " of " << opaque << " pixels of the hand";
}

}  // namespace
