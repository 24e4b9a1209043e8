// The BMP reader: every accepted variant decodes to the same picture; lying or cut headers are
// refused.
#include <gtest/gtest.h>

#include <cstring>

#include "bmp_writer.h"
#include "platform/column.h"
#include "platform/image.h"

using namespace bmptest;

namespace {

// Colours every depth can hold exactly: channels 0 or 255.
const Rgb kColours[4] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};

// Row 0 reads 0 1 2 3 0 1 2 and row 1 starts at 2, so with four colours a pixel differs from its
// right and lower neighbours, and a slipped column or row shows.
uint32_t Pattern(int32_t x, int32_t y) { return static_cast<uint32_t>((x + 2 * y) % 4); }

// Red goes in the high byte: {255, 0, 0} becomes 0xFF0000.
uint32_t Rgb24(const Rgb& c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

struct Decoded {
    std::vector<uint8_t> pixels;
    int32_t w = -1, h = -1;
    bool ok = false;
};

// Copies the picture into a vector and releases the decoder's buffer, which belongs to the caller
// and needs FreeAligned. A null return leaves ok false.
Decoded Decode(const std::vector<uint8_t>& file) {
    Decoded d;
    uint8_t* p = plat::DecodeBmp(file.data(), file.size(), &d.w, &d.h);
    if (p) {
        d.ok = true;
        // The decoded rows are packed at three bytes a pixel, without the padding the file has.
        // The cast comes first so that the product is computed in size_t.
        d.pixels.assign(p, p + static_cast<size_t>(d.w) * d.h * 3);
        plat::FreeAligned(p);
    }
    return d;
}

// Describes the common picture at a given depth. The value function returns the raw number stored
// for a pixel: a palette index up to 8 bits, a packed colour above that.
BmpSpec Variant(uint32_t bpp, int32_t w, int32_t h, int32_t ncolours) {
    BmpSpec s;
    s.width = w;
    s.height = h;
    s.bpp = bpp;
    if (bpp <= 8) {
        s.palette.assign(kColours, kColours + ncolours);
        // ncolours is captured by value because the function is kept in the spec and runs after
        // Variant has returned.
        s.value = [ncolours](int32_t x, int32_t y) { return Pattern(x, y) % ncolours; };
    } else if (bpp == 24 || bpp == 32) {
        s.value = [ncolours](int32_t x, int32_t y) { return Rgb24(kColours[Pattern(x, y) % ncolours]); };
    } else {  // 5-5-5
        s.value = [ncolours](int32_t x, int32_t y) {
            const Rgb& c = kColours[Pattern(x, y) % ncolours];
            // 255 >> 3 is 31, so red is stored as 0x7C00 and white as 0x7FFF. The reader has to
            // widen 31 back to 255 for the pictures to match.
            return uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | uint32_t(c.b >> 3);
        };
    }
    return s;
}

TEST(BmpReader, EveryVariantGivesTheSamePicture) {
    const int32_t w = 7, h = 5;  // odd sizes: every row needs padding
    struct Case {
        const char* what;
        BmpSpec spec;
        int32_t ncolours;
    };
    std::vector<Case> cases;
    cases.push_back({"24 bits", Variant(24, w, h, 4), 4});
    cases.push_back({"32 bits", Variant(32, w, h, 4), 4});
    cases.push_back({"16 bits 5-5-5", Variant(16, w, h, 4), 4});
    cases.push_back({"8-bit palette", Variant(8, w, h, 4), 4});
    cases.push_back({"4-bit palette", Variant(4, w, h, 4), 4});
    // One bit can index two colours only, so the expected picture is reduced to two as well.
    cases.push_back({"1-bit palette", Variant(1, w, h, 2), 2});
    {
        BmpSpec s = Variant(24, w, h, 4);
        s.topdown = true;
        cases.push_back({"24 bits from the top", s, 4});
        s = Variant(8, w, h, 4);
        s.topdown = true;
        cases.push_back({"8 bits from the top", s, 4});
        s = Variant(24, w, h, 4);
        s.headersize = 12;
        cases.push_back({"core header 24 bits", s, 4});
        s = Variant(4, w, h, 4);
        s.headersize = 12;
        s.palette.resize(16, Rgb{0, 0, 0});  // a core header's palette is always full
        cases.push_back({"core header 4 bits", s, 4});
        s = Variant(24, w, h, 4);
        s.headersize = 124;
        cases.push_back({"long header", s, 4});
        s = Variant(16, w, h, 4);
        s.compression = 3;
        // Compression 3 means the channels are found through these masks: five bits of red, six of
        // green, five of blue.
        s.masks[0] = 0xF800, s.masks[1] = 0x07E0, s.masks[2] = 0x001F;
        s.value = [](int32_t x, int32_t y) {
            const Rgb& c = kColours[Pattern(x, y)];
            // Green keeps six bits, 255 >> 2 = 63, which lands at 0x07E0 and fills its mask
            // exactly.
            return uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 2) << 5 | uint32_t(c.b >> 3);
        };
        cases.push_back({"16 bits 5-6-5 fields", s, 4});
        s = Variant(32, w, h, 4);
        s.compression = 3;
        s.headersize = 108;
        s.masks[0] = 0xFF000000, s.masks[1] = 0x00FF0000, s.masks[2] = 0x0000FF00;
        // The colour moves up one byte to fit the masks, so red is 0xFF00007F. The low 0x7F lies
        // outside all three masks and must not leak into a channel.
        s.value = [](int32_t x, int32_t y) { return Rgb24(kColours[Pattern(x, y)]) << 8 | 0x7F; };
        cases.push_back({"32 bits fields in a long header", s, 4});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = Decode(WriteBmp(c.spec));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.w, w);
        EXPECT_EQ(d.h, h);
        // One expectation serves all the cases, so files stored from the top must come out in the
        // same row order as the others.
        EXPECT_EQ(d.pixels, MakePicture(w, h, [&](int32_t x, int32_t y) { return kColours[Pattern(x, y) % c.ncolours]; }));
    }
}

