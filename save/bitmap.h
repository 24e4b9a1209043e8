// Pictures imported as models: the picture is cut into square cells of the grid spacing, every
// cell that is not background becomes a vert of the cell's colour, same-coloured neighbouring
// cells are gathered into one obj, and rods join neighbouring verts.
//
// Pictures are 24 bits a pixel as blue, green, red, rows from the bottom upward, packed without
// row padding, in blocks from plat::AllocateAligned (platform/image.h). GUI thread only.
#pragma once

#include <cstdint>
#include <string>

// The background value that no cell colour (always opaque) can equal.
constexpr uint32_t kNoBackground = 0x1FFFFFF;

// The rod families the import makes when `autorod` is not 0: along rows, along columns, and the
// two diagonals. Fixed on; nothing changes them.
constexpr int32_t kAutoRodH = 1, kAutoRodV = 1, kAutoRodD = 1, kAutoRodA = 1;

// What an import of a picture did: whether it added anything, and when a limit of the store kept
// it from adding anything, the store's message that says so ("Unable to allocate ...").
struct BitmapImport {
    bool added = false;
    std::string refusal;
};

// Loads the BMP file at `path` and adds it as a model centred on (x, y), with the physics paused
// around the change. 1 when the file was a picture (`result`, when given, says what it did), 0
// when it does not decode (nothing changed).
int32_t InsertBitmap(const char* path, float x, float y, BitmapImport* result = nullptr);

// The clipboard's bitmap as a new picture (free it with plat::FreeAligned) with its size, or null
// when the clipboard holds none or it cannot be copied (`nomemory`, when given, then says whether
// memory could not hold it).
uint8_t* GetClipboardBitmap(int32_t* width, int32_t* height, bool* nomemory = nullptr);

// Adds the picture as a model centred on (x, y); the picture is reduced in place. The caller has
// paused the physics. Returns whether anything was added: a picture smaller than one cell, or one
// that would pass the vert or obj limits, adds nothing; for a limit, `refusal` (when given)
// receives the message.
bool BitmapToModel(int32_t width, int32_t height, uint8_t* pixels, float x, float y, std::string* refusal = nullptr);

// Reduces the picture in place to floor(W/n) x floor(H/n) pixels, packed the same way at the start
// of the block, each new pixel taking the most frequent colour of its n x n block.
void ReduceBitmapBlocks(int32_t width, int32_t height, uint8_t* pixels, int32_t n);

// The colour (opaque ARGB) that covers at least `share` of the picture's border, considering only
// the numerically largest border colour; kNoBackground when it covers less.
uint32_t BorderBackgroundColour(int32_t width, int32_t height, const uint8_t* pixels, double share);
