// Writes the five sound effects as a C++ source of byte arrays (see resources/sounds.h).
//
//   gen_sounds OUTPUT.cpp
//
// Every sample comes from a fixed formula and a fixed-seed noise generator, so the output is the
// same on every build. All five are 16-bit PCM at 44100 Hz with the canonical 44-byte header;
// the collision sound is stereo, the others mono. Their lengths give rings of 24, 64, 189, 266
// and 44 voices at 250 voices per second of sound.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// A fixed-seed generator, so that the noise is part of the recording, not of the machine.
struct Noise {
    uint32_t state;
    double Next() {  // in [-1, 1)
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// One-pole low-pass filter.
struct LowPass {
    double a, y = 0;
    explicit LowPass(double cutoff) : a(1.0 - std::exp(-2.0 * kPi * cutoff / kRate)) {}
    double operator()(double x) { return y += a * (x - y); }
};

struct Sound {
    const char* name;
    int channels;
    std::vector<double> samples;  // interleaved, in [-1, 1]
};

double Envelope(double t, double attack, double decay) {
    double rise = attack > 0 ? std::fmin(1.0, t / attack) : 1.0;
    return rise * std::exp(-t / decay);
}

// A soft thump of two colliding bodies, a little wider on the right than on the left.
Sound Collision() {
    Sound s{"COLLSOUND", 2, {}};
    const int frames = 4100;
    Noise noise{0x1234u};
    LowPass left(1800), right(2400);
    for (int i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / kRate;
        double body = std::sin(2 * kPi * 140 * t) * Envelope(t, 0.001, 0.018);
        double n = noise.Next() * Envelope(t, 0.0005, 0.008);
        s.samples.push_back(0.55 * body + 0.45 * left(n));
        s.samples.push_back(0.50 * body + 0.50 * right(n));
    }
    return s;
}

// A sharp crack with a short ringing tail.
Sound Snap() {
    Sound s{"SNAPSOUND", 1, {}};
    const int frames = 11100;
    Noise noise{0xBEEFu};
    for (int i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / kRate;
        double crack = noise.Next() * Envelope(t, 0.0002, 0.006);
        double ring = (std::sin(2 * kPi * 2300 * t) + 0.6 * std::sin(2 * kPi * 3700 * t)) * Envelope(t, 0.001, 0.045);
        s.samples.push_back(0.7 * crack + 0.35 * ring);
    }
    return s;
}

// Something giving way: a few cracks over a falling rattle.
Sound Break() {
    Sound s{"BREAKSOUND", 1, {}};
    const int frames = 33170;
    Noise noise{0xC0FFEEu};
    LowPass rattle(3000);
    const double cracks[] = {0.0, 0.07, 0.16, 0.31};
    for (int i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / kRate;
        double x = 0.45 * rattle(noise.Next()) * Envelope(t, 0.002, 0.22);
        for (double c : cracks)
            if (t >= c) x += 0.5 * noise.Next() * Envelope(t - c, 0.0003, 0.012);
        x += 0.25 * std::sin(2 * kPi * (420 - 180 * t) * t) * Envelope(t, 0.004, 0.15);
        s.samples.push_back(x);
    }
    return s;
}

// A deep blast that rolls off over a second.
Sound Explosion() {
    Sound s{"EXPLODESOUND", 1, {}};
    const int frames = 46700;
    Noise noise{0xB00Bu};
    LowPass rumble(320), body(900);
    for (int i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / kRate;
        double n = noise.Next();
        double x = 1.6 * rumble(n) * Envelope(t, 0.004, 0.33) + 0.5 * body(n) * Envelope(t, 0.001, 0.06);
        x += 0.3 * std::sin(2 * kPi * (55 - 20 * t) * t) * Envelope(t, 0.01, 0.4);
        s.samples.push_back(x);
    }
    return s;
}

// A hollow knock of wood: two damped resonances and a little noise.
Sound Wood() {
    Sound s{"WOODSOUND", 1, {}};
    const int frames = 7560;
    Noise noise{0x0A0Du};
    for (int i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / kRate;
        double x = 0.55 * std::sin(2 * kPi * 310 * t) * Envelope(t, 0.0008, 0.035) +
                   0.35 * std::sin(2 * kPi * 870 * t) * Envelope(t, 0.0005, 0.018) +
                   0.25 * noise.Next() * Envelope(t, 0.0002, 0.004);
        s.samples.push_back(x);
    }
    return s;
}

void PutU16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}
void PutTag(std::vector<uint8_t>& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

// The canonical header: RIFF size WAVE, a 16-byte PCM fmt chunk, then the data chunk at byte 36.
std::vector<uint8_t> Wave(const Sound& s) {
    // Scaled to the loudest sample, so every effect uses the full range.
    double peak = 1e-9;
    for (double x : s.samples) peak = std::fmax(peak, std::fabs(x));
    const uint32_t data = static_cast<uint32_t>(s.samples.size() * 2);
    std::vector<uint8_t> b;
    PutTag(b, "RIFF");
    PutU32(b, 36 + data);
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    PutU32(b, 16);
    PutU16(b, 1);  // PCM
    PutU16(b, static_cast<uint32_t>(s.channels));
    PutU32(b, kRate);
    PutU32(b, static_cast<uint32_t>(kRate * s.channels * 2));
    PutU16(b, static_cast<uint32_t>(s.channels * 2));
    PutU16(b, 16);
    PutTag(b, "data");
    PutU32(b, data);
    for (double x : s.samples) {
        long v = std::lround(x / peak * 30000.0);
        PutU16(b, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v))));
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_sounds OUTPUT.cpp\n");
        return 2;
    }
    const Sound sounds[] = {Collision(), Snap(), Break(), Explosion(), Wood()};
    std::string out = "// Made by resources/gen_sounds.cpp; do not edit.\n#include \"resources/sounds.h\"\n\n";
    for (const Sound& s : sounds) {
        std::vector<uint8_t> bytes = Wave(s);
        out += "static const uint8_t " + std::string(s.name) + "[" + std::to_string(bytes.size()) + "] = {";
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i % 24 == 0) out += "\n";
            out += std::to_string(bytes[i]) + ",";
        }
        out += "\n};\n\n";
    }
    out += "const EmbeddedResource embeddedsounds[] = {\n";
    for (const Sound& s : sounds)
        out += "    {\"" + std::string(s.name) + "\", " + s.name + ", sizeof " + s.name + "},\n";
    out += "};\nconst int32_t nof_embeddedsounds = 5;\n";
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "gen_sounds: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
