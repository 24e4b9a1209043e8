// The view transform and everything sized by the zoom: point sizes of verts, logics and ghosts,
// the zoom bucket of the symbol textures, and the verts' sprites made from their texts. Runs
// headless too: without a device there are no sprite textures, but the sizes and matrices hold.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "model/hooks.h"
#include "model/record.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/sys.h"

// Each bound belongs to the lower bucket: 8 gives 1, 8.5 gives 2. Anything above 43 shares bucket
// 7.
int32_t PixelBucket(float s) {
    if (s <= 4) return 0;
    if (s <= 8) return 1;
    if (s <= 11) return 2;
    if (s <= 16) return 3;
    if (s <= 22) return 4;
    if (s <= 32) return 5;
    if (s <= 43) return 6;
    return 7;
}

// A size of 1 gives the bucket UpdateView stores in render.zoombucket; at zoom 2 that is 16
// pixels, bucket 3.
int32_t ZoomBucket(float size) { return PixelBucket(8 * size * shell.states.zoom); }

// The destination must hold 260 bytes and must not overlap the name.
char* JoinPath(const char* name, char* destination) {
    constexpr size_t kPath = 260;
    std::string dir = plat::ProgramFolder();
    size_t n = strnlen(name, kPath - 1);
    // An empty name counts as relative and yields the folder alone; testing name[0] first keeps
    // name[1] from being read past the terminator.
    bool absolute = name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
    // A joined path that would not fit with its terminator falls back to the bare name rather than
    // a cut path.
    if (absolute || dir.size() + n >= kPath) {
        std::memcpy(destination, name, n);
        destination[n] = 0;
    } else {
        std::snprintf(destination, kPath, "%s%s", dir.c_str(), name);
    }
    return destination;
}

// The order of the tests matters: a lone quote is caught as a glyph first, so the closing quote
// looked for later is never the opening one. The length test of 45 makes text[44] readable.
SpriteTextForm SpriteTextFormOf(const char* text) {
    size_t n = strnlen(text, kVertTextBytes);
    if (n == 0) return STF_EMPTY;
    if (n == kVertTextBytes) return STF_UNTERMINATED;
    if (n >= 45 && std::strncmp(text, "<tb", 3) == 0 && text[44] == '>') return STF_TEXTBOX;
    if (n == 1) return STF_GLYPH;
    if (text[0] == '"') return text[n - 1] == '"' ? STF_QUOTED : STF_UNTERMINATED;
    return STF_IMAGE;
}

namespace {

// The last entry fills the gap, so the list's order is not kept; a vert that is not listed changes
// nothing.
void RemoveSpriteVert(int32_t v) {
    for (int32_t i = 0; i < render.nof_spriteverts; ++i) {
        if (render.spriteverts[i] != v) continue;
        render.spriteverts[i] = render.spriteverts[render.nof_spriteverts - 1];
        --render.nof_spriteverts;
        return;
    }
}

void AddSpriteVert(int32_t v) {
    for (int32_t i = 0; i < render.nof_spriteverts; ++i)
        if (render.spriteverts[i] == v) return;
    // The list grows once, straight to the limit. When that fails it stays as it was and the vert
    // is not added.
    if (render.spriteverts.capacity() < kItemLimit) {
        Column<int32_t> fresh = render.spriteverts.Resized(kItemLimit, render.nof_spriteverts);
        if (!fresh.allocated()) return;
        render.spriteverts.swap(fresh);
    }
    render.spriteverts[render.nof_spriteverts++] = v;
}

// Makes vert v's sprite again from its text. The caller holds the texture lock for the pass.
void RebuildSprite(int32_t v) {
    SpriteTexture*& tex = store.verts.spritetex[v];
    // Must be read before the pointer is cleared below; it later decides whether the vert gets its
    // object's colour back.
    bool wasplaceholder = tex && tex == render.placeholder;
    ReleaseSpriteTexture(tex);
    // Cleared at once, so the early return for an empty text leaves no pointer to the released
    // texture.
    tex = nullptr;
    const char* text = store.verts.ctfn[v].bytes;
    if (SpriteTextFormOf(text) == STF_EMPTY) {
        RemoveSpriteVert(v);
        return;
    }
    SpriteTexture* made = modelhooks.createspritetexture(text);
    if (!made) made = render.placeholder;
    tex = made;
    // The physics thread colours the verts that fall asleep and wake meanwhile.
    if ((shell.states.showverts & ~kVertsShown) == 0) {
        uint32_t& colour = store.verts.rec[v].colour;
        if (made == render.placeholder) {
            // The colour is restored further down only if it still equals this marker, so one set
            // by other code in the meantime survives.
            StoreShared(colour, 0xFFFF0000u);
        } else if (wasplaceholder && LoadShared(colour) == 0xFFFF0000u) {
            int32_t obj = store.verts.obj[v];
            if (obj < store.nof_objs) StoreShared(colour, store.objs.rec[obj].colour);
        }
    }
    if (tex) AddSpriteVert(v);
    else RemoveSpriteVert(v);
}

void WriteViewStatus() {
    if (record.recframe.load() < 0) return;
    const SceneStates& s = shell.states;
    std::snprintf(render.viewstatus, sizeof render.viewstatus, "%.3f  %.0f,%.0f", s.zoom, s.x, s.y);
    if (modelhooks.setviewstatus) modelhooks.setviewstatus(render.viewstatus);
}

void PlaceGhosts(float zoom, int32_t bucket) {
    const SceneStates& s = shell.states;
    PointVertex* g = editor.ghosts.data();
    if (!g) return;
    float w = static_cast<float>(editor.viewwidth), h = static_cast<float>(editor.viewheight);
    switch (render.cursormode) {
        case 1:
        case 3:
        case 5:
            for (int32_t i = 0; i < editor.nof_ghosts; ++i) g[i].psize = 8 * zoom;
            render.ghosttexidx = bucket;
            break;
        case 2:
            if (editor.nof_ghosts < 1) break;
            // Turns a pixel position into scene units about the view's centre, with y flipped. In
            // an 800 by 600 view, tu 376 and tv 276 land exactly on s.x, s.y.
            g[0].x = s.x + (g[0].tu + 24 - w / 2) / zoom;
            g[0].y = s.y + (h / 2 - 24 - g[0].tv) / zoom;
            break;
        case 4: {
            if (editor.nof_ghosts < 1) break;
            // Half the ghost's size plus 24 pixels, laid off two parts right to one part down. At
            // zoom 2, d is 32, giving about 28.6 right and 14.3 down.
            float d = 4 * zoom + 24;
            g[0].psize = 8 * zoom;
            g[0].x = s.x + (g[0].tu - w / 2 + d / 1.118f) / zoom;
            g[0].y = s.y + (h / 2 - g[0].tv - d / 2.236f) / zoom;
            render.ghosttexidx = bucket;
            break;
        }
        default:
            break;
    }
}

}  // namespace

