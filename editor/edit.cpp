#include "editor/edit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/selection.h"
#include "engine/compare.h"
#include "engine/create.h"
#include "engine/delete.h"
#include "engine/physics.h"
#include "engine/state.h"
#include "engine/store.h"
#include "logics/state.h"
#include "main/shell.h"
#include "render/state.h"

namespace {

// Sorted ascending, each item once: a repeated entry would otherwise be deleted from the end a
// second time, and by then its index names the next item. An entry that names no item is dropped.
void SortSelection(Kind kind) {
    SelectionList& sel = editor.sel[kind];
    int32_t* items = sel.items.data();
    int32_t n = *SizesOf(kind).count;
    int32_t* end = std::remove_if(items, items + sel.count, [n](int32_t i) { return i < 0 || i >= n; });
    std::sort(items, end, LessBy<CompareIds, int32_t>);
    sel.count = static_cast<int32_t>(std::unique(items, end) - items);
}

using Deleter = int32_t (*)(int32_t, int32_t*, int32_t);

struct SelectedKind {
    Kind kind;
    Deleter remove;
};

// Constraints and logics go first, then the verts, then the emptied objs.
constexpr SelectedKind kDeletionOrder[] = {
    {KIND_ROD, DeleteRod},       {KIND_STICK, DeleteStick},   {KIND_SPRING, DeleteSpring},
    {KIND_PIN, DeletePin},       {KIND_ANCHOR, DeleteAnchor}, {KIND_CHARGE, DeleteCharge},
    {KIND_HEAT, DeleteHeat},     {KIND_HSLOT, DeleteHSlot},   {KIND_VSLOT, DeleteVSlot},
    {KIND_ROCKET, DeleteRocket}, {KIND_LOGIC, DeleteLogic},   {KIND_VERT, DeleteVert},
};

void ClearSelectionCounts() {
    for (SelectionList& sel : editor.sel) sel.count = 0;
}

}  // namespace

void DeleteSelectionStepwise() {
    int32_t was = PausePhysics(0);
    int32_t grew = 0;
    std::vector<int32_t> objs;  // distinct objs of the selected verts, ascending
    for (const SelectedKind& k : kDeletionOrder) {
        SortSelection(k.kind);
        SelectionList& sel = editor.sel[k.kind];
        if (k.kind == KIND_VERT)
            for (int32_t i = 0; i < sel.count; ++i) {
                int32_t o = store.verts.obj[sel.items[i]];
                if (objs.empty() || objs.back() != o) objs.push_back(o);
            }
        while (sel.count > 0) {
            int32_t g = 0;
            k.remove(sel.items[sel.count - 1], &g, 1);
            grew |= g;
        }
    }
    for (auto o = objs.rbegin(); o != objs.rend(); ++o) {
        if (store.objs.rec[*o].nverts != 0) continue;
        int32_t g = 0;
        DeleteObjStepwise(*o, &g);
        grew |= g;
    }
    ClearSelectionCounts();
    RefreshAfterBatch(grew, true, true);
    UpdateSelectionSummary();
    ResumeAfterEdit(was);
}

void DeleteSelection() {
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
    ClearSelectionCounts();
    RefreshAfterBatch(grew, true, true);
    UpdateSelectionSummary();
    ResumeAfterEdit(was);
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
    const PointVertex& p = s.verts.rec[v];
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

float Load(const float& f) { return LoadShared(f); }
void Store_(float& f, float v) { StoreShared(f, v); }

// Moves selected vert i (its place in the vert selection) by (ddx, ddy) under the vert rule.
void MoveVertBy(int32_t i, float ddx, float ddy, int32_t editmode, int32_t grabs, bool grabsok) {
    PointVertex& p = store.verts.rec[editor.sel[KIND_VERT].items[i]];
    bool targetonly = !editmode && phys.physics.load() && grabs;
    if (!targetonly) {
        Store_(p.x, Load(p.x) + ddx);
        Store_(p.y, Load(p.y) + ddy);
        if (editmode) {
            Store_(p.tu, Load(p.tu) + ddx);
            Store_(p.tv, Load(p.tv) + ddy);
        }
    }
    if (grabs && grabsok) {
        int32_t e = editor.grabidx[i];
        Store_(store.grabs.x[e], Load(store.grabs.x[e]) + ddx);
        Store_(store.grabs.y[e], Load(store.grabs.y[e]) + ddy);
    }
}

float VertDistance(uint32_t v1v2) {
    const PointVertex& a = store.verts.rec[V1Of(v1v2)];
    const PointVertex& b = store.verts.rec[V2Of(v1v2)];
    float dx = Load(b.x) - Load(a.x), dy = Load(b.y) - Load(a.y);
    return std::sqrt(dx * dx + dy * dy);
}

// Rest lengths of the items with exactly one selected end, unless the item itself is selected.
void RemeasureOneEnded(Kind kind, const Column<uint32_t>& v1v2, Column<float>& len, int32_t n,
                       const Column<int32_t>* links) {
    if (editor.sel[kind].count == n) return;
    const uint8_t* vf = editor.selflags[KIND_VERT].data();
    const uint8_t* own = editor.selflags[kind].data();
    bool anysel = editor.sel[kind].count > 0;
    for (int32_t i = 0; i < n; ++i) {
        if (anysel && own[i]) continue;
        if (links && (*links)[i] != -1) continue;
        uint32_t p = v1v2[i];
        if (vf[V1Of(p)] != vf[V2Of(p)]) Store_(len[i], VertDistance(p));
    }
}

}  // namespace

void EditModeFollowUp() {
    Store& s = store;
    if (editor.sel[KIND_VERT].count == 0) return;
    RemeasureOneEnded(KIND_ROD, s.rods.V1V2, s.rods.len, s.nof_rods, nullptr);
    RemeasureOneEnded(KIND_STICK, s.sticks.V1V2, s.sticks.len, s.nof_sticks, nullptr);
    RemeasureOneEnded(KIND_SPRING, s.springs.V1V2, s.springs.len, s.nof_springs, &s.springs.spring);
    const uint8_t* vf = editor.selflags[KIND_VERT].data();
    for (int32_t i = 0; i < s.nof_anchors; ++i)
        if (vf[s.anchors.V[i]]) {
            const PointVertex& p = s.verts.rec[s.anchors.V[i]];
            Store_(s.anchors.x[i], Load(p.x));
            Store_(s.anchors.y[i], Load(p.y));
        }
    for (int32_t i = 0; i < s.nof_hslots; ++i)
        if (vf[s.hslots.V[i]]) {
            const PointVertex& p = s.verts.rec[s.hslots.V[i]];
            if (s.hslots.V1[i] == -1) Store_(s.hslots.V2[i], Load(p.y));
            else if (s.hslots.V1[i] == -2) Store_(s.hslots.V2[i], Load(p.x));
        }
    for (int32_t i = 0; i < s.nof_vslots; ++i)
        if (vf[s.vslots.V[i]]) Store_(s.vslots.x[i], Load(s.verts.rec[s.vslots.V[i]].x));
}

void MoveSelection(float dx, float dy, int32_t editmode, int32_t grabs) {
    if (dx == 0 && dy == 0) return;
    const SelectionList& logics = editor.sel[KIND_LOGIC];
    if (logics.count > 0) {
        for (int32_t j = 0; j < logics.count; ++j) {
            PointVertex& p = store.logics.rec[logics.items[j]];
            Store_(p.x, Load(p.x) + dx);
            Store_(p.y, Load(p.y) + dy);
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
