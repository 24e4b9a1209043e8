/*
 * Decodes BMP bytes into packed 24-bit pixels and lays out the headers of new 24-bit BMP files.
 * LoadBmpFile reads a file into memory for DecodeBmp, which has ReadHeader fill and check a Header
 * before anything is allocated. Uncompressed rows are bounds-checked there once, so the pixel loop
 * reads unchecked, while run-length streams are checked as DecodeRle walks them. Decoded pixels
 * are blue, green, red, bottom row first, with no row padding. Refused input gives null and leaves
 * width and height unwritten; otherwise the caller owns the buffer.
 */
#include "platform/image.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/column.h"
#include "platform/sys.h"

namespace plat {
namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// Little-endian, built byte by byte, so neither the pointer's alignment nor the host's byte order
// matters.
uint32_t U16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

struct Channel {
    uint32_t mask = 0;
    int32_t shift = 0;
    uint32_t max = 0;  // the largest value of the field
    int32_t bits = 0;
};

// A bit-field mask must be a non-empty run of contiguous bits inside the pixel.
bool MakeChannel(uint32_t mask, int32_t bpp, Channel& c) {
    if (mask == 0) return false;
    // The bpp < 32 test comes first because shifting a 32-bit value by 32 is undefined.
    if (bpp < 32 && (mask >> bpp) != 0) return false;
    int32_t shift = std::countr_zero(mask);
    uint32_t field = mask >> shift;
    // A run of ones plus one shares no bit with itself: 0x1F & 0x20 is 0, but a gapped 0x1B & 0x1C
    // is 0x18 and is refused.
    if ((field & (field + 1)) != 0) return false;
    c = Channel{mask, shift, field, std::popcount(field)};
    return true;
}

// Scales a field to 0..255. Wide fields keep their top 8 bits; narrow ones are scaled with
// rounding, so 5-bit 16 gives (16 * 255 + 15) / 31 = 132 and 31 gives 255. The channel must come
// from a successful MakeChannel, or max is 0 and the division fails.
uint8_t Extract(uint32_t px, const Channel& c) {
    uint32_t v = (px & c.mask) >> c.shift;
    if (c.bits >= 8) return static_cast<uint8_t>(v >> (c.bits - 8));
    return static_cast<uint8_t>((v * 255 + c.max / 2) / c.max);
}

struct Header {
    // After ReadHeader succeeds both are positive; the sign of the stored height survives only in
    // topdown.
    int64_t width = 0, height = 0;
    bool topdown = false;
    uint32_t bpp = 0, compression = 0;
    uint32_t palettecount = 0, paletteentry = 4;
    size_t palettestart = 0;
    size_t pixelstart = 0, pixelend = 0;  // the bytes the pixels may come from
    Channel red, green, blue;
};

// Fills h and returns true only if the palette and, for uncompressed data, every row lie inside
// size. On false, h may be half filled.
bool ReadHeader(const uint8_t* d, size_t size, Header& h) {
    if (size < 18 || d[0] != 'B' || d[1] != 'M') return false;
    uint32_t filesize = U32(d + 2), offbits = U32(d + 10), hs = U32(d + 14);
    // A file that says it is longer than it is was cut short.
    if (filesize != 0 && filesize > size) return false;
    if (hs != 12 && hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124) return false;
    // From here on the header fields can be read without further checks: the shortest long form,
    // 40 bytes, covers the last one used, at ih + 32.
    if (14 + static_cast<size_t>(hs) > size) return false;
    const uint8_t* ih = d + 14;
    uint32_t planes, sizeimage = 0, clrused = 0;
    if (hs == 12) {
        h.width = U16(ih + 4);
        h.height = U16(ih + 6);
        planes = U16(ih + 8);
        h.bpp = U16(ih + 10);
        h.compression = kRgb;
        h.paletteentry = 3;
    } else {
        h.width = static_cast<int32_t>(U32(ih + 4));
        h.height = static_cast<int32_t>(U32(ih + 8));
        planes = U16(ih + 12);
        h.bpp = U16(ih + 14);
        h.compression = U32(ih + 16);
        sizeimage = U32(ih + 20);
        clrused = U32(ih + 32);
    }
    if (planes != 1) return false;
    if (h.height < 0) {
        h.topdown = true;
        h.height = -h.height;  // int64: INT_MIN cannot overflow, and is refused by the size cap
    }
    if (h.width <= 0 || h.height <= 0 || h.width > kBmpMaxSide || h.height > kBmpMaxSide) return false;
    if (h.width * h.height > kBmpMaxPixels) return false;
    uint32_t b = h.bpp;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) return false;
    switch (h.compression) {
        case kRgb: break;
        case kRle8: if (b != 8 || h.topdown) return false; break;
        case kRle4: if (b != 4 || h.topdown) return false; break;
        case kBitFields: if (b != 16 && b != 32) return false; break;
        default: return false;
    }
    h.palettestart = 14 + hs;
    if (h.compression == kBitFields) {
        // The masks follow a 40-byte header; the longer headers hold them inside.
        size_t at = 14 + 40;
        // Here the masks sit between header and palette position, so the pixels may not start
        // before 14 + 40 + 12 = 66.
        if (hs == 40) h.palettestart += 12;
        if (at + 12 > size) return false;
        if (!MakeChannel(U32(d + at), b, h.red) || !MakeChannel(U32(d + at + 4), b, h.green) ||
            !MakeChannel(U32(d + at + 8), b, h.blue))
            return false;
    } else if (b == 16) {
        MakeChannel(0x7C00, 16, h.red), MakeChannel(0x03E0, 16, h.green), MakeChannel(0x001F, 16, h.blue);
    }
    if (b <= 8) {
        uint32_t most = 1u << b;
        // Keeps palettecount at 256 or less, which is what lets DecodeBmp copy into its fixed
        // table. A count of 0 means the full set, 16 entries at 4 bits.
        if (clrused > most) return false;
        h.palettecount = clrused ? clrused : most;
        size_t end = h.palettestart + static_cast<size_t>(h.palettecount) * h.paletteentry;
        // The pixels may not overlap the palette: 256 four-byte entries after a 40-byte header end
        // at 54 + 1024 = 1078, the lowest offset accepted.
        if (end > size || offbits < end) return false;
    } else if (offbits < h.palettestart) {
        return false;
    }
    if (offbits > size) return false;
    h.pixelstart = offbits;
    h.pixelend = size;
    if (h.compression == kRle8 || h.compression == kRle4) {
        if (sizeimage > size - offbits) return false;
        // A size of 0 leaves the stream bounded by the end of the file.
        if (sizeimage) h.pixelend = offbits + sizeimage;
    } else {
        // Rows are padded to 4 bytes, but the last may lack its padding: 3 pixels at 24 bits take
        // a stride of 12, yet only 9 bytes are required of the final row.
        uint64_t stride = (static_cast<uint64_t>(h.width) * b + 31) / 32 * 4;
        uint64_t last = (static_cast<uint64_t>(h.width) * b + 7) / 8;
        if (offbits + stride * static_cast<uint64_t>(h.height - 1) + last > size) return false;
    }
    return true;
}

