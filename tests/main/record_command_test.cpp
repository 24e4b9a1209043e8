// The record switch: a recording starts in a new folder, stops into a conversion that leaves
// pictures, goes straight back to idle with "Record to BMP", and a conversion can be cancelled.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "main/filecmds.h"
#include "model/commands.h"
#include "model/shell.h"
#include "platform/ui.h"
#include "render/record.h"

namespace fs = std::filesystem;

namespace {

class RecordCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::HeadlessReset();
        old = fs::current_path();
        dir = fs::temp_directory_path() /
              ("revaruz_recordcmd_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        record.recframe = 0;
        record.rectobmp = 0;
        shell.states.speed = 11;  // a lockstep already: the frame rate is left alone
    }
    void TearDown() override {
        StopConversion();
        record.recframe = 0;
        record.rectobmp = 0;
        fs::current_path(old);
        fs::remove_all(dir);
        plat::HeadlessReset();
    }
    void Record() {
        intptr_t result = 0;
        ASSERT_TRUE(FileCommand(ID_M_FILE_RECORD, 0, &result));
    }
    // Frames 1..n as the capture would have written them.
    void WriteFrames(int32_t n) {
        std::vector<uint8_t> px(PaddedRowBytes(8) * 6, 0x80);
        for (int32_t i = 1; i <= n; ++i) {
            uint32_t length = 0;
            uint8_t* file = CompressFrameLzo(px.data(), 8, 6, &length);
            ASSERT_EQ(WriteWholeFile(file, length, FrameFileName(i, "lzo").c_str()), 1);
        }
        record.recframe = n + 1;
    }
    int32_t Count(const fs::path& folder, const char* extension) {
        int32_t k = 0;
        for (const auto& e : fs::directory_iterator(folder)) k += e.path().extension() == extension;
        return k;
    }
    fs::path old, dir;
};

TEST_F(RecordCommandTest, StartsInANewFolderAndConvertsWhenStopped) {
    Record();
    EXPECT_EQ(record.recframe.load(), 1);
    fs::path folder = fs::path(record.recordingname).parent_path();
    EXPECT_EQ(folder.filename().string().rfind("Zori_", 0), 0u);
    EXPECT_TRUE(fs::is_directory(folder));
    WriteFrames(5);
    Record();
    record.converter.Join();
    EXPECT_EQ(record.recframe.load(), 0);
    EXPECT_EQ(Count(folder, ".jpg"), 5);
    EXPECT_EQ(Count(folder, ".lzo"), 0);
}

TEST_F(RecordCommandTest, BmpFramesNeedNoConversion) {
    record.rectobmp = 1;
    Record();
    record.rectobmp = 0;  // switched off meanwhile: the recording's frames are BMP images still
    record.recframe = 4;
    Record();
    EXPECT_EQ(record.recframe.load(), 0);
    EXPECT_FALSE(record.converter.Joinable());
}

// "Record to BMP" switched on during a recording of frame files: its frames are converted, into
// BMP images as the option now says.
TEST_F(RecordCommandTest, FrameFilesAreConvertedWhateverTheOptionBecame) {
    Record();
    fs::path folder = fs::path(record.recordingname).parent_path();
    WriteFrames(3);
    record.rectobmp = 1;
    Record();
    record.converter.Join();
    record.rectobmp = 0;
    EXPECT_EQ(record.recframe.load(), 0);
    EXPECT_EQ(Count(folder, ".bmp"), 3);
    EXPECT_EQ(Count(folder, ".lzo"), 0);
}

TEST_F(RecordCommandTest, TheSwitchDuringAConversionCancelsIt) {
    record.recframe = -4;  // three frames being converted
    Record();
    EXPECT_EQ(record.recframe.load(), -5);
}

}  // namespace
