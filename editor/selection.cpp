#include "editor/selection.h"

#include <algorithm>
#include <vector>

#include "model/kinds.h"
#include "model/opcodes.h"
#include "model/shell.h"

// [SECTION] Growing the selection
//
// The growing operations run in passes; a full closure over a long chain of items needs one pass
// per link of the chain. So that each pass costs only what it can add, every step keeps a cursor
// into the lists it reads and looks only at what was appended since it last looked: the flags
// only ever go from 0 to 1 within a call and the lists only grow at their ends, so an entry or a
// vert already looked at can add nothing new. Candidates found through per-item incidence lists
// are appended in ascending order, exactly as a full scan would find them.

namespace {

// Items by the item they are attached to or refer to (compressed rows: first[i] .. first[i + 1]).
struct Incidence {
    std::vector<int32_t> first, items;
    bool built = false;
    template <class F>
    void Build(int32_t keys, int32_t n, F&& keysof) {
        first.assign(static_cast<size_t>(keys) + 1, 0);
        keysof([&](int32_t key, int32_t) { ++first[static_cast<size_t>(key) + 1]; }, n);
        for (int32_t k = 0; k < keys; ++k) first[k + 1] += first[k];
        items.resize(static_cast<size_t>(first[keys]));
        std::vector<int32_t> at(first.begin(), first.end() - 1);
        keysof([&](int32_t key, int32_t item) { items[at[key]++] = item; }, n);
        built = true;
    }
};

// The cursors and incidence lists of one growing operation.
struct GrowState {
    int32_t walked[kSelectableKinds] = {};      // list entries whose references were added
    int32_t vertsseen[kSelectableKinds] = {};   // per attached kind: selected verts looked at
    int32_t logicseen[kSelectableKinds] = {};   // per kind: entries looked at by the logic step
    Incidence attached[kSelectableKinds];       // per attached kind: vert -> items on it
    Incidence operands[kSelectableKinds];       // per kind: item -> logics whose operands name it
};

int32_t CountOf(Kind k) { return *SizesOf(k).count; }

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

// Walks the list entries not walked yet (up to `end`, or to the list's end as it grows when end
// is -1), calling f on each item.
template <class F>
bool WalkNew(GrowState& g, Kind kind, int32_t end, F&& f) {
    const SelectionList& list = editor.sel[kind];
    bool added = false;
    int32_t j = g.walked[kind];
    for (; j < (end < 0 ? list.count : end); ++j) added |= f(list.items[j]);
    g.walked[kind] = j;
    return added;
}

// One pass of references over the selection; true when it appended something.
bool ReferencePass(GrowState& g, int32_t links, int32_t one_step) {
    const Store& s = store;
    bool added = false;
    added |= WalkNew(g, KIND_ROD, -1, [&](int32_t i) { return AddPairEnds(s.rods.V1V2[i]); });
    added |= WalkNew(g, KIND_STICK, -1, [&](int32_t i) { return AddPairEnds(s.sticks.V1V2[i]); });
    added |= WalkNew(g, KIND_SPRING, one_step ? editor.sel[KIND_SPRING].count : -1, [&](int32_t i) {
        bool a = AddPairEnds(s.springs.V1V2[i]);
        return (links && AddItem(KIND_SPRING, s.springs.spring[i])) || a;
    });
    added |= WalkNew(g, KIND_PIN, -1, [&](int32_t i) { return AddPairEnds(s.pins.V1V2[i]); });
    added |= WalkNew(g, KIND_ANCHOR, -1, [&](int32_t i) { return AddItem(KIND_VERT, s.anchors.V[i]); });
    added |= WalkNew(g, KIND_CHARGE, -1, [&](int32_t i) { return AddItem(KIND_VERT, s.charges.V[i]); });
    added |= WalkNew(g, KIND_HEAT, -1, [&](int32_t i) { return AddItem(KIND_VERT, s.heats.V[i]); });
    added |= WalkNew(g, KIND_HSLOT, -1, [&](int32_t i) {
        bool a = AddItem(KIND_VERT, s.hslots.V[i]);
        float c1 = s.hslots.V1[i], c2 = s.hslots.V2[i];
        // Carrier values come from files: only whole indices of existing verts are followed.
        if (links && c1 >= 0 && c1 < s.nof_verts && c2 >= 0 && c2 < s.nof_verts) {
            a |= AddItem(KIND_VERT, static_cast<int32_t>(c1));
            a |= AddItem(KIND_VERT, static_cast<int32_t>(c2));
        }
        return a;
    });
    added |= WalkNew(g, KIND_VSLOT, -1, [&](int32_t i) { return AddItem(KIND_VERT, s.vslots.V[i]); });
    added |= WalkNew(g, KIND_ROCKET, -1, [&](int32_t i) {
        bool a = AddItem(KIND_VERT, s.rockets.V[i]);
        return (links && AddItem(KIND_VERT, s.rockets.Vrot[i])) || a;
    });
    if (links)
        added |= WalkNew(g, KIND_LOGIC, one_step ? editor.sel[KIND_LOGIC].count : -1, [&](int32_t l) {
            Kind kind = KindOfSignatureLetter(SignatureLetter(s.logics.type[l], 0));
            bool a = kind != KIND_COUNT && AddItem(kind, s.logics.l1[l]);
            a |= AddItem(KIND_LOGIC, s.logics.l2[l]);
            a |= AddItem(KIND_LOGIC, s.logics.l3[l]);
            return a;
        });
    return added;
}

int32_t ReferencesOf(GrowState& g, int32_t links, int32_t one_step) {
    bool any = false;
    while (ReferencePass(g, links, one_step)) {
        any = true;
        if (one_step) break;
    }
    return any;
}

// Appends the candidates of one scan in ascending order, each once, and only then sets their
// flags, so that an item added by the scan does not draw in another one of the same scan.
bool AppendScanned(Kind kind, std::vector<int32_t>& found) {
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    SelectionList& list = editor.sel[kind];
    for (int32_t i : found) Append(list, i);
    for (int32_t i : found) editor.selflags[kind][i] = 1;
    return !found.empty();
}

void BuildOperandIndex(GrowState& g) {
    const Store& s = store;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        Kind kind = static_cast<Kind>(k);
        int32_t n = CountOf(kind);
        g.operands[k].Build(n, s.nof_logics, [&](auto&& put, int32_t logics) {
            for (int32_t l = 0; l < logics; ++l) {
                int32_t refs[4] = {-1, -1, -1, -1};
                if (KindOfSignatureLetter(SignatureLetter(s.logics.type[l], 0)) == kind) refs[0] = s.logics.l1[l];
                if (kind == KIND_LOGIC) refs[1] = s.logics.l2[l], refs[2] = s.logics.l3[l], refs[3] = s.logics.l4[l];
                for (int32_t r : refs)
                    if (r >= 0 && r < n) put(r, l);
            }
        });
    }
}

