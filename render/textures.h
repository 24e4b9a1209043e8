// The view's own textures, made by resources/gen_textures.cpp at build time and compiled in:
// ARGB pixels, rows from the top, under the names the preparation loads them by.
#pragma once

#include <cstdint>

struct ResourceTexture {
    const char* name;
    int32_t width, height;
    const uint32_t* argb;
};

extern const ResourceTexture kResourceTextures[];
extern const int32_t kResourceTextureCount;

// The texture of that name; null when there is none.
const ResourceTexture* FindResourceTexture(const char* name);
