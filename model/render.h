// What the renderer derives from the scene store and keeps beside it: the vert draw order, the
// line indices of rods and sticks, the verts with sprite textures of their own, and the lock
// around those textures; the device and its volatile resources, the view's matrices, the textures
// of the one-time preparation and the overlay arrays that the editor and the panels write.
//
// [SECTION] symbol groups and textures
// [SECTION] overlays
// [SECTION] render state
#pragma once

#include <cstdint>
#include <mutex>

#include "model/store.h"
#include "platform/gfx_math.h"
#include "platform/ui.h"

namespace gfx {
struct Buffer;
struct Texture;
struct Surface;
}  // namespace gfx

// A vert's sprite: the device texture and its level-0 size (plain fields, read by the physics
// threads under the texture lock).
struct SpriteTexture {
    gfx::Texture* texture = nullptr;
    int32_t width = 0, height = 0;
};

// [SECTION] Symbol groups and textures

// The groups of the symbol texture set: per family its normal, hover and selection group.
enum SymbolGroup : int32_t {
    SG_SBOLL, SG_HOVER, SG_SELECT, SG_LOGIC, SG_HLOGIC, SG_SLOGIC, SG_ANCHOR, SG_HANCHOR, SG_SANCHOR,
    SG_CHARGE, SG_HCHARGE, SG_SCHARGE, SG_FLAME, SG_HFLAME, SG_SFLAME, SG_PIN, SG_HPIN, SG_SPIN,
    SG_HSLOT, SG_HHSLOT, SG_SHSLOT, SG_VSLOT, SG_HVSLOT, SG_SVSLOT, SG_ROCKET, SG_HROCKET, SG_SROCKET,
    SG_SPRING, SG_HSPRING, SG_SSPRING,
    SG_COUNT
};
constexpr int32_t kZoomBuckets = 8;
constexpr int32_t kSymbolSizes = 4;  // 8, 16, 32, 64 pixels
constexpr int32_t kLogicSymbols = 192;

// Cursor-ghost texture lists besides the normal symbol groups: the stick and rod tools' icons.
constexpr int32_t kGhostListMatch = -1;
constexpr int32_t kGhostListRod = -2;

// [SECTION] Overlays

// Records of each selection overlay, by kind: one point per item, two per pin, six (two
// triangles) per rod, stick and spring.
constexpr int32_t kSelectionOverlayRecords[kSelectableKinds] = {
    65536, 65536, 393216, 393216, 393216, 131072, 65536, 1024, 65536, 65536, 65536, 65536};
constexpr int32_t kPathOverlayRecords = 98304;       // 6 per path entry
constexpr int32_t kLinkOverlayRecords = 49152;       // 3 per logic link
constexpr int32_t kLinkLimit = 16384;
constexpr float kSelectionOverlayZ = -0.002f;
constexpr float kPathOverlayZ = -0.003f;
constexpr float kHoverMarkerZ = -0.004f;
constexpr float kLinkOverlayZ = -0.006f;

// Records of each kind's hover marker: strips of 4 for rods, sticks and springs, 2 for a pin.
constexpr int32_t kHoverMarkerRecords[kSelectableKinds] = {1, 1, 4, 4, 4, 2, 1, 1, 1, 1, 1, 1};

struct RenderOverlays {
    // Positions written per frame by the selection display (z and colour prefilled once).
    Column<PointVertex> selection[kSelectableKinds];  // drawn for editor.sel[kind].count items
    Column<PointVertex> path;   // editor.nof_drawpath entries, 6 records each
    Column<PointVertex> links;  // nof_links triangles
    int32_t nof_links = 0;
    PointVertex hover[kSelectableKinds][4] = {};
    int32_t hovershown[kSelectableKinds] = {};  // the marker of that kind is drawn
    bool allocated = false;
};

// The grid buffer's records: the grid's lines, each two records, first the upright ones and then
// the level ones, drawn as one line list; then the earth's quad and the sky's, each a strip.
constexpr int32_t kGridLinesEachWay = 400;
constexpr int32_t kGridLines = 2 * kGridLinesEachWay;
constexpr int32_t kGridLevelStart = 2 * kGridLinesEachWay;
constexpr int32_t kGridEarthStart = 2 * kGridLines;
constexpr int32_t kGridSkyStart = kGridEarthStart + 4;
constexpr int32_t kGridRecords = kGridSkyStart + 4;

// [SECTION] Render state

struct RenderState {
    // The vertex buffer of the device takes these as they stand: two 16-bit draw positions per
    // rod, then per stick, sized by the rod and stick capacities. Kept on the CPU side so that
    // headless runs have them too.
    Column<uint16_t> lineindices;
    bool buffersready = false;    // the buffers exist (sized by the current capacities)
    uint32_t linesversion = 0;    // advanced whenever the line indices are rewritten

    Column<int32_t> spriteverts;  // verts whose sprite texture is their own
    int32_t nof_spriteverts = 0;
    SpriteTexture* placeholder = nullptr;  // shared texture for text that cannot be drawn
    std::mutex texturelock;       // held whenever a vert's sprite texture changes

    int32_t fps = 0;              // frames drawn in the current second

