#include "editor/edit.h"

#include <algorithm>
#include <vector>

#include "editor/selection.h"
#include "engine/compare.h"
#include "engine/create.h"
#include "engine/delete.h"
#include "engine/physics.h"
#include "engine/state.h"
#include "engine/store.h"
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

int32_t GrabVert(int32_t v) {
    int32_t was = PausePhysics(0);
    int32_t n = -1;
    if (GrowKind(kGrabList) >= 0) {
        Store& s = store;
        n = s.nof_grabs;
        const PointVertex& p = s.verts.rec[v];
        s.grabs.V[n] = static_cast<uint16_t>(v);
        s.grabs.x[n] = p.x;
        s.grabs.y[n] = p.y;
        s.grabs.dx[n] = p.x - p.tu;
        s.grabs.dy[n] = p.y - p.tv;
        s.nof_grabs = n + 1;
    }
    ResumeAfterEdit(was);
    return n;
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
