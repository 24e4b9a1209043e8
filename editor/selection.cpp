#include "editor/selection.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/compare.h"
#include "engine/store.h"
#include "logics/opcodes.h"
#include "main/shell.h"

EditorState editor;

int32_t* HoverSlotOf(Kind kind) {
    switch (kind) {
        case KIND_VERT: return &editor.hover_vert;
        case KIND_ROD: return &editor.hover_rod;
        case KIND_STICK: return &editor.hover_stick;
        case KIND_SPRING: return &editor.hover_spring;
        case KIND_PIN: return &editor.hover_pin;
        case KIND_ANCHOR: return &editor.hover_anchor;
        case KIND_CHARGE: return &editor.hover_charge;
        case KIND_HEAT: return &editor.hover_heat;
        case KIND_HSLOT: return &editor.hover_hslot;
        case KIND_VSLOT: return &editor.hover_vslot;
        case KIND_ROCKET: return &editor.hover_rocket;
        default: return nullptr;
    }
}

void AllocateSelection() {
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        int32_t room = SizesOf(static_cast<Kind>(k)).limit;
        editor.sel[k].items = editor.sel[k].items.Resized(room, 0);
        editor.pick[k].items = editor.pick[k].items.Resized(room, 0);
        editor.selflags[k] = editor.selflags[k].Resized(room, 0);
        editor.sel[k].count = editor.pick[k].count = 0;
        if (!editor.sel[k].items.allocated() || !editor.pick[k].items.allocated() || !editor.selflags[k].allocated())
            throw std::bad_alloc();
    }
    editor.ghosts = editor.ghosts.Resized(kGhostLimit, 0);
    editor.drawpath = editor.drawpath.Resized(kDrawPathLimit, 0);
    editor.drawpathverts = editor.drawpathverts.Resized(2 * kDrawPathLimit, 0);
    editor.grabidx = editor.grabidx.Resized(kItemLimit, 0);
    editor.nof_ghosts = editor.nof_drawpath = 0;
    if (!editor.ghosts.allocated() || !editor.drawpath.allocated() || !editor.drawpathverts.allocated() ||
        !editor.grabidx.allocated())
        throw std::bad_alloc();
}

bool KindShown(Kind kind) {
    const SceneStates& st = shell.states;
    switch (kind) {
        case KIND_VERT: return (st.showverts & 1) != 0;
        case KIND_LOGIC: return st.showlogics != 0;
        case KIND_ROD: return st.showrods != 0;
        case KIND_STICK: return st.showsticks != 0;
        case KIND_SPRING: return st.showsprings != 0;
        case KIND_OBJ: return false;
        default: return st.showconstraints != 0;
    }
}

int32_t ItemGroup(Kind kind, int32_t i) {
    switch (kind) {
        case KIND_VERT: return store.objs.rec[store.verts.obj[i]].group;
        case KIND_LOGIC: return store.logics.group[i];
        case KIND_ROD: return store.rods.group[i];
        case KIND_STICK: return store.sticks.group[i];
        case KIND_SPRING: return store.springs.group[i];
        case KIND_PIN: return store.pins.group[i];
        case KIND_ANCHOR: return store.anchors.group[i];
        case KIND_CHARGE: return store.charges.group[i];
        case KIND_HEAT: return store.heats.group[i];
        case KIND_HSLOT: return store.hslots.group[i];
        case KIND_VSLOT: return store.vslots.group[i];
        case KIND_ROCKET: return store.rockets.group[i];
        default: return -1;
    }
}

Kind KindOfSignatureLetter(char letter) {
    switch (letter) {
        case 'V': return KIND_VERT;
        case 'L': return KIND_LOGIC;
        case 'r': return KIND_ROD;
        case 's': return KIND_STICK;
        case 'S': return KIND_SPRING;
        case 'P': return KIND_PIN;
        case 'A': return KIND_ANCHOR;
        case 'C': return KIND_CHARGE;
        case 'H': return KIND_HEAT;
        case 'h': return KIND_HSLOT;
        case 'v': return KIND_VSLOT;
        case 'R': return KIND_ROCKET;
        default: return KIND_COUNT;
    }
}

namespace {

int32_t CountOf(int32_t k) { return *SizesOf(static_cast<Kind>(k)).count; }

// The obj whose verts are exactly the selection: only verts, all of one obj, all of its verts.
int32_t SelectedObj() {
    const SelectionList& verts = editor.sel[KIND_VERT];
    if (verts.count == 0 || verts.count != store.nof_selected) return -1;
    int32_t obj = store.verts.obj[verts.items[0]];
    if (store.objs.rec[obj].nverts != verts.count) return -1;
    for (int32_t i = 0; i < verts.count; ++i)
        if (store.verts.obj[verts.items[i]] != obj) return -1;
    return obj;
}

// The kinds in the order the group of a selection is found in.
constexpr Kind kGroupWalk[] = {KIND_ROD,  KIND_STICK, KIND_SPRING, KIND_PIN,   KIND_ANCHOR, KIND_CHARGE,
                               KIND_HEAT, KIND_LOGIC, KIND_HSLOT,  KIND_VSLOT, KIND_ROCKET, KIND_VERT};

int32_t CountGroupColumn(const int32_t* group, int32_t n, int32_t g) {
    int32_t members = 0;
    for (int32_t i = 0; i < n; ++i) members += group[i] == g;
    return members;
}

uint32_t GhostTint() {
    const SelectionList& verts = editor.sel[KIND_VERT];
    uint32_t c = verts.count > 0 ? store.objs.rec[store.verts.obj[verts.items[verts.count - 1]]].colour
                                 : ObjPaletteColour((editor.paletteidx + 8) % 27);
    return (c & 0x00FFFFFFu) | 0x64000000u;
}

}  // namespace

