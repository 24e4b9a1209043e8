// The simulation's step, and the scales between the per-step values the store keeps and the
// per-second ones that texts, messages and panels show.
#pragma once

constexpr float kStep = 1.0f / 125.0f;
constexpr float kDt2 = kStep * kStep;          // one step squared, in single precision
constexpr float kTenDt2 = 0.0006400001f;       // what readers multiply k and force by
static_assert(kDt2 == 6.4000007e-5f);
static_assert(kStep == 0.008f);
// The stored charge of one unit that the panel shows and the charge message sets.
constexpr float kChargeScale = 0.39999998f;