TEST(BmpReader, RunLengthCodesWithRunsDeltasAndAbsoluteRuns) {
    // 6 x 3, 8 bits: row 0 = 2x1, 3 absolute (2 3 1), 1x0; row 1 skipped by a delta except its
    // last pixel; row 2 = 6x3.
    BmpSpec s;
    s.width = 6, s.height = 3, s.bpp = 8, s.compression = 1;
    s.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // {0, 3, 2, 3, 1, 0} is an absolute run of three indices plus a byte that pads it to an even
    // length. {0, 2, 5, 0} moves five pixels right and no row down, {0, 0} ends a row and {0, 1}
    // ends the picture.
    s.rle = {2, 1, 0, 3, 2, 3, 1, 0, 1, 0, 0, 0, 0, 2, 5, 0, 1, 3, 0, 0, 6, 3, 0, 1};
    Decoded d = Decode(WriteBmp(s));
    ASSERT_TRUE(d.ok);
    // The five pixels the delta jumps over are expected as index 0, which is black in this
    // palette.
    const uint32_t idx[3][6] = {{1, 1, 2, 3, 1, 0}, {0, 0, 0, 0, 0, 3}, {3, 3, 3, 3, 3, 3}};
    EXPECT_EQ(d.pixels, MakePicture(6, 3, [&](int32_t x, int32_t y) { return s.palette[idx[y][x]]; }));

    // The same in 4 bits: runs alternate the two nibbles.
    BmpSpec f = s;
    f.bpp = 4, f.compression = 2;
    // {4, 0x12} gives 1 2 1 2, then the absolute run gives 3 1 2. That makes seven pixels for a
    // row of six: the last one falls past the width and must neither fail the file nor disturb the
    // row.
    f.rle = {4, 0x12, 0, 3, 0x31, 0x20, 0, 1, 0, 1};
    d = Decode(WriteBmp(f));
    ASSERT_TRUE(d.ok);
    const uint32_t idx4[6] = {1, 2, 1, 2, 3, 1};
    // The stream ends after one row, so just its 6 * 3 = 18 bytes are compared.
    EXPECT_EQ(std::vector<uint8_t>(d.pixels.begin(), d.pixels.begin() + 18),
              MakePicture(6, 1, [&](int32_t x, int32_t) { return s.palette[idx4[x]]; }));
}

