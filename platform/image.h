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

// [SECTION] BMP files made in memory

// The 24-bit BMP file the program writes, little-endian:
//
//   offset  size   value
//   0       2      "BM"
//   2       4      total size = 54 + H x S
//   6       4      0
//   10      4      54, where the pixels start
//   14      4      40, the info header's size
//   18      4      width W
//   22      4      height H, positive: the bottom row comes first
//   26      2      1 plane
//   28      2      24 bits a pixel
//   30      24     0: no compression, no image size, resolution or palette
//   54      H x S  rows of B, G, R bytes, S = 3 W rounded up to a multiple of 4
constexpr uint32_t kBmpHeaderBytes = 54;
inline uint32_t BmpStride(int32_t width) { return (static_cast<uint32_t>(width) * 3 + 3) & ~3u; }

// A whole BMP file of that layout with its header filled in and its pixels zero, in a block from
// AllocateAligned (free it with FreeAligned); `size` gets its byte count. Null for a side below 1
// or above kBmpMaxSide, more than kBmpMaxPixels pixels, or when the block cannot be had.
uint8_t* NewBmpFile(int32_t width, int32_t height, uint32_t* size);

// [SECTION] Text drawn into pictures

// The faces the program asks for. Each back end maps them to installed families with the metrics
// the sizes were worked out for: a sans, a serif and a monospaced face.
enum class FontFace : int32_t { Sans, Serif, Mono };

// A font as the drawing code asks for it. Text is bytes, shown as Latin-1.
struct FontSpec {
    FontFace face = FontFace::Sans;
    int32_t height = 16;     // cell height in pixels (ascent plus descent), at least 1
    int32_t width = 0;       // average character width in pixels; 0 keeps the face's own
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool smooth = false;     // antialiased edges; off, every pixel is fully text or untouched
};

struct FontMeasure {
    int32_t height;           // cell height, as asked for
    int32_t ascent;           // from the cell's top to the baseline
    int32_t externalleading;  // space the face wants between lines
    int32_t avecharwidth;     // the asked-for width, or the face's average
};

// The metrics of `font`.
FontMeasure MeasureFont(const FontSpec& font);
// The advance of `count` bytes of `text` in `font`, in pixels.
int32_t MeasureTextWidth(const FontSpec& font, const char* text, int32_t count);
// The family a face stands for on this machine (for reports and tests).
const char* FontFamilyName(FontFace face);

// A picture to draw text and simple shapes into, white when made. Colours are 0xRRGGBB; rectangles
// run from (x0, y0) to (x1, y1) with the right and bottom edge left out, y downward.
class TextCanvas {
public:
    TextCanvas(int32_t width, int32_t height);
    ~TextCanvas();
    TextCanvas(const TextCanvas&) = delete;
    TextCanvas& operator=(const TextCanvas&) = delete;

    // False when the picture could not be made; drawing into it then does nothing.
    bool Valid() const;
    void FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
    // Every pixel of the rectangle (right and bottom edges excluded) turned to its inverse colour.
    void InvertRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // The ellipse inside the rectangle, filled or as a one-pixel outline, without smoothing.
    void FillEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
    void DrawEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
    // A line of `thickness` pixels from (x0, y0) to (x1, y1), both ends included.
    void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness, uint32_t colour);
    // Draws `count` bytes of `text` with the cell's top-left corner at (x, y), glyphs only. With
    // `cellwidth` above 0 byte i starts at x + i x cellwidth, so that a monospaced line keeps its
    // grid whatever the face's own advance.
    void DrawText(const FontSpec& font, int32_t x, int32_t y, const char* text, int32_t count,
                  uint32_t colour, int32_t cellwidth);
    // Writes the picture as rows of B, G, R bytes, the bottom row first, `stride` bytes apart.
    void ReadRowsBottomUp(uint8_t* out, uint32_t stride) const;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace plat