    // Device (GUI thread).
    const char* failstep = nullptr;  // the step that failed last; null while steps pass
    int32_t lasthr = 0;
    int32_t refreshrate = 60;
    int32_t needsreset = 0;
    int32_t fsminimised = 0, savedguiready = 0, savedrunstate = 0;
    int32_t offscreenmode = 0;    // the exports draw off screen
    int32_t darkbackground = 0;   // 1 exactly while showgrid lacks kWhiteBackground (a new scene has it set)
    plat::UiWindow viewwindow = 0;  // the window the device draws into; 0 off screen
    // Capability flags, set once by InitDirect3D.
    int32_t pointsizefail = 0, smallpoints = 0, tinypoints = 0, squaretextures = 0, pow2textures = 0,
            condpow2textures = 0, softwarevp = 0, nomultisample = 0, blobfailed = 0;
    float maxpointsize = 0;
    int32_t maxtexwidth = 0, maxtexheight = 0;
    bool device = false;          // InitDirect3D made the device
    bool painting = false;        // a frame is drawn inside the view's repaint (PaintFrame)
    bool paintedframedue = false; // a recording's frame drawn there waits for its capture

    // Volatile resources: rebuilt by every reset.
    gfx::Buffer* pointbuffer = nullptr;
    gfx::Buffer* gridbuffer = nullptr;
    gfx::Buffer* indexbuffer = nullptr;
    gfx::Texture* blobtexture = nullptr;
    gfx::Surface* blobsurface = nullptr;
    gfx::Surface* backbuffer = nullptr;
    uint32_t linesuploaded = ~0u;  // the linesversion the index buffer holds
    // Region starts of the point buffer, in records, fixed at allocation by the capacities.
    int32_t logicstart = 0, anchorstart = 0, chargestart = 0, heatstart = 0, springstart = 0, pinstart = 0,
            hslotstart = 0, vslotstart = 0, rocketstart = 0, blobstart = 0;

    // View (Part of every frame).
    gfx::Vec3 eye{0, 0, 0}, lookat{0, 0, 1}, up{0, 1, 0};
    gfx::Matrix projection = gfx::MatrixIdentity(), view = gfx::MatrixIdentity(), world = gfx::MatrixIdentity();
    int32_t zoombucket = 1;       // of 8 x zoom pixels; picks the current symbol textures
    char viewstatus[64] = {};     // "zoom  x,y" for the status bar

    // Textures of the one-time preparation.
    gfx::Texture* symbols[SG_COUNT][kSymbolSizes] = {};
    gfx::Texture* muffle[4] = {};  // 32, 64, 128, 256
    gfx::Texture* rock128 = nullptr;
    gfx::Texture* sky256 = nullptr;
    gfx::Texture* match32 = nullptr;
    gfx::Texture* rod32 = nullptr;
    gfx::Texture* logicsymbols[kLogicSymbols] = {};
    SpriteTexture placeholdertexture;
    PointVertex spritequad[6] = {};

    // Cursor ghost (set by the main window and the view window; drawn while the mouse is in the
    // view, `editor.ghostshown`).
    int32_t cursormode = 0;
    int32_t ghostlist = SG_SBOLL;  // a normal symbol group, or kGhostListMatch / kGhostListRod
    int32_t ghosttexidx = 1;

    RenderOverlays overlays;

    // The renderer's own seams, filled in by the application; null in headless runs.
    // Hands a presented frame to the recorder: false when it could not be written.
    bool (*capturerecordframe)() = nullptr;
    // The compiled-in picture of a name (tests put their own); null: the generated table.
    const struct ResourceTexture* (*findresource)(const char* name) = nullptr;
};

extern RenderState render;

// ResetDevice's flag is 1 only after a failed frame.
int32_t ResetDevice(int32_t flag);
void SortVertsByDepth();
void FillLineIndexBuffer();
void UpdateView(int32_t flag, int32_t selector);
// The zoom bucket 0..7 of a point of 8 x size x zoom pixels.
int32_t ZoomBucket(float size);
// The bucket of s pixels.
int32_t PixelBucket(float s);
// A sprite file name made absolute against the program's folder; `destination` holds 260 bytes.
char* JoinPath(const char* name, char* destination);
// Releases a vert's own sprite texture; the shared placeholder is never released.
void ReleaseSpriteTexture(SpriteTexture* texture);

// The forms of a vert text.
enum SpriteTextForm : int32_t { STF_EMPTY, STF_TEXTBOX, STF_QUOTED, STF_GLYPH, STF_IMAGE, STF_UNTERMINATED };
SpriteTextForm SpriteTextFormOf(const char* text);
inline bool TextLike(SpriteTextForm f) { return f != STF_IMAGE; }

// The entry of a symbol group's size table for a zoom bucket: 0..3 for 8..64 pixels.
inline int32_t SymbolSizeIndex(int32_t group, int32_t bucket) {
    static constexpr int8_t kNormal[kZoomBuckets] = {0, 0, 0, 1, 1, 2, 2, 3};
    static constexpr int8_t kMarker[kZoomBuckets] = {0, 0, 1, 1, 2, 2, 3, 3};
    if (group >= SG_SPRING) return 3;
    return group % 3 == 0 ? kNormal[bucket] : kMarker[bucket];
}
// The muffle's entry: 0..3 for 32..256 pixels.
inline int32_t MuffleSizeIndex(int32_t bucket) {
    static constexpr int8_t kMuffle[kZoomBuckets] = {0, 0, 0, 1, 1, 2, 2, 3};
    return kMuffle[bucket];
}
