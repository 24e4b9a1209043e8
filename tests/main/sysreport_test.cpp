// The system report of Help > About, as whole texts for a few machines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "main/sysreport.h"
#include "platform/sys.h"

namespace {

// Hand-filled SystemProbe values go through MakeSystemReportFrom and the returned text is
// compared, so the report tests do not depend on the machine running them. Capable() is the common
// starting point: one test uses it as it is, the other two change a few fields and expect just the
// affected lines to move or vanish. The remaining tests check the name lookups and the core
// counting. The counting runs on the real processors of this process, against topology folders
// written into the temporary directory.
SystemProbe Capable() {
    SystemProbe p;
    // 8 is the lowest level that still earns the Intel line here: the weak device drops to 7 with
    // the same vendor and loses it.
    p.simdlevel = 8;
    p.vendor = "GenuineIntel";
    p.renderer = "OpenGL 4.5 core, llvmpipe";
    p.maxpointsize = 256;
    p.maxtexwidth = p.maxtexheight = 16384;
    p.displayok = true;
    p.displayformat = kFormatX8R8G8B8;
    p.displaywidth = 1280;
    p.displayheight = 1024;
    p.refreshrate = 60;
    p.cores = 4;
    p.threads = 8;
    return p;
}

TEST(SystemReport, EveryCapabilityGivesNoLimitationSection) {
    // The whole text is compared, so the order of sections, the blank lines and the CRLF endings
    // count too. Capable() sets none of the limitation flags and relies on their defaults being
    // clear; a default that changed would bring in a "Limitations" section here.
    EXPECT_EQ(MakeSystemReportFrom(Capable()),
              "\r\n"
              "Graphics: OpenGL 4.5 core, llvmpipe\r\n"
              "Point sprite max size: 256 pixels\r\n"
              "Texture max size: 16384*16384 pixels\r\n"
              "Display mode: X8R8G8B8, 1280*1024 pixels, 60 Hz\r\n"
              "Platform SIMD level: SSE4.2\r\n"
              "Processor: GenuineIntel, 4 cores, 8 threads\r\n"
              "\r\nCapabilities of the display adapter allow Zori to:\r\n"
              "  - enable hardware vertex processing\r\n"
              "  - enable anti-aliasing\r\n"
              "  - enable metaballics\r\n"
              "  - enable custom texture mipmapping\r\n"
              "\r\nCapabilities of the audio adapter allow Zori to:\r\n"
              "  - enable all sound effects\r\n"
              "\r\nCapabilities of the processor allow Zori to:\r\n"
              "  - enable vectorized SSE2 physics integration (required)\r\n"
              "  - enable multithreading\r\n"
              "  - enable Intel specific SSE4.2 optimizations\r\n");
}

TEST(SystemReport, OneThreadOnAnotherVendorListsBothProcessorSections) {
    SystemProbe p = Capable();
    p.vendor = "AuthenticAMD";
    // 9 is above the level the Intel line needs, so the vendor alone moves that line to the
    // limitations.
    p.simdlevel = 9;
    p.cores = p.threads = 1;
    std::string r = MakeSystemReportFrom(p);
    EXPECT_NE(r.find("Platform SIMD level: SSE4.2+\r\nProcessor: AuthenticAMD, 1 cores, 1 threads\r\n"), std::string::npos);
    // Checking the end of the text also proves that nothing follows the limitations, and that the
    // capabilities come first when a device has both.
    EXPECT_TRUE(r.ends_with("\r\nCapabilities of the processor allow Zori to:\r\n"
                            "  - enable vectorized SSE2 physics integration (required)\r\n"
                            "\r\nLimitations of the processor force Zori to:\r\n"
                            "  - disable multithreading\r\n"
                            "  - disable Intel specific SSE4.2 optimizations\r\n"))
        << r;
}

TEST(SystemReport, WeakDeviceNoSoundAndNoDisplayMode) {
    SystemProbe p = Capable();
    // An empty renderer drops the whole "Graphics:" line instead of leaving an empty one.
    p.renderer.clear();
    // The width, height and rate are still filled in; the flag alone must replace them with
    // "unavailable."
    p.displayok = false;
    // The sizes printed further up come from the numeric fields and stay the same whatever these
    // flags say.
    p.softwarevp = p.nomultisample = p.pow2textures = p.smallpoints = p.condpow2textures = 1;
    p.soundfailed = 1;
    p.simdlevel = 7;
    EXPECT_EQ(MakeSystemReportFrom(p),
              "\r\n"
              "Point sprite max size: 256 pixels\r\n"
              "Texture max size: 16384*16384 pixels\r\n"
              "Display mode: unavailable.\r\n"
              "Platform SIMD level: SSE4.1\r\n"
              "Processor: GenuineIntel, 4 cores, 8 threads\r\n"
              "\r\nLimitations of the display adapter force Zori to:\r\n"
              "  - disable hardware vertex processing\r\n"
              "  - disable anti-aliasing\r\n"
              "  - render inadequate graphics\r\n"
              "  - disable metaballics\r\n"
              "  - disable custom texture mipmapping\r\n"
              "\r\nLimitations of the audio adapter force Zori to:\r\n"
              "  - disable some or all sound effects\r\n"
              "\r\nCapabilities of the processor allow Zori to:\r\n"
              "  - enable vectorized SSE2 physics integration (required)\r\n"
              "  - enable multithreading\r\n"
              "\r\nLimitations of the processor force Zori to:\r\n"
              "  - disable Intel specific SSE4.2 optimizations\r\n");
}

TEST(SystemReport, NamesOfFormatsAndLevels) {
    EXPECT_STREQ(GetDisplayFormatName(21), "A8R8G8B8");
    EXPECT_STREQ(GetDisplayFormatName(23), "R5G6B5");
    EXPECT_STREQ(GetDisplayFormatName(35), "A2R10G10B10");
    // 20 lies right below a known format, so a lookup that is off by one shows here.
    EXPECT_STREQ(GetDisplayFormatName(20), "unknown");
    const char* levels[] = {"none", "MMX", "MMX", "XMM", "SSE2", "SSE3", "SSSE3", "SSE4.1", "SSE4.2", "SSE4.2+"};
    // Levels 1 and 2 share a name, so a name cannot be turned back into its level.
    for (int32_t i = 0; i < 10; ++i) EXPECT_STREQ(GetSimdLevelName(i), levels[i]);
}

// A system topology of `threads` processors with two threads per core when `smt`.
std::string FakeTopology(int32_t threads, bool smt) {
    std::string root = testing::TempDir() + "topology_" + std::to_string(threads) + (smt ? "_smt" : "");
    for (int32_t cpu = 0; cpu < threads; ++cpu) {
        std::string dir = root + "/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology";
        // The folders must exist first: an ofstream does not create them and would fail without a
        // sign.
        std::filesystem::create_directories(dir);
        // With one package for all, core_id alone tells the cores apart. The unnamed stream closes
        // at the end of the statement, so the file is complete before anyone reads it.
        std::ofstream(dir + "/physical_package_id") << "0\n";
        // With smt, processors 0 and 1 get core 0, 2 and 3 get core 1, so 64 processors make 32
        // cores.
        std::ofstream(dir + "/core_id") << (smt ? cpu / 2 : cpu) << "\n";
    }
    return root;
}

TEST(SystemReport, CoresComeFromTheTopologyOfTheProcessorsWeMayUse) {
    int32_t logical = plat::LogicalProcessorCount();
    if (logical > 64) GTEST_SKIP() << "fixture sized for up to 64 processors";
    // The fixture names processors 0 .. n-1; this process may be held to fewer or others, so only
    // the bounds and the single-thread-per-core case are exact.
    int32_t plain = plat::PhysicalCoreCount(FakeTopology(64, false));
    int32_t smt = plat::PhysicalCoreCount(FakeTopology(64, true));
    EXPECT_EQ(plain, logical);
    EXPECT_LE(smt, plain);
    // The fewest cores arise when the allowed processors pair up fully: 8 give at least 4, and 5
    // give at least 3, hence the rounding up.
    EXPECT_GE(smt, (logical + 1) / 2);
    EXPECT_EQ(plat::PhysicalCoreCount(testing::TempDir() + "no_such_root"), logical) << "falls back";
    // -1 is neither valid answer, so a call that leaves ht unwritten fails the last check.
    int32_t ht = -1, threads = 0, cores = CountProcessorCores(&ht, nullptr, nullptr, &threads);
    EXPECT_EQ(threads, logical);
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, threads);
    EXPECT_EQ(ht, cores < threads ? 1 : 0);
}

}  // namespace
