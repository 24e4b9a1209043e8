// Frame files and their conversion: the LZO round trip, damaged frames, BMP and JPEG images, the
// converter's progress, cancel and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/resource.h>

#include "jpeg_decode.h"
#include "platform/column.h"
#include "platform/image.h"
#include "render/hooks.h"
#include "render/record.h"

namespace fs = std::filesystem;

namespace {

// Bottom-up B, G, R rows padded to 4 bytes, each pixel from `colour` (x, y with y = 0 the top row),
// 0xRRGGBB.
template <typename F>
std::vector<uint8_t> Frame(int32_t w, int32_t h, F colour) {
    uint32_t stride = PaddedRowBytes(w);
    // Padding bytes start as zero, so whole buffers can be compared, not just their pixels.
    std::vector<uint8_t> px(size_t{stride} * h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t c = colour(x, y);
            // The callback counts y from the top while memory starts with the bottom row, hence h
            // - 1 - y.
            uint8_t* p = px.data() + size_t{stride} * (h - 1 - y) + 3 * x;
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    return px;
}

// The channels follow different patterns, so swapped colours or flipped rows change the bytes.
// Pixel (10, 5) is 70, 15, 10 ^ 5 = 15, that is 0x460F0F.
std::vector<uint8_t> Gradient(int32_t w, int32_t h) {
    return Frame(w, h, [](int32_t x, int32_t y) { return uint32_t(x * 7 % 256) << 16 | uint32_t(y * 3 % 256) << 8 | uint32_t((x ^ y) & 0xFF); });
}

std::vector<uint8_t> Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Copies the file out of the encoder's buffer. The check is an EXPECT because gtest's ASSERT
// cannot be used in a function that returns a value; a failure gives an empty vector.
std::vector<uint8_t> FrameFile(const std::vector<uint8_t>& px, int32_t w, int32_t h) {
    uint32_t length = 0;
    uint8_t* file = CompressFrameLzo(px.data(), w, h, &length);
    EXPECT_NE(file, nullptr);
    return file ? std::vector<uint8_t>(file, file + length) : std::vector<uint8_t>{};
}

// A fresh folder per test, the recording name inside it, and the converter's sinks.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("revaruz_record_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A path prefix, not a file: FrameFileName adds the number and the extension to it.
        record.recordingname = (dir / "frame").string();
        record.rectobmp = 0;
        record.recframe = 0;
        statuses.clear();
        done = 0;
        // Cleared so that a callback set by an earlier test cannot act on this one.
        onstatus = nullptr;
        // Stores the text first and then runs the test's callback, still inside the converter's
        // report. A test can thus cancel, stop or change the format at an exact frame.
        renderhooks.conversionprogress = [](const char* text) {
            statuses.push_back(text);
            if (onstatus) onstatus(text);
        };
        renderhooks.conversiondone = [] { ++done; };
    }
    void TearDown() override {
        // Has to come first: a conversion still running would otherwise meet cleared hooks and a
        // deleted folder.
        StopConversion();
        renderhooks.conversionprogress = nullptr;
        renderhooks.conversiondone = nullptr;
        record.rectobmp = 0;
        fs::remove_all(dir);
    }
    // Writes frames 1..n of w x h and sets the counter as the record command leaves it.
    void Record(int32_t n, int32_t w = 16, int32_t h = 8) {
        for (int32_t i = 1; i <= n; ++i) {
            std::vector<uint8_t> file = FrameFile(Gradient(w, h), w, h);
            ASSERT_EQ(WriteWholeFile(file.data(), file.size(), FrameFileName(i, "lzo").c_str()), 1);
        }
        // A finished recording waiting for conversion is the negative of the next frame number: 25
        // frames give -26, and an empty recording gives -1.
        record.recframe = -(n + 1);
    }
    // The extension is compared with its dot, as in ".jpg", while Has and FrameFileName take it
    // without one.
    int32_t Count(const char* extension) const {
        int32_t n = 0;
        for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == extension;
        return n;
    }
    bool Has(int32_t i, const char* extension) const { return fs::exists(FrameFileName(i, extension)); }