int32_t GetSelectionGroup() {
    int32_t group = -2;
    for (Kind kind : kGroupWalk) {
        const SelectionList& list = editor.sel[kind];
        for (int32_t i = 0; i < list.count; ++i) {
            int32_t g = ItemGroup(kind, list.items[i]);
            if (g < 0 || (group != -2 && g != group)) return -1;
            group = g;
        }
    }
    if (group < 0) return -1;
    const Store& s = store;
    int32_t members = 0;
    members += CountGroupColumn(s.logics.group.data(), s.nof_logics, group);
    members += CountGroupColumn(s.rods.group.data(), s.nof_rods, group);
    members += CountGroupColumn(s.sticks.group.data(), s.nof_sticks, group);
    members += CountGroupColumn(s.springs.group.data(), s.nof_springs, group);
    members += CountGroupColumn(s.pins.group.data(), s.nof_pins, group);
    members += CountGroupColumn(s.anchors.group.data(), s.nof_anchors, group);
    members += CountGroupColumn(s.charges.group.data(), s.nof_charges, group);
    members += CountGroupColumn(s.heats.group.data(), s.nof_heats, group);
    members += CountGroupColumn(s.hslots.group.data(), s.nof_hslots, group);
    members += CountGroupColumn(s.vslots.group.data(), s.nof_vslots, group);
    members += CountGroupColumn(s.rockets.group.data(), s.nof_rockets, group);
    for (int32_t o = 0; o < s.nof_objs; ++o)
        if (s.objs.rec[o].group == group) members += s.objs.rec[o].nverts;
    return members == s.nof_selected ? group : -1;
}

void RebuildSelectionFlags(int32_t clear_empty) {
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        const SelectionList& list = editor.sel[k];
        if (list.count == 0 && !clear_empty) continue;
        uint8_t* flags = editor.selflags[k].data();
        int32_t n = CountOf(k);
        std::memset(flags, 0, static_cast<size_t>(n));
        // An index the store does not hold (a list read from a damaged snapshot) sets no flag.
        for (int32_t i = 0; i < list.count; ++i)
            if (list.items[i] >= 0 && list.items[i] < n) flags[list.items[i]] = 1;
    }
}

void TintGhostPoints() {
    // Only the ghosts that predict the next obj's verts: the cursor ghost of the vert tool and the
    // shape previews.
    int32_t mode = editor.cursormode;
    if (mode != 1 && mode != 3 && mode != 4) return;
    uint32_t tint = GhostTint();
    for (int32_t i = 0; i < editor.nof_ghosts; ++i) editor.ghosts[i].colour = tint;
}

void UpdateSelectionSummary() {
    RecountItems();
    editor.selobj = -1;
    editor.selgroup = -1;
    if (store.nof_selected) {
        RebuildSelectionFlags(0);
        editor.selobj = SelectedObj();
        editor.selgroup = GetSelectionGroup();
    }
    editor.selchanged = 1;
    ++editor.selgeneration;
    int32_t mode = editor.cursormode;
    if (mode == 1 || mode == 3 || mode == 4) TintGhostPoints();
}

void ClearSelection(int32_t mode) {
    for (int32_t k = 0; k < kSelectableKinds; ++k)
        if (k != KIND_VERT) editor.sel[k].count = 0;
    SelectionList& verts = editor.sel[KIND_VERT];
    if (mode == 0) verts.count = 0;
    if (mode == 2 && verts.count > 0) {
        verts.items[0] = verts.items[verts.count - 1];
        verts.count = 1;
    }
    UpdateSelectionSummary();
}

// [SECTION] Growing the selection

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

int32_t SelectReferencedItems(int32_t nested, int32_t links, int32_t one_step) {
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

int32_t ExtendSelection(int32_t objs, int32_t links, int32_t attached_only, int32_t no_attached) {
    if (store.nof_selected == 0) return 0;
    RebuildSelectionFlags(1);
    int32_t changed = 0;
    bool logicstep = true;
    if (attached_only) {
        if (no_attached) return 0;
        logicstep = false;
    } else if (!objs) {
        changed = SelectReferencedItems(1, links, no_attached);
    } else {
        changed = SelectReferencedItems(1, 0, 1);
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
        SelectReferencedItems(1, links, 0);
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
        int32_t n = CountOf(k);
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
        int32_t n = CountOf(k);
        for (int32_t i = 0; i < n; ++i) list.items[i] = i;
        list.count = n;
    }
    UpdateSelectionSummary();
}
