// What the logic machine asks of the layers above it. The renderer installs it once its textures
// stand; null, the headless default, does without.
#pragma once

#include <cstdint>

struct SpriteTexture;

struct LogicsHooks {
    // Pixel size of a vert's sprite texture; false (0 x 0) when unknown. Called under the texture
    // lock.
    bool (*spritetexturesize)(const SpriteTexture* texture, int32_t* width, int32_t* height) = nullptr;
};

inline LogicsHooks logicshooks;