    fs::path dir;
    static inline std::vector<std::string> statuses;
    static inline int32_t done = 0;
    static inline void (*onstatus)(const char*) = nullptr;
};

TEST_F(RecordTest, FrameFileRoundTripsBitForBit) {
    ASSERT_EQ(InitLzo(), 0);
    std::vector<uint8_t> px = Gradient(320, 240);
    // 320 * 3 = 960 bytes a row, which needs no padding, times 240 rows.
    ASSERT_EQ(px.size(), 230400u);
    std::vector<uint8_t> file = FrameFile(px, 320, 240);
    ASSERT_GE(file.size(), 9u);
    // Width and height as little-endian 32-bit numbers: 320 is 0x140, stored as 40 01 00 00, and
    // 240 is 0xF0.
    const uint8_t head[] = {0x40, 0x01, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x00};
    EXPECT_TRUE(std::equal(head, head + 8, file.begin()));
    // The stream ends with the end marker.
    EXPECT_EQ(file[file.size() - 3], 0x11);
    EXPECT_EQ(file[file.size() - 2], 0x00);
    EXPECT_EQ(file[file.size() - 1], 0x00);
    // Through a file and back.
    std::string name = FrameFileName(1, "lzo");
    EXPECT_EQ(name, (dir / "frame_000001.lzo").string());
    ASSERT_EQ(WriteWholeFile(file.data(), file.size(), name.c_str()), 1);
    std::vector<uint8_t> back = Slurp(name);
    int32_t w = 0, h = 0;
    uint32_t decoded = 0;
    uint8_t* pixels = DecodeLzoFrame(back.data(), back.size(), &w, &h, &decoded);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(decoded, 230400u);
    EXPECT_EQ(std::memcmp(pixels, px.data(), px.size()), 0);
    // Six digits are a minimum width; a longer number is written in full, not cut.
    EXPECT_EQ(FrameFileName(1234567, "bmp"), (dir / "frame_1234567.bmp").string());
}

TEST_F(RecordTest, FrameSizesAndRefusals) {
    // 101 * 3 = 303 bytes, rounded up to a multiple of 4.
    EXPECT_EQ(PaddedRowBytes(101), 304u);
    std::vector<uint8_t> one = Gradient(101, 1);
    std::vector<uint8_t> file = FrameFile(one, 101, 1);
    int32_t w = 0, h = 0;
    uint32_t decoded = 0;
    EXPECT_NE(DecodeLzoFrame(file.data(), file.size(), &w, &h, &decoded), nullptr);
    EXPECT_EQ(decoded, 304u);
    // 2400 x 2400 is 17280000 bytes of pixels, more than a frame file holds.
    std::vector<uint8_t> big(size_t{7200} * 2400, 0x55);
    uint32_t length = 0;
    EXPECT_EQ(CompressFrameLzo(big.data(), 2400, 2400, &length), nullptr);
    // An empty or negative size is refused whatever the buffer holds.
    EXPECT_EQ(CompressFrameLzo(big.data(), 0, 10, &length), nullptr);
    EXPECT_EQ(CompressFrameLzo(big.data(), 10, -1, &length), nullptr);
    // The row of 0xC0000000 bytes still fits in 32 unsigned bits, but eight of them are
    // 25769803776, so the product has to be made in 64 bits.
    EXPECT_EQ(PixelBytes(0x40000000, 8), int64_t{0xC0000000} * 8);
}

