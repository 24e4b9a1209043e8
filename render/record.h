// Recording the view into numbered frame files, and converting them afterwards into BMP or JPEG
// images on a thread of their own.
//
// Frame file (".lzo"), little-endian:
//
//   offset  size   field
//   0       4      width in pixels (signed 32-bit)
//   4       4      height in pixels (signed 32-bit)
//   8       rest   the pixels (bottom-up rows of B, G, R, each row padded to 4 bytes) as one
//                  LZO1X-1 stream, ending with the format's end marker 0x11 0x00 0x00
//
// The pixel data is 1 to 16777215 bytes long (kMaxFramePixelBytes); a larger frame is not
// recorded as a frame file. LZO has no check of its own, so a frame is accepted only when the
// stream ends exactly at the file's end and decodes to exactly height x padded row bytes.
//
// BMP frames and converted BMP images have the layout of plat::NewBmpFile (with the image size
// field filled in). Frame n of a recording is "<recording name>_<n as %06d>.lzo", ".bmp" or
// ".jpg".
//
// `recframe` protocol: 0 idle; n > 0 recording, n the number of the next frame (from 1);
// -(N + 1) while the converter converts N frames, and any change of that value cancels the
// conversion, which sets the counter back to 0 when it ends. The frame buffer holds a frame file
// while one is written and the decoded pixels while the converter decodes one; the two never
// overlap, because a recording starts only while `recframe` is 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys.h"
#include "platform/ui.h"

constexpr int32_t kMaxFramePixelBytes = 0xFFFFFF;
// Room for the header and the LZO stream of the largest frame (the stream may grow by n / 16 +
// 64 + 3 bytes on incompressible data).
constexpr size_t kFrameBufferBytes = 8 + kMaxFramePixelBytes + kMaxFramePixelBytes / 16 + 64 + 3;
constexpr size_t kConvertInputBytes = 16777216;     // the largest frame file the converter reads
constexpr size_t kFrameJpegBufferBytes = 4194304;   // one JPEG image of the converter

struct FrameJpegEncoder;

struct RecordState {
    std::atomic<int32_t> recframe{0};    // see the protocol above; shared with the converter
                                         // (the frame drawing advances it after each capture)
    std::string recordingname;           // "<recording directory>/frame"; GUI thread, read by the converter
    // Recording options (menu settings, not saved with the scene).
    std::atomic<int32_t> recworkspace{0};  // record the view window only
    std::atomic<int32_t> reccursor{1};     // draw the cursor into the frames
    std::atomic<int32_t> rectobmp{0};      // write BMP frames / convert into BMP images

    uint8_t* framebuffer = nullptr;      // kFrameBufferBytes, allocated at first use
    uint8_t* lzowork = nullptr;          // the LZO1X-1 compressor's work area
    uint8_t* viewframe = nullptr;        // the view's frame read back for a recorded frame, kept
    size_t viewframebytes = 0;           // and grown with the view
    uint8_t* inputbuffer = nullptr;      // kConvertInputBytes, the converter's, from its first run
    FrameJpegEncoder* jpeg = nullptr;    // the converter's JPEG encoder, from its first JPEG frame
    plat::Thread converter;              // the running or finished conversion
    std::atomic<bool> stopconversion{false};  // shutdown: end the conversion, keep the frame files

    // The converter's progress text and its end, from the conversion thread: these must not block
    // and must hand the work to the GUI thread (the end hook there sets the status icon to "off"
    // and calls UpdateView (1, -1)). Null: nothing is shown.
    void (*viewstatus)(const char* text) = nullptr;
    void (*conversiondone)() = nullptr;
};

extern RecordState record;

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
