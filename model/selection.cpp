/*
 * Holds the editor's single state and derives from the selection lists what other code reads: a
 * flag per item, the obj or group that the selection exactly covers, and the tint of the ghost
 * points. AllocateSelection gives the lists their room and must run before anything is appended.
 * After a change to a list, UpdateSelectionSummary recounts first and only then looks for the obj
 * and the group, because both searches compare against the selected count in the store.
 * ClearSelection ends with that same call.
 */
#include "model/selection.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "model/compare.h"
#include "model/kinds.h"
#include "model/opcodes.h"
#include "model/shell.h"

EditorState editor;

// The pointer leads into `editor`, so a caller can read and set the slot through it, but has to
// test it for null first.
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
        // Room for the kind's limit is what lets Append go without a bounds check, as long as no
        // item is listed twice.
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

// For verts only bit 0 counts: showverts 3 passes, while 2, the sprites bit alone, does not. Pins,
// anchors, charges, heats, slots and rockets share the constraints switch through the default
// case.
bool KindShown(Kind kind) {
    const SceneStates& st = shell.states;
    switch (kind) {
        case KIND_VERT: return (st.showverts & kVertsShown) != 0;
        case KIND_LOGIC: return st.showlogics != 0;
        case KIND_ROD: return st.showrods != 0;
        case KIND_STICK: return st.showsticks != 0;
        case KIND_SPRING: return st.showsprings != 0;
        case KIND_OBJ: return false;
        default: return st.showconstraints != 0;
    }
}

// The index is not checked, so it must belong to a live item of that kind. A vert has no group of
// its own: the lookup goes from vert to obj to group.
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
    for (int32_t k = 0; k < kSelectableKinds; ++k)
        if (kKindLetter[k] == letter) return static_cast<Kind>(k);
    return KIND_COUNT;
}

namespace {

// The obj whose verts are exactly the selection: only verts, all of one obj, all of its verts.
int32_t SelectedObj() {
    const SelectionList& verts = editor.sel[KIND_VERT];
    if (verts.count == 0 || verts.count != store.nof_selected) return -1;
    int32_t obj = store.verts.obj[verts.items[0]];
    // With no vert listed twice, equal counts and one common obj prove that the whole obj is
    // selected. Of an obj with 4 verts, 3 selected ones fail here; 4 that include a vert of
    // another obj fail in the loop at the latest.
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

}  // namespace

// The first pass finds the one group that the selected items share; the second counts that group's
// members in the whole store. If group 3 has 2 rods and an obj of 4 verts, it has 6 members, so
// selecting both rods and 3 of the verts gives 5 and the answer is -1.
int32_t GetSelectionGroup() {
    // -2 stands for "no item seen yet", which keeps it apart from the -1 of an item without a
    // group.
    int32_t group = -2;
    for (Kind kind : kGroupWalk) {
        const SelectionList& list = editor.sel[kind];
        for (int32_t i = 0; i < list.count; ++i) {
            int32_t g = ItemGroup(kind, list.items[i]);
            if (g < 0 || (group != -2 && g != group)) return -1;
            group = g;
        }
    }
    // An empty selection arrives here still at -2.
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
    // The selection counts verts, not objs, so an obj in the group weighs as many members as it
    // has verts.
    for (int32_t o = 0; o < s.nof_objs; ++o)
        if (s.objs.rec[o].group == group) members += s.objs.rec[o].nverts;
    return members == s.nof_selected ? group : -1;
}

void RebuildSelectionFlags(int32_t clear_empty) {
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        const SelectionList& list = editor.sel[k];
        // A skipped kind keeps its old flags, so after a call with clear_empty 0 a reader must
        // look at the list's count before trusting a flag.
        if (list.count == 0 && !clear_empty) continue;
        uint8_t* flags = editor.selflags[k].data();
        int32_t n = *SizesOf(static_cast<Kind>(k)).count;
        std::memset(flags, 0, static_cast<size_t>(n));
        // An index the store does not hold (a list read from a damaged snapshot) sets no flag.
        for (int32_t i = 0; i < list.count; ++i)
            if (list.items[i] >= 0 && list.items[i] < n) flags[list.items[i]] = 1;
    }
}

uint32_t GhostColourForNextObj() {
    const SelectionList& verts = editor.sel[KIND_VERT];
    // The palette index is only looked ahead, not moved, so the preview already shows the colour
    // that AdvanceObjPalette will step to.
    uint32_t c = verts.count > 0 ? store.objs.rec[store.verts.obj[verts.items[verts.count - 1]]].colour
                                 : ObjPaletteColour(NextPaletteIndex(editor.paletteidx));
    // Replaces the top byte and keeps the other three: 0xFF3366CC becomes 0x643366CC.
    return (c & 0x00FFFFFFu) | 0x64000000u;
}

void AdvanceObjPalette() { editor.paletteidx = NextPaletteIndex(editor.paletteidx); }

void TintGhostPoints() {
    // Only the ghosts that predict the next obj's verts: the cursor ghost of the vert tool and the
    // shape previews.
    int32_t mode = editor.cursormode;
    if (mode != 1 && mode != 3 && mode != 4) return;
    uint32_t tint = GhostColourForNextObj();
    for (int32_t i = 0; i < editor.nof_ghosts; ++i) editor.ghosts[i].colour = tint;
}

void UpdateSelectionSummary() {
    RecountItems();
    // Reset before the test below, so that an empty selection leaves neither an obj nor a group
    // behind.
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
    // The tint follows the obj of the last selected vert, so a changed selection can change it.
    if (mode == 1 || mode == 3 || mode == 4) TintGhostPoints();
}

void ClearSelection(int32_t mode) {
    for (int32_t k = 0; k < kSelectableKinds; ++k)
        if (k != KIND_VERT) editor.sel[k].count = 0;
    SelectionList& verts = editor.sel[KIND_VERT];
    if (mode == 0) verts.count = 0;
    if (mode == 2 && verts.count > 0) {
        // The last entry moves to the front before the count is cut: 5, 9, 2 becomes 2 alone.
        verts.items[0] = verts.items[verts.count - 1];
        verts.count = 1;
    }
    UpdateSelectionSummary();
}
