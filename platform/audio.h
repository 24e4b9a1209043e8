// Sound output: one shared output device, sound buffers holding PCM samples, and voices that play
// a buffer once.
//
// The device is opened by the first OpenAudio and closed by the last CloseAudio, so every user
// holds its own reference. Where the machine has no output device, OpenAudio returns false and
// nothing else here is used. PlayVoice may be called from any thread; creating and releasing
// buffers and voices happens while nothing plays them.
#pragma once

#include <atomic>
#include <cstdint>

namespace plat {

// Tests set this to make OpenAudio find no device, as on a machine without sound output.
inline std::atomic<bool> audiounavailable{false};

// Takes a reference to the default output device, opening it first when nobody holds one.
// False, with no reference taken, when there is no device.
bool OpenAudio();
// Drops a reference taken by OpenAudio; the last one closes the device.
void CloseAudio();

// A buffer of 8- or 16-bit PCM samples, 1 or 2 channels, interleaved. 0 when the device refuses
// it (a handle is never 0).
uint32_t CreateSoundBuffer(int32_t channels, int32_t bitsPerSample, int32_t samplesPerSecond,
                           const void* samples, uint32_t bytes);
void ReleaseSoundBuffer(uint32_t buffer);

// A voice plays one buffer. 0 when no more voices can be made.
uint32_t CreateVoice(uint32_t buffer);
// Restarts the voice from its first sample at the given volume in hundredths of a decibel
// (0 full, -10000 silent) and plays it once. False when the device refused to start it.
bool PlayVoice(uint32_t voice, int32_t millibels);
void ReleaseVoice(uint32_t voice);
// True while the voice is playing (for tests: the device mixes in real time).
bool VoicePlaying(uint32_t voice);

}  // namespace plat
