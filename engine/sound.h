// The five sound effects: collisions, snaps, breaks, explosions and wood.
//
// Each class holds its recording in one sound buffer and a ring of voices that play it, so one
// effect can sound many times at once; each play takes the next voice of the ring. The physics
// thread loads the classes when it starts and releases them when it ends; any thread may play.
#pragma once

#include <atomic>
#include <cstdint>

enum SoundClassId : int32_t {
    SOUND_COLL = 0,     // collisions; the level follows the collision energy
    SOUND_SNAP = 1,     // a constraint snaps
    SOUND_BREAK = 2,    // a rocket breaks off
    SOUND_EXPLODE = 3,  // an explosive stick burns
    SOUND_WOOD = 4,     // a wooden stick breaks
    kSoundClasses = 5
};

// The names the physics thread loads the classes by, in class order.
extern const char* const kSoundNames[kSoundClasses];

struct SoundClass {
    std::atomic<bool> ready{false};  // the ring below may be played; set last when loading
    bool device = false;             // holds a reference on the output device
    uint32_t buffer = 0;             // the recording
    uint32_t* ring = nullptr;        // `nof_soundbufs` voices, 32-byte aligned
    int32_t nof_soundbufs = 0;
    std::atomic<int32_t> ringpos{0};  // the voice that plays next; advanced without a lock
    int32_t datasize = 0;             // bytes of samples
    int32_t paddedsize = 0;           // max(4, datasize)
    double duration = 0;              // seconds: paddedsize / average bytes per second
    std::atomic<uint32_t> played{0};  // plays the device accepted, for reports and tests
};

struct SoundState {
    SoundClass classes[kSoundClasses];
    std::atomic<int32_t> soundfailed{0};  // a class could not make or fill its voices
};

extern SoundState sound;

// Loads class `cls` from the built-in recording `name` (found regardless of case). A missing
// recording or one without the WAVE tag is a fatal program error ("sound/InitSound"); no output
// device leaves the class silent; a recording the device cannot take leaves it silent and sets
// `soundfailed`.
void InitSound(int32_t cls, const char* name);
// The same from a WAVE file in memory; `name` only names it in messages.
void LoadSoundClass(int32_t cls, const char* name, const uint8_t* wave, uint32_t size);
// Plays the next voice of the class at `volume` (1 full; lower is quieter, on the decibel scale
// of SoundVolumeMillibels). Does nothing for a silent class or a class outside 0..4.
void PlaySoundClass(int32_t cls, float volume);
// Stops and releases the class's voices, recording and device reference.
void ReleaseSoundClass(int32_t cls);

// trunc(min(volume, 1) * 10000 - 10000) hundredths of a decibel, kept within [-10000, 0]: a
// level below 0, or NaN, is silence rather than a volume the device refuses.
int32_t SoundVolumeMillibels(float volume);

// The collision sound's two overlapping windows of two frames each.
struct CollisionSoundWindows {
    float running[2] = {0, 0};
    float last[2] = {0, 0};
    float previous[2] = {0, 0};
    int32_t parity = 0;
};
// Adds one frame's collision energy; returns the level to play class 0 at, or a negative value
// when nothing rose by more than 0.01 in both windows.
float StepCollisionSound(CollisionSoundWindows& w, float energy);
