#include "editor/paths.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/builders.h"
#include "editor/lattice.h"
#include "editor/selection.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/bitmap.h"

// [SECTION] The path lattice

namespace {

constexpr int32_t kEmpty = -1, kOutside = -2;

// One build's lattice: spacing s, origin (gx0, gy0) four spacings below the path's rounded
// bounds, w x h cells of -1 empty, -2 outside, or the vert made at that lattice point.
struct PathLattice {
    double s = 0;
    float gx0 = 0, gy0 = 0;
    int64_t w = 0, h = 0;
    double ox = 0, oy = 0;  // every vert lies at its lattice point plus this offset
    std::vector<int32_t> cells;
    int32_t& at(int64_t i, int64_t j) { return cells[j * w + i]; }
};

// Sizes the lattice of the current path; false when it would pass the cell cap (or the spacing
// is unusable).
bool MeasureLattice(PathLattice& lat) {
    int32_t si = shell.states.snapsize;
    if (si < 1 || editor.nof_drawpath < 1) return false;
    double s = si;
    const PathSegment* path = &editor.drawpath[0];
    double minx = path[0].x1, maxx = minx, miny = path[0].y1, maxy = miny;
    for (int32_t k = 0; k < editor.nof_drawpath; ++k) {
        minx = std::min(minx, double{path[k].x2}), maxx = std::max(maxx, double{path[k].x2});
        miny = std::min(miny, double{path[k].y2}), maxy = std::max(maxy, double{path[k].y2});
    }
    lat.s = s;
    lat.gx0 = static_cast<float>(GridSnap(minx, s) - 4 * s);
    lat.gy0 = static_cast<float>(GridSnap(miny, s) - 4 * s);
    double w = std::trunc((GridSnap(maxx, s) + 4 * s - lat.gx0) / s);
    double h = std::trunc((GridSnap(maxy, s) + 4 * s - lat.gy0) / s);
    if (!(w * h <= static_cast<double>(kPathLatticeCellCap))) return false;
    lat.w = static_cast<int64_t>(w), lat.h = static_cast<int64_t>(h);
    return lat.w >= 8 && lat.h >= 8;
}

double Dist2(double ax, double ay, double bx, double by) { return (ax - bx) * (ax - bx) + (ay - by) * (ay - by); }

// The eight lattice neighbours in the order the walk compares them.
constexpr int32_t kNeighbourDx[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int32_t kNeighbourDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// Walks the path over the lattice, making a vert at every lattice point it passes for the first
// time. takelast: among equally near neighbours the walk takes the last (BuildDraw) or the first.
void WalkPath(PathLattice& lat, ShapeBuild& b, bool takelast) {
    const PathSegment* path = &editor.drawpath[0];
    double s = lat.s;
    double sx = path[0].x1, sy = path[0].y1;
    double lx = GridSnap(sx + 0.001, s), ly = GridSnap(sy + 0.001, s);
    lat.ox = sx - lx, lat.oy = sy - ly;
    int64_t ci = std::llround((lx - lat.gx0) / s), cj = std::llround((ly - lat.gy0) / s);
    auto px = [&](int64_t i) { return lat.gx0 + static_cast<double>(i) * s; };
    auto py = [&](int64_t j) { return lat.gy0 + static_cast<double>(j) * s; };
    int32_t v = PlaceVert(b, static_cast<float>(px(ci) + lat.ox), static_cast<float>(py(cj) + lat.oy));
    if (v >= 0) lat.at(ci, cj) = v;
    for (int32_t k = 0; k < editor.nof_drawpath; ++k) {
        double p1x = path[k].x1, p1y = path[k].y1, qx = path[k].x2, qy = path[k].y2;
        double dx = qx - p1x, dy = qy - p1y, len2 = dx * dx + dy * dy;
        double qax = qx + 0.001, qay = qy + 0.001;
        // The walk gets nearer its aim with every step; the cap only guards against surprises.
        double reach = std::sqrt(len2) + std::sqrt(Dist2(px(ci), py(cj), p1x, p1y));
        int64_t steps = static_cast<int64_t>(4 * reach / s) + 16;
        while (steps-- > 0) {
            double cx = px(ci), cy = py(cj);
            // A point of the segment nearest c, and 1.5 spacings on towards its end. A segment
            // of no length aims at its end.
            double aimx = qax, aimy = qay;
            if (len2 > 0) {
                double u = std::clamp(((cx - p1x) * dx + (cy - p1y) * dy) / len2, 0.0, 1.0);
                double fx = p1x + u * dx, fy = p1y + u * dy;
                double ddx = qax - fx, ddy = qay - fy, d2 = ddx * ddx + ddy * ddy;
                if (d2 > 2.25 * s * s) {
                    double f = 1.5 * s / std::sqrt(d2);
                    aimx = fx + ddx * f + 0.001, aimy = fy + ddy * f + 0.001;
                }
            }
            int32_t best = -1;
            double bestd = 0;
            for (int32_t n = 0; n < 8; ++n) {
                double d = Dist2(cx + kNeighbourDx[n] * s, cy + kNeighbourDy[n] * s, aimx, aimy);
                if (best < 0 || d < bestd || (takelast && d == bestd)) best = n, bestd = d;
            }
            if (!(bestd < Dist2(cx, cy, aimx, aimy))) break;
            int64_t ni = ci + kNeighbourDx[best], nj = cj + kNeighbourDy[best];
            if (ni < 1 || nj < 1 || ni > lat.w - 2 || nj > lat.h - 2) break;
            ci = ni, cj = nj;
            int32_t& cell = lat.at(ci, cj);
            if (cell != kEmpty) continue;  // the path crosses itself: one vert per point
            v = PlaceVert(b, static_cast<float>(px(ci) + lat.ox), static_cast<float>(py(cj) + lat.oy));
            if (v < 0) break;
            cell = v;
        }
    }
}

void FillOutside(PathLattice& lat) {
    for (int64_t i = 0; i < lat.w; ++i) lat.at(i, 0) = kOutside, lat.at(i, lat.h - 1) = kOutside;
    for (int64_t j = 0; j < lat.h; ++j) lat.at(0, j) = kOutside, lat.at(lat.w - 1, j) = kOutside;
    FillOutsideFromCorner<int32_t>(lat.cells.data(), lat.w, lat.h, kEmpty, kOutside);
}

// The rod directions: along the row, the diagonal, along the column, the other diagonal.
constexpr int32_t kRodDi[4] = {1, 1, 0, -1};
constexpr int32_t kRodDj[4] = {0, 1, 1, 1};
constexpr int32_t kRodSwitch[4] = {kAutoRodH, kAutoRodD, kAutoRodV, kAutoRodA};

bool Spaced(int32_t dir, int64_t i, int64_t j, int32_t a) {
    int64_t im = i % a, jm = j % a;
    switch (dir) {
        case 0: return jm == 0;
        case 1: return im == jm;
        case 2: return im == 0;
        default: return im == (a - jm) % a;
    }
}

bool EdgeVert(PathLattice& lat, int64_t i, int64_t j) {
    if (i <= 2 || i >= lat.w - 3 || j <= 2 || j >= lat.h - 3) return true;
    for (int32_t n = 0; n < 8; ++n)
        if (lat.at(i + kNeighbourDx[n], j + kNeighbourDy[n]) < 0) return true;
    return false;
}

void MakeLatticeRods(PathLattice& lat, ShapeBuild& b, bool full) {
    int32_t a = shell.states.autorod;
    if (a == 0) return;
    for (int64_t i = 2; i <= lat.w - 3; ++i) {
        for (int64_t j = 2; j <= lat.h - 3; ++j) {
            int32_t v = lat.at(i, j);
            if (v < 0) continue;
            for (int32_t dir = 0; dir < 4; ++dir) {
                if (!kRodSwitch[dir]) continue;
                int64_t k = 1, ti = i + kRodDi[dir], tj = j + kRodDj[dir];
                if (!full) {
                    // A chord crosses the enclosed area to the next vert, never an outside cell.
                    while (lat.at(ti, tj) == kEmpty) ++k, ti += kRodDi[dir], tj += kRodDj[dir];
                }
                int32_t t = lat.at(ti, tj);
                if (t < 0) continue;
                bool made = full ? (EdgeVert(lat, i, j) || Spaced(dir, i, j, a)) : (k == 1 || Spaced(dir, i, j, a));
                if (made && !PlaceRod(b, v, t)) return;
            }
        }
    }
}

void BuildPath(int32_t obj, bool full) {
    PathLattice lat;
    if (!MeasureLattice(lat)) {
        RefuseWithBeep(0);
        return;
    }
    lat.cells.assign(static_cast<size_t>(lat.w * lat.h), kEmpty);
    builders.lastlatticebytes = lat.w * lat.h * static_cast<int64_t>(sizeof(int32_t));
    ShapeBuild b = BeginShape(obj, 0);
    WalkPath(lat, b, !full);
    FillOutside(lat);
    if (full) {
        for (int64_t i = 2; i <= lat.w - 3 && !b.vertsended; ++i)
            for (int64_t j = 2; j <= lat.h - 3; ++j) {
                int32_t& cell = lat.at(i, j);
                if (cell != kEmpty) continue;
                int32_t v = PlaceVert(b, static_cast<float>(lat.gx0 + static_cast<double>(i) * lat.s + lat.ox),
                                      static_cast<float>(lat.gy0 + static_cast<double>(j) * lat.s + lat.oy));
                if (v < 0) break;
                cell = v;
            }
    }
    MakeLatticeRods(lat, b, full);
    lat.cells = {};
    FinishShape(b);
}

}  // namespace

bool DrawPathFits() {
    PathLattice lat;
    return MeasureLattice(lat);
}

void BuildDraw(int32_t obj) { BuildPath(obj, false); }
void BuildFullDraw(int32_t obj) { BuildPath(obj, true); }

// [SECTION] Arcs

void PlaceArcPoints(int32_t index, float x0, float y0, float x1, float y1) {
    int32_t m = builders.arcpoints;
    int32_t entries = std::max(m, 2);
    if (index < 0 || index + entries > kDrawPathLimit) return;
    constexpr float kR2 = 1.4142135f, kPi = 3.1415927f;
    float ex = (x1 - x0) / kR2, ey = (y1 - y0) / kR2;
    float elen = std::sqrt(ex * ex + ey * ey);
    float nx = 0, ny = 0;
    if (elen > 0) nx = builders.arcbulge * -ey / elen, ny = builders.arcbulge * ex / elen;
    float c45 = std::cos(kPi / 4), s45 = std::sin(kPi / 4);
    int32_t steps = std::max(m, 1);
    auto point = [&](int32_t i, float* px, float* py) {
        float t = kPi / 4 + static_cast<float>(i) * (kPi / 2) / static_cast<float>(steps);
        float a = c45 - std::cos(t), c = std::sin(t) - s45;
        *px = x0 + ex * a + nx * c;
        *py = y0 + ey * a + ny * c;
    };
    PathSegment* path = &editor.drawpath[0];
    float px, py;
    point(1, &px, &py);
    path[index].x2 = px, path[index].y2 = py;
    for (int32_t i = 2; i < entries; ++i) {
        PathSegment& e = path[index + i - 1];
        e.x1 = px, e.y1 = py;
        point(i, &px, &py);
        e.x2 = px, e.y2 = py;
    }
    PathSegment& last = path[index + entries - 1];
    last.x1 = px, last.y1 = py, last.x2 = x1, last.y2 = y1;
}

// [SECTION] Mitres

namespace {

bool WithinWidened(double v, double a, double b) { return (a - 1 < v && v < b + 1) || (b - 1 < v && v < a + 1); }

}  // namespace

int32_t IntersectPathSegments(int32_t a, int32_t b, float* x, float* y) {
    int32_t mid = editor.nof_drawpath / 2;
    int32_t i1 = mid + a, i2 = mid + b;
    if (i1 < 0 || i2 < 0 || i1 >= editor.nof_drawpath || i2 >= editor.nof_drawpath) return 0;
    const PathSegment& s1 = editor.drawpath[i1];
    const PathSegment& s2 = editor.drawpath[i2];
    bool sloped1 = s1.x2 != s1.x1, sloped2 = s2.x2 != s2.x1;
    double m1 = 0, c1 = 0, m2 = 0, c2 = 0;
    if (sloped1) m1 = (double{s1.y2} - s1.y1) / (double{s1.x2} - s1.x1), c1 = s1.y1 - s1.x1 * m1;
    if (sloped2) m2 = (double{s2.y2} - s2.y1) / (double{s2.x2} - s2.x1), c2 = s2.y1 - s2.x1 * m2;
    double px, py;
    if (sloped1 && sloped2) {
        if (m1 == m2) return 0;
        px = (c2 - c1) / (m1 - m2);
        py = c1 + m1 * px;
    } else if (sloped1) {
        px = s2.x1, py = c1 + m1 * px;
    } else if (sloped2) {
        px = s1.x1, py = s2.y1 + (px - s2.x1) * m2;
    } else {
        return 0;
    }
    // Within both pieces' x ranges widened by a unit; y is not tested, so the joints of a steep
    // stroke mitre where a shallow stroke's would be cut off.
    if (!WithinWidened(px, s1.x1, s1.x2) || !WithinWidened(px, s2.x1, s2.x2)) return 0;
    *x = static_cast<float>(px), *y = static_cast<float>(py);
    return 1;
}

// [SECTION] Wide-stroke outline
//
// With n = nof_drawpath entries (a multiple of 4) and m = n / 2, the outline read as a loop is:
// entry 0 the cap at the start; 1 .. m - 2 the first side, pieces with a joint between each two;
// m - 1 the head's first side; m the cap at the live end; m + 1 the head's second side; m + 2 ..
// n - 1 the second side back to the start.

namespace {

int32_t StrokeRows() { return shell.states.linewidth - 1; }

void SetEntry(int32_t k, float ax, float ay, float bx, float by) {
    editor.drawpath[k] = PathSegment{ax, ay, bx, by};
    editor.drawpathverts[2 * k] = -1;
    editor.drawpathverts[2 * k + 1] = -1;
}

// Joint 0 saves the first point of entry m - 1, entry m - 2 and the second point of entry m - 3;
// joint 1 the second point of entry m + 1, entry m + 2 and the first point of entry m + 3.
void SaveJoint(int32_t joint, int32_t m) {
    float* s = builders.jointsaved[joint];
    PathSegment* p = &editor.drawpath[0];
    if (joint == 0) {
        s[0] = p[m - 1].x1, s[1] = p[m - 1].y1;
        s[2] = p[m - 2].x1, s[3] = p[m - 2].y1, s[4] = p[m - 2].x2, s[5] = p[m - 2].y2;
        s[6] = p[m - 3].x2, s[7] = p[m - 3].y2;
    } else {
        s[0] = p[m + 1].x2, s[1] = p[m + 1].y2;
        s[2] = p[m + 2].x1, s[3] = p[m + 2].y1, s[4] = p[m + 2].x2, s[5] = p[m + 2].y2;
        s[6] = p[m + 3].x1, s[7] = p[m + 3].y1;
    }
    builders.jointset[joint] = 1;
}

void PutBackJoint(int32_t joint, int32_t m) {
    if (!builders.jointset[joint]) return;
    const float* s = builders.jointsaved[joint];
    PathSegment* p = &editor.drawpath[0];
    if (joint == 0) {
        p[m - 2] = PathSegment{s[2], s[3], s[4], s[5]};
        p[m - 3].x2 = s[6], p[m - 3].y2 = s[7];
    } else {
        p[m + 1].x2 = s[0], p[m + 1].y2 = s[1];
        p[m + 2] = PathSegment{s[2], s[3], s[4], s[5]};
        p[m + 3].x1 = s[6], p[m + 3].y1 = s[7];
    }
    builders.jointset[joint] = 0;
}

void MitreJoint(int32_t joint, int32_t m) {
    float x, y;
    if (!IntersectPathSegments(joint == 0 ? -1 : 1, joint == 0 ? -3 : 3, &x, &y)) return;
    SaveJoint(joint, m);
    PathSegment* p = &editor.drawpath[0];
    if (joint == 0) {
        p[m - 1].x1 = x, p[m - 1].y1 = y;
        p[m - 2] = PathSegment{x, y, x, y};
        p[m - 3].x2 = x, p[m - 3].y2 = y;
    } else {
        p[m + 1].x2 = x, p[m + 1].y2 = y;
        p[m + 2] = PathSegment{x, y, x, y};
        p[m + 3].x1 = x, p[m + 3].y1 = y;
    }
}

// Splits the cap at entry m into (first, first), the cap, (second, second).
void SplitCap() {
    int32_t n = editor.nof_drawpath, m = n / 2;
    PathSegment* p = &editor.drawpath[0];
    PathSegment cap = p[m];
    std::copy_backward(p + m + 1, p + n, p + n + 2);
    p[m + 1] = cap;
    p[m + 2] = PathSegment{cap.x2, cap.y2, cap.x2, cap.y2};
    p[m] = PathSegment{cap.x1, cap.y1, cap.x1, cap.y1};
    editor.nof_drawpath = n + 2;
}

}  // namespace

void StartStrokeOutline(float sx, float sy) {
    float c[8];
    MakeLineOutline(sx, sy, sx, sy, StrokeRows(), c);
    SetEntry(0, c[0], c[1], c[4], c[5]);
    SetEntry(1, c[4], c[5], c[6], c[7]);
    SetEntry(2, c[6], c[7], c[2], c[3]);
    SetEntry(3, c[2], c[3], c[0], c[1]);
    editor.nof_drawpath = 4;
    builders.jointset[0] = builders.jointset[1] = 0;
}

void StrokeHeadBase(float* x, float* y) {
    int32_t n = editor.nof_drawpath, m = n / 2;
    const PathSegment* p = &editor.drawpath[0];
    float ax, ay, bx, by;
    if (n <= 4) {
        ax = p[1].x1, ay = p[1].y1, bx = p[3].x2, by = p[3].y2;
    } else {
        ax = builders.jointset[0] ? builders.jointsaved[0][2] : p[m - 2].x1;
        ay = builders.jointset[0] ? builders.jointsaved[0][3] : p[m - 2].y1;
        bx = builders.jointset[1] ? builders.jointsaved[1][4] : p[m + 2].x2;
        by = builders.jointset[1] ? builders.jointsaved[1][5] : p[m + 2].y2;
    }
    *x = (ax + bx) * 0.5f, *y = (ay + by) * 0.5f;
}

void FollowStrokeOutline(float qx, float qy, int32_t fix) {
    int32_t n = editor.nof_drawpath, m = n / 2;
    if (n < 4) return;
    float sx, sy, c[8];
    StrokeHeadBase(&sx, &sy);
    MakeLineOutline(sx, sy, qx, qy, StrokeRows(), c);
    if (n == 4) {
        SetEntry(0, c[0], c[1], c[4], c[5]);
        SetEntry(1, c[4], c[5], c[6], c[7]);
        SetEntry(2, c[6], c[7], c[2], c[3]);
        SetEntry(3, c[2], c[3], c[0], c[1]);
    } else {
        PutBackJoint(0, m);
        PutBackJoint(1, m);
        PathSegment* p = &editor.drawpath[0];
        p[m - 2].x2 = c[4], p[m - 2].y2 = c[5];
        p[m - 1] = PathSegment{c[4], c[5], c[6], c[7]};
        p[m] = PathSegment{c[6], c[7], c[2], c[3]};
        p[m + 1] = PathSegment{c[2], c[3], c[0], c[1]};
        p[m + 2].x1 = c[0], p[m + 2].y1 = c[1];
        MitreJoint(0, m);
        MitreJoint(1, m);
    }
    if (fix) FixStrokeHead();
}

void FixStrokeHead() {
    int32_t n = editor.nof_drawpath;
    if (n >= kDrawPathLimit - 3 || n < 4) {
        RefuseWithBeep(0);
        return;
    }
    SplitCap();
    SplitCap();
    for (int32_t k = n; k < n + 4; ++k) editor.drawpathverts[2 * k] = editor.drawpathverts[2 * k + 1] = -1;
    editor.arcstart = -1;
    builders.jointset[0] = builders.jointset[1] = 0;
}

int32_t TakeBackStrokePiece() {
    int32_t n = editor.nof_drawpath, m = n / 2;
    if (n <= 4) {
        RefuseWithBeep(0);
        return 0;
    }
    PathSegment* p = &editor.drawpath[0];
    p[m - 2] = p[m];
    std::copy(p + m + 3, p + n, p + m - 1);
    editor.nof_drawpath = n - 4;
    p[m - 3].x2 = p[m - 2].x1, p[m - 3].y2 = p[m - 2].y1;
    p[m - 1].x1 = p[m - 2].x2, p[m - 1].y1 = p[m - 2].y2;
    editor.arcstart = -1;
    builders.jointset[0] = builders.jointset[1] = 0;
    return 1;
}
