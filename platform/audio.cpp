#include "platform/audio.h"

#include <cmath>
#include <mutex>

#include <AL/al.h>
#include <AL/alc.h>

namespace plat {

namespace {

struct AudioOutput {
    std::mutex mutex;  // guards opening and closing only; playing takes no lock
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    int32_t users = 0;
};

AudioOutput output;

// Enough voices for every ring of every sound class at once; a device that cannot give that
// many is asked again with its own defaults, and a class whose ring then does not fit is silent.
constexpr ALCint kMonoVoices = 1024;
constexpr ALCint kStereoVoices = 256;

ALenum FormatOf(int32_t channels, int32_t bits) {
    if (channels == 1) return bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

}  // namespace

bool OpenAudio() {
    std::lock_guard<std::mutex> hold(output.mutex);
    if (output.users > 0) {
        ++output.users;
        return true;
    }
    if (audiounavailable.load()) return false;
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return false;
    const ALCint attributes[] = {ALC_MONO_SOURCES, kMonoVoices, ALC_STEREO_SOURCES, kStereoVoices, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context) context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        return false;
    }
    output.device = device;
    output.context = context;
    output.users = 1;
    return true;
}

void CloseAudio() {
    std::lock_guard<std::mutex> hold(output.mutex);
    if (output.users == 0 || --output.users > 0) return;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(output.context);
    alcCloseDevice(output.device);
    output.context = nullptr;
    output.device = nullptr;
}

uint32_t CreateSoundBuffer(int32_t channels, int32_t bitsPerSample, int32_t samplesPerSecond,
                           const void* samples, uint32_t bytes) {
    if ((channels != 1 && channels != 2) || (bitsPerSample != 8 && bitsPerSample != 16)) return 0;
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) return 0;
    alBufferData(buffer, FormatOf(channels, bitsPerSample), samples, static_cast<ALsizei>(bytes),
                 samplesPerSecond);
    if (alGetError() != AL_NO_ERROR || buffer == 0) {
        alDeleteBuffers(1, &buffer);
        alGetError();
        return 0;
    }
    return buffer;
}

void ReleaseSoundBuffer(uint32_t buffer) {
    ALuint name = buffer;
    alDeleteBuffers(1, &name);
    alGetError();
}

uint32_t CreateVoice(uint32_t buffer) {
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) return 0;
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, AL_FALSE);
    // Effects are not placed in space: the listener hears them as they were recorded.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    if (alGetError() != AL_NO_ERROR || source == 0) {
        alDeleteSources(1, &source);
        alGetError();
        return 0;
    }
    return source;
}

bool PlayVoice(uint32_t voice, int32_t millibels) {
    if (millibels > 0) millibels = 0;
    if (millibels < -10000) millibels = -10000;
    // Hundredths of a decibel to an amplitude factor; the bottom of the scale is silence.
    float gain = millibels <= -10000 ? 0.0f : std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
    ALuint source = voice;
    alSourceRewind(source);
    alSourcef(source, AL_GAIN, gain);
    alSourcePlay(source);
    // The error state is per context and shared by every thread, so another thread's error may be
    // read here; that only costs a ring step, never a wrong index.
    return alGetError() == AL_NO_ERROR;
}

void ReleaseVoice(uint32_t voice) {
    ALuint source = voice;
    alSourceStop(source);
    alDeleteSources(1, &source);
    alGetError();
}

bool VoicePlaying(uint32_t voice) {
    ALint state = 0;
    alGetSourcei(voice, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

}  // namespace plat
