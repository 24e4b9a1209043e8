// F11 records the running program's window into a new folder of numbered frames; F11 again stops
// the recording and the frames are converted into JPEG images of the window's size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "e2e/program.h"
#include "platform/sys.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

bool Key(uint32_t window, const char* key) {
    std::string command = "xdotool windowfocus --sync " + std::to_string(window) + " key --clearmodifiers " + key +
                          " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::vector<fs::path> Files(const fs::path& folder, const char* extension) {
    std::vector<fs::path> out;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(folder, ignored))
        if (e.path().extension() == extension) out.push_back(e.path());
    return out;
}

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

// Disabled until the running program draws its frames under the virtual display: frames are
// captured after each presented frame, and none is presented there yet.
TEST(RecordingTest, DISABLED_F11RecordsFramesAndConvertsThemWhenStopped) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
    if (std::system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    char folder[] = "/tmp/revaruz_rec_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    fs::path work = folder;
    fs::path old = fs::current_path();
    fs::current_path(work);  // the recording folder is made in the program's current folder
    Child program = Start({});
    fs::current_path(old);
    uint32_t window = WaitForWindow(program, "Rev Aruz", 20000);
    ASSERT_NE(window, 0u) << ErrorOutput(program);
    plat::SleepMs(1500);  // start-up ends and frames are drawn
    ASSERT_TRUE(Key(window, "F11"));
    fs::path recording;
    for (int i = 0; i < 100 && recording.empty(); ++i) {
        for (const auto& e : fs::directory_iterator(work))
            if (e.is_directory() && e.path().filename().string().rfind("Zori_", 0) == 0) recording = e.path();
        plat::SleepMs(50);
    }
    ASSERT_FALSE(recording.empty()) << "no recording folder";
    for (int i = 0; i < 100 && Files(recording, ".lzo").size() < 5; ++i) plat::SleepMs(50);
    ASSERT_TRUE(Key(window, "F11"));
    size_t recorded = 0;
    for (int i = 0; i < 400; ++i) {
        recorded = Files(recording, ".jpg").size();
        if (recorded >= 5 && Files(recording, ".lzo").empty()) break;
        plat::SleepMs(50);
    }
    EXPECT_GE(recorded, 5u);
    EXPECT_TRUE(Files(recording, ".lzo").empty());
    int32_t ww = 0, wh = 0, jw = 0, jh = 0;
    ASSERT_TRUE(plat::DesktopWindowSize(window, &ww, &wh));
    std::vector<fs::path> jpgs = Files(recording, ".jpg");
    ASSERT_FALSE(jpgs.empty());
    ASSERT_TRUE(JpegSize(jpgs.front(), &jw, &jh));
    // The main window as the program draws it: its client, without the desktop's frame.
    EXPECT_NEAR(jw, ww, 16);
    EXPECT_NEAR(jh, wh, 64);
    EXPECT_EQ(CloseAndWaitExit(program, window), 0) << ErrorOutput(program);
    ErrorOutput(program);
    fs::remove_all(work);
}

}  // namespace
