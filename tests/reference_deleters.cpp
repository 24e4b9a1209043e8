#include "reference_deleters.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/create.h"
#include "engine/delete.h"
#include "engine/hooks.h"
#include "engine/pause.h"
#include "engine/remap.h"
#include "model/compare.h"
#include "model/kinds.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/references.h"
#include "model/registry.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/store.h"

namespace {

// [SECTION] One item at a time
//
// Each deleter closes the gap in its kind's columns at once and renumbers every reference to the
// kind by one (OneGone); deleting a vert first deletes everything attached to it.

// Moves every column of the kind down by one place from i + 1 to the end.
void CloseGap(Kind kind, int32_t i, int32_t count) {
    if (i >= count - 1) return;
    ForEachItemColumn(kind, [&](auto& column) {
        using T = ElementOf<decltype(column)>;
        std::memmove(&column[i], &column[i + 1], sizeof(T) * static_cast<size_t>(count - i - 1));
    });
}

// Where the items of a kind go when item i alone is deleted.
struct OneGone {
    int32_t i;
    static constexpr int32_t ndead = 1;
    bool Dead(int32_t r) const { return r == i; }
    // -1 when it named i, one lower when above it; negative "none" values stay.
    int32_t operator()(int32_t r) const { return r == i ? -1 : r > i ? r - 1 : r; }
    // The same for an hslot carrier, a vert index held as a float.
    float Carrier(float x) const { return x > static_cast<float>(i) ? x - 1.0f : x; }
};

// A reference to deleted index i: -1 when it named i, one lower when above it.
void DropRef(int32_t& r, int32_t i) { r = OneGone{i}(r); }


void DropFromSelection(SelectionList& sel, int32_t i, int32_t seltail) {
    if (seltail && sel.count > 0 && sel.items[sel.count - 1] == i) {
        --sel.count;
        return;
    }
    sel.count = RemapList(sel.items.data(), sel.count, OneGone{i});
}

// The steps every deletion shares on the holders of its kind: registry map, selection list,
// hover slot, deletion queue, logic operands.
void DropFromHolders(Kind kind, int32_t i, int32_t seltail) {
    RenumberRegistryDelete(kind, i);
    if (kind != KIND_OBJ) DropFromSelection(editor.sel[kind], i, seltail);
    if (int32_t* slot = HoverSlotOf(kind)) DropRef(*slot, i);
    RemapQueue(queues.delq[kind], OneGone{i});
    RemapOperands(kind, OneGone{i});
}

// Vert v's grabs off the grab list, which the physics thread reads every frame: it changes under
// a pause of its own.
void DropGrabs(int32_t v) {
    int32_t n = store.nof_grabs, out = RemapGrabs(OneGone{v});
    if (out == n) return;
    int32_t was = PausePhysics(0);
    store.nof_grabs = out;
    ShrinkAfterDeletions(kGrabList, n - out);
    ResumeAfterEdit(was);
}

// [SECTION] The family of single-item kinds

struct FamilyMember {
    Kind kind;
    void (*ownstep)(int32_t i);  // what the member does beyond the shared steps, or null
    bool lines;                  // its light refresh rebuilds the line indices
};

// A rod no longer ends at its verts.
void RodStep(int32_t i) {
    uint32_t p = store.rods.V1V2[i];
    --store.verts.nrods[V1Of(p)];
    --store.verts.nrods[V2Of(p)];
}

void SpringStep(int32_t i) {
    int32_t* link = store.springs.spring.data();
    for (int32_t k = 0; k < store.nof_springs; ++k)
        if (link[k] >= 0) DropRef(link[k], i);  // -1 and -2 are no links
}

// Deleting the heat that acts on its vert lets the vert's last other heat act; deleting one that
// does not act leaves the vert as it is.
void HeatStep(int32_t i) {
    const int32_t v = store.heats.V[i];
    if (store.verts.heatidx[v] == i) {
        int32_t next = -1;
        for (int32_t h = 0; h < store.nof_heats; ++h)
            if (h != i && store.heats.V[h] == v) next = h;
        store.verts.heatidx[v] = next;
    }
    int32_t* heatidx = store.verts.heatidx.data();
    for (int32_t v = 0; v < store.nof_verts; ++v)
        if (heatidx[v] > i) --heatidx[v];
}

constexpr FamilyMember kRods{KIND_ROD, RodStep, true};
constexpr FamilyMember kSticks{KIND_STICK, nullptr, true};
constexpr FamilyMember kSprings{KIND_SPRING, SpringStep, false};
constexpr FamilyMember kPins{KIND_PIN, nullptr, false};
constexpr FamilyMember kAnchors{KIND_ANCHOR, nullptr, false};
constexpr FamilyMember kCharges{KIND_CHARGE, nullptr, false};
constexpr FamilyMember kHeats{KIND_HEAT, HeatStep, false};
constexpr FamilyMember kHSlots{KIND_HSLOT, nullptr, false};
constexpr FamilyMember kVSlots{KIND_VSLOT, nullptr, false};
constexpr FamilyMember kRockets{KIND_ROCKET, nullptr, false};

int32_t DeleteMember(const FamilyMember& m, int32_t i, int32_t* grew, int32_t seltail) {
    int32_t selcount = editor.sel[m.kind].count;
    int32_t was = grew ? 0 : PausePhysics(0);
    DropFromHolders(m.kind, i, seltail);
    if (m.ownstep) m.ownstep(i);
    int32_t& count = *SizesOf(m.kind).count;
    CloseGap(m.kind, i, count);
    --count;
    int32_t shrunk = ShrinkKind(m.kind);
    RecountItems();
    if (grew) {
        *grew = shrunk;
    } else {
        if (shrunk) ResetDevice(0);
        else if (m.lines) FillLineIndexBuffer();
        if (editor.sel[m.kind].count != selcount) UpdateSelectionSummary();
        ResumeAfterEdit(was);
    }
    return count;
}

// [SECTION] Vert cascades

// The deletion primitive of each kind that holds verts.
constexpr int32_t (*kDeleters[KIND_COUNT])(int32_t, int32_t*, int32_t) = {
    nullptr,      nullptr,    DeleteRod,   DeleteStick,  DeleteSpring, DeletePin,   DeleteAnchor,
    DeleteCharge, DeleteHeat, DeleteHSlot, DeleteVSlot,  DeleteRocket, nullptr};

// Deletes, through `remove`, every item of a kind that `attached` says hangs on the vert, and
// passes the others to `renumber`. A deletion moves the next item into the same index, which is
// therefore examined again.
template <class Attached, class Renumber>
int32_t Cascade(Kind kind, int32_t (*remove)(int32_t, int32_t*, int32_t), Attached attached, Renumber renumber) {
    const int32_t& count = *SizesOf(kind).count;
    int32_t flag = 0;
    for (int32_t i = 0; i < count;) {
        if (attached(i)) {
            int32_t g = 0;
            remove(i, &g, 0);
            flag |= g;
        } else {
            renumber(i);
            ++i;
        }
    }
    return flag;
}

// Deletes what hangs on vert v and lowers every other reference above it. Returns the ORed
// reallocation flags of the deletions.
int32_t DeleteAttached(int32_t v) {
    int32_t flag = 0;
    ForEachVertHolder(OneGone{v}, [&](Kind kind, auto hangs, auto remap) {
        flag |= Cascade(kind, kDeleters[kind], hangs, remap);
    });
    return flag;
}

}  // namespace

