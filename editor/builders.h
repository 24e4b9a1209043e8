// Shape builders: rectangles, filled grids, ellipses and thick lines of verts and rods.
//
// Every builder runs in two modes with the same arguments. The preview (preview nonzero, obj -1)
// only appends ghost points, one per future vert, at exactly the positions and in the order in
// which the build will create its verts; the caller empties the ghost points first. The build
// creates the verts in the receiving obj and the rods between them with the store primitives in
// batch mode, inside the caller's pause of the physics, and resynchronises the graphics once at
// its end. A build stops making verts at the first vert the store refuses and never makes a rod
// to a vert that was not created; a refused rod ends the rods. GUI thread only.
#pragma once

#include <cstdint>

// What the builders, the lasso and the editor keys keep between calls.
struct BuilderState {
    int32_t beeps = 0;         // refusals answered with a beep, for tests and the status line
    uint32_t lastbeep = 0;     // the beep type of the last refusal
    // The arc keys' values: they keep their last values from one arc and one gesture to the next.
    int32_t arcpoints = 64;    // entries of an arc
    float arcbulge = 40.0f;    // signed bulge of an arc, scene units
    // The two mitred joints of a wide stroke's head: a flag and the eight floats the mitre
    // overwrote (joint 0 on the first side, joint 1 on the second).
    int32_t jointset[2] = {0, 0};
    float jointsaved[2][8] = {};
    int64_t lastlatticebytes = 0;  // what the last lasso or path lattice allocated
};

extern BuilderState builders;

// A refusal: a beep of the given type, nothing else.
void RefuseWithBeep(uint32_t type);

// One build or preview in progress, shared by every builder.
struct ShapeBuild {
    int32_t obj = -1;           // receiving obj; unused in preview
    bool preview = false;
    uint32_t ghostcolour = 0;   // colour of every ghost of this preview (alpha 0x64)
    int32_t grew = 0;           // some primitive moved its kind's columns
    bool vertsended = false;    // the vert limit or the ghost limit was reached
    bool rodsended = false;     // the rod limit was reached
    int32_t nof_verts = 0;      // verts or ghosts placed
    int32_t nof_rods = 0;
};

ShapeBuild BeginShape(int32_t obj, int32_t preview);
// Places the next vert (a ghost in preview): its index, or the ghost's index in preview; -1 once
// the vert or ghost limit is reached, and for every later call.
int32_t PlaceVert(ShapeBuild& build, float x, float y);
// A rod between two placed verts; nothing in preview, when an end is -1 or after the rod limit.
// False once the rods have ended.
bool PlaceRod(ShapeBuild& build, int32_t a, int32_t b);
// The graphics resynchronisation after a build; nothing in preview.
void FinishShape(const ShapeBuild& build);

void BuildRect(int32_t obj, float x1, float y1, float x2, float y2, int32_t preview);
void BuildFullRect(int32_t obj, float x1, float y1, float x2, float y2, int32_t preview);
void BuildEllipse(int32_t obj, float x1, float y1, float x2, float y2, int32_t preview);
// r = rows - 1 (the caller passes linewidth - 1).
void BuildLine(int32_t obj, float x1, float y1, float x2, float y2, int32_t r, int32_t preview);
// The two long edges of the band BuildLine makes, running to the end point itself: out holds
// c0, c1 (the row-0 side, at the start and the end) and c2, c3 (the row-r side), x before y.
void MakeLineOutline(float x1, float y1, float x2, float y2, int32_t r, float out[8]);
