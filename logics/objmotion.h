// Obj motion and sprite-box helpers for the logics: an obj moved or set in motion as a whole, its
// mean position and velocity, its level, and the box a vert's sprite covers.
#pragma once

#include <cstdint>

// Quantity codes of the motion operations.
constexpr int32_t kObjMotionX = 170, kObjMotionY = 172, kObjMotionVx = 174, kObjMotionVy = 176;

// x, y: the obj moves so its mean position is `value`, keeping its velocities. vx, vy: its mean
// velocity (scene units per second) becomes `value`, keeping the verts' velocities relative to
// each other. Returns 1 when verts moved (x, y), else 0; nothing for an obj without verts.
int32_t WriteObjMotion(int32_t obj, int32_t code, float value, int32_t flag);
// The mean quantity over the obj's verts; 0 for an obj without verts or an unknown code.
float ReadObjMotion(int32_t obj, int32_t code);
// The obj's depth and the z of every vert of it.
void SetObjLevel(int32_t obj, float depth);

// The scene-unit box (left, bottom, right, top) of the vert's sprite; nonzero when the vert has a
// sprite texture.
int32_t GetSpriteBox(int32_t vert, float* left, float* bottom, float* right, float* top);
// Nonzero when (x, y) lies strictly inside the vert's sprite box.
int32_t PointInSprite(int32_t vert, float x, float y);
