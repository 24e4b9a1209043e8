// Textures of the view made at run time: from our compiled-in pictures, from the text bitmaps and
// from image files named by vert texts; and the vert sprites made from those texts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/gfx.h"
#include "platform/image.h"
#include "platform/sys.h"
#include "render/render.h"
#include "render/sprites.h"
#include "render/text.h"
#include "render/textures.h"

// A linear search by exact name; the result points into the compiled-in table, so nobody frees it.
const ResourceTexture* FindResourceTexture(const char* name) {
    for (int32_t i = 0; i < kResourceTextureCount; ++i)
        if (std::strcmp(kResourceTextures[i].name, name) == 0) return &kResourceTextures[i];
    return nullptr;
}

std::vector<uint32_t> BitmapToArgb(const uint8_t* bgr, int32_t width, int32_t height) {
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    // Source rows are read without padding, three bytes a pixel. Alpha is set to FF for every
    // pixel, which the exact comparison in ApplyColourKey relies on: bytes 10 20 30 (hex) become
    // 0xFF302010.
    for (int32_t y = 0; y < height; ++y) {
        // Picture rows run from the bottom; texture rows from the top.
        const uint8_t* row = bgr + static_cast<size_t>(height - 1 - y) * width * 3;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            out[static_cast<size_t>(y) * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    return out;
}

// Only an exact match is cleared, so near-white stays visible. After scaling, white would already
// be blended into its neighbours and no longer match, leaving pale edges.
void ApplyColourKey(std::vector<uint32_t>& argb) {
    for (uint32_t& p : argb)
        if (p == 0xFFFFFFFFu) p = 0;
}

std::vector<uint32_t> Resample(const std::vector<uint32_t>& src, int32_t w, int32_t h, int32_t nw, int32_t nh) {
    std::vector<uint32_t> out(static_cast<size_t>(nw) * nh);
    for (int32_t y = 0; y < nh; ++y)
        for (int32_t x = 0; x < nw; ++x) {
            // The source area under this texel, averaged with its colours weighted by alpha.
            int32_t x0 = x * w / nw, x1 = std::max(x0 + 1, (x + 1) * w / nw);
            // The end lies at least one past the start, so enlarging still reads a source row: 2
            // rows to 4 reads rows 0, 0, 1, 1, while 5 rows to 2 averages rows 0-1 and 2-4.
            int32_t y0 = y * h / nh, y1 = std::max(y0 + 1, (y + 1) * h / nh);
            double sum[4] = {}, n = 0;
            for (int32_t sy = y0; sy < y1 && sy < h; ++sy)
                for (int32_t sx = x0; sx < x1 && sx < w; ++sx) {
                    uint32_t p = src[static_cast<size_t>(sy) * w + sx];
                    double a = (p >> 24) / 255.0;
                    sum[0] += ((p >> 16) & 0xFF) * a;
                    sum[1] += ((p >> 8) & 0xFF) * a;
                    sum[2] += (p & 0xFF) * a;
                    sum[3] += a;
                    n += 1;
                }
            uint32_t p = 0;
            // A fully transparent area stays 0, which also avoids dividing by a zero alpha sum.
            if (sum[3] > 0) {
                // Colours are divided by the alpha sum, alpha by the texel count, so clear texels
                // do not darken an edge: one opaque red and one clear texel give 0x80FF0000.
                auto c = [&](double v) { return static_cast<uint32_t>(std::min(255.0, v / sum[3] + 0.5)); };
                uint32_t a = static_cast<uint32_t>(std::min(255.0, sum[3] / n * 255 + 0.5));
                p = a << 24 | c(sum[0]) << 16 | c(sum[1]) << 8 | c(sum[2]);
            }
            out[static_cast<size_t>(y) * nw + x] = p;
        }
    return out;
}

namespace {

// With null the previous failstep stays as it is.
SpriteTexture* Placeholder(const char* failed) {
    if (failed) render.failstep = failed;
    return render.placeholder;
}

// An image name from a scene, as a path of this system: separators turned, and relative names
// kept inside the program's folder.
bool SpritePath(const char* name, std::string* path) {
    char joined[260];
    JoinPath(name, joined);
    // Judged on the name as given, since the joined path no longer shows whether it was relative.
    bool absolute = name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
    std::string p = joined;
    for (char& c : p)
        if (c == '\\') c = '/';
    if (!absolute) {
        // A name too long to join stays relative to the working folder: refused, as is a name
        // that climbs out of the program's folder.
        std::string dir = plat::ProgramFolder();
        if (p.compare(0, dir.size(), dir) != 0) return false;
        // The added slashes let one search find a ".." component at the start, middle or end,
        // while a name such as "a..b" passes.
        std::string rest = "/" + p.substr(dir.size()) + "/";
        if (rest.find("/../") != std::string::npos) return false;
    }
    *path = p;
    return true;
}

// An oversized picture gives the placeholder without naming a failed step; failstep is cleared
// only once a texture exists.
SpriteTexture* MakeSprite(const std::vector<uint32_t>& argb, int32_t w, int32_t h, int32_t levels, const char* step) {
    if (w > render.maxtexwidth || h > render.maxtexheight) return Placeholder(nullptr);
    gfx::Texture* t = nullptr;
    if (gfx::CreateTexture(w, h, levels, argb.data(), &t) != gfx::kOk) return Placeholder(step);
    render.failstep = nullptr;
    return new SpriteTexture{t, w, h};
}

}  // namespace

SpriteTexture* CreateSpriteTexture(const char* text) {
    const SceneStates& s = shell.states;
    if (s.showverts & ~kVertsShown) return render.placeholder;
    if (!render.device) return render.placeholder;
    bool sizing = s.cleartext & kClearTextSized, other = (s.cleartext & ~kClearTextSized) != 0;
    SpriteTextForm form = SpriteTextFormOf(text);
    // Text drawn at its size on screen needs no smaller levels. That holds for every form when
    // sizing, but for text boxes alone when only other cleartext bits are set.
    bool nomips = sizing || render.condpow2textures || (form == STF_TEXTBOX && other);
    int32_t levels = nomips ? 1 : 0;
    uint8_t* bmp = nullptr;
    uint32_t size = 0;
    // These go in as the largest size allowed and come back as the bitmap's size; a text picture
    // beyond them comes back null.
    int32_t w = render.maxtexwidth, h = render.maxtexheight;
    switch (form) {
        case STF_EMPTY:
        case STF_UNTERMINATED:
            return render.placeholder;
        case STF_TEXTBOX:
            bmp = TextBoxToBitmap(text, &size, &w, &h);
            break;
        case STF_QUOTED:
            // Skips the opening quote and leaves out both quotes from the count: a text of 5 bytes
            // passes 3.
            bmp = TextToBitmap(text + 1, static_cast<int32_t>(std::strlen(text)) - 2, &size, 0, 1, &w, &h);
            break;
        case STF_GLYPH:
            bmp = TextToBitmap(text, 1, &size, 0, 0, &w, &h);
            break;
        case STF_IMAGE: {
            std::string path;
            if (!SpritePath(text, &path)) return Placeholder("CreateTextureFromFileEx");
            int32_t iw = 0, ih = 0;
            uint32_t* pixels = gfx::LoadImageFile(path, &iw, &ih);
            if (!pixels) return Placeholder("CreateTextureFromFileEx");
            std::vector<uint32_t> argb(pixels, pixels + static_cast<size_t>(iw) * ih);
            // This buffer is released with delete[], unlike the bitmaps below, which need
            // plat::FreeAligned.
            delete[] pixels;
            ApplyColourKey(argb);
            return MakeSprite(argb, iw, ih, render.condpow2textures || sizing ? 1 : 0, "CreateTextureFromFileEx");
        }
    }
    if (!bmp) return render.placeholder;
    int32_t bw = 0, bh = 0;
    uint8_t* pixels = plat::DecodeBmp(bmp, size, &bw, &bh);
    // Freed before the result is checked, so a failed decode does not leak the file.
    plat::FreeAligned(bmp);
    if (!pixels) return Placeholder("CreateTextureFromFileInMemoryEx");
    std::vector<uint32_t> argb = BitmapToArgb(pixels, bw, bh);
    plat::FreeAligned(pixels);
    // Clears the white pixel of a blank bitmap too, so hidden text becomes an invisible sprite and
    // not the placeholder.
    ApplyColourKey(argb);
    return MakeSprite(argb, bw, bh, levels, "CreateTextureFromFileInMemoryEx");
}

// The placeholder is shared by many verts, so releasing it for one would break the others.
void ReleaseSprite(SpriteTexture* sprite) {
    if (!sprite || sprite == render.placeholder) return;
    gfx::Release(sprite->texture);
    delete sprite;
}

bool SpriteSize(const SpriteTexture* sprite, int32_t* width, int32_t* height) {
    // The outputs are left untouched here; the placeholder is not null and reports its own size.
    if (!sprite) return false;
    *width = sprite->width;
    *height = sprite->height;
    return true;
}
