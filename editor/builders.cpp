/*
 * Turns two given points into verts about one snapsize apart and joins them with rods by the
 * autorod families. A builder checks spacing and size first, opens a ShapeBuild, passes it through
 * PlaceVert and PlaceRod, which note growth and reached limits in it, and hands it to FinishShape
 * for a single refresh. In preview the same PlaceVert calls append to editor.ghosts and no rods
 * are made. Spacing, rod step and family switches are read from shell.states on each call, so a
 * preview matches its build only while those stay unchanged.
 */
#include "editor/builders.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/selection.h"
#include "engine/create.h"
#include "model/kinds.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/ui.h"
#include "save/bitmap.h"

BuilderState builders;

void RefuseWithBeep(uint32_t type) {
    ++builders.beeps;
    builders.lastbeep = type;
    plat::Beep(type);
}

// [SECTION] Shared build steps

ShapeBuild BeginShape(int32_t obj, int32_t preview) {
    ShapeBuild b;
    b.obj = obj;
    b.preview = preview != 0;
    // Fetched once per shape, so that all its ghosts share one colour.
    if (b.preview) b.ghostcolour = GhostColourForNextObj();
    return b;
}

int32_t PlaceVert(ShapeBuild& b, float x, float y) {
    if (b.vertsended) return -1;
    if (b.preview) {
        // The ghost count is shared editor state and not reset here, so ghosts left from an
        // earlier preview count against both limits below.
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
    // Growth is ORed together because FinishShape needs to know whether any single call moved the
    // columns, not just the last one.
    b.grew |= g;
    ++b.nof_verts;
    return v;
}

bool PlaceRod(ShapeBuild& b, int32_t v1, int32_t v2) {
    if (b.rodsended) return false;
    // A missing end skips this rod but still returns true: callers read false as "the rod limit is
    // reached" and may stop the whole shape on it.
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
    // Builders also come here after a limit cut them short, so the part that was made still gets
    // its refresh.
    if (!b.preview) RefreshAfterBatch(b.grew, true, true);
}

namespace {

// Points a span holds at spacing s, truncated; spans too wide for any builder give a count above
// every size limit instead of an out-of-range conversion.
int32_t StepsIn(float span, float s) {
    float q = span / s;
    // A span of 95 at spacing 10 gives 9 steps, hence 10 points. A NaN quotient fails the
    // comparison too and takes the large count.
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
    // With fewer than three points on a side there is no interior to leave empty, so the filled
    // grid does the job. This happens before BeginShape, so only one shape is opened and
    // refreshed.
    if (cols < 3 || rows < 3) {
        BuildFullRect(obj, xmin, ymin, xmax, ymax, preview);
        return;
    }
    if (cols > 1024 || rows > 1024) {
        RefuseWithBeep(0);
        return;
    }
    // The far sides lie on the last whole step, not on the given corner: from 0 to 95 at spacing
    // 10, nx is 9 and xend is 90.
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
    // The columns start one step in and stop one short, because the two rows already made the
    // corner verts; the line after the loops copies those indices in.
    float y = ymin + s;
    for (int32_t j = 1; j < ny; ++j, y += s) k0[j] = PlaceVert(b, xmin, y);
    y = ymin + s;
    for (int32_t j = 1; j < ny; ++j, y += s) k1[j] = PlaceVert(b, xend, y);
    k0[0] = r0[0], k0[ny] = r1[0], k1[0] = r0[nx], k1[ny] = r1[nx];
    if (b.preview) return;

    // Looks up a border vert by column and row. Only border positions are valid: an interior i
    // would silently give the right-hand column.
    auto at = [&](int32_t i, int32_t j) {
        if (j == 0) return r0[i];
        if (j == ny) return r1[i];
        return i == 0 ? k0[j] : k1[j];
    };
    int32_t a = shell.states.autorod;
    if (a != 0) {
        int32_t counter = 0;  // runs on from the sum chords into the difference chords
        // Joins the two border points whose column and row add up to c. With nx 4, ny 3 and c 5
        // these are (2,3) and (4,1). The sums 0 and nx + ny are left out, since each is a single
        // corner. The counter advances even when the family is off, so switching one family does
        // not shift the other's pattern.
        for (int32_t c = 1; c <= nx + ny - 1; ++c, ++counter)
            if (FamilyOn(kAutoRodA) && counter % a == 0)
                PlaceRod(b, at(std::max(0, c - ny), std::min(c, ny)), at(std::min(c, nx), std::max(0, c - nx)));
        // The same for a constant column minus row, here nx - k: with nx 4, ny 3 and k 5 the ends
        // are (2,3) and (0,1), both -1.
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
        // Rods across the frame run in a direction only if it is not much the longer one. For 20
        // columns and 10 rows, 20 < 13.3 fails, so only the vertical ones are made; a square gets
        // both.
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
                // Neighbours are found by index arithmetic, which relies on verts being numbered
                // consecutively. In rows of five starting at vert 0, vert 12 has 11 to its left, 7
                // in the previous row and 6 diagonally before it.
                int32_t w = prevrow;
                bool ok = true;
                if (i > 0 && FamilyOn(kAutoRodH) && (edge || j % a == 0)) ok = ok && PlaceRod(b, v, v - 1);
                if (i > 0 && j > 0 && FamilyOn(kAutoRodD) && i % a == j % a) ok = ok && PlaceRod(b, v, v - w - 1);
                if (j > 0 && FamilyOn(kAutoRodV) && (edge || i % a == 0)) ok = ok && PlaceRod(b, v, v - w);
                // True when i + j leaves remainder 1 modulo a (0 when a is 1), so both ends of the
                // rod have a column and row sum divisible by a. With a 4, the point i 2, j 3 joins
                // (2,2) and (1,3), both of sum 4.
                if (i > 0 && j > 0 && FamilyOn(kAutoRodA) && i % a == (a - j % a + 1) % a)
                    ok = ok && PlaceRod(b, v - w, v - 1);
                // A refused rod ends the whole grid, verts included, unlike in BuildRect, where
                // the verts are all placed before the first rod.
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

// [SECTION] Ellipse

void BuildEllipse(int32_t obj, float x1, float y1, float x2, float y2, int32_t preview) {
    float xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    float ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    int32_t si = shell.states.snapsize;
    if (!SpacingUsable(si)) return;
    float s = static_cast<float>(si);
    float A = (xmax - xmin) * 0.5f, B = (ymax - ymin) * 0.5f;
    if (s > A || s > B) return;  // too small: silently nothing
    float cx = (xmin + xmax) * 0.5f, cy = (ymin + ymax) * 0.5f;
    constexpr float kPi = 3.1415927f;
    // Ramanujan's approximation of an ellipse's perimeter. For a circle, A = B = 50, it gives pi *
    // (300 - 200), about 314.16.
    float P = kPi * (3 * (A + B) - std::sqrt((3 * A + B) * (A + 3 * B)));
    int32_t n = StepsIn(P, s);
    if (n > 4096) {
        RefuseWithBeep(0);
        return;
    }
    // The perimeter is shared out evenly over the truncated count, so the spacing is slightly
    // above s: 314.16 at spacing 10 gives 31 points 10.13 apart.
    float step = P / static_cast<float>(std::max(n, 1));
    int32_t a = shell.states.autorod;
    bool ringrods = FamilyOn(kAutoRodH) || FamilyOn(kAutoRodV);

    std::vector<int32_t> ring(n, -1);
    ShapeBuild b = BeginShape(obj, preview);
    float t = 0;
    for (int32_t i = 0; i < n && !b.rodsended; ++i) {
        ring[i] = PlaceVert(b, cx + A * std::cos(t), cy + B * std::sin(t));
        if (!b.preview && i > 0 && ringrods) PlaceRod(b, ring[i - 1], ring[i]);
        // One explicit step of equal arc length: dt = ds / |dp/dt|.
        float sa = A * std::sin(t), cb = B * std::cos(t);
        float q = sa * sa + cb * cb;
        float w = 1.0f / std::sqrt(q);
        // One Newton step that refines the reciprocal square root; an exact w comes out unchanged.
        // On the circle of radius 50, q is 2500 and w 0.02, so t advances by about 0.203, a 31st
        // of a full turn.
        w = w * (1.5f - 0.5f * q * w * w);
        t += step * w;
    }
    if (b.preview) return;
    if (a != 0) {
        // Index offsets of a quarter, a half and three quarters of the ring: 8, 16 and 24 for 32
        // points.
        int32_t q1 = n / 4, q2 = 2 * n / 4, q3 = 3 * n / 4;
        for (int32_t i = 0; i < n && !b.rodsended; ++i) {
            if (i % a != 0) continue;
            if (FamilyOn(kAutoRodD)) PlaceRod(b, ring[i], ring[(i + q1) % n]);
            if (FamilyOn(kAutoRodA)) PlaceRod(b, ring[i], ring[(i + q2) % n]);
            // With a 1, a chord of three quarters would repeat a quarter chord started at its
            // other end: from 0 to 24 is the same pair as from 24 to 32, which wraps to 0.
            if (a > 1 && FamilyOn(kAutoRodA)) PlaceRod(b, ring[i], ring[(i + q3) % n]);
        }
    }
    FinishShape(b);
}

// [SECTION] Thick line

void MakeLineOutline(float x1, float y1, float x2, float y2, int32_t r, float out[8]) {
    float angle = std::atan2(y2 - y1, x2 - x1);
    float w = static_cast<float>(r) * 0.5f * static_cast<float>(shell.states.snapsize);
    // (h, -l) is the line's direction turned a quarter and scaled to half the band's width. For a
    // line along +x with r 2 and spacing 10, h is 0 and l is 10, so the edges lie at y1 - 10 and
    // y1 + 10.
    float h = std::sin(angle) * w, l = std::cos(angle) * w;
    out[0] = x1 + h, out[1] = y1 - l;  // c0: row-0 side at the start
    out[2] = x2 + h, out[3] = y2 - l;  // c1: row-0 side at the end
    out[4] = x1 - h, out[5] = y1 + l;  // c2: row-r side at the start
    out[6] = x2 - h, out[7] = y2 + l;  // c3: row-r side at the end
}

void BuildLine(int32_t obj, float x1, float y1, float x2, float y2, int32_t r, int32_t preview) {
    float dx = x2 - x1, dy = y2 - y1;
    float angle = std::atan2(dy, dx);
    float sn = std::sin(angle), cs = std::cos(angle);
    int32_t si = shell.states.snapsize;
    if (!SpacingUsable(si)) return;
    float s = static_cast<float>(si);
    int32_t n = StepsIn(std::sqrt(dx * dx + dy * dy), s);
    if (n + 1 <= 1) return;  // shorter than one spacing
    // A line width below 1 (a scene file can store one) has no rows to make.
    if (n + 1 > 1024 || r > 1023 || r < 0) {
        RefuseWithBeep(0);
        return;
    }
    // Rows are centred on the line: with r 3 they lie at -1.5, -0.5, 0.5 and 1.5 spacings across
    // it.
    float half = static_cast<float>(r) * 0.5f;
    float hw = half * s;
    int32_t a = shell.states.autorod;
    bool rods = a != 0;

    std::vector<int32_t> r0(n + 1, -1), r1(n + 1, -1), k0(r + 1, -1), k1(r + 1, -1);
    ShapeBuild b = BeginShape(obj, preview);
    for (int32_t i = 0; i <= n && !b.rodsended; ++i) {
        // The distance is multiplied out afresh for each column, so rounding errors do not add up
        // along the line.
        float d = static_cast<float>(i * si);
        r0[i] = PlaceVert(b, x1 + sn * hw + cs * d, y1 - cs * hw + sn * d);
        if (r > 0) r1[i] = PlaceVert(b, x1 - sn * hw + cs * d, y1 + cs * hw + sn * d);
        // Inner rows get verts only in the first and last column; between them the band is hollow,
        // with just its two long edges.
        if (r >= 2 && (i == 0 || i == n)) {
            std::vector<int32_t>& cap = i == 0 ? k0 : k1;
            for (int32_t k = 1; k < r; ++k) {
                float across = (static_cast<float>(k) - half) * s;
                cap[k] = PlaceVert(b, x1 + cs * d - sn * across, y1 + sn * d + cs * across);
                if (rods && FamilyOn(kAutoRodH)) PlaceRod(b, k == 1 ? r0[i] : cap[k - 1], cap[k]);
            }
            if (rods && FamilyOn(kAutoRodH)) PlaceRod(b, cap[r - 1], r1[i]);
        }
        // A two-row band may have rungs at its ends too. Wider bands leave them out there, because
        // the caps already close the ends.
        if (rods && r > 0 && FamilyOn(kAutoRodV) && i % a == 0 && (r == 1 || (i > 0 && i < n)))
            PlaceRod(b, r0[i], r1[i]);
        if (rods && i > 0 && FamilyOn(kAutoRodH)) {
            PlaceRod(b, r0[i - 1], r0[i]);
            if (r > 0) PlaceRod(b, r1[i - 1], r1[i]);
        }
    }
    if (b.preview) return;
    if (rods && r >= 1) {
        // The band's outline walked four ways; rows of the first column are k0 (0 = r0[0], r =
        // r1[0]) and of the last column k1.
        auto first = [&](int32_t row) { return row == 0 ? r0[0] : row == r ? r1[0] : k0[row]; };
        auto last = [&](int32_t row) { return row == 0 ? r0[n] : row == r ? r1[n] : k1[row]; };
        // p1 and p2 both lead from r1[0] to r0[n], one by way of r0[0], the other by way of r1[n].
        // At equal c their points share column minus row: with r 2, n 5 and c 3 they are (1,0) and
        // (3,2). p3 and p4 do the same from r0[0] to r1[n] with a constant sum.
        auto p1 = [&](int32_t c) { return c < r ? first(r - c) : r0[c - r]; };
        auto p2 = [&](int32_t c) { return c <= n ? r1[c] : last(r + n - c); };
        auto p3 = [&](int32_t c) { return c < r ? first(c) : r1[c - r]; };
        auto p4 = [&](int32_t c) { return c <= n ? r0[c] : last(c - n); };
        // The paths meet at c = 0 and c = r + n, so chords exist only for 1 to m.
        int32_t m = r + n - 1;
        bool shifted = r % 2 == 1 && r >= 3;
        auto made = [&](int32_t c) { return c == 1 || c == m || c % a == 0; };
        // For an odd r of 3 or more, the chord starts one point further on. With r 3 and n 5, the
        // D chord at c 4 runs from r0[2] to r1[4] instead of from r0[1]. The bound m - 1 keeps the
        // moved index within m.
        auto from = [&](int32_t c) { return shifted && c >= r - 1 && c <= m - 1 ? c + 1 : c; };
        if (FamilyOn(kAutoRodD))
            for (int32_t c = 1; c <= m; ++c)
                if (made(c)) PlaceRod(b, p1(from(c)), p2(c));
        if (FamilyOn(kAutoRodA))
            for (int32_t c = 1; c <= m; ++c)
                if (made(c)) PlaceRod(b, p3(from(c)), p4(c));
    }
    FinishShape(b);
}
