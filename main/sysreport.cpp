/*
 * Builds the system report in two stages. ProbeSystem first copies what the platform layer, the
 * renderer and the sound state say into a SystemProbe, then MakeSystemReportFrom turns that record
 * into text without looking at the machine again, so the same probe gives the same report.
 * MakeSystemReport joins the two and keeps the text in a static buffer, because its callers get a
 * plain pointer. The renderer's name comes through reportsources, which has to be filled in before
 * the probe for the graphics line to appear.
 */
#include "main/sysreport.h"

#include <cstdio>
#include <cstring>

#include "engine/random.h"
#include "engine/sound.h"
#include "model/render.h"
#include "platform/sys.h"
#include "platform/ui_menu.h"

// Both read and written here: the probe calls `renderer` and sets `failstep` afresh each time.
SystemReportSources reportsources;

namespace {

// Holds 511 characters at most. A longer line is cut, and its closing "\r\n" goes with the rest.
std::string Format(const char* format, auto... values) {
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

// Storage behind the pointers this code hands out. A processor vendor text has 12 characters, so
// 13 bytes leave room for the terminator.
struct ReportBuffers {
    std::string report;
    char vendor[13] = {};
};

ReportBuffers buffers;

// Lists are built only through here, so a list with no entries stays empty, which is how the
// report knows to leave out its heading.
void Add(std::string& list, const char* text) {
    list += "  - ";
    list += text;
    list += "\r\n";
}

}  // namespace

// The pointer is the same on every call; a text over 12 characters is cut to fit.
const char* GetCpuVendor() {
    std::string v = plat::CpuVendorText();
    std::snprintf(buffers.vendor, sizeof buffers.vendor, "%s", v.c_str());
    return buffers.vendor;
}

// Also turns the 0 that DisplayFormatOfDepth gives for an unlisted depth into "unknown".
const char* GetDisplayFormatName(int32_t format) {
    switch (format) {
        case 21: return "A8R8G8B8";
        case 22: return "X8R8G8B8";
        case 23: return "R5G6B5";
        case 24: return "X1R5G5B5";
        case 25: return "A1R5G5B5";
        case 35: return "A2R10G10B10";
        default: return "unknown";
    }
}

// Levels outside the table are caught before the lookup: -1 gives "none" and 9 gives "SSE4.2+".
// Levels 1 and 2 share one name.
const char* GetSimdLevelName(int32_t level) {
    static const char* const kNames[] = {"none", "MMX", "MMX", "XMM", "SSE2", "SSE3", "SSSE3", "SSE4.1", "SSE4.2"};
    if (level < 0) return "none";
    if (level > 8) return "SSE4.2+";
    return kNames[level];
}

int32_t CountProcessorCores(int32_t* hyperthreading, int32_t* logicalperpackage, int32_t* corespackage,
                            int32_t* threads) {
    int32_t logical = plat::LogicalProcessorCount();
    int32_t cores = plat::PhysicalCoreCount();
    // The physical count can exceed the processors this process may use. With 8 cores but 4
    // logical processors the result is 4 cores, 4 threads and no hyperthreading.
    if (cores > logical) cores = logical;
    if (hyperthreading) *hyperthreading = logical > cores ? 1 : 0;
    if (logicalperpackage) *logicalperpackage = logical;
    if (corespackage) *corespackage = cores;
    if (threads) *threads = logical;
    return cores;
}

std::string MakeSystemReportFrom(const SystemProbe& p) {
    // Needs both the level and the exact vendor text, so another maker's processor at level 8
    // still gets the "disable" line.
    bool intel42 = p.simdlevel >= 8 && p.vendor == "GenuineIntel";
    std::string r = "\r\n";
    if (!p.renderer.empty()) r += Format("Graphics: %s\r\n", p.renderer.c_str());
    r += Format("Point sprite max size: %.0f pixels\r\n", static_cast<double>(p.maxpointsize));
    r += Format("Texture max size: %d*%d pixels\r\n", p.maxtexwidth, p.maxtexheight);
    if (p.displayok)
        r += Format("Display mode: %s, %d*%d pixels, %d Hz\r\n", GetDisplayFormatName(p.displayformat), p.displaywidth,
                    p.displayheight, p.refreshrate);
    else
        r += "Display mode: unavailable.\r\n";
    r += Format("Platform SIMD level: %s\r\n", GetSimdLevelName(p.simdlevel));
    r += Format("Processor: %s, %d cores, %d threads\r\n", p.vendor.c_str(), p.cores, p.threads);

    // One pair of lists per device. Most flags choose between the two lists of a pair, and the
    // order of the calls below is the order of the lines in the report.
    std::string displaycaps, displaylimits, audiocaps, audiolimits, cpucaps, cpulimits;
    if (p.softwarevp) Add(displaylimits, "disable hardware vertex processing");
    else Add(displaycaps, "enable hardware vertex processing");
    if (p.nomultisample) Add(displaylimits, "disable anti-aliasing");
    else Add(displaycaps, "enable anti-aliasing");
    // Three flags share one line, and there is no matching capability when all of them are clear.
    if (p.tinypoints || p.squaretextures || p.pow2textures) Add(displaylimits, "render inadequate graphics");
    if (p.blobfailed || p.smallpoints) Add(displaylimits, "disable metaballics");
    else Add(displaycaps, "enable metaballics");
    if (p.condpow2textures) Add(displaylimits, "disable custom texture mipmapping");
    else Add(displaycaps, "enable custom texture mipmapping");
    if (p.soundfailed) Add(audiolimits, "disable some or all sound effects");
    else Add(audiocaps, "enable all sound effects");
    // Added without a test, so the processor's capability section is never empty.
    Add(cpucaps, "enable vectorized SSE2 physics integration (required)");
    // Counts threads, not cores: a single core running two threads qualifies.
    if (p.threads >= 2) Add(cpucaps, "enable multithreading");
    else Add(cpulimits, "disable multithreading");
    if (intel42) Add(cpucaps, "enable Intel specific SSE4.2 optimizations");
    else Add(cpulimits, "disable Intel specific SSE4.2 optimizations");

    // Refers to the lists instead of copying them, so the table must come after they are filled
    // and must not outlive them.
    struct Section {
        const std::string& list;
        const char* heading;
    };
    const Section sections[] = {
        {displaycaps, "\r\nCapabilities of the display adapter allow Zori to:\r\n"},
        {displaylimits, "\r\nLimitations of the display adapter force Zori to:\r\n"},
        {audiocaps, "\r\nCapabilities of the audio adapter allow Zori to:\r\n"},
        {audiolimits, "\r\nLimitations of the audio adapter force Zori to:\r\n"},
        {cpucaps, "\r\nCapabilities of the processor allow Zori to:\r\n"},
        {cpulimits, "\r\nLimitations of the processor force Zori to:\r\n"},
    };
    for (const Section& s : sections)
        if (!s.list.empty()) r += s.heading + s.list;
    return r;
}

// For example, depth 30 gives 35, which the report prints as A2R10G10B10; 24 and 32 both give
// X8R8G8B8.
int32_t DisplayFormatOfDepth(int32_t depth) {
    if (depth == 16) return kFormatR5G6B5;
    if (depth == 30) return kFormatA2R10G10B10;
    if (depth == 24 || depth == 32) return kFormatX8R8G8B8;
    return 0;
}

// Device limits and flags are copied as `render` holds them at this moment, so a report made after
// a device change can differ from an earlier one.
SystemProbe ProbeSystem() {
    SystemProbe p;
    p.simdlevel = GetSimdLevel();
    p.vendor = GetCpuVendor();
    if (reportsources.renderer) p.renderer = reportsources.renderer();
    int32_t depth = 0;
    p.displayok = plat::ToolkitDisplayMode(&depth, &p.displaywidth, &p.displayheight, &p.refreshrate);
    p.displayformat = DisplayFormatOfDepth(depth);
    // Cleared on success too, so an earlier failure does not linger.
    reportsources.failstep = p.displayok ? nullptr : "GetDisplayMode";
    p.cores = CountProcessorCores(nullptr, nullptr, nullptr, &p.threads);
    p.maxpointsize = render.maxpointsize;
    p.maxtexwidth = render.maxtexwidth;
    p.maxtexheight = render.maxtexheight;
    p.softwarevp = render.softwarevp;
    p.nomultisample = render.nomultisample;
    p.tinypoints = render.tinypoints;
    p.squaretextures = render.squaretextures;
    p.pow2textures = render.pow2textures;
    p.condpow2textures = render.condpow2textures;
    p.blobfailed = render.blobfailed;
    p.smallpoints = render.smallpoints;
    p.soundfailed = sound.soundfailed.load();
    return p;
}

// The assignment may move the string's storage, so a pointer from an earlier call may dangle, not
// merely show newer text. Copy the text to keep it.
const char* MakeSystemReport() {
    buffers.report = MakeSystemReportFrom(ProbeSystem());
    return buffers.report.c_str();
}

// The date and time are those of compiling this source file; a build that does not recompile it
// keeps the old ones.
std::string VersionText() {
    // The last line is for the project's web address; it has none yet.
    return std::string("Rev Aruz 3.34 x64\r\n") + __DATE__ + " " + __TIME__ + "\r\n\r\n";
}
