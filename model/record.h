// The recorder's state: recording the view into numbered frame files, and converting them
// afterwards into BMP or JPEG images on a thread of their own (render/record.h). The view's
// status text reads it, to leave the progress of a conversion alone.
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

// A file the recorder or the converter could not write, and the system's error number.
struct RecordFailure {
    std::string file;
    int error = 0;
    int32_t removed = 0;  // the converter's: frame files removed unconverted after it
};

struct RecordState {
    std::atomic<int32_t> recframe{0};    // see the protocol above; shared with the converter
                                         // (the frame drawing advances it after each capture)
    std::string recordingname;           // "<recording directory>/frame"; GUI thread, read by the converter
    // Recording options (menu settings, not saved with the scene).
    std::atomic<int32_t> recworkspace{0};  // record the view window only
    std::atomic<int32_t> reccursor{1};     // draw the cursor into the frames
    std::atomic<int32_t> rectobmp{0};      // write BMP frames / convert into BMP images
    // The running recording's frames are BMP images: "Record to BMP" as it was when the recording
    // started, so that a switch during it leaves no frame files that no conversion follows.
    std::atomic<int32_t> recbmp{0};

    uint8_t* framebuffer = nullptr;      // kFrameBufferBytes, allocated at first use
    uint8_t* lzowork = nullptr;          // the LZO1X-1 compressor's work area
    uint8_t* viewframe = nullptr;        // the view's frame read back for a recorded frame, kept
    size_t viewframebytes = 0;           // and grown with the view
    uint8_t* inputbuffer = nullptr;      // kConvertInputBytes, the converter's, from its first run
    FrameJpegEncoder* jpeg = nullptr;    // the converter's JPEG encoder, from its first JPEG frame
    plat::Thread converter;              // the running or finished conversion
    std::atomic<bool> stopconversion{false};  // shutdown: end the conversion, keep the frame files
    RecordFailure recordfailure;   // GUI thread: the frame file that ended the recording
    RecordFailure convertfailure;  // the converter's, read once it has ended: the image that ended it
    int32_t leftfrom = 0, leftto = 0;  // the frame files a stopped conversion left (none: 0, 0)
};

extern RecordState record;