TEST_F(RecordTest, DamagedFrameFilesAreRefused) {
    std::vector<uint8_t> good = FrameFile(Gradient(40, 30), 40, 30);
    // Applies one change to a fresh copy, so each case has a single kind of damage.
    auto with = [&](auto change) {
        std::vector<uint8_t> f = good;
        change(f);
        return f;
    };
    // Overwrites the size in the first eight bytes, lowest byte first, and leaves the compressed
    // stream as it was.
    auto header = [](std::vector<uint8_t>& f, int32_t w, int32_t h) {
        for (size_t i = 0; i < 4 && f.size() >= 8; ++i) {
            f[i] = uint8_t(uint32_t(w) >> (8 * i));
            f[4 + i] = uint8_t(uint32_t(h) >> (8 * i));
        }
    };
    // A stream must decode to exactly the size its header states. Width 41 needs rows of 124
    // bytes, 3720 in all, while the stream holds 40 x 30 at 120 a row, 3600.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"shorter than a header and a byte", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 10)},
        {"bytes after the end marker", with([](auto& f) { f.push_back(0); })},
        {"width 0", with([&](auto& f) { header(f, 0, 30); })},
        {"height -1", with([&](auto& f) { header(f, 40, -1); })},
        {"a size that overflows 32 bits", with([&](auto& f) { header(f, 0x40000000, 8); })},
        {"a size whose rows wrap to the real length", with([&](auto& f) { header(f, 0x55555556, 30); })},
        {"another size than the stream's", with([&](auto& f) { header(f, 41, 30); })},
        {"a broken stream", with([](auto& f) { f[9] = 0xFF; f[10] = 0xFF; f[11] = 0xFF; })},
    };
    for (const Case& c : cases) {
        // -7 marks the outputs as untouched: a refused file must leave the caller's width alone.
        int32_t w = -7, h = -7;
        EXPECT_EQ(DecodeLzoFrame(c.bytes.data(), c.bytes.size(), &w, &h, nullptr), nullptr) << c.name;
        EXPECT_EQ(w, -7) << c.name;
    }
    int32_t w = 0, h = 0;
    // The unchanged file still decodes, so the refusals above come from the damage. The decoded
    // length may be left out by passing null.
    EXPECT_NE(DecodeLzoFrame(good.data(), good.size(), &w, &h, nullptr), nullptr);
}

TEST_F(RecordTest, BmpFramesAreReadableAndShortWritesFail) {
    std::vector<uint8_t> px = Gradient(101, 7);
    std::string name = FrameFileName(1, "bmp");
    ASSERT_EQ(WriteBmpFile(px.data(), 101, 7, name.c_str()), 1);
    std::vector<uint8_t> f = Slurp(name);
    // 54 is the 14-byte file header and the 40-byte info header. The pixels are 304 * 7 = 2128
    // bytes with their padding.
    ASSERT_EQ(f.size(), 54 + px.size());
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    // Reads a little-endian number byte by byte, so neither alignment nor the machine's byte order
    // matters. The fields below are the file size at 2, the start of the pixels at 10, the info
    // header's size at 14 and the image size at 34.
    auto u32 = [&](size_t at) { return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24; };
    EXPECT_EQ(u32(2), 54 + px.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(34), px.size());
    int32_t w = 0, h = 0;
    uint8_t* back = plat::DecodeBmp(f.data(), f.size(), &w, &h);
    ASSERT_NE(back, nullptr);
    // The decoder returns rows without padding, 303 bytes against 304 in the source, so they are
    // compared one by one. The row order is the same in both.
    for (int32_t r = 0; r < 7; ++r) EXPECT_EQ(std::memcmp(back + 303 * r, px.data() + 304 * r, 303), 0) << r;
    plat::FreeAligned(back);
    EXPECT_EQ(WriteBmpFile(px.data(), 101, 7, (dir / "missing" / "x.bmp").c_str()), 0);
    // On Linux this device accepts an open and fails writes for lack of space, which imitates a
    // full disk.
    if (fs::exists("/dev/full")) {
        // 1048576 bytes, enough for the 512 x 512 frame below, which reads 786432 of them.
        std::vector<uint8_t> lots(1 << 20, 1);
        EXPECT_EQ(WriteWholeFile(lots.data(), lots.size(), "/dev/full"), 0);
        EXPECT_EQ(WriteBmpFile(lots.data(), 512, 512, "/dev/full"), 0);
    }
}

