/*
 * Measures and moves an obj by looping over its verts, and tests points against the box a sprite
 * covers. A vert's velocity is not a field of its own: it is the difference between its position
 * (x, y) and the point in (tu, tv). Positions therefore change by shifting both, velocities by
 * shifting tu, tv alone. Motion reads and writes first clip the obj's vert range, then take means
 * over it; a write turns the wanted mean into one offset shared by the verts.
 */
#include "logics/objmotion.h"

#include <mutex>

#include "logics/hooks.h"
#include "model/machine.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

// The obj's verts as a range inside the current vert count; empty for an index that names no obj.
bool ObjVerts(int32_t obj, int32_t* first, int32_t* end) {
    if (obj < 0 || obj >= store.nof_objs) return false;
    const ObjRecord& r = store.objs.rec[obj];
    // The sum is taken in 64 bits so a huge firstvert plus nverts cannot wrap before it is
    // clipped.
    int64_t a = r.firstvert, b = static_cast<int64_t>(r.firstvert) + r.nverts;
    if (a < 0) a = 0;
    if (b > store.nof_verts) b = store.nof_verts;
    // Also catches a zero or negative nverts, so MeansOf, which divides by the range length, gets
    // at least one vert.
    if (a >= b) return false;
    *first = static_cast<int32_t>(a);
    *end = static_cast<int32_t>(b);
    return true;
}

// Means over the verts in double: single-precision sums of thousands of positions near the world
// edge lose whole units, and a velocity is a small difference of two such sums.
struct Means {
    double x = 0, y = 0, vx = 0, vy = 0;  // positions; per-frame displacements
};

Means MeansOf(int32_t first, int32_t end) {
    Means m;
    const PointVertex* rec = store.verts.rec.data();
    for (int32_t v = first; v < end; ++v) {
        float x = LoadShared(rec[v].x), y = LoadShared(rec[v].y);
        m.x += x;
        m.y += y;
        m.vx += static_cast<double>(x) - LoadShared(rec[v].tu);
        m.vy += static_cast<double>(y) - LoadShared(rec[v].tv);
    }
    double n = end - first;
    m.x /= n;
    m.y /= n;
    m.vx /= n;
    m.vy /= n;
    return m;
}

void Shift(float& field, double d) { StoreShared(field, static_cast<float>(LoadShared(field) + d)); }

}  // namespace

float ReadObjMotion(int32_t obj, int32_t code) {
    int32_t first, end;
    if (!ObjVerts(obj, &first, &end)) return 0;
    Means m = MeansOf(first, end);
    switch (code) {
        case kObjMotionX: return static_cast<float>(m.x);
        case kObjMotionY: return static_cast<float>(m.y);
        // Displacements are per frame and 125 frames make a second: a mean of 0.2 reads as 25.
        case kObjMotionVx: return static_cast<float>(m.vx * 125);
        case kObjMotionVy: return static_cast<float>(m.vy * 125);
        default: return 0;
    }
}

int32_t WriteObjMotion(int32_t obj, int32_t code, float value, int32_t flag) {
    (void)flag;  // always 1 in use
    int32_t first, end;
    if (!ObjVerts(obj, &first, &end)) return 0;
    Means m = MeansOf(first, end);
    PointVertex* rec = store.verts.rec.data();
    switch (code) {
        case kObjMotionX: {
            // With a mean of 10 and a value of 12, d is 2; a vert at x 11, tu 10.5 goes to 13 and
            // 12.5, so its displacement stays 0.5.
            double d = value - m.x;
            for (int32_t v = first; v < end; ++v) {
                Shift(rec[v].tu, d);
                Shift(rec[v].x, d);
            }
            return 1;
        }
        case kObjMotionY: {
            double d = value - m.y;
            for (int32_t v = first; v < end; ++v) {
                Shift(rec[v].tv, d);
                Shift(rec[v].y, d);
            }
            return 1;
        }
        case kObjMotionVx: {
            // Raising tu lowers the displacement, hence the reversed sign: a mean of 0.5 and a
            // value of 125 give d = -0.5, and the mean becomes 1.
            double d = m.vx - static_cast<double>(value) / 125;
            for (int32_t v = first; v < end; ++v) Shift(rec[v].tu, d);
            return 0;
        }
        case kObjMotionVy: {
            double d = m.vy - static_cast<double>(value) / 125;
            for (int32_t v = first; v < end; ++v) Shift(rec[v].tv, d);
            return 0;
        }
        default: return 0;
    }
}

void SetObjLevel(int32_t obj, float depth) {
    if (obj < 0 || obj >= store.nof_objs) return;
    // Stored before the vert check, so an obj without verts still takes the new depth.
    StoreShared(store.objs.rec[obj].depth, depth);
    int32_t first, end;
    if (!ObjVerts(obj, &first, &end)) return;
    for (int32_t v = first; v < end; ++v) StoreShared(store.verts.rec[v].z, depth);
}

int32_t GetSpriteBox(int32_t vert, float* left, float* bottom, float* right, float* top) {
    if (vert < 0 || vert >= store.nof_verts) return 0;
    int32_t w = 0, h = 0;
    {
        // Held across both the pointer lookup and the size call, which uses that pointer.
        std::lock_guard<std::mutex> lock(render.texturelock);
        const SpriteTexture* texture = store.verts.spritetex[vert];
        if (!texture) return 0;
        // A failed size call leaves a box of no area at the vert; it still returns 1, but no point
        // is strictly inside it.
        if (logicshooks.spritetexturesize && !logicshooks.spritetexturesize(texture, &w, &h)) w = h = 0;
    }
    float zoom = shell.states.zoom;
    float hw, hh;
    // At zoom 0 the screen-resolution size would be infinite; such sprites keep the 8 pixels per
    // scene unit of the other case.
    if ((LoadShared(shell.states.cleartext) & 1) && zoom > 0) {
        // A 64-pixel width gives a half width of 8 at zoom 4; the other case gives 4 at whatever
        // zoom.
        hw = w / zoom / 2;
        hh = h / zoom / 2;
    } else {
        hw = w / 16.0f;
        hh = h / 16.0f;
    }
    const PointVertex& r = store.verts.rec[vert];
    float x = LoadShared(r.x), y = LoadShared(r.y);
    *left = x - hw;
    *bottom = y - hh;
    *right = x + hw;
    *top = y + hh;
    return 1;
}

int32_t PointInSprite(int32_t vert, float x, float y) {
    float l, b, r, t;
    if (!GetSpriteBox(vert, &l, &b, &r, &t)) return 0;
    return l < x && x < r && b < y && y < t;
}
