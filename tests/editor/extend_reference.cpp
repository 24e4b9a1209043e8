// The growing operations of the selection as plainly written: a full scan of every kind per pass.
// The editor's own versions work incrementally; they must give exactly these lists, in this order.
#include "extend_reference.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editor/selection.h"
#include "model/compare.h"
#include "model/kinds.h"
#include "model/opcodes.h"

namespace {
int32_t CountOf(int32_t k) { return *SizesOf(static_cast<Kind>(k)).count; }
}  // namespace


namespace {

// Adds item i of a kind unless it is selected or names no item; true when added.
bool AddItem(Kind kind, int32_t i) {
    if (i < 0 || i >= CountOf(kind)) return false;
    uint8_t& flag = editor.selflags[kind][i];
    if (flag) return false;
    flag = 1;
    Append(editor.sel[kind], i);
    return true;
}

bool AddPairEnds(uint32_t v1v2) {
    bool a = AddItem(KIND_VERT, V1Of(v1v2));
    bool b = AddItem(KIND_VERT, V2Of(v1v2));
    return a || b;
}

// Every selected item of a two-vert kind adds its two verts.
bool AddEndsOf(Kind kind, const Column<uint32_t>& v1v2) {
    const SelectionList& list = editor.sel[kind];
    bool added = false;
    for (int32_t j = 0; j < list.count; ++j) added |= AddPairEnds(v1v2[list.items[j]]);
    return added;
}

bool AddVertsOf(Kind kind, const Column<uint16_t>& V) {
    const SelectionList& list = editor.sel[kind];
    bool added = false;
    for (int32_t j = 0; j < list.count; ++j) added |= AddItem(KIND_VERT, V[list.items[j]]);
    return added;
}

// The item that operand l1 of a logic names, by the first letter of its opcode's signature.
bool AddFirstOperand(int32_t logic) {
    Kind kind = KindOfSignatureLetter(SignatureLetter(store.logics.type[logic], 0));
    if (kind == KIND_COUNT) return false;
    return AddItem(kind, store.logics.l1[logic]);
}

// One pass of references over the selection; true when it appended something.
bool ReferencePass(int32_t links, int32_t one_step) {
    const Store& s = store;
    bool added = false;
    added |= AddEndsOf(KIND_ROD, s.rods.V1V2);
    added |= AddEndsOf(KIND_STICK, s.sticks.V1V2);
    {
        const SelectionList& list = editor.sel[KIND_SPRING];
        int32_t start = list.count;
        for (int32_t j = 0; j < (one_step ? start : list.count); ++j) {
            int32_t i = list.items[j];
            added |= AddPairEnds(s.springs.V1V2[i]);
            if (links) added |= AddItem(KIND_SPRING, s.springs.spring[i]);
        }
    }
    added |= AddEndsOf(KIND_PIN, s.pins.V1V2);
    added |= AddVertsOf(KIND_ANCHOR, s.anchors.V);
    added |= AddVertsOf(KIND_CHARGE, s.charges.V);
    added |= AddVertsOf(KIND_HEAT, s.heats.V);
    {
        const SelectionList& list = editor.sel[KIND_HSLOT];
        for (int32_t j = 0; j < list.count; ++j) {
            int32_t i = list.items[j];
            added |= AddItem(KIND_VERT, s.hslots.V[i]);
            float c1 = s.hslots.V1[i], c2 = s.hslots.V2[i];
            // Carrier values come from files: only whole indices of existing verts are followed.
            if (links && c1 >= 0 && c1 < s.nof_verts && c2 >= 0 && c2 < s.nof_verts) {
                added |= AddItem(KIND_VERT, static_cast<int32_t>(c1));
                added |= AddItem(KIND_VERT, static_cast<int32_t>(c2));
            }
        }
    }
    added |= AddVertsOf(KIND_VSLOT, s.vslots.V);
    {
        const SelectionList& list = editor.sel[KIND_ROCKET];
        for (int32_t j = 0; j < list.count; ++j) {
            int32_t i = list.items[j];
            added |= AddItem(KIND_VERT, s.rockets.V[i]);
            if (links) added |= AddItem(KIND_VERT, s.rockets.Vrot[i]);
        }
    }
    if (links) {
        const SelectionList& list = editor.sel[KIND_LOGIC];
        int32_t start = list.count;
        for (int32_t j = 0; j < (one_step ? start : list.count); ++j) {
            int32_t l = list.items[j];
            added |= AddFirstOperand(l);
            added |= AddItem(KIND_LOGIC, s.logics.l2[l]);
            added |= AddItem(KIND_LOGIC, s.logics.l3[l]);
        }
    }
    return added;
}

bool Flagged(Kind kind, int32_t i) { return i >= 0 && i < CountOf(kind) && editor.selflags[kind][i]; }

// Appends the marked items of one scan and only then sets their flags, so that an item added by
// the scan does not draw in another one of the same scan.
bool AppendScanned(Kind kind, const std::vector<int32_t>& found) {
    SelectionList& list = editor.sel[kind];
    for (int32_t i : found) {
        Append(list, i);
        editor.selflags[kind][i] = 1;
    }
    return !found.empty();
}

bool LogicStep() {
    const Store& s = store;
    std::vector<int32_t> found;
    for (int32_t l = 0; l < s.nof_logics; ++l) {
        if (editor.selflags[KIND_LOGIC][l]) continue;
        Kind kind = KindOfSignatureLetter(SignatureLetter(s.logics.type[l], 0));
        bool joins = (kind != KIND_COUNT && Flagged(kind, s.logics.l1[l])) || Flagged(KIND_LOGIC, s.logics.l2[l]) ||
                     Flagged(KIND_LOGIC, s.logics.l3[l]) || Flagged(KIND_LOGIC, s.logics.l4[l]);
        if (joins) found.push_back(l);
    }
    return AppendScanned(KIND_LOGIC, found);
}

bool AttachedPairs(Kind kind, const Column<uint32_t>& v1v2, int32_t n, bool both) {
    const uint8_t* vf = editor.selflags[KIND_VERT].data();
    const uint8_t* own = editor.selflags[kind].data();
    std::vector<int32_t> found;
    for (int32_t i = 0; i < n; ++i) {
        if (own[i]) continue;
        uint8_t a = vf[V1Of(v1v2[i])], b = vf[V2Of(v1v2[i])];
        if (both ? (a && b) : (a || b)) found.push_back(i);
    }
    return AppendScanned(kind, found);
}

bool AttachedSingles(Kind kind, const Column<uint16_t>& V, int32_t n) {
    const uint8_t* vf = editor.selflags[KIND_VERT].data();
    const uint8_t* own = editor.selflags[kind].data();
    std::vector<int32_t> found;
    for (int32_t i = 0; i < n; ++i)
        if (!own[i] && vf[V[i]]) found.push_back(i);
    return AppendScanned(kind, found);
}

bool AttachedStep(bool both) {
    const Store& s = store;
    bool added = false;
    added |= AttachedPairs(KIND_ROD, s.rods.V1V2, s.nof_rods, both);
    added |= AttachedPairs(KIND_STICK, s.sticks.V1V2, s.nof_sticks, both);
    added |= AttachedPairs(KIND_SPRING, s.springs.V1V2, s.nof_springs, both);
    added |= AttachedPairs(KIND_PIN, s.pins.V1V2, s.nof_pins, both);
    added |= AttachedSingles(KIND_ANCHOR, s.anchors.V, s.nof_anchors);
    added |= AttachedSingles(KIND_CHARGE, s.charges.V, s.nof_charges);
    added |= AttachedSingles(KIND_HEAT, s.heats.V, s.nof_heats);
    added |= AttachedSingles(KIND_HSLOT, s.hslots.V, s.nof_hslots);
    added |= AttachedSingles(KIND_VSLOT, s.vslots.V, s.nof_vslots);
    added |= AttachedSingles(KIND_ROCKET, s.rockets.V, s.nof_rockets);
    return added;
}

// The selected verts replaced by all verts of their objs, objs in the order of their lowest
// selected vert. True when the vert list grew.
bool CompleteObjs() {
    SelectionList& verts = editor.sel[KIND_VERT];
    if (verts.count == 0) return false;
    int32_t before = verts.count;
    int32_t* items = verts.items.data();
    std::sort(items, items + verts.count, LessBy<CompareIds, int32_t>);
    std::vector<int32_t> objs;
    std::vector<uint8_t> seen(static_cast<size_t>(store.nof_objs), 0);
    for (int32_t i = 0; i < verts.count; ++i) {
        int32_t o = store.verts.obj[items[i]];
        if (!seen[o]) seen[o] = 1, objs.push_back(o);
    }
    uint8_t* flags = editor.selflags[KIND_VERT].data();
    std::memset(flags, 0, static_cast<size_t>(store.nof_verts));
    verts.count = 0;
    for (int32_t o : objs) {
        const ObjRecord& r = store.objs.rec[o];
        for (int32_t v = r.firstvert; v < r.firstvert + r.nverts; ++v) {
            Append(verts, v);
            flags[v] = 1;
        }
    }
    return verts.count > before;
}

}  // namespace