// Run-length coded pixels into a plane of palette indices, rows from the bottom. Pixels the
// stream skips keep index 0. The stream must end with its end mark or fill the last row.
bool DecodeRle(const uint8_t* d, const Header& h, uint8_t* indices) {
    const bool four = h.compression == kRle4;
    int64_t w = h.width, ht = h.height, x = 0, y = 0;
    size_t p = h.pixelstart, end = h.pixelend;
    auto put = [&](uint8_t index) {
        // Pixels outside the picture are dropped, not wrapped; x still advances and returns to 0
        // only at an end-of-line code.
        if (x < w && y < ht) indices[y * w + x] = index;
        ++x;
    };
    while (y < ht) {
        if (p + 2 > end) return false;
        uint8_t a = d[p], c = d[p + 1];
        p += 2;
        if (a > 0) {
            // In 4-bit data the two nibbles alternate, high first: a = 5 with c = 0x12 gives 1, 2,
            // 1, 2, 1.
            for (int32_t k = 0; k < a; ++k) put(four ? ((k & 1) ? c & 15 : c >> 4) : c);
        } else if (c == 0) {
            x = 0;
            ++y;
        } else if (c == 1) {
            return true;
        } else if (c == 2) {
            // A skip moves right and up from the current position, and may leave the picture
            // because put checks both coordinates.
            if (p + 2 > end) return false;
            x += d[p];
            y += d[p + 1];
            p += 2;
        } else {
            // Five 4-bit pixels need 3 bytes and occupy 4 with the padding.
            size_t bytes = four ? (c + 1u) / 2 : c;
            bytes += bytes & 1;  // absolute runs are padded to whole words
            if (p + bytes > end) return false;
            for (int32_t k = 0; k < c; ++k) put(four ? ((k & 1) ? d[p + k / 2] & 15 : d[p + k / 2] >> 4) : d[p + k]);
            p += bytes;
        }
    }
    return true;
}

}  // namespace