int32_t DeleteRod(int32_t i, int32_t* grew, int32_t seltail) { return DeleteMember(kRods, i, grew, seltail); }
int32_t DeleteStick(int32_t i, int32_t* grew, int32_t seltail) { return DeleteMember(kSticks, i, grew, seltail); }
int32_t DeleteSpring(int32_t i, int32_t* grew, int32_t seltail) { return DeleteMember(kSprings, i, grew, seltail); }
int32_t DeletePin(int32_t i, int32_t* grew, int32_t seltail) { return DeleteMember(kPins, i, grew, seltail); }
int32_t DeleteAnchor(int32_t i, int32_t* grew, int32_t seltail) { return DeleteMember(kAnchors, i, grew, seltail); }
int32_t DeleteCharge(int32_t i, int32_t* grew, int32_t seltail) { return DeleteMember(kCharges, i, grew, seltail); }
int32_t DeleteHeat(int32_t i, int32_t* grew, int32_t seltail) { return DeleteMember(kHeats, i, grew, seltail); }
int32_t DeleteHSlot(int32_t i, int32_t* grew, int32_t seltail) { return DeleteMember(kHSlots, i, grew, seltail); }
int32_t DeleteVSlot(int32_t i, int32_t* grew, int32_t seltail) { return DeleteMember(kVSlots, i, grew, seltail); }
int32_t DeleteRocket(int32_t i, int32_t* grew, int32_t seltail) { return DeleteMember(kRockets, i, grew, seltail); }

