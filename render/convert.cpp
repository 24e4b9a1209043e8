// The frame converter: frame files into BMP or JPEG images, on a thread of its own.
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t
#include <jpeglib.h>
#include <lzo/lzo1x.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/column.h"
#include "render/hooks.h"
#include "render/record.h"

// [SECTION] JPEG encoder

// One libjpeg compressor for the whole run, writing into one fixed buffer. The library's errors
// come back here through a jump instead of ending the process; the frame is then abandoned.
struct FrameJpegEncoder {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    jpeg_destination_mgr destination;
    std::jmp_buf bail;
    uint8_t* buffer = nullptr;  // kFrameJpegBufferBytes
    size_t count = 0;           // bytes of the last image
};

namespace {

FrameJpegEncoder* EncoderOf(j_common_ptr cinfo) { return static_cast<FrameJpegEncoder*>(cinfo->client_data); }

[[noreturn]] void FrameJpegErrorExit(j_common_ptr cinfo) { std::longjmp(EncoderOf(cinfo)->bail, 1); }

void FrameJpegQuiet(j_common_ptr, int) {}

}  // namespace

void FrameJpegInitDestination(j_compress_ptr cinfo) {
    FrameJpegEncoder* e = EncoderOf(reinterpret_cast<j_common_ptr>(cinfo));
    e->destination.next_output_byte = e->buffer;
    e->destination.free_in_buffer = kFrameJpegBufferBytes;
}

// The buffer never grows: an image that does not fit is abandoned (its frame file stays), since
// suspending here would only make the library fail later.
boolean FrameJpegEmptyOutputBuffer(j_compress_ptr cinfo) {
    FrameJpegErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
}

void FrameJpegTermDestination(j_compress_ptr cinfo) {
    FrameJpegEncoder* e = EncoderOf(reinterpret_cast<j_common_ptr>(cinfo));
    e->count = kFrameJpegBufferBytes - e->destination.free_in_buffer;
}

void InitFrameJpegEncoder() {
    if (record.jpeg) return;
    auto* e = new FrameJpegEncoder;
    e->buffer = static_cast<uint8_t*>(plat::AllocateAligned(kFrameJpegBufferBytes, false));
    if (!e->buffer) {
        delete e;
        return;
    }
    e->cinfo.err = jpeg_std_error(&e->errors);
    e->cinfo.client_data = e;
    e->errors.error_exit = FrameJpegErrorExit;
    e->errors.emit_message = FrameJpegQuiet;
    if (setjmp(e->bail)) {
        jpeg_destroy_compress(&e->cinfo);
        plat::FreeAligned(e->buffer);
        delete e;
        return;
    }
    jpeg_create_compress(&e->cinfo);
    e->cinfo.client_data = e;
    e->destination.init_destination = FrameJpegInitDestination;
    e->destination.empty_output_buffer = FrameJpegEmptyOutputBuffer;
    e->destination.term_destination = FrameJpegTermDestination;
    e->cinfo.dest = &e->destination;
    e->cinfo.input_components = 3;
    e->cinfo.in_color_space = JCS_EXT_BGR;  // the bytes of a captured frame
    jpeg_set_defaults(&e->cinfo);
    // The standard tables at 30 percent: what the library's quality scale calls 85.
    jpeg_set_linear_quality(&e->cinfo, 30, FALSE);
    e->cinfo.dct_method = JDCT_FLOAT;
    e->cinfo.smoothing_factor = 0;
    e->cinfo.mem->max_memory_to_use = 33554432;
    record.jpeg = e;
}

void ReleaseFrameJpegEncoder() {
    FrameJpegEncoder* e = record.jpeg;
    if (!e) return;
    jpeg_destroy_compress(&e->cinfo);
    plat::FreeAligned(e->buffer);
    delete e;
    record.jpeg = nullptr;
}

uint8_t* EncodeFrameJpeg(const uint8_t* pixels, int32_t width, int32_t height, uint32_t* count) {
    InitFrameJpegEncoder();
    FrameJpegEncoder* e = record.jpeg;
    int64_t bytes = PixelBytes(width, height);
    if (!e || !pixels || bytes < 1 || bytes > kMaxFramePixelBytes) return nullptr;
    // Nothing with a destructor lives between here and the jump back.
    if (setjmp(e->bail)) {
        jpeg_abort_compress(&e->cinfo);
        return nullptr;
    }
    e->cinfo.image_width = static_cast<JDIMENSION>(width);
    e->cinfo.image_height = static_cast<JDIMENSION>(height);
    jpeg_start_compress(&e->cinfo, TRUE);
    const uint32_t stride = PaddedRowBytes(width);
    // The bottom row comes first in memory: feeding from the last row makes the image upright.
    while (e->cinfo.next_scanline < e->cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t{stride} * (height - 1 - e->cinfo.next_scanline));
        jpeg_write_scanlines(&e->cinfo, &row, 1);
    }
    jpeg_finish_compress(&e->cinfo);
    if (count) *count = static_cast<uint32_t>(e->count);
    return e->buffer;
}

