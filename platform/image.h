// Our own reader of BMP pictures. It turns every common variant into the one picture layout the
// program works with: 24 bits a pixel as blue, green, red, rows from the bottom row upward, packed
// without row padding (3 W bytes a row), in a block from plat::AllocateAligned.
//
// Accepted: the 12-byte core header and the 40, 52, 56, 108 and 124-byte info headers; 1, 4 and
// 8 bits a pixel with a palette; 16 bits (5-5-5, or bit fields such as 5-6-5); 24 bits; 32 bits
// (plain or bit fields, the fourth byte dropped); run-length coded 8 and 4-bit pictures; rows from
// the top (negative height) for the uncoded ones. Everything else is refused, and so is any
// header field that does not fit the bytes actually there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// Pictures larger than this are refused, so that sizes stay far from overflow and a small
// run-length coded file cannot ask for a huge block.
constexpr int32_t kBmpMaxSide = 32768;
constexpr int64_t kBmpMaxPixels = int64_t{1} << 26;

// Decodes the BMP file held in `data`. Returns the picture (free it with FreeAligned) and its size
// in `width` and `height`, or null when the bytes are not a picture we accept or the block cannot
// be allocated. `width` and `height` are left alone on failure.
uint8_t* DecodeBmp(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// Reads the file at `path` and decodes it as above; null when it cannot be read or decoded.
uint8_t* LoadBmpFile(const char* path, int32_t* width, int32_t* height);

}  // namespace plat
