#include "reference_deleters.h"

#include <algorithm>
#include <vector>

#include "engine/create.h"
#include "engine/delete.h"
#include "engine/pause.h"
#include "model/compare.h"
#include "model/kinds.h"
#include "model/selection.h"
#include "model/store.h"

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

struct SelectedKind {
    Kind kind;
    int32_t (*remove)(int32_t, int32_t*, int32_t);
};

constexpr SelectedKind kDeletionOrder[] = {
    {KIND_ROD, DeleteRod},       {KIND_STICK, DeleteStick},   {KIND_SPRING, DeleteSpring},
    {KIND_PIN, DeletePin},       {KIND_ANCHOR, DeleteAnchor}, {KIND_CHARGE, DeleteCharge},
    {KIND_HEAT, DeleteHeat},     {KIND_HSLOT, DeleteHSlot},   {KIND_VSLOT, DeleteVSlot},
    {KIND_ROCKET, DeleteRocket}, {KIND_LOGIC, DeleteLogic},   {KIND_VERT, DeleteVert},
};

}  // namespace

int32_t DeleteObjStepwise(int32_t o, int32_t* grew) {
    int32_t selected = store.nof_selected;
    int32_t was = grew ? 0 : PausePhysics(0);
    int32_t flag = 0;
    while (store.objs.rec[o].nverts > 0) {
        int32_t g = 0;
        DeleteVert(store.objs.rec[o].firstvert, &g, 0);
        flag |= g;
    }
    int32_t g = 0;
    int32_t objs = DeleteObj(o, &g);
    flag |= g;
    if (grew) {
        *grew = flag;
    } else {
        RefreshAfterBatch(flag, true, true);
        if (store.nof_selected != selected) UpdateSelectionSummary();
        ResumeAfterEdit(was);
    }
    return objs;
}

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
    for (SelectionList& sel : editor.sel) sel.count = 0;
    RefreshAfterBatch(grew, true, true);
    UpdateSelectionSummary();
    ResumeAfterEdit(was);
}
