/*
 * Selects by a drawn path on a coarse cell grid instead of by polygon geometry. MeasureGrid sizes
 * the grid from the path's bounds, Trace turns the path into a chain of wall cells, and a fill
 * from the corner walls off the outside, so cells still open are enclosed. LassoSelect runs these
 * in that order, then tests each vert once and lets rods, sticks and other items attached to verts
 * reuse the result. LassoFits runs the measuring step alone, so it allocates no cells.
 */
#include "editor/lasso.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "editor/builders.h"
#include "editor/lattice.h"
#include "editor/selection.h"
#include "model/store.h"

namespace {

constexpr double kCell = 4;  // scene units, whatever `snapsize` is
constexpr uint8_t kOpen = 0, kWall = 1;  // wall: traced, border, or reached from outside

double Snap4(double v) { return GridSnap(v, kCell); }

// The grid: origin four cells below the snapped bounds, w x h cells, one byte each.
struct LassoGrid {
    double ox = 0, oy = 0;
    int64_t w = 0, h = 0;
    // Row-major: cell (i, j) is at j * w + i and stands for the scene points that snap to (ox +
    // 4i, oy + 4j). Empty until LassoSelect sizes it, after the cap check.
    std::vector<uint8_t> cells;
};

bool MeasureGrid(LassoGrid& g) {
    if (editor.nof_drawpath < 1) return false;
    const PathSegment* path = &editor.drawpath[0];
    double minx = path[0].x1, maxx = minx, miny = path[0].y1, maxy = miny;
    // Only the first start point and every end point are measured, which relies on each segment
    // starting where the one before it ended.
    for (int32_t k = 0; k < editor.nof_drawpath; ++k) {
        minx = std::min(minx, double{path[k].x2}), maxx = std::max(maxx, double{path[k].x2});
        miny = std::min(miny, double{path[k].y2}), maxy = std::max(maxy, double{path[k].y2});
    }
    g.ox = Snap4(minx) - 16, g.oy = Snap4(miny) - 16;
    // The 8 extra cells leave a margin round the path. With x from 0 to 40, ox is -16 and w is 10
    // + 8 = 18, so the path spans columns 4 to 14 of 0 to 17.
    double w = (Snap4(maxx) - Snap4(minx)) / kCell + 8, h = (Snap4(maxy) - Snap4(miny)) / kCell + 8;
    // Compared as doubles before the casts, so a huge extent cannot overflow the integers; the
    // negated form also refuses NaN.
    if (!(w * h <= static_cast<double>(kLassoCellCap))) return false;
    g.w = static_cast<int64_t>(w), g.h = static_cast<int64_t>(h);
    return true;
}

double Dist2(double ax, double ay, double bx, double by) { return (ax - bx) * (ax - bx) + (ay - by) * (ay - by); }

constexpr int32_t kStepDx[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
constexpr int32_t kStepDy[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};

// Traces the path as an 8-connected chain of wall cells; the current cell carries over from one
// segment to the next.
void Trace(LassoGrid& g) {
    const PathSegment* path = &editor.drawpath[0];
    int64_t ci = std::llround((Snap4(path[0].x1) - g.ox) / kCell);
    int64_t cj = std::llround((Snap4(path[0].y1) - g.oy) / kCell);
    g.cells[cj * g.w + ci] = kWall;
    for (int32_t k = 0; k < editor.nof_drawpath; ++k) {
        double ax = path[k].x1, ay = path[k].y1, bx = path[k].x2, by = path[k].y2;
        double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        // Every step gets nearer the target; the cap only guards against surprises.
        double reach = std::sqrt(len2) + std::sqrt(Dist2(g.ox + ci * kCell, g.oy + cj * kCell, ax, ay));
        int64_t steps = static_cast<int64_t>(reach) + 16;
        while (steps-- > 0) {
            double cx = g.ox + static_cast<double>(ci) * kCell, cy = g.oy + static_cast<double>(cj) * kCell;
            double tx = bx, ty = by;
            // The walk aims 6 units ahead of its projection on the segment, or at the end once
            // that is within 6. From cell (0, 0) on a segment to (40, 0) the target is (6, 0); the
            // squared distance is 36 for staying and 4 for the right neighbour, which wins.
            if (len2 > 0) {
                double t = std::clamp(((cx - ax) * dx + (cy - ay) * dy) / len2, 0.0, 1.0);
                double qx = ax + t * dx, qy = ay + t * dy;
                double d2 = Dist2(bx, by, qx, qy);
                if (d2 > 36) {
                    double f = 6 / std::sqrt(d2);
                    tx = qx + (bx - qx) * f, ty = qy + (by - qy) * f;
                }
            }
            int32_t best = 0;
            double bestd = Dist2(cx, cy, tx, ty);
            for (int32_t n = 1; n < 9; ++n) {
                double d = Dist2(cx + kStepDx[n] * kCell, cy + kStepDy[n] * kCell, tx, ty);
                if (d < bestd) best = n, bestd = d;
            }
            // No neighbour is strictly nearer, so this segment is done and the next goes on from
            // the same cell.
            if (best == 0) break;
            int64_t ni = ci + kStepDx[best], nj = cj + kStepDy[best];
            if (ni < 1 || nj < 1 || ni > g.w - 2 || nj > g.h - 2) break;
            ci = ni, cj = nj;
            g.cells[cj * g.w + ci] = kWall;
        }
    }
}

}  // namespace

bool LassoFits() {
    LassoGrid g;
    return MeasureGrid(g);
}

void LassoSelect() {
    LassoGrid g;
    if (!MeasureGrid(g)) {
        RefuseWithBeep(0);
        return;
    }
    g.cells.assign(static_cast<size_t>(g.w * g.h), kOpen);
    Trace(g);
    for (int64_t i = 0; i < g.w; ++i) g.cells[i] = kWall, g.cells[(g.h - 1) * g.w + i] = kWall;
    for (int64_t j = 0; j < g.h; ++j) g.cells[j * g.w] = kWall, g.cells[j * g.w + g.w - 1] = kWall;
    // The fill moves only sideways, up and down, so it cannot slip between two wall cells that
    // touch at a corner. It does pass through a gap between the path's ends, since nothing here
    // closes the path.
    FillOutsideFromCorner<uint8_t>(g.cells.data(), g.w, g.h, kOpen, kWall);
    builders.lastlatticebytes = g.w * g.h;

    for (int32_t k = 0; k < kSelectableKinds; ++k) editor.sel[k].count = 0;
    UpdateSelectionSummary();

    // A point is enclosed when its snapped cell lies inside the inner frame and is still open;
    // compared in double first, so that far-away items cannot overflow a cell index.
    auto enclosed = [&](double px, double py) {
        double col = (Snap4(px) - g.ox) / kCell, row = (Snap4(py) - g.oy) / kCell;
        if (!(col >= 2 && col < static_cast<double>(g.w - 2) && row >= 2 && row < static_cast<double>(g.h - 2)))
            return false;
        return g.cells[static_cast<int64_t>(row) * g.w + static_cast<int64_t>(col)] == kOpen;
    };
    // Worked out even when verts are hidden, because the items below depend on it.
    std::vector<uint8_t> vertin(static_cast<size_t>(store.nof_verts));
    for (int32_t v = 0; v < store.nof_verts; ++v) vertin[v] = enclosed(store.verts.rec[v].x, store.verts.rec[v].y);
    g.cells = {};

    if (KindShown(KIND_VERT)) {
        // Ascending index order matters later: JoinOverlapping merges a vert into a later one of
        // this list.
        for (int32_t v = 0; v < store.nof_verts; ++v)
            if (vertin[v]) Append(editor.sel[KIND_VERT], v);
    }
    if (KindShown(KIND_LOGIC)) {
        for (int32_t l = 0; l < store.nof_logics; ++l)
            if (enclosed(store.logics.rec[l].x, store.logics.rec[l].y)) Append(editor.sel[KIND_LOGIC], l);
    }
    auto pairs = [&](Kind kind, const Column<uint32_t>& v1v2, int32_t count) {
        if (!KindShown(kind)) return;
        for (int32_t i = 0; i < count; ++i)
            if (vertin[V1Of(v1v2[i])] && vertin[V2Of(v1v2[i])]) Append(editor.sel[kind], i);
    };
    pairs(KIND_ROD, store.rods.V1V2, store.nof_rods);
    pairs(KIND_STICK, store.sticks.V1V2, store.nof_sticks);
    pairs(KIND_SPRING, store.springs.V1V2, store.nof_springs);
    pairs(KIND_PIN, store.pins.V1V2, store.nof_pins);
    auto singles = [&](Kind kind, const Column<uint16_t>& vcol, int32_t count) {
        if (!KindShown(kind)) return;
        for (int32_t i = 0; i < count; ++i)
            if (vertin[vcol[i]]) Append(editor.sel[kind], i);
    };
    singles(KIND_ANCHOR, store.anchors.V, store.nof_anchors);
    singles(KIND_CHARGE, store.charges.V, store.nof_charges);
    singles(KIND_HEAT, store.heats.V, store.nof_heats);
    singles(KIND_HSLOT, store.hslots.V, store.nof_hslots);
    singles(KIND_VSLOT, store.vslots.V, store.nof_vslots);
    singles(KIND_ROCKET, store.rockets.V, store.nof_rockets);
    UpdateSelectionSummary();
}
