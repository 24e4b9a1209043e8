// Sound classes over the null output device (ALSOFT_DRIVERS=null where no card exists).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/sound.h"
#include "model/shell.h"
#include "platform/audio.h"
#include "platform/column.h"

namespace {

// The audio flags, the failure count and the allocation budget are globals, so every test starts
// from an available device and a zero failure count, and leaves no loaded class or spent budget to
// the next one.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 0 keeps an ALSOFT_DRIVERS already set in the environment; the null
        // driver is only the default.
        setenv("ALSOFT_DRIVERS", "null", 0);
        plat::audiounavailable.store(false);
        sound.soundfailed.store(0);
    }
    void TearDown() override {
        for (int32_t c = 0; c < kSoundClasses; ++c) ReleaseSoundClass(c);
        plat::audiounavailable.store(false);
        // TearDown also runs after a failed ASSERT, so a test cut short with a limited budget
        // cannot starve those after it.
        plat::allocationbudget.store(-1);
    }
};

// A canonical 16-bit mono WAVE of `bytes` sample bytes.
std::vector<uint8_t> Wave(uint32_t bytes, uint32_t bytesPerSecond = 88200) {
    // The 44 header bytes are 12 of RIFF and WAVE tags, 24 of format chunk and 8 of data chunk
    // header. The samples stay zero, which is silence.
    std::vector<uint8_t> w(44 + bytes, 0);
    // Little-endian writers: the casts keep only the low 8 bits, so the default 88200 (0x15888)
    // goes through two u16 calls and is stored as 88 58 01 00.
    auto u16 = [&](size_t at, uint32_t v) { w[at] = uint8_t(v); w[at + 1] = uint8_t(v >> 8); };
    auto u32 = [&](size_t at, uint32_t v) { u16(at, v & 0xFFFF); u16(at + 2, v >> 16); };
    std::memcpy(&w[0], "RIFF", 4);
    // The RIFF size leaves out the tag and the size field themselves: 44 - 8 = 36, plus the
    // samples.
    u32(4, 36 + bytes);
    std::memcpy(&w[8], "WAVEfmt ", 8);
    u32(16, 16);
    u16(20, 1);
    u16(22, 1);
    u32(24, 44100);
    // Taken from the caller instead of computed as 44100 * 2, so that a test can make a header
    // whose rate is 0 and everything else sound.
    u32(28, bytesPerSecond);
    u16(32, 2);
    u16(34, 16);
    std::memcpy(&w[36], "data", 4);
    u32(40, bytes);
    return w;
}

TEST_F(SoundTest, BuiltInClassesLoadWithRingsForTheirLengths) {
    const int32_t rings[kSoundClasses] = {24, 64, 189, 266, 44};
    // All classes are loaded before the first is checked, so loading one must not disturb those
    // loaded earlier.
    for (int32_t c = 0; c < kSoundClasses; ++c) InitSound(c, kSoundNames[c]);
    for (int32_t c = 0; c < kSoundClasses; ++c) {
        SCOPED_TRACE(kSoundNames[c]);
        EXPECT_TRUE(sound.classes[c].ready.load());
        EXPECT_EQ(sound.classes[c].nof_soundbufs, rings[c]);
    }
    EXPECT_EQ(sound.soundfailed.load(), 0);
    for (int32_t c = 0; c < kSoundClasses; ++c) {
        // Only the difference counts, as the fixture does not zero this counter. A play at volume
        // 0 is counted and takes a voice like any other, so the second play is on ring[1].
        uint32_t before = sound.classes[c].played.load();
        PlaySoundClass(c, 0.0f);
        PlaySoundClass(c, 1.0f);
        EXPECT_EQ(sound.classes[c].played.load(), before + 2);
        EXPECT_EQ(sound.classes[c].ringpos.load(), 2);
        EXPECT_TRUE(plat::VoicePlaying(sound.classes[c].ring[1]));
    }
}

