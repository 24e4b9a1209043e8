// The editor's selection, hover and view state that the store primitives renumber and the
// physics threads read.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/state.h"

// One entry of the drawn path: a segment from its first point to its second, scene units.
struct PathSegment {
    float x1, y1, x2, y2;
};

constexpr int32_t kGhostLimit = 65536;     // room of the ghost points
constexpr int32_t kDrawPathLimit = 16384;  // room of the drawn path

// Item indices in the order of selection, with room for the kind's limit.
struct SelectionList {
    Column<int32_t> items;
    int32_t count = 0;
};

struct EditorState {
    // One list per selectable kind, indexed by Kind (KIND_VERT .. KIND_ROCKET): `sel_verts` ...
    SelectionList sel[kSelectableKinds];
    Column<uint8_t> selflags[kSelectableKinds];  // one byte per item, rebuilt from the lists

    // Hovered items, -1 when empty. hover_l1 .. hover_l3 name the logic whose connector is hovered.
    int32_t hover_vert = -1, hover_logic = -1, hover_l1 = -1, hover_l2 = -1, hover_l3 = -1;
    int32_t hover_anchor = -1, hover_charge = -1, hover_heat = -1, hover_spring = -1, hover_pin = -1;
    int32_t hover_hslot = -1, hover_vslot = -1, hover_rocket = -1, hover_rod = -1, hover_stick = -1;

    int32_t nof_pickcands = 0, pickcycle = 0;
    int32_t nextgroup = 0;   // next free group number
    int32_t paletteidx = 8;  // into the obj palette; advanced by 8 modulo 27 per new obj
    int32_t selobj = -1;     // the obj whose verts are exactly the selection
    int32_t selgroup = -1;   // the group shared by exactly the selection
    int32_t selectionchanged = 0;

    std::atomic<int32_t> dragging{0};  // the mouse drags the selection: nothing breaks
    int32_t viewwidth = 800, viewheight = 600;  // render window client size, pixels
    int32_t mousex = 0, mousey = 0;             // cursor in the render window, pixels
    float cursorworld[2] = {0, 0};

    // The ghost points: translucent previews of the verts that the shape being dragged or the
    // item being placed will create, in the order of their creation. GUI thread.
    Column<PointVertex> ghosts;  // kGhostLimit records
    int32_t nof_ghosts = 0;
    // The drawn path: the geometry of the gesture in progress (segment, rubber rectangle, operand
    // line, freehand path or the outline of a wide stroke). GUI thread.
    Column<PathSegment> drawpath;   // kDrawPathLimit entries
    Column<int32_t> drawpathverts;  // two per entry: the vert at its first and second point, -1 free
    int32_t nof_drawpath = 0;
};

extern EditorState editor;

// The hover slot of a kind that has exactly one; null for logics (four slots) and objs (none).
int32_t* HoverSlotOf(Kind kind);

void AllocateSelection();
void UpdateSelectionSummary();
