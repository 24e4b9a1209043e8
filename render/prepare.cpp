// The one-time preparation at start-up and the release of everything at exit: the scene columns,
// the textures of the view, the logic symbols and the fixed fields of the overlay arrays.
#include <cstring>

#include "engine/state.h"
#include "engine/store.h"
#include "logics/database.h"
#include "main/shell.h"
#include "platform/gfx.h"
#include "render/render.h"
#include "render/state.h"

namespace {

// Sets the z and colour of every record of an overlay; positions come per frame.
void PrefillOverlay(Column<PointVertex>& array, int32_t records, float z, uint32_t colour) {
    PointVertex* p = array.data();
#pragma omp parallel for schedule(static)
    for (int32_t i = 0; i < records; ++i) {
        p[i] = PointVertex{0, 0, z, 0, colour, 0, 0, 0};
    }
}

Column<PointVertex> Allocated(int32_t records) {
    Column<PointVertex> c = Column<PointVertex>().Resized(records, 0, false);
    if (!c.allocated()) RaiseError(0, "main/InitOnce", "Unable to allocate overlay memory");
    return c;
}

}  // namespace

void AllocateOverlays() {
    RenderOverlays& o = render.overlays;
    if (o.allocated) return;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        o.selection[k] = Allocated(kSelectionOverlayRecords[k]);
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
    if (render.setviewmessage) render.setviewmessage("Preparing memory resources...");
    render.world = gfx::MatrixIdentity();
    render.up = {0, 1, 0};
    render.eye.z = 0;
    render.lookat.z = 1;
    if (!store.verts.rec.data()) AllocateStore();
    AllocateOverlays();
    static constexpr float kU[6] = {0, 0, 1, 1, 0, 1}, kV[6] = {1, 0, 0, 1, 1, 0};
    for (int32_t k = 0; k < 6; ++k) {
        render.spritequad[k] = PointVertex{0, 0, 0, 0, 0, 0, kU[k], kV[k]};
    }
    return 1;
}

void ShutdownResources() {
    render.nof_spriteverts = 0;
    for (int32_t i = 0; i < store.nof_logics; ++i) CloseDbqryConnection(i);
    ReleaseVolatileResources();
    if (render.device) {
        for (auto& group : render.symbols)
            for (gfx::Texture*& t : group) {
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
        gfx::ReleaseDevice();
        gfx::ReleaseInstance();
        render.device = false;
        render.gfxreset = nullptr;
    }
}
