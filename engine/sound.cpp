/*
 * Turns embedded wave data into playable sound classes and works out when colliding bodies should
 * be heard. Loading a class checks the header, makes one sound buffer and a ring of voices on it,
 * and sets `ready` last; playing takes the next voice of the ring and does nothing until that flag
 * is set. Collision detection is separate: it keeps its state in the caller's windows and returns
 * a level or -1.
 */
#include "engine/sound.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "model/shell.h"
#include "platform/audio.h"
#include "platform/column.h"
#include "resources/sounds.h"

SoundState sound;

const char* const kSoundNames[kSoundClasses] = {"collsound", "snapsound", "breaksound", "explodesound",
                                                "woodsound"};

namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr double kVoicesPerSecond = 250;  // a sound retriggered every step never cuts a copy off

uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift, so a top byte of 0x80 or more does not overflow a signed
// int. The bytes 44 AC 00 00 read as 0xAC44, which is 44100.
uint32_t U32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool ValidClass(int32_t cls) { return cls >= 0 && cls < kSoundClasses; }

// Forgets the handles without releasing them, so a class that is already loaded must go through
// ReleaseSoundClass first. The `played` count carries on.
void ClearClass(SoundClass& c) {
    c.ready.store(false);
    c.device = false;
    c.buffer = 0;
    c.ring = nullptr;
    c.nof_soundbufs = 0;
    c.ringpos.store(0);
    c.datasize = c.paddedsize = 0;
    c.duration = 0;
}

void ReleaseVoices(SoundClass& c, int32_t made) {
    for (int32_t i = 0; i < made; ++i) plat::ReleaseVoice(c.ring[i]);
    plat::FreeAligned(c.ring);
    c.ring = nullptr;
    c.nof_soundbufs = 0;
}

// A class that cannot make or fill its voices is silent for the run, and the report says so.
void FailClass(SoundClass& c, int32_t made) {
    // `made` is the number of voices created so far; ring slots from there on hold no voice to
    // release.
    ReleaseVoices(c, made);
    if (c.buffer) plat::ReleaseSoundBuffer(c.buffer);
    c.buffer = 0;
    if (c.device) plat::CloseAudio();
    c.device = false;
    c.datasize = c.paddedsize = 0;
    c.duration = 0;
    sound.soundfailed.store(1);
}

}  // namespace

void InitSound(int32_t cls, const char* name) {
    for (int32_t i = 0; i < nof_embeddedsounds; ++i) {
        if (strcasecmp(embeddedsounds[i].name, name) == 0) {
            LoadSoundClass(cls, name, embeddedsounds[i].data, embeddedsounds[i].size);
            return;
        }
    }
    RaiseError(0, "sound/InitSound", std::string("Unable to find sound resource '") + name + "'");
}

