// Creation primitives: one per kind. Each returns the new item's index, or -1 when the kind is at
// its limit (nothing changed).
//
// `grew` null: the primitive pauses the physics, refreshes what the renderer derives from the
// store and resumes by itself. `grew` not null: batch mode; the caller has paused, the primitive
// writes 1 to *grew when its kind's columns moved, 0 otherwise, and the caller refreshes once.
#pragma once

#include <cstdint>

// What a new stick, spring and rocket start with, stored.
constexpr float kNewStickStrength = 4.0f;      // a text's strength 0.5
constexpr float kNewSpringK = 0.0064000012f;   // a text's k 10
constexpr float kNewRocketAngle = 1.5707964f;  // 90 degrees: upward

int32_t NewVert(int32_t obj, float x, float y, int32_t* grew);
int32_t NewRod(int32_t a, int32_t b, int32_t* grew);
int32_t NewStick(int32_t a, int32_t b, int32_t* grew);
int32_t NewSpring(int32_t a, int32_t b, int32_t* grew);
int32_t NewPin(int32_t a, int32_t b, int32_t* grew);
int32_t NewAnchor(int32_t v, int32_t* grew);
int32_t NewCharge(int32_t v, int32_t* grew);
int32_t NewHeat(int32_t v, int32_t* grew);
int32_t NewHSlot(int32_t v, int32_t* grew);
int32_t NewVSlot(int32_t v, int32_t* grew);
int32_t NewRocket(int32_t v, int32_t* grew);
int32_t NewLogic(float x, float y, int32_t* grew);
int32_t NewObj(int32_t* grew);

// What a batch caller does once afterwards: ResetDevice when any columns moved, else the draw
// order (verts added) and the line indices (verts, rods or sticks added).
void RefreshAfterBatch(int32_t grew, bool vertsadded, bool linesadded);
