// Recording the view into numbered frame files, and converting them afterwards into BMP or JPEG
// images on a thread of their own. The frame file's layout and the recorder's state are in
// model/record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/record.h"
#include "platform/ui.h"

// 1 when the LZO library cannot start (the program then ends with "LZO_INIT failed"), else 0.
int32_t InitLzo();
// Captures the window a recording records and writes the frame as frame file or BMP frame number
// `recframe`; 1 when it was written, 0 on any failure (the caller then ends the recording).
int32_t CaptureRecordFrame();
// The window's pixels as seen on screen (bottom-up B, G, R rows padded to 4 bytes) in a block
// from plat::AllocateAligned that the caller frees, with the cursor drawn in on request; null on
// failure.
uint8_t* CaptureWindowBitmap(plat::UiWindow window, int32_t* width, int32_t* height, int32_t drawcursor);
// The frame file of the pixels in the frame buffer, `length` its byte count; null when the pixel
// data is empty or longer than kMaxFramePixelBytes.
uint8_t* CompressFrameLzo(const uint8_t* pixels, int32_t width, int32_t height, uint32_t* length);
// Creates or truncates the file and writes all `count` bytes; 1 only when every byte was written.
int32_t WriteWholeFile(const void* buffer, size_t count, const char* filename);
// Writes the pixels as a 24-bit BMP file; 1 only when the whole file was written.
int32_t WriteBmpFile(const uint8_t* pixels, int32_t width, int32_t height, const char* filename);
// "<recording name>_<number as %06d>.<extension>".
std::string FrameFileName(int32_t number, const char* extension);
// Bytes of one padded row and of a whole picture; 0 for a size that is not positive, and the
// picture's count in 64 bits so that no header can overflow it.
uint32_t PaddedRowBytes(int32_t width);
int64_t PixelBytes(int32_t width, int32_t height);

// The converter. ConvertLzos is the thread's body; StartConversion runs it on `record.converter`
// (false when the thread cannot start); StopConversion ends a running conversion after its current
// frame, leaving the frames not converted as frame files, and waits for it (shutdown).
void ConvertLzos(void* unused);
bool StartConversion();
void StopConversion();
// Decodes a frame file held in memory into the frame buffer; null when it is rejected.
uint8_t* DecodeLzoFrame(const uint8_t* input, size_t length, int32_t* width, int32_t* height, uint32_t* decoded);
// Encodes bottom-up B, G, R pixels (rows padded to 4 bytes) as a JPEG image into the encoder's
// buffer, `count` its byte count; null when the library refuses the frame (too large, too wide),
// which never ends the program.
uint8_t* EncodeFrameJpeg(const uint8_t* pixels, int32_t width, int32_t height, uint32_t* count);
void InitFrameJpegEncoder();
// The same pixels as a JPEG file of the given quality (0-100) made with a compressor of its own,
// for pictures beside the converter (the PDF's page); false when the library refuses them.
bool EncodeJpegImage(const uint8_t* pixels, int32_t width, int32_t height, int32_t quality, std::vector<uint8_t>* out);
void ReleaseFrameJpegEncoder();
// Frees the frame buffer, the work area, the input buffer and the encoder after stopping the
// converter (shutdown).
void ReleaseRecordResources();
// What a recording leaves unconverted at the end: which frames, and the folder their frame files
// stay in; empty when it leaves none.
std::string FramesLeftText();