uint8_t* DecodeBmp(const uint8_t* d, size_t size, int32_t* width, int32_t* height) {
    Header h;
    if (!d || !ReadHeader(d, size, h)) return nullptr;
    const int64_t w = h.width, ht = h.height;
    uint8_t palette[256][3] = {};  // blue, green, red; indices past the palette stay black
    // Copies only the three colour bytes, whether an entry is 3 or 4 bytes long.
    for (uint32_t i = 0; i < h.palettecount; ++i) std::memcpy(palette[i], d + h.palettestart + i * h.paletteentry, 3);
    auto* out = static_cast<uint8_t*>(AllocateAligned(static_cast<size_t>(w * ht * 3), false));
    if (!out) return nullptr;
    if (h.compression == kRle8 || h.compression == kRle4) {
        // Decoded apart from the output because skipped pixels must take the colour of palette
        // entry 0.
        std::vector<uint8_t> indices(static_cast<size_t>(w * ht), 0);
        if (!DecodeRle(d, h, indices.data())) {
            FreeAligned(out);
            return nullptr;
        }
        for (int64_t i = 0; i < w * ht; ++i) std::memcpy(out + i * 3, palette[indices[i]], 3);
    } else {
        const uint64_t stride = (static_cast<uint64_t>(w) * h.bpp + 31) / 32 * 4;
        for (int64_t fr = 0; fr < ht; ++fr) {
            const uint8_t* src = d + h.pixelstart + stride * fr;
            // Output is always bottom row first, so with 4 rows the first row of a top-down file
            // lands in row 3.
            uint8_t* dst = out + (h.topdown ? ht - 1 - fr : fr) * w * 3;
            for (int64_t x = 0; x < w; ++x, dst += 3) {
                switch (h.bpp) {
                    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by
                    // 5.
                    case 1: std::memcpy(dst, palette[(src[x >> 3] >> (7 - (x & 7))) & 1], 3); break;
                    case 4: std::memcpy(dst, palette[(x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4], 3); break;
                    case 8: std::memcpy(dst, palette[src[x]], 3); break;
                    case 24: std::memcpy(dst, src + x * 3, 3); break;
                    case 16:
                    case 32: {
                        // ReadHeader sets no channels for this layout, so it must not reach
                        // Extract; the first three bytes are already in output order.
                        if (h.bpp == 32 && h.compression == kRgb) {
                            std::memcpy(dst, src + x * 4, 3);
                            break;
                        }
                        uint32_t px = h.bpp == 16 ? U16(src + x * 2) : U32(src + x * 4);
                        dst[0] = Extract(px, h.blue);
                        dst[1] = Extract(px, h.green);
                        dst[2] = Extract(px, h.red);
                        break;
                    }
                }
            }
        }
    }
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(ht);
    return out;
}

uint8_t* LoadBmpFile(const char* path, int32_t* width, int32_t* height) {
    std::vector<uint8_t> bytes;
    // The largest picture we accept, with its headers, fits well inside this.
    constexpr size_t kMaxFile = size_t{1} << 30;
    if (!ReadRegularFile(path, kMaxFile, &bytes)) return nullptr;
    return DecodeBmp(bytes.data(), bytes.size(), width, height);
}

// Allocates a whole bottom-up 24-bit file and writes header fields only; the pixels are left to
// the caller, who owns the buffer. The size pointer may be null and is set only on success.
uint8_t* NewBmpFile(int32_t width, int32_t height, uint32_t* size) {
    if (width < 1 || height < 1 || width > kBmpMaxSide || height > kBmpMaxSide) return nullptr;
    // Widened before multiplying so the product cannot overflow 32 bits.
    if (int64_t{width} * height > kBmpMaxPixels) return nullptr;
    uint32_t total = kBmpHeaderBytes + BmpStride(width) * static_cast<uint32_t>(height);
    auto* file = static_cast<uint8_t*>(AllocateAligned(total));
    if (!file) return nullptr;
    auto put16 = [file](uint32_t at, uint32_t v) {
        file[at] = static_cast<uint8_t>(v);
        file[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](uint32_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, total);
    put32(10, kBmpHeaderBytes);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    if (size) *size = total;
    return file;
}

}  // namespace plat