TEST_F(RecordTest, JpegFramesStandUprightWithTheirColours) {
    ReleaseFrameJpegEncoder();  // never made yet, or made by another test: either way fine
    ReleaseFrameJpegEncoder();
    // Red top-left, green top-right, blue bottom-left, white bottom-right.
    auto quadrant = [](int32_t x, int32_t y) -> uint32_t {
        bool right = x >= 160, bottom = y >= 120;
        return !bottom ? (right ? 0x00FF00 : 0xFF0000) : (right ? 0xFFFFFF : 0x0000FF);
    };
    std::vector<uint8_t> px = Frame(320, 240, quadrant);
    uint32_t count = 0;
    uint8_t* jpeg = EncodeFrameJpeg(px.data(), 320, 240, &count);
    ASSERT_NE(jpeg, nullptr);
    ASSERT_GT(count, 100u);
    const uint8_t soi[] = {0xFF, 0xD8, 0xFF, 0xE0};
    EXPECT_TRUE(std::equal(soi, soi + 4, jpeg));
    // Two bytes each for the start marker, the APP0 marker and its length come before the name.
    EXPECT_EQ(std::memcmp(jpeg + 6, "JFIF", 4), 0);
    // The first luminance entry: 16 at 30 percent.
    const uint8_t* dqt = nullptr;
    // Looks for the first quantisation table, marker FF DB. The bound p + 5 keeps dqt[5] inside
    // the image.
    for (const uint8_t* p = jpeg; p + 5 < jpeg + count; ++p)
        if (p[0] == 0xFF && p[1] == 0xDB) {
            dqt = p;
            break;
        }
    ASSERT_NE(dqt, nullptr);
    // After the marker and two length bytes comes the table's number in the low four bits; 0 is
    // the luminance table here.
    EXPECT_EQ(dqt[4] & 0x0F, 0);
    // 16 * 0.30 = 4.8, rounded to 5. Another quality setting would change this value.
    EXPECT_EQ(dqt[5], 5);
    DecodedJpeg d = DecodeJpeg(jpeg, count);
    ASSERT_EQ(d.w, 320);
    ASSERT_EQ(d.h, 240);
    // The middle of each quadrant, far from the borders where the colours mix.
    for (auto [x, y] : {std::pair{80, 60}, std::pair{240, 60}, std::pair{80, 180}, std::pair{240, 180}}) {
        uint32_t want = quadrant(x, y);
        const uint8_t* p = d.rgb.data() + size_t{3} * (y * 320 + x);
        EXPECT_NEAR(p[0], (want >> 16) & 0xFF, 8) << x << "," << y;
        EXPECT_NEAR(p[1], (want >> 8) & 0xFF, 8) << x << "," << y;
        EXPECT_NEAR(p[2], want & 0xFF, 8) << x << "," << y;
    }
}

TEST_F(RecordTest, JpegTooLargeForItsBufferIsAbandonedNotFatal) {
    // Noise hardly compresses: the largest frame of it needs more than the 4 MiB buffer.
    uint32_t seed = 12345;
    std::vector<uint8_t> px(size_t{PaddedRowBytes(2364)} * 2364);
    // The multiplication wraps at 32 bits by design, and the top byte is taken because the low
    // bits of such a generator repeat after a short period.
    for (uint8_t& b : px) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    uint32_t count = 0;
    EXPECT_EQ(EncodeFrameJpeg(px.data(), 2364, 2364, &count), nullptr) << count;
    // A row wider than the format allows is refused by the library, which must not end us.
    EXPECT_EQ(EncodeFrameJpeg(px.data(), 65501, 1, &count), nullptr);
    // The encoder is still good for the next frame.
    std::vector<uint8_t> small = Gradient(64, 48);
    // Both failures above leave an encoding half done; a valid image now shows that the encoder
    // was put back in order.
    uint8_t* jpeg = EncodeFrameJpeg(small.data(), 64, 48, &count);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(DecodeJpeg(jpeg, count).w, 64);
}