TEST_F(SoundTest, TheRingWrapsAfterAllVoicesPlayed) {
    InitSound(SOUND_COLL, "COLLSOUND");  // the lookup ignores case, as resource lookups do
    SoundClass& c = sound.classes[SOUND_COLL];
    ASSERT_TRUE(c.ready.load());
    // The position moves on by one per play: a ring of n voices goes 1, 2, .. n - 1 and is back at
    // 0 after n plays.
    for (int32_t i = 0; i < c.nof_soundbufs; ++i) PlaySoundClass(SOUND_COLL, 0.5f);
    EXPECT_EQ(c.ringpos.load(), 0);
    PlaySoundClass(SOUND_COLL, 0.5f);
    EXPECT_EQ(c.ringpos.load(), 1);
}

TEST_F(SoundTest, WithoutADeviceEveryClassIsSilentAndNothingIsReported) {
    // Set before loading, because loading is what decides whether a class becomes ready.
    plat::audiounavailable.store(true);
    for (int32_t c = 0; c < kSoundClasses; ++c) InitSound(c, kSoundNames[c]);
    for (int32_t c = 0; c < kSoundClasses; ++c) {
        EXPECT_FALSE(sound.classes[c].ready.load());
        uint32_t before = sound.classes[c].played.load();
        PlaySoundClass(c, 1.0f);
        EXPECT_EQ(sound.classes[c].played.load(), before);
    }
    // A missing device is no failure to report, unlike the refused recordings of the next test.
    EXPECT_EQ(sound.soundfailed.load(), 0);
}