// A negative target covers all verts: -2 remakes every sprite, -1 and -4 only text-like ones while
// sizing, other values none. A target from 0 up remakes and sizes that vert alone. With viewonly
// set, only the camera and status are updated.
void UpdateView(int32_t viewonly, int32_t target) {
    const SceneStates& s = shell.states;
    bool sizing = s.cleartext & 1;
    if (viewonly && target >= 0) return;
    if (!viewonly) {
        float zoom = s.zoom;
        int32_t first = 0, end = store.nof_verts;
        if (target < 0) {
            float zn = target == -4 ? -0.01f : -0.02f, zf = target == -4 ? 1.01f : 1.02f;
            // An 800-pixel-wide view at zoom 2 spans 400 scene units.
            render.projection = gfx::MatrixOrthoLH(editor.viewwidth / zoom, editor.viewheight / zoom, zn, zf);
        } else {
            if (target >= store.nof_verts) return;
            first = target;
            end = target + 1;
        }
        float vertsize = 8 * zoom * (s.metaballics ? 4 : 1);
        float placeholdersize = 96 * (zoom / 4096) / 1.2f;
        float imagefactor = zoom / 4096;
        // The zoom cancels out, leaving width / 512, so a text sprite's size follows the zoom only
        // through a remade texture's width.
        float textfactor = (8 / zoom) * (zoom / 4096);
        bool sprites = modelhooks.createspritetexture != nullptr;
        {
            // Held over the whole loop because RebuildSprite relies on it, and the sizes below
            // read the textures' widths.
            std::lock_guard<std::mutex> lock(render.texturelock);
            for (int32_t v = first; v < end; ++v) {
                SpriteTextForm form = SpriteTextFormOf(store.verts.ctfn[v].bytes);
                bool rebuild = target == -2 || target >= 0 || ((target == -1 || target == -4) && sizing && TextLike(form));
                if (rebuild && sprites) RebuildSprite(v);
                const SpriteTexture* tex = store.verts.spritetex[v];
                float& psize = store.verts.rec[v].psize;
                if (!tex) psize = vertsize;
                else if (tex == render.placeholder) psize = placeholdersize;
                else psize = tex->width * (sizing && TextLike(form) ? textfactor : imagefactor);
            }
        }
        // A single-vert update leaves the logics, ghosts, bucket and camera alone.
        if (target >= 0) return;
        for (int32_t i = 0; i < store.nof_logics; ++i) store.logics.rec[i].psize = 8 * zoom;
        int32_t bucket = PixelBucket(8 * zoom);
        render.zoombucket = bucket;
        PlaceGhosts(zoom, bucket);
    }
    render.eye = {s.x, s.y, 0};
    render.lookat = {s.x, s.y, 1};
    render.view = gfx::MatrixLookAtLH(render.eye, render.lookat, render.up);
    WriteViewStatus();
}