int32_t DeleteVert(int32_t v, int32_t* grew, int32_t seltail) {
    Store& s = store;
    int32_t o = s.verts.obj[v];
    int32_t selected = s.nof_selected;
    int32_t was = grew ? 0 : PausePhysics(0);
    ReleaseOwnTexture(v);
    render.nof_spriteverts = RemapList(render.spriteverts.data(), render.nof_spriteverts, OneGone{v});
    RenumberRegistryDelete(KIND_VERT, v);
    DropFromSelection(editor.sel[KIND_VERT], v, seltail);
    DropRef(editor.hover_vert, v);
    RemapDrawPathVerts(OneGone{v});
    RemapQueue(queues.spriteq, OneGone{v});
    RemapQueue(queues.delq[KIND_VERT], OneGone{v});
    int32_t flag = DeleteAttached(v);
    RemapOperands(KIND_VERT, OneGone{v});
    DropGrabs(v);
    if (v < s.nof_verts - 1) {
        for (int32_t k = 0; k < s.nof_objs; ++k)
            if (s.objs.rec[k].firstvert > v) --s.objs.rec[k].firstvert;
        CloseGap(KIND_VERT, v, s.nof_verts);
    }
    --s.objs.rec[o].nverts;
    --s.nof_verts;
    flag |= ShrinkKind(KIND_VERT);
    RecountItems();
    if (grew) {
        *grew = flag;
    } else {
        RefreshAfterBatch(flag, true, true);
        if (s.nof_selected != selected) UpdateSelectionSummary();
        ResumeAfterEdit(was);
    }
    return s.objs.rec[o].nverts;
}

int32_t DeleteLogic(int32_t l, int32_t* grew, int32_t seltail) {
    Store& s = store;
    int32_t selcount = editor.sel[KIND_LOGIC].count;
    int32_t was = grew ? 0 : PausePhysics(0);
    RenumberRegistryDelete(KIND_LOGIC, l);
    DropFromSelection(editor.sel[KIND_LOGIC], l, seltail);
    RemapLogicHolders(OneGone{l});
    RemapQueue(queues.delq[KIND_LOGIC], OneGone{l});
    for (RequestQueue& q : queues.newq) RemapQueue(q, OneGone{l});
    RemapQueue(queues.smsgq, OneGone{l});
    // Only the deleted logic's connection closes: the handles of the others move with their
    // records, and closing them would cost every other database logic its session.
    if (enginehooks.database.closeconnection) enginehooks.database.closeconnection(l);
    RemapOperands(KIND_LOGIC, OneGone{l});
    CloseGap(KIND_LOGIC, l, s.nof_logics);
    --s.nof_logics;
    int32_t shrunk = ShrinkKind(KIND_LOGIC);
    RecountItems();
    if (grew) {
        *grew = shrunk;
    } else {
        if (shrunk) ResetDevice(0);
        if (editor.sel[KIND_LOGIC].count != selcount) UpdateSelectionSummary();
        ResumeAfterEdit(was);
    }
    return s.nof_logics;
}

int32_t DeleteObj(int32_t o, int32_t* grew) {
    Store& s = store;
    int32_t selected = s.nof_selected;
    int32_t was = grew ? 0 : PausePhysics(0);
    DeletionMarks marks;
    marks.dead[KIND_OBJ].assign(static_cast<size_t>(s.nof_objs), 0);
    marks.dead[KIND_OBJ][o] = 1;
    std::vector<uint8_t>& verts = marks.dead[KIND_VERT];
    verts.assign(static_cast<size_t>(s.nof_verts), 0);
    const ObjRecord& r = s.objs.rec[o];
    if (r.nverts > 0) std::fill(verts.begin() + r.firstvert, verts.begin() + r.firstvert + r.nverts, 1);
    int32_t flag = DeleteMarkedItems(marks, VertOrder::AscendingRun);
    if (grew) {
        *grew = flag;
    } else {
        RefreshAfterBatch(flag, true, true);
        if (s.nof_selected != selected) UpdateSelectionSummary();
        ResumeAfterEdit(was);
    }
    return s.nof_objs;
}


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