// Logics not selected whose l1 names a selected item of its kind, or whose l2, l3 or l4 names a
// selected logic.
bool LogicStep(GrowState& g) {
    if (store.nof_logics == 0) return false;
    if (!g.operands[0].built) BuildOperandIndex(g);
    std::vector<int32_t> found;
    const uint8_t* own = editor.selflags[KIND_LOGIC].data();
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        const SelectionList& list = editor.sel[k];
        const Incidence& inc = g.operands[k];
        int32_t n = static_cast<int32_t>(inc.first.size()) - 1;
        for (int32_t j = g.logicseen[k]; j < list.count; ++j) {
            int32_t item = list.items[j];
            if (item < 0 || item >= n) continue;
            for (int32_t e = inc.first[item]; e < inc.first[item + 1]; ++e)
                if (!own[inc.items[e]]) found.push_back(inc.items[e]);
        }
        g.logicseen[k] = list.count;
    }
    return AppendScanned(KIND_LOGIC, found);
}

// Items of an attached kind not selected with both ends (or either end) selected.
bool AttachedPairs(GrowState& g, Kind kind, const Column<uint32_t>& v1v2, int32_t n, bool both) {
    Incidence& inc = g.attached[kind];
    if (!inc.built)
        inc.Build(store.nof_verts, n, [&](auto&& put, int32_t m) {
            for (int32_t i = 0; i < m; ++i) put(V1Of(v1v2[i]), i), put(V2Of(v1v2[i]), i);
        });
    const uint8_t* vf = editor.selflags[KIND_VERT].data();
    const uint8_t* own = editor.selflags[kind].data();
    const SelectionList& verts = editor.sel[KIND_VERT];
    std::vector<int32_t> found;
    for (int32_t j = g.vertsseen[kind]; j < verts.count; ++j) {
        int32_t v = verts.items[j];
        for (int32_t e = inc.first[v]; e < inc.first[v + 1]; ++e) {
            int32_t i = inc.items[e];
            if (own[i]) continue;
            uint8_t a = vf[V1Of(v1v2[i])], b = vf[V2Of(v1v2[i])];
            if (both ? (a && b) : (a || b)) found.push_back(i);
        }
    }
    g.vertsseen[kind] = verts.count;
    return AppendScanned(kind, found);
}

