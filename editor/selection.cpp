#include "editor/selection.h"

#include <cstring>
#include <new>

#include "engine/store.h"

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
        editor.selflags[k] = editor.selflags[k].Resized(room, 0);
        editor.sel[k].count = 0;
        if (!editor.sel[k].items.allocated() || !editor.selflags[k].allocated())
            throw std::bad_alloc();
    }
    editor.ghosts = editor.ghosts.Resized(kGhostLimit, 0);
    editor.drawpath = editor.drawpath.Resized(kDrawPathLimit, 0);
    editor.drawpathverts = editor.drawpathverts.Resized(2 * kDrawPathLimit, 0);
    editor.nof_ghosts = editor.nof_drawpath = 0;
    if (!editor.ghosts.allocated() || !editor.drawpath.allocated() || !editor.drawpathverts.allocated())
        throw std::bad_alloc();
}

namespace {

int32_t GroupOf(Kind kind, int32_t i) {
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

// The group that the selection is exactly: every selected item in it, every member selected.
int32_t SelectedGroup() {
    int32_t group = -2;
    int32_t members = 0;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        const SelectionList& list = editor.sel[k];
        for (int32_t i = 0; i < list.count; ++i) {
            int32_t g = GroupOf(static_cast<Kind>(k), list.items[i]);
            if (g < 0 || (group != -2 && g != group)) return -1;
            group = g;
        }
    }
    if (group < 0) return -1;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        Kind kind = static_cast<Kind>(k);
        int32_t n = *SizesOf(kind).count;
        for (int32_t i = 0; i < n; ++i) members += GroupOf(kind, i) == group;
    }
    return members == store.nof_selected ? group : -1;
}

}  // namespace

void UpdateSelectionSummary() {
    RecountItems();
    if (store.nof_selected) {
        for (int32_t k = 0; k < kSelectableKinds; ++k) {
            const SelectionList& list = editor.sel[k];
            uint8_t* flags = editor.selflags[k].data();
            std::memset(flags, 0, static_cast<size_t>(*SizesOf(static_cast<Kind>(k)).count));
            for (int32_t i = 0; i < list.count; ++i) flags[list.items[i]] = 1;
        }
        editor.selobj = SelectedObj();
        editor.selgroup = SelectedGroup();
    } else {
        editor.selobj = -1;
        editor.selgroup = -1;
    }
    editor.selectionchanged = 1;
}
