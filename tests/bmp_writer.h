// A small BMP writer for tests: pictures are made in the test, never kept as binary files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bmptest {

struct Rgb { uint8_t r, g, b; };

inline void Put16(std::vector<uint8_t>& o, uint32_t v) { o.push_back(v & 0xFF); o.push_back((v >> 8) & 0xFF); }
inline void Put32(std::vector<uint8_t>& o, uint32_t v) { Put16(o, v & 0xFFFF); Put16(o, v >> 16); }

struct BmpSpec {
    int32_t width = 1, height = 1;
    uint32_t headersize = 40;  // 12, 40, 108 or 124
    uint32_t bpp = 24;
    uint32_t compression = 0;
    bool topdown = false;
    std::vector<Rgb> palette;          // bpp <= 8
    uint32_t masks[3] = {0, 0, 0};     // red, green, blue with compression 3
    // The value stored for pixel (x, y), y = 0 the bottom row: a palette index, a 16 or 32-bit
    // word, or for 24 bits 0xRRGGBB.
    std::function<uint32_t(int32_t, int32_t)> value;
    std::vector<uint8_t> rle;          // the coded stream with compression 1 or 2
};

inline std::vector<uint8_t> WriteBmp(const BmpSpec& s) {
    std::vector<uint8_t> info;
    if (s.headersize == 12) {
        Put32(info, 12); Put16(info, s.width); Put16(info, s.height); Put16(info, 1); Put16(info, s.bpp);
    } else {
        Put32(info, s.headersize); Put32(info, s.width); Put32(info, s.topdown ? -s.height : s.height);
        Put16(info, 1); Put16(info, s.bpp); Put32(info, s.compression);
        Put32(info, s.compression == 1 || s.compression == 2 ? static_cast<uint32_t>(s.rle.size()) : 0);
        Put32(info, 2835); Put32(info, 2835); Put32(info, static_cast<uint32_t>(s.palette.size())); Put32(info, 0);
        if (s.headersize > 40) {
            for (uint32_t m : s.masks) Put32(info, m);
            while (info.size() < s.headersize) info.push_back(0);
        } else if (s.compression == 3) {
            for (uint32_t m : s.masks) Put32(info, m);
        }
    }
    for (const Rgb& c : s.palette) {
        info.push_back(c.b); info.push_back(c.g); info.push_back(c.r);
        if (s.headersize != 12) info.push_back(0);
    }
    std::vector<uint8_t> pix;
    if (s.compression == 1 || s.compression == 2) {
        pix = s.rle;
    } else {
        size_t stride = (static_cast<size_t>(s.width) * s.bpp + 31) / 32 * 4;
        for (int32_t fr = 0; fr < s.height; ++fr) {
            int32_t y = s.topdown ? s.height - 1 - fr : fr;
            std::vector<uint8_t> row(stride, 0);
            for (int32_t x = 0; x < s.width; ++x) {
                uint32_t v = s.value(x, y);
                switch (s.bpp) {
                    case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
                    case 4: row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4)); break;
                    case 8: row[x] = static_cast<uint8_t>(v); break;
                    case 16: row[2 * x] = v & 0xFF; row[2 * x + 1] = (v >> 8) & 0xFF; break;
                    case 24: row[3 * x] = v & 0xFF; row[3 * x + 1] = (v >> 8) & 0xFF; row[3 * x + 2] = (v >> 16) & 0xFF; break;
                    case 32: for (int k = 0; k < 4; ++k) row[4 * x + k] = (v >> (8 * k)) & 0xFF; break;
                }
            }
            pix.insert(pix.end(), row.begin(), row.end());
        }
    }
    std::vector<uint8_t> out = {'B', 'M'};
    uint32_t off = 14 + static_cast<uint32_t>(info.size());
    Put32(out, off + static_cast<uint32_t>(pix.size()));
    Put32(out, 0);
    Put32(out, off);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), pix.begin(), pix.end());
    return out;
}

// A picture in the program's layout (blue, green, red; rows from the bottom; packed) from a
// colour function of (x, y), y = 0 the bottom row.
inline std::vector<uint8_t> MakePicture(int32_t w, int32_t h, const std::function<Rgb(int32_t, int32_t)>& colour) {
    std::vector<uint8_t> p;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            Rgb c = colour(x, y);
            p.push_back(c.b); p.push_back(c.g); p.push_back(c.r);
        }
    return p;
}

}  // namespace bmptest
