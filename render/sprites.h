// Textures made at run time: vert sprites from their texts, and the pixel conversions the
// preparation shares with them.
#pragma once

#include <cstdint>
#include <vector>

#include "model/render.h"

// A vert's sprite from its 1024-byte text; the placeholder when none can be made (failstep then
// names the failed step for an image file or a bitmap that became no texture). The caller owns a
// result that is not the placeholder.
SpriteTexture* CreateSpriteTexture(const char* text);
// Releases a sprite made by CreateSpriteTexture (never the placeholder).
void ReleaseSprite(SpriteTexture* sprite);
// The sprite's size in pixels; false for none.
bool SpriteSize(const SpriteTexture* sprite, int32_t* width, int32_t* height);

// 24-bit pixels (blue, green, red; rows from the bottom, unpadded) as opaque ARGB rows from the top.
std::vector<uint32_t> BitmapToArgb(const uint8_t* bgr, int32_t width, int32_t height);
// Opaque white becomes transparent black, before any scaling.
void ApplyColourKey(std::vector<uint32_t>& argb);
// A w x h picture averaged down (or repeated up) to nw x nh, colours weighted by alpha.
std::vector<uint32_t> Resample(const std::vector<uint32_t>& src, int32_t w, int32_t h, int32_t nw, int32_t nh);
