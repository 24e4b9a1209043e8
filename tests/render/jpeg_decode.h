// Decoding the JPEG images the program writes, for the tests that check their pixels.
#pragma once

#include <cstdint>
#include <cstdio>  // before jpeglib.h
#include <jpeglib.h>
#include <vector>

struct DecodedJpeg {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;  // top-down R, G, B
    // The pixel at (x, y) of the upright picture as 0xRRGGBB.
    uint32_t At(int32_t x, int32_t y) const {
        const uint8_t* p = rgb.data() + size_t{3} * (size_t(y) * w + x);
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
};

inline DecodedJpeg DecodeJpeg(const uint8_t* data, size_t size) {
    DecodedJpeg d;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    d.w = static_cast<int32_t>(cinfo.output_width);
    d.h = static_cast<int32_t>(cinfo.output_height);
    d.rgb.resize(size_t{3} * d.w * d.h);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = d.rgb.data() + size_t{3} * d.w * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return d;
}
