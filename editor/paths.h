// Drawn-path builders, arcs and the wide-stroke outline.
//
// BuildDraw and BuildFullDraw rasterise the whole drawn path onto a lattice of spacing `snapsize`
// anchored at the path's first point: verts along the path, then (BuildFullDraw) every enclosed
// lattice point, and rods between them. They have no preview (the view draws the path itself).
// PlaceArcPoints bends a stretch of the path into an arc; the wide-stroke functions keep, in the
// path, the closed outline of a band around the stroke. GUI thread only.
#pragma once

#include <cstdint>

// Whether the lattice of the current drawn path fits in memory; a build of a path that does not
// is refused. The tool asks before it takes its undo step and makes its obj.
bool DrawPathFits();
void BuildDraw(int32_t obj);
void BuildFullDraw(int32_t obj);

// Rewrites the path from entry index on as an arc from (x0, y0) to (x1, y1) of `arcpoints`
// entries (at least 2) bulging by `arcbulge`; the caller sets `nof_drawpath` afterwards.
void PlaceArcPoints(int32_t index, float x0, float y0, float x1, float y1);
// Intersects the path entries nof_drawpath / 2 + a and + b as lines: 1 with the point, where it
// lies within both entries' ranges widened by one unit, else 0 and x, y untouched.
int32_t IntersectPathSegments(int32_t a, int32_t b, float* x, float* y);

// The wide-stroke outline (line width 2 or more).
// Starts the outline of a band of no length at s.
void StartStrokeOutline(float sx, float sy);
// The point the live piece of the band runs from: the stroke's start or the last fixed point.
void StrokeHeadBase(float* x, float* y);
// The head follows q, with mitred joints; with fix set it is then fixed.
void FollowStrokeOutline(float qx, float qy, int32_t fix);
// Fixes the head where it is: the outline grows by four entries (a beep at its capacity).
void FixStrokeHead();
// Takes the last fixed piece back (a beep with nothing fixed); the caller rebuilds the head at
// the cursor. 1 when something was taken back.
int32_t TakeBackStrokePiece();