TEST_F(RecordTest, ConversionShowsItsProgressAndLeavesImagesOnly) {
    Record(25);
    ASSERT_TRUE(StartConversion());
    // The conversion runs in its own thread. Joining it first makes it correct to read the
    // statuses, the counter and the files.
    record.converter.Join();
    EXPECT_EQ(statuses, (std::vector<std::string>{"0 / 25", "10 / 25", "20 / 25", "25 / 25"}));
    EXPECT_EQ(Count(".jpg"), 25);
    EXPECT_EQ(Count(".lzo"), 0);
    EXPECT_EQ(record.recframe.load(), 0);
    EXPECT_EQ(done, 1);
    std::vector<uint8_t> jpg = Slurp(FrameFileName(7, "jpg"));
    DecodedJpeg d = DecodeJpeg(jpg.data(), jpg.size());
    EXPECT_EQ(d.w, 16);
    EXPECT_EQ(d.h, 8);
}

TEST_F(RecordTest, EmptyRecordingConvertsNothing) {
    record.recframe = -1;
    // Called directly, the conversion runs in the test's own thread and is finished when it
    // returns.
    ConvertLzos(nullptr);
    // The opening and closing reports are both made even when there is no frame between them.
    EXPECT_EQ(statuses, (std::vector<std::string>{"0 / 0", "0 / 0"}));
    EXPECT_EQ(record.recframe.load(), 0);
}

TEST_F(RecordTest, CancelFinishesTheFrameThenDeletesTheRest) {
    Record(300, 4, 4);
    onstatus = [](const char* text) {
        // Moving the counter by one while the conversion runs is the request to cancel. It arrives
        // with the report for frame 40, and that frame is still converted.
        if (std::string(text) == "40 / 300") record.recframe.fetch_sub(1);
    };
    ConvertLzos(nullptr);
    // Converting reports every 10 frames, deleting every 100. The last text appears twice because
    // the closing report follows the one for frame 300.
    EXPECT_EQ(statuses, (std::vector<std::string>{"0 / 300", "10 / 300", "20 / 300", "30 / 300", "40 / 300",
                                                  "100 / 300", "200 / 300", "300 / 300", "300 / 300"}));
    EXPECT_EQ(Count(".jpg"), 40);
    EXPECT_EQ(Count(".lzo"), 0);
    EXPECT_TRUE(Has(40, "jpg"));
    EXPECT_EQ(record.recframe.load(), 0);
}

TEST_F(RecordTest, DamagedFramesStayAndTheOthersConvert) {
    Record(6);
    fs::resize_file(FrameFileName(2, "lzo"), 20);  // cut short
    fs::remove(FrameFileName(4, "lzo"));             // missing
    // Appends bytes behind the end marker, which makes the file as unusable as a shortened one.
    std::ofstream(FrameFileName(5, "lzo"), std::ios::app) << "tail";
    ConvertLzos(nullptr);
    // A frame file goes once its image exists. A damaged one stays on disk without an image, and
    // the gap at 4 does not end the loop.
    for (int32_t i : {1, 3, 6}) EXPECT_TRUE(Has(i, "jpg") && !Has(i, "lzo")) << i;
    for (int32_t i : {2, 5}) EXPECT_TRUE(!Has(i, "jpg") && Has(i, "lzo")) << i;
    EXPECT_FALSE(Has(4, "jpg"));
}