TEST_F(SoundTest, RecordingsTheDeviceCannotTakeSilenceTheClassAndAreReported) {
    struct Case {
        const char* what;
        std::vector<uint8_t> wave;
        int32_t budget;  // allocations allowed before the allocator fails, -1 no limit
    };
    std::vector<uint8_t> lying = Wave(100);
    // Offset 40 is the low byte of the data size, so the header now says 200 where 100 bytes
    // follow.
    lying[40] = 200;  // claims more samples than the file holds
    const Case cases[] = {
        {"fewer than 4 data bytes", Wave(2), -1},
        {"zero bytes per second", Wave(64, 0), -1},
        {"data size past the end", lying, -1},
        {"no memory for the ring", Wave(4410), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Zeroed for each case, so the 1 expected below is this case's own report.
        sound.soundfailed.store(0);
        // The limit covers the load alone. With a budget of 0 the recording itself is valid, so
        // the allocation is the only thing that can fail.
        plat::allocationbudget.store(k.budget);
        LoadSoundClass(SOUND_SNAP, "test", k.wave.data(), static_cast<uint32_t>(k.wave.size()));
        plat::allocationbudget.store(-1);
        EXPECT_FALSE(sound.classes[SOUND_SNAP].ready.load());
        EXPECT_EQ(sound.classes[SOUND_SNAP].nof_soundbufs, 0);
        EXPECT_EQ(sound.soundfailed.load(), 1);
        // Playing and then releasing a class that failed to load must do no harm; there is no
        // result to compare.
        PlaySoundClass(SOUND_SNAP, 1.0f);
        ReleaseSoundClass(SOUND_SNAP);
    }
    // The other classes are not affected.
    InitSound(SOUND_WOOD, "woodsound");
    EXPECT_TRUE(sound.classes[SOUND_WOOD].ready.load());
}

TEST_F(SoundTest, MissingOrUntaggedRecordingsAreFatal) {
    try {
        InitSound(SOUND_COLL, "nosuchsound");
        FAIL() << "no error raised";
    } catch (const ProgramError& e) {
        EXPECT_EQ(e.context, "sound/InitSound");
        EXPECT_EQ(e.message, "Unable to find sound resource 'nosuchsound'");
    }
    std::vector<uint8_t> w = Wave(100);
    // Replaces WAVE at bytes 8 to 11 and leaves the rest intact, so only the format tag can be the
    // reason for the error.
    std::memcpy(&w[8], "AVI ", 4);
    try {
        LoadSoundClass(SOUND_COLL, "bad", w.data(), static_cast<uint32_t>(w.size()));
        FAIL() << "no error raised";
    } catch (const ProgramError& e) {
        EXPECT_EQ(e.message, "Invalid sound resource 'bad' (no WAVE format tag)");
    }
}

TEST_F(SoundTest, VolumeMapsToHundredthsOfADecibelWithinTheDeviceRange) {
    // Volumes are held to 0 .. 1 and mapped linearly onto -10000 .. 0, so 0.5 gives -5000, which
    // is -50 dB. NaN goes to the silent end, not to full volume.
    const struct { float volume; int32_t mb; } cases[] = {
        {1.0f, 0}, {2.0f, 0}, {0.5f, -5000}, {0.0f, -10000}, {-1.0f, -10000}, {std::nanf(""), -10000},
        {-INFINITY, -10000}, {INFINITY, 0},
    };
    for (auto k : cases) EXPECT_EQ(SoundVolumeMillibels(k.volume), k.mb) << k.volume;
}

TEST_F(SoundTest, ClassesOutsideTheTableAreRefused) {
    // The indices -1 and kSoundClasses lie just outside either end of the table. These calls
    // return nothing to compare, so reaching SUCCEED is the whole check.
    PlaySoundClass(-1, 1.0f);
    PlaySoundClass(kSoundClasses, 1.0f);
    ReleaseSoundClass(99);
    std::vector<uint8_t> w = Wave(400);
    LoadSoundClass(7, "x", w.data(), static_cast<uint32_t>(w.size()));
    SUCCEED();
}

TEST_F(SoundTest, ConcurrentPlayersStayInsideTheRing) {
    InitSound(SOUND_WOOD, "woodsound");
    SoundClass& c = sound.classes[SOUND_WOOD];
    ASSERT_TRUE(c.ready.load());
    std::vector<std::thread> players;
    // The 8 threads make 2400 plays, several times the longest ring (266), so the position wraps
    // while other threads are moving it.
    for (int t = 0; t < 8; ++t)
        players.emplace_back([] { for (int i = 0; i < 300; ++i) PlaySoundClass(SOUND_WOOD, 0.7f); });
    for (auto& p : players) p.join();
    int32_t pos = c.ringpos.load();
    EXPECT_GE(pos, 0);
    EXPECT_LT(pos, c.nof_soundbufs);
    EXPECT_GT(c.played.load(), 0u);
}

// The two windows close on alternate frames, and a sound needs each window's latest sum to be more
// than 0.01 above its previous one. In steady grinding at energy 1, window 0 closes with 1 on
// frame 0 and window 1 with 2 on frame 1, which plays; window 0 rises from 1 to 2 on frame 2 and
// plays again; from frame 3 on the sums stay at 2 and nothing plays.
TEST(CollisionSound, PlaysOnARiseInBothWindowsOnly) {
    struct Case {
        const char* what;
        std::vector<float> energies;
        std::vector<bool> plays;
    };
    const Case cases[] = {
        {"no energy", {0, 0, 0, 0}, {false, false, false, false}},
        {"rises of at most 0.01", {0.004f, 0.004f, 0.004f, 0.004f}, {false, false, false, false}},
        // Windows of two frames, one frame apart: the first frame closes window 0 only.
        {"a hit", {1, 0, 0, 0, 0}, {false, true, false, false, false}},
        {"steady grinding", {1, 1, 1, 1, 1, 1}, {false, true, true, false, false, false}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The windows carry sums from frame to frame, so each case needs fresh ones.
        CollisionSoundWindows w;
        for (size_t i = 0; i < k.energies.size(); ++i)
            EXPECT_EQ(StepCollisionSound(w, k.energies[i]) >= 0, k.plays[i]) << "frame " << i;
    }
    CollisionSoundWindows w;
    StepCollisionSound(w, 2);
    // The second frame closes window 1 with 2 + 0, and the result is the volume, about 1.069. A
    // negative result means no sound, which is why the loop above compares with 0.
    EXPECT_FLOAT_EQ(StepCollisionSound(w, 0), (std::log(2.0f) + 10) / 10);
}

}  // namespace
