// The GUI thread's main loop: frames paced by the clock, the physics requests serviced between
// every piece of work, short waits on the physics thread's progress when idle, the status texts
// once a second, and the message pump.
#pragma once

#include <cstdint>
#include <string>

#include "model/loop.h"
#include "platform/ui.h"

// Results of ResetDevice that the view message names.
constexpr int32_t kDeviceLost = static_cast<int32_t>(0x88760868u);
constexpr int32_t kDriverInternalError = static_cast<int32_t>(0x88760827u);
constexpr int32_t kInvalidCall = static_cast<int32_t>(0x8876086Cu);
constexpr int32_t kOutOfVideoMemory = static_cast<int32_t>(0x8876017Cu);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);

// One pass at clock reading `now`. False when the quit message was taken.
bool MainLoopPass(uint32_t now);
// Runs passes until the quit message; returns its exit code.
int32_t RunMainLoop();
// The energy and rates lines (once a second).
void WriteStatusTexts(uint32_t now);
std::string EnergyText();
std::string RatesText(uint32_t now);
// fps and apps as the rates line shows them (0 where the interval is empty).
int32_t MeasuredFps(uint32_t now);
int32_t AveragePhysicsRate(uint32_t now);
// The frame-rate tolerance of the rates line's "*" for a frame interval.
int32_t FpsTolerance(double frameinterval);
// Ends the idle wait of the loop early: another thread has work for it (a request on the message
// socket). Any thread may call it.
void WakeMainLoop();
// Zeroes the frame and status clocks for a new scene at clock reading `now`: the next frame and
// status texts are due at once.
void ResetLoopCounters(uint32_t now);
// The same at the clock's present reading (the scene reset's hook).
void ResetLoopCounters();