TEST_F(RecordTest, RecordToBmpDuringAConversionMakesTheRestBmp) {
    Record(25);
    onstatus = [](const char* text) {
        if (std::string(text) == "10 / 25") record.rectobmp = 1;
    };
    ConvertLzos(nullptr);
    // The report for frame 10 comes before its image is written, so the switch already applies to
    // frame 10 and frames 1 to 9 are JPEG.
    for (int32_t i = 1; i <= 25; ++i) EXPECT_EQ(Has(i, "bmp"), i >= 10) << i;
    EXPECT_EQ(Count(".jpg"), 9);
    EXPECT_EQ(Count(".lzo"), 0);
    std::vector<uint8_t> bmp = Slurp(FrameFileName(12, "bmp"));
    int32_t w = 0, h = 0;
    uint8_t* px = plat::DecodeBmp(bmp.data(), bmp.size(), &w, &h);
    EXPECT_EQ(w, 16);
    plat::FreeAligned(px);
}

TEST_F(RecordTest, StopAtShutdownKeepsTheFramesNotConverted) {
    Record(200, 64, 64);
    onstatus = [](const char* text) {
        if (std::string(text) == "20 / 200") record.stopconversion = true;
    };
    ASSERT_TRUE(StartConversion());
    // May ask for the stop before frame 20 is reached, so the checks below use a sum and an upper
    // bound, not exact counts.
    StopConversion();
    EXPECT_FALSE(record.converter.Joinable());
    EXPECT_EQ(record.recframe.load(), 0);
    // No frame is lost: each is either an image or still a frame file, unlike after a cancel,
    // which deletes the rest.
    EXPECT_EQ(Count(".jpg") + Count(".lzo"), 200);
    EXPECT_LE(Count(".jpg"), 20);
    // The end says which frames stay unconverted and where.
    const int32_t first = Count(".jpg") + 1;
    char expected[256];
    // The first number appears plainly and again with six digits, as in the file's name. With 12
    // images it is 13 and frame_000013.lzo.
    std::snprintf(expected, sizeof expected, "frames %d to 200 were not converted; their frame files stay in '%s' as frame_%06d.lzo to frame_000200.lzo",
                  first, dir.c_str(), first);
    EXPECT_NE(FramesLeftText().find(expected), std::string::npos) << FramesLeftText();
    EXPECT_TRUE(Has(first, "lzo"));
}

// A folder that stops taking bytes (here the process's file size limit, which holds for root too)
// in the middle of a conversion: the image that could not be written goes, the conversion stops
// there and removes the frame files it did not convert, and says which image and why.
TEST_F(RecordTest, AnImageThatCannotBeWrittenEndsTheConversionLeavingNothingUnfinished) {
    Record(30, 64, 64);
    // By default this signal ends the process when a file passes the limit. Ignored, the write
    // fails with EFBIG instead, which the converter can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Static so that the callback without captures can build the small limit from it.
    static rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    onstatus = [](const char* text) {
        if (std::string(text) != "10 / 30") return;
        rlimit small = before;
        // Only the soft limit drops, since a lowered hard limit could not be raised again without
        // privileges. 64 bytes are too few for a JPEG, so frame 10 fails.
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
    };
    ConvertLzos(nullptr);
    // Restored before anything else is checked, because the limit holds for the whole process and
    // would break later tests.
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(Count(".jpg"), 9);
    EXPECT_EQ(Count(".lzo"), 0);
    // An empty file here would be an image that was begun and not removed.
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
    EXPECT_EQ(record.convertfailure.file, FrameFileName(10, "jpg"));
    EXPECT_EQ(record.convertfailure.error, EFBIG);
    // Frames 10 to 30 are 21 files: the frame whose image failed is counted with those not
    // reached.
    EXPECT_EQ(record.convertfailure.removed, 21);
    EXPECT_EQ(statuses.back(), "30 / 30");
    EXPECT_EQ(record.recframe.load(), 0);
    // A write refused by a device leaves the device alone.
    if (fs::exists("/dev/full")) {
        std::vector<uint8_t> lots(1 << 16, 1);
        EXPECT_EQ(WriteWholeFile(lots.data(), lots.size(), "/dev/full"), 0);
        // A failed write removes its unfinished file, and this shows that a device node is exempt,
        // even when the test runs as root.
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

}  // namespace