namespace {

// A compressor for one picture, with the library's errors jumping back instead of ending us.
struct OneJpeg {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    std::jmp_buf bail;
    unsigned char* data = nullptr;
    unsigned long size = 0;
};

[[noreturn]] void OneJpegErrorExit(j_common_ptr cinfo) { std::longjmp(static_cast<OneJpeg*>(cinfo->client_data)->bail, 1); }

// Returns false when the library gave up; nothing with a destructor may live in here.
bool CompressOne(OneJpeg& j, const uint8_t* pixels, int32_t width, int32_t height, int32_t quality) {
    if (setjmp(j.bail)) return false;
    j.cinfo.image_width = static_cast<JDIMENSION>(width);
    j.cinfo.image_height = static_cast<JDIMENSION>(height);
    j.cinfo.input_components = 3;
    j.cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&j.cinfo);
    jpeg_set_quality(&j.cinfo, quality, TRUE);
    jpeg_mem_dest(&j.cinfo, &j.data, &j.size);
    jpeg_start_compress(&j.cinfo, TRUE);
    const uint32_t stride = PaddedRowBytes(width);
    while (j.cinfo.next_scanline < j.cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t{stride} * (height - 1 - j.cinfo.next_scanline));
        jpeg_write_scanlines(&j.cinfo, &row, 1);
    }
    jpeg_finish_compress(&j.cinfo);
    return true;
}

}  // namespace

bool EncodeJpegImage(const uint8_t* pixels, int32_t width, int32_t height, int32_t quality, std::vector<uint8_t>* out) {
    if (!pixels || !out || PixelBytes(width, height) < 1) return false;
    OneJpeg j;
    j.cinfo.err = jpeg_std_error(&j.errors);
    j.errors.error_exit = OneJpegErrorExit;
    j.errors.emit_message = FrameJpegQuiet;
    j.cinfo.client_data = &j;
    jpeg_create_compress(&j.cinfo);
    j.cinfo.client_data = &j;
    bool ok = CompressOne(j, pixels, width, height, quality);
    if (ok) out->assign(j.data, j.data + j.size);
    jpeg_destroy_compress(&j.cinfo);
    std::free(j.data);
    return ok;
}

// [SECTION] Frame files

namespace {

int32_t Get32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

}  // namespace

uint8_t* DecodeLzoFrame(const uint8_t* input, size_t length, int32_t* width, int32_t* height, uint32_t* decoded) {
    if (!input || length < 9 || length > kMaxFramePixelBytes) return nullptr;
    int32_t w = Get32(input), h = Get32(input + 4);
    // The size is checked before decoding, in 64 bits: a header may claim anything.
    int64_t expected = PixelBytes(w, h);
    if (expected < 1 || expected > kMaxFramePixelBytes) return nullptr;
    if (!record.framebuffer) record.framebuffer = static_cast<uint8_t*>(plat::AllocateAligned(kFrameBufferBytes, false));
    if (!record.framebuffer) return nullptr;
    lzo_uint out = static_cast<lzo_uint>(kFrameBufferBytes);
    int rc = lzo1x_decompress_safe(input + 8, static_cast<lzo_uint>(length - 8), record.framebuffer, &out, nullptr);
    // Trailing bytes after the end marker come back as LZO_E_INPUT_NOT_CONSUMED.
    if (rc != LZO_E_OK || static_cast<int64_t>(out) != expected) return nullptr;
    *width = w;
    *height = h;
    if (decoded) *decoded = static_cast<uint32_t>(out);
    return record.framebuffer;
}

// [SECTION] The conversion thread

namespace {

void Status(const char* format, int32_t a, int32_t b) {
    if (!renderhooks.conversionprogress) return;
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    renderhooks.conversionprogress(text);
}

// Reads the whole file into the input buffer; its length, or -1 when it is missing, too long or
// reads short.
int64_t ReadFrameFile(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return -1;
    int64_t result = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size >= 0 && static_cast<uint64_t>(size) <= kConvertInputBytes && std::fseek(f, 0, SEEK_SET) == 0 &&
            std::fread(record.inputbuffer, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size))
            result = size;
    }
    std::fclose(f);
    return result;
}

enum class Converted { kDone, kSkipped, kUnwritable };

