// The one-time preparation at start-up and the release of everything at exit: the scene columns,
// the textures of the view, the logic symbols and the fixed fields of the overlay arrays.
#include <cstring>
#include <string>
#include <vector>

#include "logics/database.h"
#include "logics/hooks.h"
#include "model/app.h"
#include "model/hooks.h"
#include "model/kinds.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/gfx.h"
#include "platform/image.h"
#include "platform/ui.h"
#include "render/hooks.h"
#include "render/render.h"
#include "render/sprites.h"
#include "render/text.h"
#include "render/textures.h"

namespace {

// Sets the z and colour of every record of an overlay; positions come per frame.
void PrefillOverlay(Column<PointVertex>& array, int32_t records, float z, uint32_t colour) {
    // The data pointer is fetched once before the loop is split among threads. Each iteration
    // writes its own record and nothing else, so the threads need no lock.
    PointVertex* p = array.data();
#pragma omp parallel for schedule(static)
    for (int32_t i = 0; i < records; ++i) {
        p[i] = PointVertex{0, 0, z, 0, colour, 0, 0, 0};
    }
}

// PrefillOverlay writes through data() without testing it, so a failed allocation is reported
// here, before the array gets that far.
Column<PointVertex> Allocated(int32_t records) {
    Column<PointVertex> c = Column<PointVertex>().Resized(records, 0, false);
    if (!c.allocated()) RaiseError(0, "main/InitOnce", "Unable to allocate overlay memory");
    return c;
}

// One of our compiled-in textures, as it is: one level, no colour key.
gfx::Texture* LoadResourceTexture(const std::string& name) {
    const ResourceTexture* r = render.findresource ? render.findresource(name.c_str()) : FindResourceTexture(name.c_str());
    gfx::Texture* t = nullptr;
    // The || stops at a missing resource, so r is not read when null. A missing resource and a
    // failed creation end in the same error, with failstep set before it is raised.
    if (!r || gfx::CreateTexture(r->width, r->height, 1, r->argb, &t) != gfx::kOk) {
        render.failstep = "CreateTextureFromResourceEx";
        RaiseError(0, "main/InitOnce", "Unable to create texture from resource '" + name + "'");
    }
    render.failstep = nullptr;
    return t;
}

void LoadSymbolTextures() {
    // A name's position is its first index in render.symbols, so the order must follow the SG_
    // values. One name too few would still compile and leave a null pointer for the string
    // building below. The size is appended to the name: g = 0, i = 2 loads "sboll32".
    static const char* const kNames[SG_COUNT] = {
        "sboll", "hover", "select", "logic", "hlogic", "slogic", "anchor", "hanchor", "sanchor", "charge",
        "hcharge", "scharge", "flame", "hflame", "sflame", "pin", "hpin", "spin", "hslot", "hhslot",
        "shslot", "vslot", "hvslot", "svslot", "rocket", "hrocket", "srocket", "spring", "hspring", "sspring"};
    static const int32_t kSizes[kSymbolSizes] = {8, 16, 32, 64};
    for (int32_t g = 0; g < SG_COUNT; ++g)
        for (int32_t i = 0; i < kSymbolSizes; ++i)
            render.symbols[g][i] = LoadResourceTexture(kNames[g] + std::to_string(kSizes[i]));
    static const int32_t kMuffle[4] = {32, 64, 128, 256};
    for (int32_t i = 0; i < 4; ++i) render.muffle[i] = LoadResourceTexture("muffle" + std::to_string(kMuffle[i]));
    render.rock128 = LoadResourceTexture("rock128");
    render.sky256 = LoadResourceTexture("sky256");
    render.match32 = LoadResourceTexture("match32");
    render.rod32 = LoadResourceTexture("rod32");
    // The placeholder borrows rock128's texture rather than owning one, so it must not be released
    // a second time; ShutdownResources releases it through rock128.
    render.placeholdertexture = SpriteTexture{render.rock128, 128, 128};
    render.placeholder = &render.placeholdertexture;
}

// The opcode names on a clear ground, 64 x 64 with a full mipmap chain.
void CreateLogicTextures() {
    for (int32_t i = 0; i < kLogicSymbols; ++i) {
        const char* name = opcodes[i].name;
        uint32_t size = 0;
        int32_t w = 0, h = 0;
        // The text comes back as a BMP file image of `size` bytes. DecodeBmp unpacks it into a
        // second block and sets w and h again, so each block is freed as soon as the next form
        // exists.
        uint8_t* bmp = TextToBitmap(name, static_cast<int32_t>(std::strlen(name)), &size, 1, 0, &w, &h);
        uint8_t* pixels = bmp ? plat::DecodeBmp(bmp, size, &w, &h) : nullptr;
        if (bmp) plat::FreeAligned(bmp);
        if (!pixels)
            RaiseError(0, "main/CreateLogicTextures", std::string("Unable to create bitmap for logic symbol '") + name + "'");
        std::vector<uint32_t> argb = BitmapToArgb(pixels, w, h);
        plat::FreeAligned(pixels);
        // The colour key is applied at the text's own size, so Resample already works on keyed
        // pixels. Swapping the two steps would look for the key colour in scaled pixels.
        ApplyColourKey(argb);
        std::vector<uint32_t> symbol = Resample(argb, w, h, 64, 64);
        gfx::Texture* t = nullptr;
        // A level count of 0 asks for the whole chain, 64, 32, 16 and so on down to 1, where
        // LoadResourceTexture passes 1 for a single level.
        if (gfx::CreateTexture(64, 64, 0, symbol.data(), &t) != gfx::kOk) {
            render.failstep = "CreateTextureFromFileInMemoryEx";
            RaiseError(0, "main/CreateLogicTextures", std::string("Unable to create texture for logic symbol '") + name + "'");
        }
        render.failstep = nullptr;
        render.logicsymbols[i] = t;
    }
}

// The side panel's logic-type list. The box sorts it, so the type commit looks a picked name up.
void FillLogicTypeList() {
    const plat::UiWindow combo = app.mainwindow ? plat::ChildById(app.mainwindow, ID_P_TYPECOMBO) : 0;
    if (!combo) return;
    for (int32_t i = 0; i < kOpcodeCount; ++i) plat::AddComboItem(combo, opcodes[i].name);
}

}  // namespace