TEST(BmpReader, RefusesCutLyingAndUnknownFiles) {
    const std::vector<uint8_t> good = WriteBmp(Variant(24, 7, 5, 4));
    // Takes the file by value, so the original stays good for the next case. The value is written
    // low byte first, as BMP fields are: 257 over four bytes becomes 01 01 00 00.
    auto patched = [&](size_t at, uint32_t value, int bytes, std::vector<uint8_t> f) {
        for (int k = 0; k < bytes; ++k) f[at + k] = (value >> (8 * k)) & 0xFF;
        return f;
    };
    // Every cut of a good file is refused, also when its file size field does not tell.
    for (const std::vector<uint8_t>& whole : {good, patched(2, 0, 4, WriteBmp(Variant(24, 8, 5, 4)))}) {
        // The second file is 8 pixels wide, so its 24-byte rows have no padding and even the last
        // byte cut off belongs to a pixel.
        for (size_t n = 0; n < whole.size(); ++n) {
            int32_t w = -1, h = -1;
            EXPECT_EQ(plat::DecodeBmp(whole.data(), n, &w, &h), nullptr) << n << " bytes";
            // A refused file must leave the caller's sizes untouched.
            EXPECT_EQ(w, -1);
        }
    }
    BmpSpec pal = Variant(8, 4, 2, 4);
    const std::vector<uint8_t> p8 = WriteBmp(pal);
    BmpSpec rle;
    rle.width = 4, rle.height = 2, rle.bpp = 8, rle.compression = 1, rle.palette = {{0, 0, 0}};
    rle.rle = {4, 0, 0, 0, 4, 0};  // no end mark: the stream stops inside row 1
    BmpSpec fields = Variant(16, 4, 2, 4);
    fields.compression = 3;
    // The first mask has a gap between its two groups of bits, so it describes no single channel.
    fields.masks[0] = 0xF0F0, fields.masks[1] = 0x0F00, fields.masks[2] = 0x000F;
    BmpSpec rletop = rle;
    rletop.rle = {4, 0, 0, 0, 4, 0, 0, 1};
    // Copied before topdown is set: this stream has its end mark and the normal row order, so its
    // case below can be refused for the size field alone.
    BmpSpec rleok = rletop;
    rletop.topdown = true;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    // The patched cases each change one field of an acceptable file, so a refusal points at that
    // field. For example, seven 24-bit pixels pad to 24 bytes a row, so a height of 6 asks for 144
    // bytes where five rows left 120.
    const Case cases[] = {
        {"not BM", patched(0, 'X', 1, good)},
        {"file size beyond the bytes", patched(2, static_cast<uint32_t>(good.size() + 1), 4, good)},
        {"pixels offset beyond the file", patched(10, static_cast<uint32_t>(good.size() + 1), 4, good)},
        {"pixels offset inside the header", patched(10, 20, 4, good)},
        {"unknown header size", patched(14, 64, 4, good)},
        {"two planes", patched(26, 2, 2, good)},
        {"2 bits a pixel", patched(28, 2, 2, good)},
        {"compressed as a photograph", patched(30, 4, 4, good)},
        {"zero width", patched(18, 0, 4, good)},
        {"negative width", patched(18, 0xFFFFFFFF, 4, good)},
        {"height INT_MIN", patched(22, 0x80000000u, 4, good)},
        {"too wide", patched(18, 40000, 4, good)},
        {"rows beyond the file", patched(22, 6, 4, good)},
        {"more colours than the depth holds", patched(46, 257, 4, p8)},
        {"palette beyond the pixels", patched(46, 200, 4, p8)},
        {"run-length without its end", WriteBmp(rle)},
        {"run-length from the top", WriteBmp(rletop)},
        {"broken bit field", WriteBmp(fields)},
        {"run-length size beyond the file", patched(34, 1000, 4, WriteBmp(rleok))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Decode(c.file).ok);
    }
}

TEST(BmpReader, IndicesPastThePaletteAreBlackAndFilesLoad) {
    BmpSpec s = Variant(8, 3, 1, 2);
    // The palette has two entries: index 0 is its black, while 100 and 200 lie past its end and
    // must give black instead of reading beyond it.
    s.value = [](int32_t x, int32_t) { return static_cast<uint32_t>(x * 100); };  // 0, 100, 200
    Decoded d = Decode(WriteBmp(s));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0}));

    std::string path = ::testing::TempDir() + "image_test.bmp";
    std::vector<uint8_t> file = WriteBmp(Variant(24, 7, 5, 4));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    // Closing writes out the buffered bytes; loading before that could find a cut file.
    std::fclose(f);
    int32_t w = 0, h = 0;
    uint8_t* p = plat::LoadBmpFile(path.c_str(), &w, &h);
    ASSERT_NE(p, nullptr);
    // The temporary from Decode lives until the whole expression ends, so its data pointer is
    // still valid during the comparison.
    EXPECT_EQ(std::memcmp(p, Decode(file).pixels.data(), 7 * 5 * 3), 0);
    plat::FreeAligned(p);
    EXPECT_EQ(plat::LoadBmpFile((path + ".missing").c_str(), &w, &h), nullptr);
}

}  // namespace
