#include "editor/builders.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/selection.h"
#include "engine/create.h"
#include "engine/state.h"
#include "engine/store.h"
#include "main/shell.h"
#include "save/bitmap.h"

BuilderState builders;

void RefuseWithBeep(uint32_t type) {
    ++builders.beeps;
    builders.lastbeep = type;
}

// [SECTION] Shared build steps

uint32_t GhostColourForNextObj() {
    const SelectionList& verts = editor.sel[KIND_VERT];
    uint32_t c = verts.count > 0 ? store.objs.rec[store.verts.obj[verts.items[verts.count - 1]]].colour
                                 : ObjPaletteColour((editor.paletteidx + 8) % 27);
    return (c & 0x00FFFFFFu) | 0x64000000u;
}

ShapeBuild BeginShape(int32_t obj, int32_t preview) {
    ShapeBuild b;
    b.obj = obj;
    b.preview = preview != 0;
    if (b.preview) b.ghostcolour = GhostColourForNextObj();
    return b;
}

int32_t PlaceVert(ShapeBuild& b, float x, float y) {
    if (b.vertsended) return -1;
    if (b.preview) {
        int32_t n = editor.nof_ghosts;
        // A preview never shows more points than the scene could still take.
        if (store.nof_verts + n >= kItemLimit || n >= kGhostLimit) {
            b.vertsended = true;
            return -1;
        }
        PointVertex& g = editor.ghosts[n];
        g.x = x;
        g.y = y;
        g.z = -0.005f;
        g.psize = shell.states.zoom * 8;
        g.colour = b.ghostcolour;
        editor.nof_ghosts = n + 1;
        ++b.nof_verts;
        return n;
    }
    int32_t g = 0;
    int32_t v = NewVert(b.obj, x, y, &g);
    if (v < 0) {
        b.vertsended = true;
        return -1;
    }
    b.grew |= g;
    ++b.nof_verts;
    return v;
}

bool PlaceRod(ShapeBuild& b, int32_t v1, int32_t v2) {
    if (b.rodsended) return false;
    if (b.preview || v1 < 0 || v2 < 0) return true;
    int32_t g = 0;
    if (NewRod(v1, v2, &g) < 0) {
        b.rodsended = true;
        return false;
    }
    b.grew |= g;
    ++b.nof_rods;
    return true;
}

void FinishShape(const ShapeBuild& b) {
    if (!b.preview) RefreshAfterBatch(b.grew, true, true);
}

namespace {

// Points a span holds at spacing s, truncated; spans too wide for any builder give a count above
// every size limit instead of an out-of-range conversion.
int32_t StepsIn(float span, float s) {
    float q = span / s;
    return q < 1e7f ? static_cast<int32_t>(q) : 10000000;
}

// The builders' spacing; below 1 (a scene file can store anything) nothing can be built.
bool SpacingUsable(int32_t s) {
    if (s >= 1) return true;
    RefuseWithBeep(0);
    return false;
}

// A rod family: its switch is on and `autorod` asks for rods at all.
bool FamilyOn(int32_t familyswitch) { return familyswitch && shell.states.autorod != 0; }

}  // namespace

// [SECTION] Rectangle frame