Converted ConvertFrame(int32_t i) {
    std::string lzo = FrameFileName(i, "lzo");
    int64_t length = ReadFrameFile(lzo);
    if (length < 0) return Converted::kSkipped;
    int32_t w = 0, h = 0;
    uint8_t* pixels = DecodeLzoFrame(record.inputbuffer, static_cast<size_t>(length), &w, &h, nullptr);
    if (!pixels) return Converted::kSkipped;
    int32_t written = 0;
    std::string image;
    if (record.rectobmp.load()) {
        image = FrameFileName(i, "bmp");
        written = WriteBmpFile(pixels, w, h, image.c_str());
    } else {
        uint32_t count = 0;
        uint8_t* jpeg = EncodeFrameJpeg(pixels, w, h, &count);
        if (!jpeg) return Converted::kSkipped;
        image = FrameFileName(i, "jpg");
        written = WriteWholeFile(jpeg, count, image.c_str());
    }
    if (!written) {
        record.convertfailure = RecordFailure{image, errno, 0};
        return Converted::kUnwritable;
    }
    std::error_code ignored;
    std::filesystem::remove(lzo, ignored);
    return Converted::kDone;
}

// Removes the frame files from..to, showing the progress at every hundredth; how many there were.
int32_t RemoveFrameFiles(int32_t from, int32_t to, int32_t n) {
    int32_t removed = 0;
    std::error_code ignored;
    for (int32_t i = from; i <= to; ++i) {
        if (std::filesystem::remove(FrameFileName(i, "lzo"), ignored)) ++removed;
        if (i % 100 == 0) Status("%d / %d", i, n);
    }
    return removed;
}

}  // namespace

void ConvertLzos(void*) {
    const int32_t c = record.recframe.load();
    const int32_t n = c < 0 ? -(c + 1) : 0;
    record.convertfailure = RecordFailure{};
    record.leftfrom = record.leftto = 0;
    Status("0 / %d", n, 0);
    if (!record.inputbuffer) record.inputbuffer = static_cast<uint8_t*>(plat::AllocateAligned(kConvertInputBytes, false));
    int32_t i = 1;
    // Without its buffer the converter leaves every frame file as it is.
    bool stopped = !record.inputbuffer;
    bool cancelled = false;
    for (; i <= n && !stopped; ++i) {
        if (record.recframe.load() != c) {
            cancelled = true;
            break;
        }
        // The program is ending at once: the frames not converted yet stay as frame files.
        if (record.stopconversion.load()) stopped = true;
        if (stopped) break;
        if (i % 10 == 0) Status("%d / %d", i, n);
        // An image that cannot be written (a full or read-only folder) ends the conversion: the
        // frames after it would fail alike, and their frame files, which nothing else reads,
        // would only fill the folder.
        if (ConvertFrame(i) == Converted::kUnwritable) {
            record.convertfailure.removed = RemoveFrameFiles(i, i, n);
            ++i;
            cancelled = true;
            break;
        }
    }
    if (cancelled) {
        // Cancelled or failed: the frames not yet converted go.
        record.convertfailure.removed += RemoveFrameFiles(i, n, n);
    } else if (i <= n) {
        record.leftfrom = i;
        record.leftto = n;
    }
    Status("%d / %d", n, n);
    record.recframe.store(0);
    if (renderhooks.conversiondone) renderhooks.conversiondone();
}

bool StartConversion() {
    record.converter.Join();  // the last conversion has ended (recframe was 0), so this is quick
    try {
        record.converter = plat::Thread(ConvertLzos, nullptr);
    } catch (...) {
        return false;
    }
    return true;
}

void StopConversion() {
    record.stopconversion.store(true);
    record.converter.Join();
    record.stopconversion.store(false);
}

void ReleaseRecordResources() {
    StopConversion();
    ReleaseFrameJpegEncoder();
    plat::FreeAligned(record.inputbuffer);
    plat::FreeAligned(record.framebuffer);
    plat::FreeAligned(record.lzowork);
    plat::FreeAligned(record.viewframe);
    record.inputbuffer = record.framebuffer = record.lzowork = record.viewframe = nullptr;
    record.viewframebytes = 0;
}

std::string FramesLeftText() {
    int32_t from = record.leftfrom, to = record.leftto;
    const int32_t recording = record.recframe.load();
    if (recording > 1 && !record.recbmp.load()) from = 1, to = recording - 1;
    if (from < 1 || to < from) return {};
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::absolute(
        std::filesystem::path(record.recordingname).parent_path(), ignored);
    char range[96];
    std::snprintf(range, sizeof range, "frames %d to %d", from, to);
    return std::string("the recording's ") + range + " were not converted; their frame files stay in '" +
           folder.string() + "' as " + std::filesystem::path(FrameFileName(from, "lzo")).filename().string() +
           " to " + std::filesystem::path(FrameFileName(to, "lzo")).filename().string();
}