void AllocateOverlays() {
    RenderOverlays& o = render.overlays;
    // A repeated call keeps the arrays as they are. The flag is set at the very end, so it does
    // not claim arrays that an error kept from being made.
    if (o.allocated) return;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        o.selection[k] = Allocated(kSelectionOverlayRecords[k]);
        // Rods and sticks get a tint of their own with 0x80 in the top byte, one for selection and
        // another for hover; the other kinds get plain white for both.
        bool lines = k == KIND_ROD || k == KIND_STICK;
        PrefillOverlay(o.selection[k], kSelectionOverlayRecords[k], kSelectionOverlayZ, lines ? 0x804080FFu : 0xFFFFFFFFu);
        for (PointVertex& m : o.hover[k]) {
            m = PointVertex{0, 0, kHoverMarkerZ, 0, lines ? 0x80FF4010u : 0xFFFFFFFFu, 0, 0, 0};
        }
    }
    o.path = Allocated(kPathOverlayRecords);
    o.links = Allocated(kLinkOverlayRecords);
    PrefillOverlay(o.path, kPathOverlayRecords, kPathOverlayZ, 0xFFC814C8u);
    PrefillOverlay(o.links, kLinkOverlayRecords, kLinkOverlayZ, 0xD0F85050u);
    o.allocated = true;
}

int32_t InitOnce() {
    if (renderhooks.setviewmessage) renderhooks.setviewmessage("Preparing memory resources...");
    render.world = gfx::MatrixIdentity();
    render.up = {0, 1, 0};
    render.eye.z = 0;
    render.lookat.z = 1;
    // The store may already be in place when this runs; allocating again would replace columns
    // that are in use.
    if (!store.verts.rec.data()) AllocateStore();
    AllocateOverlays();
    // Without a device no texture is made and the three hooks stay as they were, while the
    // overlays, the type list and the quad are prepared all the same.
    if (render.device) {
        LoadSymbolTextures();
        CreateLogicTextures();
        modelhooks.createspritetexture = CreateSpriteTexture;
        modelhooks.releasetexture = ReleaseSprite;
        logicshooks.spritetexturesize = SpriteSize;
    }
    FillLogicTypeList();
    // Texture corners of two triangles that make one square. Vertices 0 to 2 are (0,1), (0,0),
    // (1,0) and vertices 3 to 5 are (1,1), (0,1), (1,0), so both share the diagonal from (0,1) to
    // (1,0). Positions and colour stay zero here.
    static constexpr float kU[6] = {0, 0, 1, 1, 0, 1}, kV[6] = {1, 0, 0, 1, 1, 0};
    for (int32_t k = 0; k < 6; ++k) {
        render.spritequad[k] = PointVertex{0, 0, 0, 0, 0, 0, kU[k], kV[k]};
    }
    return 1;
}

void ShutdownResources() {
    render.nof_spriteverts = 0;
    // The loop depends on nof_logics, so the connections have to be closed while the store still
    // holds its count.
    for (int32_t i = 0; i < store.nof_logics; ++i) CloseDbqryConnection(i);
    ReleaseVolatileResources();
    if (render.device) {
        for (auto& group : render.symbols)
            for (gfx::Texture*& t : group) {
                // t is a reference into the table, so the null lands in render.symbols itself and
                // no released pointer stays there.
                gfx::Release(t);
                t = nullptr;
            }
        for (gfx::Texture*& t : render.muffle) {
            gfx::Release(t);
            t = nullptr;
        }
        for (gfx::Texture** t : {&render.rock128, &render.sky256, &render.match32, &render.rod32}) {
            gfx::Release(*t);
            *t = nullptr;
        }
        render.placeholder = nullptr;
        // The hooks lead to functions that work on sprite textures, so they are taken away before
        // the device goes.
        modelhooks.createspritetexture = nullptr;
        modelhooks.releasetexture = nullptr;
        logicshooks.spritetexturesize = nullptr;
        // The order matters: textures first, then the device, then the instance. Clearing
        // render.device afterwards makes a second call skip this whole block.
        gfx::ReleaseDevice();
        gfx::ReleaseInstance();
        render.device = false;
        modelhooks.gfxreset = nullptr;
    }
}
