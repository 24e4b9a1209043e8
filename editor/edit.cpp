#include "editor/edit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/selection.h"
#include "engine/create.h"
#include "engine/delete.h"
#include "engine/pause.h"
#include "model/kinds.h"
#include "model/machine.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"

void DeleteSelection() {
    SetBusyCursor(1);
    int32_t was = PausePhysics(0);
    Store& s = store;
    DeletionMarks marks;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        std::vector<uint8_t>& dead = marks.dead[k];
        dead.assign(static_cast<size_t>(*SizesOf(static_cast<Kind>(k)).count), 0);
        const SelectionList& sel = editor.sel[k];
        for (int32_t i = 0; i < sel.count; ++i)
            if (sel.items[i] >= 0 && sel.items[i] < static_cast<int32_t>(dead.size())) dead[sel.items[i]] = 1;
    }
    // An obj goes when every one of its verts is selected; objs that were empty already stay.
    std::vector<int32_t> lost(static_cast<size_t>(s.nof_objs), 0);
    for (int32_t v = 0; v < s.nof_verts; ++v)
        if (marks.dead[KIND_VERT][v]) ++lost[s.verts.obj[v]];
    std::vector<uint8_t>& deadobjs = marks.dead[KIND_OBJ];
    deadobjs.assign(static_cast<size_t>(s.nof_objs), 0);
    for (int32_t o = 0; o < s.nof_objs; ++o) deadobjs[o] = lost[o] > 0 && lost[o] == s.objs.rec[o].nverts;
    int32_t grew = DeleteMarkedItems(marks, VertOrder::Descending);
    for (SelectionList& sel : editor.sel) sel.count = 0;
    RefreshAfterBatch(grew, true, true);
    UpdateSelectionSummary();
    ResumeAfterEdit(was);
    SetBusyCursor(0);
}

namespace {

// Room for n more grab entries, reserved in whole growth steps at once: the capacity a run of
// GrabVert calls would end at, with one reallocation instead of one per step.
bool ReserveGrabs(int32_t n) {
    Store& s = store;
    int64_t need = static_cast<int64_t>(s.nof_grabs) + n;
    if (need <= s.cap_grabs) return true;
    int64_t cap = s.cap_grabs + (need - s.cap_grabs + s.grow_grabs - 1) / s.grow_grabs * s.grow_grabs;
    if (cap > kItemLimit || !ReallocateKind(kGrabList, static_cast<int32_t>(cap), s.nof_grabs)) return false;
    s.cap_grabs = static_cast<int32_t>(cap);
    return true;
}

int32_t AppendGrab(int32_t v) {
    Store& s = store;
    if (GrowKind(kGrabList) < 0) return -1;
    int32_t n = s.nof_grabs;
    const PointVertex p = LoadRecord(s.verts.rec[v]);
    s.grabs.V[n] = static_cast<uint16_t>(v);
    s.grabs.x[n] = p.x;
    s.grabs.y[n] = p.y;
    s.grabs.dx[n] = p.x - p.tu;
    s.grabs.dy[n] = p.y - p.tv;
    s.nof_grabs = n + 1;
    return n;
}

}  // namespace

int32_t GrabVert(int32_t v) {
    int32_t was = PausePhysics(0);
    int32_t n = AppendGrab(v);
    ResumeAfterEdit(was);
    return n;
}

int32_t GrabSelectedVerts(int32_t hovered) {
    const SelectionList& sel = editor.sel[KIND_VERT];
    int32_t anchor = -1;
    int32_t was = PausePhysics(0);
    ReserveGrabs(sel.count);
    for (int32_t k = 0; k < sel.count; ++k) {
        editor.grabidx[k] = AppendGrab(sel.items[k]);
        if (sel.items[k] == hovered) anchor = k;
    }
    ResumeAfterEdit(was);
    editor.draggrabs = sel.count;
    editor.draggeneration = editor.selgeneration;
    return anchor;
}