void LoadSoundClass(int32_t cls, const char* name, const uint8_t* wave, uint32_t size) {
    if (!ValidClass(cls)) return;
    SoundClass& c = sound.classes[cls];
    ClearClass(c);
    if (size < 12 || std::memcmp(wave + 8, "WAVE", 4) != 0)
        RaiseError(0, "sound/InitSound", std::string("Invalid sound resource '") + name + "' (no WAVE format tag)");
    if (!plat::OpenAudio()) return;  // no output device: silent, nothing to report
    // Set before the first check that can fail, so that FailClass pairs this open with a close.
    c.device = true;

    // The header is our own, but it is still checked against the bytes that follow it, so a
    // damaged file cannot make us read past its end or divide by a zero rate.
    if (size < kHeaderBytes) return FailClass(c, 0);
    const int32_t channels = U16At(wave + 22);
    const uint32_t rate = U32At(wave + 24);
    const uint32_t bytesPerSecond = U32At(wave + 28);
    const int32_t bits = U16At(wave + 34);
    const uint32_t data = U32At(wave + 40);
    // The subtraction cannot wrap, since size is at least 44 here, and the last limit keeps the
    // cast to int32_t below from turning negative.
    if (bytesPerSecond == 0 || data > size - kHeaderBytes || data > 0x7FFFFFFFu) return FailClass(c, 0);
    c.datasize = static_cast<int32_t>(data);
    c.paddedsize = c.datasize > 4 ? c.datasize : 4;
    c.duration = static_cast<double>(c.paddedsize) / bytesPerSecond;
    // One voice per 1/250 second of sound, rounded, plus one spare: 0.1 s gives 25 + 1.5, cut to
    // 26 voices. The result is at least 1.
    const int32_t n = static_cast<int32_t>(c.duration * kVoicesPerSecond + 1.5);

    // Fewer than 4 bytes of samples cannot make a buffer.
    if (c.datasize < 4) return FailClass(c, 0);
    c.buffer = plat::CreateSoundBuffer(channels, bits, static_cast<int32_t>(rate), wave + kHeaderBytes, data);
    if (!c.buffer) return FailClass(c, 0);
    c.ring = static_cast<uint32_t*>(plat::AllocateAligned(sizeof(uint32_t) * static_cast<size_t>(n)));
    if (!c.ring) return FailClass(c, 0);
    c.nof_soundbufs = n;
    for (int32_t i = 0; i < n; ++i) {
        c.ring[i] = plat::CreateVoice(c.buffer);
        if (!c.ring[i]) return FailClass(c, i);
    }
    c.ready.store(true);
}

int32_t SoundVolumeMillibels(float volume) {
    if (!(volume > 0)) return -10000;  // also NaN
    if (volume > 1) volume = 1;
    // Linear in hundredths of a decibel: 1 gives 0, 0.5 gives -5000.
    return static_cast<int32_t>(volume * 10000.0f - 10000.0f);
}

void PlaySoundClass(int32_t cls, float volume) {
    if (!ValidClass(cls)) return;
    SoundClass& c = sound.classes[cls];
    if (!c.ready.load()) return;
    // Two threads may take the same voice at once and restart it; both still index the ring.
    int32_t pos = c.ringpos.load(std::memory_order_relaxed);
    if (pos < 0 || pos >= c.nof_soundbufs) pos = 0;
    if (!plat::PlayVoice(c.ring[pos], SoundVolumeMillibels(volume))) return;
    // The position moves on only after a voice has started, and wraps: in a ring of 26, voice 25
    // is followed by voice 0.
    c.ringpos.store(pos + 1 < c.nof_soundbufs ? pos + 1 : 0, std::memory_order_relaxed);
    c.played.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseSoundClass(int32_t cls) {
    if (!ValidClass(cls)) return;
    SoundClass& c = sound.classes[cls];
    // Cleared before anything is released, so calls to PlaySoundClass that start later return
    // early.
    c.ready.store(false);
    if (c.ring) ReleaseVoices(c, c.nof_soundbufs);
    if (c.buffer) plat::ReleaseSoundBuffer(c.buffer);
    c.buffer = 0;
    if (c.device) plat::CloseAudio();
    c.device = false;
    c.datasize = c.paddedsize = 0;
}

// Sums energy in two windows of two steps each, offset by one step, so one of them closes on each
// call. A sound needs growth in both: after silence, energies 1 then 0 give -1 on the first call
// and 1.0 on the second, while a steady energy soon falls quiet.
float StepCollisionSound(CollisionSoundWindows& w, float energy) {
    w.running[0] += energy;
    w.running[1] += energy;
    int32_t closing = 0;
    if (++w.parity == 2) {
        w.parity = 0;
        closing = 1;
    }
    w.previous[closing] = w.last[closing];
    w.last[closing] = w.running[closing];
    w.running[closing] = 0;
    float d0 = w.last[0] - w.previous[0];
    float d1 = w.last[1] - w.previous[1];
    // Growth just above 0.01 gives about 0.54, growth of 1 gives 1.0, and larger growth goes above
    // full level.
    if (d0 > 0.01f && d1 > 0.01f) return (std::log(std::fmax(d0, d1)) + 10.0f) / 10.0f;
    return -1.0f;
}
