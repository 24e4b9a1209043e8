// Text in the view, drawn into small 24-bit BMP files in memory: the opcode names on logic
// symbols, the quoted labels and single glyphs of vert texts, and the text boxes (edit fields,
// buttons, check boxes, radio buttons) that logics drive. The caller turns a file into a texture
// with opaque white as the transparent colour, and frees it with plat::FreeAligned. The file's
// layout is plat::NewBmpFile's.
//
// Sizes follow the scene states `cleartext` and `zoom`: with bit 0 of `cleartext` set (sizing)
// text is drawn at its size on screen; with another bit set and bit 0 clear (points) a text box is
// drawn at its size on screen but reported at its unscaled size.
//
// GUI thread only.
#pragma once

#include <cstdint>

// Pictures of more than this many pixels a side are refused before any font is made, whatever
// the caller's limits, so that a header or a zoom cannot ask for a huge block.
constexpr int32_t kTextBitmapMaxSide = 16384;

// Renders `count` bytes of `text`: with `symbol` set a logic symbol (bold sans, height 60, on a
// square of at least 240), else with `quoted` set a label (sans, height 36 or the height in the
// second byte after a first byte of 1 or 2), else one glyph (bold mono, height 96). `width` and
// `height` (either may be null) hold limits on entry, 0 for none, and the bitmap's size on return.
// Returns the BMP file, `size` its byte count; null when a limit is exceeded or no picture can be
// made.
uint8_t* TextToBitmap(const char* text, int32_t count, uint32_t* size, int32_t symbol, int32_t quoted,
                      int32_t* width, int32_t* height);
// Renders the text box of the whole vert text `vtext` (1024 bytes) with its frame, content,
// selection and caret; the limits and the result as for TextToBitmap.
uint8_t* TextBoxToBitmap(const char* vtext, uint32_t* size, int32_t* width, int32_t* height);
// The box's text and back colour as 0x00BBGGRR.
uint32_t TextBoxTextColour(const char* vtext);
uint32_t TextBoxBackColour(const char* vtext);

// The colours the text box builder paints with, 0xRRGGBB.
constexpr uint32_t kSymbolTextColour = 0xF4F4F4;
constexpr uint32_t kLabelTextColour = 0xC8C8C8;
constexpr uint32_t kSelectionBackColour = 0xB4E0B4;
