// The system report of Help > About: the graphics renderer, the device limits, the display
// mode, the processor, and what the display adapter, the audio output and the processor let the
// program do or force it to leave out.
#pragma once

#include <cstdint>
#include <string>

// Display pixel formats, by their numbers in the report's format names.
constexpr int32_t kFormatA8R8G8B8 = 21;
constexpr int32_t kFormatX8R8G8B8 = 22;
constexpr int32_t kFormatR5G6B5 = 23;
constexpr int32_t kFormatA2R10G10B10 = 35;

// Everything the report reads, so that it can be built for any machine.
struct SystemProbe {
    int32_t simdlevel = 0;       // GetSimdLevel: 4 SSE2 .. 8 SSE4.2
    std::string vendor;          // GetCpuVendor
    std::string renderer;        // the graphics API and renderer; empty: no line
    float maxpointsize = 0;
    int32_t maxtexwidth = 0, maxtexheight = 0;
    bool displayok = false;      // the display mode could be read
    int32_t displayformat = 0, displaywidth = 0, displayheight = 0, refreshrate = 0;
    int32_t cores = 1, threads = 1;
    int32_t softwarevp = 0, nomultisample = 0, tinypoints = 0, squaretextures = 0, pow2textures = 0;
    int32_t condpow2textures = 0, blobfailed = 0, smallpoints = 0;
    int32_t soundfailed = 0;
};

// Where the live probes come from beside the platform's: the graphics device names its renderer.
// Null: unknown.
struct SystemReportSources {
    std::string (*renderer)() = nullptr;
    const char* failstep = nullptr;  // "GetDisplayMode" after the display mode could not be read
};

extern SystemReportSources reportsources;

std::string MakeSystemReportFrom(const SystemProbe& probe);
// The report of this machine, in one buffer that the next call overwrites.
const char* MakeSystemReport();
SystemProbe ProbeSystem();
// The report's format number of a colour depth.
int32_t DisplayFormatOfDepth(int32_t depth);

// The processor's vendor text, in a buffer of its own.
const char* GetCpuVendor();
const char* GetDisplayFormatName(int32_t format);
const char* GetSimdLevelName(int32_t level);
// Physical cores of the processors this process may use; the outputs, each written when given:
// whether a core runs more than one thread (0 or 1), the larger of the cores and the threads,
// the cores, and the logical processors (threads).
int32_t CountProcessorCores(int32_t* hyperthreading, int32_t* logicalperpackage, int32_t* corespackage,
                            int32_t* threads);
// The version text of the About box: the program's version, its build time and address.
std::string VersionText();