bool DragGrabsValid() {
    const SelectionList& sel = editor.sel[KIND_VERT];
    if (editor.draggeneration == editor.selgeneration && store.nof_grabs == editor.draggrabs) return true;
    // The selection or the grab list changed during the drag: the entries still belong to the
    // selected verts only when each one is where the drag put it.
    if (sel.count != editor.draggrabs || store.nof_grabs != editor.draggrabs) return false;
    for (int32_t k = 0; k < sel.count; ++k) {
        int32_t e = editor.grabidx[k];
        if (e < 0 || e >= store.nof_grabs || store.grabs.V[e] != sel.items[k]) return false;
    }
    editor.draggeneration = editor.selgeneration;
    return true;
}

int32_t ReleaseGrabs(int32_t active, int32_t restore) {
    const SelectionList& sel = editor.sel[KIND_VERT];
    if (!active || sel.count == 0) return 0;
    int32_t was = PausePhysics(0);
    Store& s = store;
    // The grabs are found by their verts, not by remembered entry numbers, so a selection that
    // changed during the drag can only release the grabs of verts that are selected now.
    std::vector<uint8_t> selected(static_cast<size_t>(s.nof_verts), 0);
    for (int32_t i = 0; i < sel.count; ++i) selected[sel.items[i]] = 1;
    GrabColumns& g = s.grabs;
    int32_t n = s.nof_grabs, kept = 0;
    for (int32_t k = 0; k < n; ++k) {
        int32_t v = g.V[k];
        if (selected[v]) {
            if (restore) {
                PointVertex& p = s.verts.rec[v];
                p.tu = p.x - g.dx[k];
                p.tv = p.y - g.dy[k];
            }
            continue;
        }
        g.V[kept] = g.V[k], g.x[kept] = g.x[k], g.y[kept] = g.y[k], g.dx[kept] = g.dx[k], g.dy[kept] = g.dy[k];
        ++kept;
    }
    s.nof_grabs = kept;
    ShrinkAfterDeletions(kGrabList, n - kept);
    ResumeAfterEdit(was);
    return 0;
}

void ReleaseDragGrabs(int32_t active, int32_t restore) {
    ReleaseGrabs(active, restore);
    Store& s = store;
    // Only a drag puts verts on the list and every press ends the last drag first, so what is
    // left belongs to this drag's verts that are no longer selected (a tool change emptied the
    // selection, a command replaced it): those are let go too, so that no vert stays held.
    if (!active || s.nof_grabs == 0) {
        editor.draggrabs = 0;
        return;
    }
    int32_t was = PausePhysics(0);
    GrabColumns& g = s.grabs;
    int32_t n = s.nof_grabs;
    if (restore)
        for (int32_t k = n - 1; k >= 0; --k) {
            PointVertex& p = s.verts.rec[g.V[k]];
            p.tu = p.x - g.dx[k];
            p.tv = p.y - g.dy[k];
        }
    s.nof_grabs = 0;
    ShrinkAfterDeletions(kGrabList, n);
    editor.draggrabs = 0;
    ResumeAfterEdit(was);
}

// [SECTION] Moving the selection