void BuildRect(int32_t obj, float x1, float y1, float x2, float y2, int32_t preview) {
    float xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    float ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    int32_t si = shell.states.snapsize;
    if (!SpacingUsable(si)) return;
    float s = static_cast<float>(si);
    int32_t nx = StepsIn(xmax - xmin, s), ny = StepsIn(ymax - ymin, s);
    int32_t cols = nx + 1, rows = ny + 1;
    if (cols < 3 || rows < 3) {
        BuildFullRect(obj, xmin, ymin, xmax, ymax, preview);
        return;
    }
    if (cols > 1024 || rows > 1024) {
        RefuseWithBeep(0);
        return;
    }
    float xend = xmin + static_cast<float>(nx * si);
    float yend = ymin + static_cast<float>(ny * si);

    // The sides' verts, -1 where none was made. The loops count by the integer sizes, so a side
    // always has exactly its nx + 1 or ny + 1 points however the repeated additions round.
    std::vector<int32_t> r0(cols, -1), r1(cols, -1), k0(rows, -1), k1(rows, -1);
    ShapeBuild b = BeginShape(obj, preview);
    float x = xmin;
    for (int32_t i = 0; i <= nx; ++i, x += s) r0[i] = PlaceVert(b, x, ymin);
    x = xmin;
    for (int32_t i = 0; i <= nx; ++i, x += s) r1[i] = PlaceVert(b, x, yend);
    float y = ymin + s;
    for (int32_t j = 1; j < ny; ++j, y += s) k0[j] = PlaceVert(b, xmin, y);
    y = ymin + s;
    for (int32_t j = 1; j < ny; ++j, y += s) k1[j] = PlaceVert(b, xend, y);
    k0[0] = r0[0], k0[ny] = r1[0], k1[0] = r0[nx], k1[ny] = r1[nx];
    if (b.preview) return;

    auto at = [&](int32_t i, int32_t j) {
        if (j == 0) return r0[i];
        if (j == ny) return r1[i];
        return i == 0 ? k0[j] : k1[j];
    };
    int32_t a = shell.states.autorod;
    if (a != 0) {
        int32_t counter = 0;  // runs on from the sum chords into the difference chords
        for (int32_t c = 1; c <= nx + ny - 1; ++c, ++counter)
            if (FamilyOn(kAutoRodA) && counter % a == 0)
                PlaceRod(b, at(std::max(0, c - ny), std::min(c, ny)), at(std::min(c, nx), std::max(0, c - nx)));
        for (int32_t k = 1; k <= nx + ny - 1; ++k, ++counter)
            if (FamilyOn(kAutoRodD) && counter % a == 0)
                PlaceRod(b, at(nx - std::max(0, k - ny), std::min(k, ny)), at(std::max(0, nx - k), std::max(0, k - nx)));
        if (FamilyOn(kAutoRodH)) {
            for (int32_t i = 0; i < nx; ++i) PlaceRod(b, at(i, 0), at(i + 1, 0));
            for (int32_t i = 0; i < nx; ++i) PlaceRod(b, at(i, ny), at(i + 1, ny));
        }
        if (FamilyOn(kAutoRodV)) {
            for (int32_t j = 0; j < ny; ++j) PlaceRod(b, at(0, j), at(0, j + 1));
            for (int32_t j = 0; j < ny; ++j) PlaceRod(b, at(nx, j), at(nx, j + 1));
        }
        constexpr double kFourThirds = 1.3333333333333333;
        if (FamilyOn(kAutoRodH) && cols < rows * kFourThirds)
            for (int32_t j = 1; j < ny; ++j)
                if (j % a == 0) PlaceRod(b, at(0, j), at(nx, j));
        if (FamilyOn(kAutoRodV) && rows < cols * kFourThirds)
            for (int32_t i = 1; i < nx; ++i)
                if (i % a == 0) PlaceRod(b, at(i, 0), at(i, ny));
    }
    FinishShape(b);
}

// [SECTION] Filled grid

void BuildFullRect(int32_t obj, float x1, float y1, float x2, float y2, int32_t preview) {
    float xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    float ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    int32_t si = shell.states.snapsize;
    if (!SpacingUsable(si)) return;
    float s = static_cast<float>(si);
    int32_t a = shell.states.autorod;
    ShapeBuild b = BeginShape(obj, preview);
    int32_t prevrow = 0;  // points made in the previous row
    bool ended = false;
    // Far from the origin an addition of s can leave a coordinate unchanged; the row or column
    // then ends after its point instead of repeating it.
    float y = ymin;
    for (int32_t j = 0; !ended && y <= ymax; ++j) {
        int32_t made = 0;
        float x = xmin;
        for (int32_t i = 0; x <= xmax; ++i) {
            bool edge = x == xmin || x == xmax || j == 0 || y == ymax;
            int32_t v = PlaceVert(b, x, y);
            if (v < 0) {
                ended = true;
                break;
            }
            ++made;
            if (!b.preview && a != 0) {
                int32_t w = prevrow;
                bool ok = true;
                if (i > 0 && FamilyOn(kAutoRodH) && (edge || j % a == 0)) ok = ok && PlaceRod(b, v, v - 1);
                if (i > 0 && j > 0 && FamilyOn(kAutoRodD) && i % a == j % a) ok = ok && PlaceRod(b, v, v - w - 1);
                if (j > 0 && FamilyOn(kAutoRodV) && (edge || i % a == 0)) ok = ok && PlaceRod(b, v, v - w);
                if (i > 0 && j > 0 && FamilyOn(kAutoRodA) && i % a == (a - j % a + 1) % a)
                    ok = ok && PlaceRod(b, v - w, v - 1);
                if (!ok) {
                    ended = true;
                    break;
                }
            }
            if (x + s == x) break;
            x += s;
        }
        prevrow = made;
        if (y + s == y) break;
        y += s;
    }
    FinishShape(b);
}