bool AttachedSingles(GrowState& g, Kind kind, const Column<uint16_t>& V, int32_t n) {
    Incidence& inc = g.attached[kind];
    if (!inc.built)
        inc.Build(store.nof_verts, n, [&](auto&& put, int32_t m) {
            for (int32_t i = 0; i < m; ++i) put(V[i], i);
        });
    const uint8_t* own = editor.selflags[kind].data();
    const SelectionList& verts = editor.sel[KIND_VERT];
    std::vector<int32_t> found;
    for (int32_t j = g.vertsseen[kind]; j < verts.count; ++j) {
        int32_t v = verts.items[j];
        for (int32_t e = inc.first[v]; e < inc.first[v + 1]; ++e)
            if (!own[inc.items[e]]) found.push_back(inc.items[e]);
    }
    g.vertsseen[kind] = verts.count;
    return AppendScanned(kind, found);
}

bool AttachedStep(GrowState& g, bool both) {
    const Store& s = store;
    bool added = false;
    added |= AttachedPairs(g, KIND_ROD, s.rods.V1V2, s.nof_rods, both);
    added |= AttachedPairs(g, KIND_STICK, s.sticks.V1V2, s.nof_sticks, both);
    added |= AttachedPairs(g, KIND_SPRING, s.springs.V1V2, s.nof_springs, both);
    added |= AttachedPairs(g, KIND_PIN, s.pins.V1V2, s.nof_pins, both);
    added |= AttachedSingles(g, KIND_ANCHOR, s.anchors.V, s.nof_anchors);
    added |= AttachedSingles(g, KIND_CHARGE, s.charges.V, s.nof_charges);
    added |= AttachedSingles(g, KIND_HEAT, s.heats.V, s.nof_heats);
    added |= AttachedSingles(g, KIND_HSLOT, s.hslots.V, s.nof_hslots);
    added |= AttachedSingles(g, KIND_VSLOT, s.vslots.V, s.nof_vslots);
    added |= AttachedSingles(g, KIND_ROCKET, s.rockets.V, s.nof_rockets);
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

int32_t SelectReferencedItems(int32_t nested, int32_t links, int32_t one_step) {
    if (store.nof_selected == 0) return 0;
    // Every flag exact before any is read: stale flags of an empty kind could hide an item.
    if (!nested) RebuildSelectionFlags(1);
    GrowState g;
    if (!ReferencesOf(g, links, one_step)) return 0;
    if (!nested) UpdateSelectionSummary();
    return 1;
}

int32_t ExtendSelection(int32_t objs, int32_t links, int32_t attached_only, int32_t no_attached) {
    if (store.nof_selected == 0) return 0;
    RebuildSelectionFlags(1);
    GrowState g;
    int32_t changed = 0;
    bool logicstep = true;
    if (attached_only) {
        if (no_attached) return 0;
        logicstep = false;
    } else if (!objs) {
        changed = ReferencesOf(g, links, no_attached);
    } else {
        changed = ReferencesOf(g, 0, 1);
        if (CompleteObjs()) changed = 1;
    }
    for (;;) {
        bool appended = logicstep && LogicStep(g);
        if (!no_attached) appended |= AttachedStep(g, objs != 0);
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
        // The references of what the steps added: the cursors go on from the first call's.
        ReferencesOf(g, links, 0);
        logicstep = true;
    }
}

int32_t ExtendSelectionCommand() {
    if (store.nof_selected == 0) return 0;
    return ExtendSelection(1, 0, 0, 1) || ExtendSelection(1, 0, 1, 0) || ExtendSelection(0, 0, 1, 0) ||
           SelectReferencedItems(0, 0, 1) || SelectReferencedItems(0, 0, 0) || SelectReferencedItems(0, 1, 1) ||
           SelectReferencedItems(0, 1, 0) || ExtendSelection(0, 1, 0, 0);
}

void InvertSelection() {
    RebuildSelectionFlags(1);
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        SelectionList& list = editor.sel[k];
        list.count = 0;
        if (!KindShown(static_cast<Kind>(k))) continue;
        const uint8_t* flags = editor.selflags[k].data();
        int32_t n = *SizesOf(static_cast<Kind>(k)).count;
        for (int32_t i = 0; i < n; ++i)
            if (!flags[i]) Append(list, i);
    }
    UpdateSelectionSummary();
}

void SelectAll() {
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        SelectionList& list = editor.sel[k];
        list.count = 0;
        if (!KindShown(static_cast<Kind>(k))) continue;
        int32_t n = *SizesOf(static_cast<Kind>(k)).count;
        for (int32_t i = 0; i < n; ++i) list.items[i] = i;
        list.count = n;
    }
    UpdateSelectionSummary();
}