namespace {


// Moves selected vert i (its place in the vert selection) by (ddx, ddy) under the vert rule.
void MoveVertBy(int32_t i, float ddx, float ddy, int32_t editmode, int32_t grabs, bool grabsok) {
    PointVertex& p = store.verts.rec[editor.sel[KIND_VERT].items[i]];
    bool targetonly = !editmode && phys.physics.load() && grabs;
    if (!targetonly) {
        StoreShared(p.x, LoadShared(p.x) + ddx);
        StoreShared(p.y, LoadShared(p.y) + ddy);
        if (editmode) {
            StoreShared(p.tu, LoadShared(p.tu) + ddx);
            StoreShared(p.tv, LoadShared(p.tv) + ddy);
        }
    }
    if (grabs && grabsok) {
        int32_t e = editor.grabidx[i];
        StoreShared(store.grabs.x[e], LoadShared(store.grabs.x[e]) + ddx);
        StoreShared(store.grabs.y[e], LoadShared(store.grabs.y[e]) + ddy);
    }
}

float VertDistance(uint32_t v1v2) {
    const PointVertex a = LoadRecord(store.verts.rec[V1Of(v1v2)]);
    const PointVertex b = LoadRecord(store.verts.rec[V2Of(v1v2)]);
    float dx = LoadShared(b.x) - LoadShared(a.x), dy = LoadShared(b.y) - LoadShared(a.y);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

namespace {

// Rest lengths of the items of a kind with a selected end. anyend 0: exactly one selected end,
// the item itself not selected, nothing when every item is selected; anyend set: every item with
// at least one selected end. Linked springs (`links` not -1) keep theirs.
void Remeasure(Kind kind, const Column<uint32_t>& v1v2, Column<float>& len, int32_t n,
               const Column<int32_t>* links, int32_t anyend) {
    if (editor.sel[KIND_VERT].count == 0) return;
    if (!anyend && editor.sel[kind].count == n) return;
    const uint8_t* vf = editor.selflags[KIND_VERT].data();
    const uint8_t* own = editor.selflags[kind].data();
    bool anysel = !anyend && editor.sel[kind].count > 0;
    for (int32_t i = 0; i < n; ++i) {
        if (anysel && own[i]) continue;
        if (links && (*links)[i] != -1) continue;
        uint32_t p = v1v2[i];
        bool a = vf[V1Of(p)] != 0, b = vf[V2Of(p)] != 0;
        if (anyend ? (a || b) : (a != b)) StoreShared(len[i], VertDistance(p));
    }
}

void AnchorFollowsVert(int32_t i) {
    const PointVertex p = LoadRecord(store.verts.rec[store.anchors.V[i]]);
    StoreShared(store.anchors.x[i], LoadShared(p.x));
    StoreShared(store.anchors.y[i], LoadShared(p.y));
}

// Only the slots held at a fixed y (-1) or x (-2); slots on carrier verts have nothing to follow.
void HSlotFollowsVert(int32_t i) {
    HSlotColumns& h = store.hslots;
    const PointVertex p = LoadRecord(store.verts.rec[h.V[i]]);
    if (h.V1[i] == -1) StoreShared(h.V2[i], LoadShared(p.y));
    else if (h.V1[i] == -2) StoreShared(h.V2[i], LoadShared(p.x));
}

void VSlotFollowsVert(int32_t i) { StoreShared(store.vslots.x[i], LoadShared(store.verts.rec[store.vslots.V[i]].x)); }

// The one-vert items of a kind whose vert is selected follow it.
void FollowSelectedVerts(const Column<uint16_t>& V, int32_t n, void (*follow)(int32_t)) {
    if (editor.sel[KIND_VERT].count == 0) return;
    const uint8_t* vf = editor.selflags[KIND_VERT].data();
    for (int32_t i = 0; i < n; ++i)
        if (vf[V[i]]) follow(i);
}

}  // namespace

void RemeasureRods(int32_t anyend) {
    Remeasure(KIND_ROD, store.rods.V1V2, store.rods.len, store.nof_rods, nullptr, anyend);
}
void RemeasureSticks(int32_t anyend) {
    Remeasure(KIND_STICK, store.sticks.V1V2, store.sticks.len, store.nof_sticks, nullptr, anyend);
}
void RemeasureSprings(int32_t anyend) {
    Remeasure(KIND_SPRING, store.springs.V1V2, store.springs.len, store.nof_springs, &store.springs.spring, anyend);
}
void MoveAnchorsWithVerts() { FollowSelectedVerts(store.anchors.V, store.nof_anchors, AnchorFollowsVert); }
void MoveHSlotsWithVerts() { FollowSelectedVerts(store.hslots.V, store.nof_hslots, HSlotFollowsVert); }
void MoveVSlotsWithVerts() { FollowSelectedVerts(store.vslots.V, store.nof_vslots, VSlotFollowsVert); }

void EditModeFollowUp() {
    if (editor.sel[KIND_VERT].count == 0) return;
    RemeasureRods(0);
    RemeasureSticks(0);
    RemeasureSprings(0);
    MoveAnchorsWithVerts();
    MoveHSlotsWithVerts();
    MoveVSlotsWithVerts();
}

void MoveSelection(float dx, float dy, int32_t editmode, int32_t grabs) {
    if (dx == 0 && dy == 0) return;
    const SelectionList& logics = editor.sel[KIND_LOGIC];
    if (logics.count > 0) {
        for (int32_t j = 0; j < logics.count; ++j) {
            PointVertex& p = store.logics.rec[logics.items[j]];
            StoreShared(p.x, LoadShared(p.x) + dx);
            StoreShared(p.y, LoadShared(p.y) + dy);
        }
        if (grabs) editor.dragrefx += dx, editor.dragrefy += dy;
    }
    const SelectionList& verts = editor.sel[KIND_VERT];
    if (verts.count == 0) return;
    // Targets are moved only while the entries are still those of the selected verts.
    bool grabsok = grabs && DragGrabsValid();
    for (int32_t i = 0; i < verts.count; ++i) MoveVertBy(i, dx, dy, editmode, grabs, grabsok);
    if (editmode) EditModeFollowUp();
}

namespace {

// The mean position of the selected verts and logics together. Summed in double: an f32 sum over
// tens of thousands of positions drifts by whole units, and a second flip would then not undo
// the first.
bool SelectionCentre(float* cx, float* cy) {
    const SelectionList& verts = editor.sel[KIND_VERT];
    const SelectionList& logics = editor.sel[KIND_LOGIC];
    int32_t n = verts.count + logics.count;
    if (n == 0) return false;
    double sx = 0, sy = 0;
    for (int32_t i = 0; i < verts.count; ++i) {
        const PointVertex p = LoadRecord(store.verts.rec[verts.items[i]]);
        sx += LoadShared(p.x), sy += LoadShared(p.y);
    }
    for (int32_t j = 0; j < logics.count; ++j) {
        const PointVertex p = LoadRecord(store.logics.rec[logics.items[j]]);
        sx += LoadShared(p.x), sy += LoadShared(p.y);
    }
    *cx = static_cast<float>(sx / n);
    *cy = static_cast<float>(sy / n);
    return true;
}

// The offset (ex, ey) from the centre turned by angle; false for the centre itself, which stays.
bool TurnedOffset(float ex, float ey, float angle, float* nx, float* ny) {
    float r = std::sqrt(ex * ex + ey * ey);
    if (r == 0) return false;
    float t = std::atan2(ey, ex) + angle;
    *nx = r * std::cos(t);
    *ny = r * std::sin(t);
    return true;
}

// Mirrors the selection about the mean of one axis (0 x, 1 y).
void FlipSelection(int32_t axis, int32_t editmode, int32_t grabs) {
    float cx, cy;
    if (!SelectionCentre(&cx, &cy)) return;
    float m = axis ? cy : cx;
    const SelectionList& verts = editor.sel[KIND_VERT];
    bool grabsok = grabs && verts.count > 0 && DragGrabsValid();
    for (int32_t i = 0; i < verts.count; ++i) {
        const PointVertex p = LoadRecord(store.verts.rec[verts.items[i]]);
        float d = -2 * ((axis ? LoadShared(p.y) : LoadShared(p.x)) - m);
        MoveVertBy(i, axis ? 0 : d, axis ? d : 0, editmode, grabs, grabsok);
    }
    const SelectionList& logics = editor.sel[KIND_LOGIC];
    for (int32_t j = 0; j < logics.count; ++j) {
        PointVertex& p = store.logics.rec[logics.items[j]];
        float& c = axis ? p.y : p.x;
        StoreShared(c, LoadShared(c) - 2 * (LoadShared(c) - m));
    }
    if (editmode) EditModeFollowUp();
}

// The nearest multiple of g, halves away from zero, in double.
float SnapToGrid(float v, double g) {
    double x = v;
    return static_cast<float>(x >= 0 ? g * std::trunc((x + g / 2) / g) : g * std::trunc((x - g / 2) / g));
}

}  // namespace

void RotateSelection(float angle, int32_t editmode, int32_t grabs) {
    float cx, cy;
    if (!SelectionCentre(&cx, &cy)) return;
    const SelectionList& verts = editor.sel[KIND_VERT];
    bool grabsok = grabs && verts.count > 0 && DragGrabsValid();
    for (int32_t i = 0; i < verts.count; ++i) {
        const PointVertex p = LoadRecord(store.verts.rec[verts.items[i]]);
        float ex = LoadShared(p.x) - cx, ey = LoadShared(p.y) - cy, nx, ny;
        if (TurnedOffset(ex, ey, angle, &nx, &ny)) MoveVertBy(i, nx - ex, ny - ey, editmode, grabs, grabsok);
    }
    const SelectionList& logics = editor.sel[KIND_LOGIC];
    for (int32_t j = 0; j < logics.count; ++j) {
        PointVertex& p = store.logics.rec[logics.items[j]];
        float nx, ny;
        if (!TurnedOffset(LoadShared(p.x) - cx, LoadShared(p.y) - cy, angle, &nx, &ny)) continue;
        StoreShared(p.x, cx + nx);
        StoreShared(p.y, cy + ny);
    }
    if (editmode) EditModeFollowUp();
}

void FlipVertically(int32_t editmode, int32_t grabs) { FlipSelection(1, editmode, grabs); }
void FlipHorizontally(int32_t editmode, int32_t grabs) { FlipSelection(0, editmode, grabs); }

int32_t RasterizeVerts() {
    // A grid step below 1 (a scene file can store 0) would divide by zero and put NaN into the
    // positions: refused.
    int32_t step = shell.states.snapsize;
    if (step < 1) return 0;
    double g = step;
    const SelectionList& verts = editor.sel[KIND_VERT];
    for (int32_t i = 0; i < verts.count; ++i) {
        PointVertex& p = store.verts.rec[verts.items[i]];
        float x = LoadShared(p.x), y = LoadShared(p.y), sx = SnapToGrid(x, g), sy = SnapToGrid(y, g);
        StoreShared(p.tu, LoadShared(p.tu) - x + sx);
        StoreShared(p.x, sx);
        StoreShared(p.tv, LoadShared(p.tv) - y + sy);
        StoreShared(p.y, sy);
    }
    const SelectionList& logics = editor.sel[KIND_LOGIC];
    for (int32_t j = 0; j < logics.count; ++j) {
        PointVertex& p = store.logics.rec[logics.items[j]];
        StoreShared(p.x, SnapToGrid(LoadShared(p.x), g));
        StoreShared(p.y, SnapToGrid(LoadShared(p.y), g));
    }
    if (shell.states.edit && verts.count > 0) EditModeFollowUp();
    return 1;
}

void RelaxSelected() {
    Store& s = store;
    const SelectionList* sel = editor.sel;
    for (int32_t k = 0; k < sel[KIND_ROD].count; ++k) {
        int32_t i = sel[KIND_ROD].items[k];
        StoreShared(s.rods.len[i], VertDistance(s.rods.V1V2[i]));
    }
    for (int32_t k = 0; k < sel[KIND_STICK].count; ++k) {
        int32_t i = sel[KIND_STICK].items[k];
        StoreShared(s.sticks.len[i], VertDistance(s.sticks.V1V2[i]));
    }
    for (int32_t k = 0; k < sel[KIND_SPRING].count; ++k) {
        int32_t i = sel[KIND_SPRING].items[k];
        if (s.springs.spring[i] == -1) StoreShared(s.springs.len[i], VertDistance(s.springs.V1V2[i]));
    }
    for (int32_t k = 0; k < sel[KIND_ANCHOR].count; ++k) AnchorFollowsVert(sel[KIND_ANCHOR].items[k]);
    for (int32_t k = 0; k < sel[KIND_HSLOT].count; ++k) HSlotFollowsVert(sel[KIND_HSLOT].items[k]);
    for (int32_t k = 0; k < sel[KIND_VSLOT].count; ++k) VSlotFollowsVert(sel[KIND_VSLOT].items[k]);
}
