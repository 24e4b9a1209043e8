// The editor's selection, hover and view state that the store primitives renumber and the
// physics threads read.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "model/compare.h"
#include "model/store.h"

// One entry of the drawn path: a segment from its first point to its second, scene units.
struct PathSegment {
    float x1, y1, x2, y2;
};

constexpr int32_t kGhostLimit = 65536;     // room of the ghost points
constexpr int32_t kDrawPathLimit = 16384;  // room of the drawn path
constexpr int32_t kPickCandidateLimit = 1024;  // room of the hit candidates

using PickCandidate = HitCandidate;

// Item indices in the order of selection, with room for the kind's limit.
struct SelectionList {
    Column<int32_t> items;
    int32_t count = 0;
};

struct EditorState {
    // One list per selectable kind, indexed by Kind (KIND_VERT .. KIND_ROCKET): `sel_verts` ...
    SelectionList sel[kSelectableKinds];
    Column<uint8_t> selflags[kSelectableKinds];  // one byte per item, rebuilt from the lists
    // What one click picked, before it is merged into the selection (`pick_verts` ...).
    SelectionList pick[kSelectableKinds];

    // Hovered items, -1 when empty. hover_l1 .. hover_l3 name the logic whose connector is hovered.
    int32_t hover_vert = -1, hover_logic = -1, hover_l1 = -1, hover_l2 = -1, hover_l3 = -1;
    int32_t hover_anchor = -1, hover_charge = -1, hover_heat = -1, hover_spring = -1, hover_pin = -1;
    int32_t hover_hslot = -1, hover_vslot = -1, hover_rocket = -1, hover_rod = -1, hover_stick = -1;

    // The items under the cursor at the last hit test, best first; `pickcycle` is the one hovered.
    PickCandidate pickcands[kPickCandidateLimit];
    int32_t nof_pickcands = 0, pickcycle = 0;
    std::vector<PickCandidate> hitscratch;  // every candidate of one hit test, before the cut
    int32_t nextgroup = 0;   // next free group number
    int32_t paletteidx = 8;  // into the obj palette; AdvanceObjPalette before each new obj
    int32_t selobj = -1;     // the obj whose verts are exactly the selection
    int32_t selgroup = -1;   // the group shared by exactly the selection
    int32_t selchanged = 0;  // set by every summary; the selection panel clears it
    uint32_t selgeneration = 0;  // counts the summaries, so a drag can tell the selection changed
    int32_t cursormode = -1;     // how ghost 0 follows the cursor; set with the tool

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

    // The view: the last handled mouse position, the pan in progress, the drag measure.
    int32_t ghostshown = 0;  // the mouse is in the view
    int32_t panning = 0;
    int32_t panpressx = 0, panpressy = 0;
    float panoriginx = 0, panoriginy = 0;
    int32_t measuring = 0;
    float presspointx = 0, presspointy = 0;  // world point of the last left press, snapped
    int32_t capture = 0;  // the view holds the mouse capture

    // Gesture state of the tools; all 0 (arcstart -1) while idle.
    int32_t linedrag = 0, boxdrag = 0, conndrag = 0, pathdraw = 0;
    int32_t grabsactive = 0, clickedselected = 0, dragmoved = 0, draganchor = -1;
    float dragrefx = 0, dragrefy = 0, dragoffsetx = 0, dragoffsety = 0;
    int32_t arcstart = -1;
    // The grab entry of each selected vert while a drag holds them (`grabidx`, parallel to the
    // vert selection), the number of entries the drag made and the summary they were made at.
    Column<int32_t> grabidx;
    int32_t draggrabs = 0;
    uint32_t draggeneration = 0;
};

extern EditorState editor;

// The hover slot of a kind that has exactly one; null for logics (four slots) and objs (none).
int32_t* HoverSlotOf(Kind kind);

void AllocateSelection();

// Recounts the items and the selection, rebuilds the flags of the selected kinds and derives
// `selobj`, `selgroup` and the ghost tint. Runs after every change of the items or the selection.
void UpdateSelectionSummary();
// Brings the flags in step with the lists; with clear_empty also zeroes the flags of every kind
// with an empty list, so that they can be read without testing the count.
void RebuildSelectionFlags(int32_t clear_empty);
// Mode 0 empties every list; 1 every list but the verts'; 2 every list, keeping the last selected
// vert alone.
void ClearSelection(int32_t mode);
// The group that the selection is exactly (every member, nothing else), or -1.
int32_t GetSelectionGroup();
// The colour a preview gives its ghosts: that of the obj a build would receive its verts in (the
// obj of the last selected vert, else the next palette colour), with alpha 0x64.
uint32_t GhostColourForNextObj();
// The ghost points recoloured with GhostColourForNextObj.
void TintGhostPoints();
// Steps `paletteidx` to the colour of the next obj the view makes.
void AdvanceObjPalette();

// Whether the show states let a kind take part in hovering, select all, invert and box selection.
bool KindShown(Kind kind);
// The kind that a signature letter names; KIND_COUNT for letters of no selectable kind.
Kind KindOfSignatureLetter(char letter);
// The group of item i of a kind (verts: their obj's).
int32_t ItemGroup(Kind kind, int32_t i);
// Appends to a list (no duplicate check: the callers know the item is absent).
inline void Append(SelectionList& list, int32_t i) { list.items[list.count++] = i; }
