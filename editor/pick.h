// Finding what lies under the mouse: the hit test that fills the pick candidates and the hover
// slots, and the picks that turn the hovered item (alone, or its obj or group) into pending pick
// lists. GUI thread only.
#pragma once

#include <cstdint>

#include "model/store.h"

// Hit-candidate kind codes, in the order candidates are preferred.
constexpr int32_t kHitL1 = 12, kHitL2 = 13, kHitL3 = 14, kHitLogic = 15;
constexpr int32_t kHitPin = 21, kHitAnchor = 22, kHitCharge = 23, kHitHeat = 24, kHitHSlot = 25;
constexpr int32_t kHitVSlot = 26, kHitRocket = 27, kHitVert = 28, kHitStick = 29, kHitRod = 30, kHitSpring = 31;

// Offsets of a logic's three operand connectors from its position.
constexpr float kConnectorOffset[3][2] = {{0.0f, 3.0f}, {-2.15f, -2.15f}, {2.15f, -2.15f}};

// Collects every shown item within reach of the scene point (x, y), best first, and hovers the
// candidate at `pickcycle` (back to the first when out of range). At most kPickCandidateLimit
// candidates are kept: the best ones, so the hovered one is as with an unbounded list.
void HitTest(float x, float y);
// Forgets the hover.
void ClearHover();
// Tab: hovers the next pick candidate under the cursor (back: the previous one), wrapping round;
// the choice lasts until the mouse moves.
void CyclePick(int32_t back);

// The first item hover slot that is set, in the pick order (vert, logic, rod, stick, spring, pin,
// anchor, charge, heat, hslot, vslot, rocket); false when no item is hovered.
bool HoveredItem(Kind* kind, int32_t* index);

// Appends item `index` of `kind` to the pending pick lists: alone (whole 0, or an ungrouped item),
// its obj's verts (an ungrouped vert with whole set) or every member of its group.
void PickItem(Kind kind, int32_t whole, int32_t index);
void PickVert(int32_t whole, int32_t index);
void PickLogic(int32_t whole, int32_t index);
void PickRod(int32_t whole, int32_t index);
void PickStick(int32_t whole, int32_t index);
void PickSpring(int32_t whole, int32_t index);
void PickPin(int32_t whole, int32_t index);
void PickAnchor(int32_t whole, int32_t index);
void PickCharge(int32_t whole, int32_t index);
void PickHeat(int32_t whole, int32_t index);
void PickHSlot(int32_t whole, int32_t index);
void PickVSlot(int32_t whole, int32_t index);
void PickRocket(int32_t whole, int32_t index);
// Empties the twelve pending pick lists.
void ClearPicks();
