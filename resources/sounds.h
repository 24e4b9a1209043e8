// The sound effects built into the program: canonical 44-byte-header RIFF WAVE files, made at
// build time by resources/gen_sounds.cpp.
#pragma once

#include <cstdint>

struct EmbeddedResource {
    const char* name;  // COLLSOUND, SNAPSOUND, BREAKSOUND, EXPLODESOUND, WOODSOUND
    const uint8_t* data;
    uint32_t size;
};

extern const EmbeddedResource embeddedsounds[];
extern const int32_t nof_embeddedsounds;