int32_t RefSelectReferencedItems(int32_t nested, int32_t links, int32_t one_step) {
    if (store.nof_selected == 0) return 0;
    // Every flag exact before any is read: stale flags of an empty kind could hide an item.
    if (!nested) RebuildSelectionFlags(1);
    bool any = false;
    while (ReferencePass(links, one_step)) {
        any = true;
        if (one_step) break;
    }
    if (!any) return 0;
    if (!nested) UpdateSelectionSummary();
    return 1;
}

int32_t RefExtendSelection(int32_t objs, int32_t links, int32_t attached_only, int32_t no_attached) {
    if (store.nof_selected == 0) return 0;
    RebuildSelectionFlags(1);
    int32_t changed = 0;
    bool logicstep = true;
    if (attached_only) {
        if (no_attached) return 0;
        logicstep = false;
    } else if (!objs) {
        changed = RefSelectReferencedItems(1, links, no_attached);
    } else {
        changed = RefSelectReferencedItems(1, 0, 1);
        if (CompleteObjs()) changed = 1;
    }
    for (;;) {
        bool appended = logicstep && LogicStep();
        if (!no_attached) appended |= AttachedStep(objs != 0);
        if (!appended) {
            if (!changed) return 0;
            UpdateSelectionSummary();
            return 1;
        }
        if (objs || attached_only || no_attached) {
            UpdateSelectionSummary();
            return 1;
        }
        changed = 1;
        RefSelectReferencedItems(1, links, 0);
        logicstep = true;
    }
}

