// One frame of the view: the scene copied into the point buffer, then the background, the scene,
// the selection and edit overlays and the cursor ghost, drawn in that order and presented. Every
// state a frame changes is set back before it ends.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "model/app.h"
#include "model/commands.h"
#include "model/loop.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/gfx.h"
#include "render/hooks.h"
#include "render/record.h"
#include "render/render.h"

namespace {

gfx::Texture* Current(int32_t group) {
    return render.symbols[group][SymbolSizeIndex(group, render.zoombucket)];
}

// The match and rod ghosts have a picture at zoom bucket 5 alone; at other buckets, and for a list
// out of range, the result is null and DrawUp draws the points untextured. The clamp keeps the
// bucket a valid index.
gfx::Texture* GhostTexture() {
    int32_t idx = std::clamp(render.ghosttexidx, 0, kZoomBuckets - 1);
    if (render.ghostlist == kGhostListMatch) return idx == 5 ? render.match32 : nullptr;
    if (render.ghostlist == kGhostListRod) return idx == 5 ? render.rod32 : nullptr;
    if (render.ghostlist < 0 || render.ghostlist >= SG_COUNT) return nullptr;
    return render.symbols[render.ghostlist][SymbolSizeIndex(render.ghostlist, idx)];
}

// The sign is dropped, so heating and cooling of equal strength look alike. A heat of 0.25 gives
// 0.5 * 255, cut to 127, hence 0xFF7F7F7F; from 0.32 up the sum is far above 1 and is capped to
// white.
uint32_t HeatGrey(float heat) {
    float h = std::fabs(heat);
    uint32_t g;
    if (h == 0) g = 0;
    else if (h < 0.32000002f) g = static_cast<uint32_t>(std::min(1.0f, 2 * h) * 255);
    else g = static_cast<uint32_t>(std::min(1.0f, (h + 1500) * 0.5f) * 255);
    return 0xFF000000u | g << 16 | g << 8 | g;
}

// Copies the vert record of each item's V into a region.
template <class Columns>
void CopyVertOf(PointVertex* out, const Columns& c, int32_t count, const PointVertex* verts) {
    // The whole record is taken over, colour included, so a kind with its own colour must write it
    // after this copy, as the charges and heats do.
    for (int32_t i = 0; i < count; ++i) out[i] = LoadRecord(verts[c.V[i]]);
}

// Callers count in records and the buffer in bytes, at 32 bytes a record: 4 records from record 10
// are reported as 128 bytes from byte 320.
void Note(size_t first, size_t records) { gfx::NoteWritten(render.pointbuffer, first * 32, records * 32); }

// The texture is unbound afterwards because the lines and the untextured overlays bind none of
// their own and would otherwise be drawn with this one.
void DrawPoints(gfx::Texture* texture, int32_t start, int32_t count) {
    if (count <= 0) return;
    gfx::SetTexture(texture);
    gfx::DrawPrimitive(gfx::kPoints, start, count);
    gfx::SetTexture(nullptr);
}

// The count is in primitives, not records: a triangle list of 2 reads 6 records, a strip of 2
// reads 4, and points read one each. Callers must cap it to what their array holds.
void DrawUp(gfx::Texture* texture, gfx::Primitive type, int32_t count, const PointVertex* records) {
    if (count <= 0) return;
    gfx::SetTexture(texture);
    gfx::DrawPrimitiveUp(type, count, records, 32);
    gfx::SetTexture(nullptr);
}

// Depth testing and writing are off here, so the background can neither be hidden by the scene nor
// hide it; its own order is sky, grid, earth. The grid buffer stays bound as the stream, which is
// why RenderFrame binds the point buffer straight after this call.
void DrawBackground() {
    const SceneStates& s = shell.states;
    if (!((s.showgrid & kGridShown) || render.darkbackground || s.earth)) return;
    gfx::SetStreamSource(render.gridbuffer);
    gfx::SetRenderState(gfx::kZEnable, 0);
    gfx::SetRenderState(gfx::kZWriteEnable, 0);
    if (render.darkbackground) {
        gfx::SetTexture(render.sky256);
        gfx::DrawPrimitive(gfx::kTriangleStrip, kGridSkyStart, 2);
        gfx::SetTexture(nullptr);
    }
    if (s.showgrid & kGridShown) gfx::DrawPrimitive(gfx::kLineList, 0, kGridLines);
    if (s.earth) {
        gfx::SetTexture(render.rock128);
        gfx::DrawPrimitive(gfx::kTriangleStrip, kGridEarthStart, 2);
        gfx::SetTexture(nullptr);
    }
    gfx::SetRenderState(gfx::kZEnable, 1);
    gfx::SetRenderState(gfx::kZWriteEnable, 1);
}

// All bodies go in one draw, then each symbol is drawn over them from the same record. Texture
// changes are skipped between neighbours of equal type; starting from null is right because
// DrawPoints has just unbound its texture. Types above 191 get a body but no symbol.
void DrawLogics() {
    const Store& st = store;
    DrawPoints(Current(SG_LOGIC), render.logicstart, st.nof_logics);
    gfx::Texture* last = nullptr;
    for (int32_t i = 0; i < st.nof_logics; ++i) {
        uint8_t type = st.logics.type[i];
        if (type > 191) continue;
        gfx::Texture* t = render.logicsymbols[type];
        if (t != last) gfx::SetTexture(t);
        last = t;
        gfx::DrawPrimitive(gfx::kPoints, render.logicstart + i, 1);
    }
    gfx::SetTexture(nullptr);
}

void DrawLines(bool rods, bool sticks) {
    const Store& st = store;
    // The indices are copied only when their version has moved on. If the lock fails, the uploaded
    // version stays behind, so the next frame tries again. The copy is limited to the smaller of
    // the buffer and the column, which may differ in size.
    if (render.linesuploaded != render.linesversion && render.lineindices.data()) {
        void* data = nullptr;
        if (gfx::Lock(render.indexbuffer, false, &data) == gfx::kOk) {
            size_t bytes = std::min(gfx::BufferSize(render.indexbuffer),
                                    static_cast<size_t>(render.lineindices.capacity()) * 2);
            std::memcpy(data, render.lineindices.data(), bytes);
            gfx::NoteWritten(render.indexbuffer, 0, static_cast<size_t>(st.nof_rods + st.nof_sticks) * 4);
            gfx::Unlock(render.indexbuffer);
            render.linesuploaded = render.linesversion;
        }
    }
    // Rods fill the front of the index buffer and sticks follow, two indices to a line. With 10
    // rods the sticks therefore start at index 20, and both kinds together can go in a single
    // draw.
    if (rods && sticks) gfx::DrawIndexedPrimitive(gfx::kLineList, st.nof_verts, 0, st.nof_rods + st.nof_sticks);
    else if (rods) gfx::DrawIndexedPrimitive(gfx::kLineList, st.nof_verts, 0, st.nof_rods);
    else if (sticks) gfx::DrawIndexedPrimitive(gfx::kLineList, st.nof_verts, 2 * st.nof_rods, st.nof_sticks);
}

// The verts are first gathered on a transparent surface of their own, where the alpha of
// overlapping sprites adds up. That surface is then drawn over the view as one quad with the alpha
// reference raised to 195, so neighbours too faint alone can pass together and merge into one
// shape. The quad comes from UploadRenderData; the caller checks that the surface exists.
void DrawBlobVerts() {
    const SceneStates& s = shell.states;
    gfx::SetRenderTarget(render.blobsurface);
    gfx::SetRenderState(gfx::kZEnable, 0);
    gfx::SetRenderState(gfx::kZWriteEnable, 0);
    gfx::Clear(gfx::kClearTarget, 0x00000000, 1);
    gfx::SetRenderState(gfx::kSrcBlend, gfx::kBlendSrcAlphaSat);
    gfx::SetRenderState(gfx::kDestBlend, gfx::kBlendOne);
    DrawPoints(render.muffle[MuffleSizeIndex(render.zoombucket)], 0, store.nof_verts);
    gfx::SetRenderState(gfx::kSrcBlend, gfx::kBlendSrcAlpha);
    gfx::SetRenderState(gfx::kDestBlend, gfx::kBlendInvSrcAlpha);
    gfx::SetRenderTarget(render.backbuffer);
    gfx::SetRenderState(gfx::kAlphaRef, 195);
    gfx::SetTexture(render.blobtexture);
    gfx::DrawPrimitive(gfx::kTriangleStrip, render.blobstart, 2);
    gfx::SetTexture(nullptr);
    gfx::SetRenderState(gfx::kAlphaRef, 8);
    gfx::SetRenderState(gfx::kZEnable, 1);
    gfx::SetRenderState(gfx::kZWriteEnable, 1);
    (void)s;
}

void DrawConstraintSprites() {
    const Store& st = store;
    bool metaballics = shell.states.metaballics;
    float a = static_cast<float>(editor.viewheight * editor.viewheight);
    // Fixed-function point scaling divides a point's size by the square root of this factor, so 16
    // times the factor draws these sprites at a quarter of the size. The plain factor must return
    // afterwards, since the selection, hover and ghost points are scaled by it too.
    if (metaballics) gfx::SetRenderState(gfx::kPointScaleA, gfx::FloatBits(a * 16.0f));
    DrawPoints(Current(SG_ANCHOR), render.anchorstart, st.nof_anchors);
    DrawPoints(Current(SG_CHARGE), render.chargestart, st.nof_charges);
    DrawPoints(Current(SG_FLAME), render.heatstart, st.nof_heats);
    DrawPoints(Current(SG_HSLOT), render.hslotstart, st.nof_hslots);
    DrawPoints(Current(SG_VSLOT), render.vslotstart, st.nof_vslots);
    DrawPoints(Current(SG_ROCKET), render.rocketstart, st.nof_rockets);
    DrawPoints(Current(SG_PIN), render.pinstart, 2 * st.nof_pins);
    if (metaballics) gfx::SetRenderState(gfx::kPointScaleA, gfx::FloatBits(a));
}

void DrawVertSprites() {
    const SceneStates& s = shell.states;
    bool nearest = s.cleartext & kClearTextUnsmoothed;
    if (nearest) {
        gfx::SetSamplerState(gfx::kMinFilter, gfx::kFilterNone);
        gfx::SetSamplerState(gfx::kMagFilter, gfx::kFilterNone);
        gfx::SetSamplerState(gfx::kMipFilter, gfx::kFilterNone);
    }
    // Sprites that follow each other with the same texture go in one draw: the same triangles in
    // the same order as one draw each.
    static std::vector<PointVertex> batch;
    // The vector is static to keep its room from frame to frame, so it must start empty here, and
    // this function must not run on two threads at once.
    batch.clear();
    gfx::Texture* current = nullptr;
    auto flush = [&] {
        if (batch.empty()) return;
        gfx::SetTexture(current);
        gfx::DrawPrimitiveUp(gfx::kTriangleList, static_cast<int32_t>(batch.size() / 3), batch.data(), 32);
        batch.clear();
    };
    const PointVertex* q = render.spritequad;
    for (int32_t i = 0; i < render.nof_spriteverts; ++i) {
        int32_t v = render.spriteverts[i];
        // An index outside the present verts is skipped, and so is a sprite without a width, which
        // the aspect ratio below divides by.
        if (v < 0 || v >= store.nof_verts) continue;
        const SpriteTexture* sprite = store.verts.spritetex[v];
        if (!sprite || sprite->width <= 0) continue;
        // The collected triangles belong to the old texture, so they must be drawn before the
        // current one changes. Sprites are not sorted by texture, as that would change which one
        // covers another.
        if (sprite->texture != current) {
            flush();
            current = sprite->texture;
        }
        const PointVertex rec = LoadRecord(store.verts.rec[v]);
        // Half the width in scene units, with the height following the picture's proportions. A
        // psize of 0.5 at zoom 64 gives a half width of 2, and a picture of 200 by 100 then gets a
        // half height of 1.
        float hw = rec.psize * 256 / s.zoom;
        float hh = hw * static_cast<float>(sprite->height) / static_cast<float>(sprite->width);
        float xl = rec.x - hw + 0.0625f, xr = rec.x + hw + 0.0625f;
        float yb = rec.y + 0.0625f - hh, yt = rec.y + 0.0625f + hh;
        // Two triangles: lower left, upper left, upper right, then lower right, lower left, upper
        // right. The remaining fields, texture coordinates among them, come from the same places
        // of spritequad, so both must keep one corner order.
        const float px[6] = {xl, xl, xr, xr, xl, xr}, py[6] = {yb, yt, yt, yb, yb, yt};
        for (int32_t k = 0; k < 6; ++k) {
            PointVertex corner = q[k];
            corner.x = px[k];
            corner.y = py[k];
            corner.z = rec.z;
            corner.colour = rec.colour;
            batch.push_back(corner);
        }
    }
    flush();
    gfx::SetTexture(nullptr);
    if (nearest) {
        gfx::SetSamplerState(gfx::kMinFilter, gfx::kFilterAnisotropic);
        gfx::SetSamplerState(gfx::kMagFilter, gfx::kFilterAnisotropic);
        gfx::SetSamplerState(gfx::kMipFilter, gfx::kFilterAnisotropic);
    }
}

// A count the overlay arrays hold: never past their room.
int32_t Held(int32_t count, int32_t room) { return std::clamp(count, 0, room); }

void DrawSelection() {
    const RenderOverlays& o = render.overlays;
    if (!o.allocated || store.nof_selected <= 0) return;
    struct Pass {
        Kind kind;
        int32_t group;  // -1: untextured
        gfx::Primitive type;
        int32_t perItem;  // primitives per selected item
    };
    static constexpr Pass kPasses[] = {
        {KIND_VERT, SG_SELECT, gfx::kPoints, 1},     {KIND_LOGIC, SG_SLOGIC, gfx::kPoints, 1},
        {KIND_ANCHOR, SG_SANCHOR, gfx::kPoints, 1},  {KIND_CHARGE, SG_SCHARGE, gfx::kPoints, 1},
        {KIND_HEAT, SG_SFLAME, gfx::kPoints, 1},     {KIND_HSLOT, SG_SHSLOT, gfx::kPoints, 1},
        {KIND_VSLOT, SG_SVSLOT, gfx::kPoints, 1},    {KIND_ROCKET, SG_SROCKET, gfx::kPoints, 1},
        {KIND_ROD, -1, gfx::kTriangleList, 2},       {KIND_STICK, -1, gfx::kTriangleList, 2},
        {KIND_SPRING, SG_SSPRING, gfx::kTriangleList, 2}, {KIND_PIN, SG_SPIN, gfx::kPoints, 2},
    };
    for (const Pass& p : kPasses) {
        // The room is turned from records into primitives, as the count is. An array of 600
        // records holds 200 triangles, so with 150 rods selected the 300 triangles wanted are cut
        // to 200 and the last 50 rods go unmarked instead of being read past the end.
        int32_t room = kSelectionOverlayRecords[p.kind] / (p.type == gfx::kPoints ? 1 : 3);
        int32_t count = Held(editor.sel[p.kind].count * p.perItem, room);
        DrawUp(p.group < 0 ? nullptr : Current(p.group), p.type, count, o.selection[p.kind].data());
    }
}

void DrawHoverMarkers() {
    const RenderOverlays& o = render.overlays;
    if (editor.nof_pickcands <= 0) return;
    struct Pass {
        Kind kind;
        int32_t group;
        gfx::Primitive type;
        int32_t count;
    };
    // There is one marker per kind, so the counts are fixed: a strip of 2 triangles takes 4
    // records, and a pin takes a point for each end. Rows are drawn from top to bottom, which puts
    // the point markers after the lines and springs.
    static constexpr Pass kPasses[] = {
        {KIND_ROD, -1, gfx::kTriangleStrip, 2},       {KIND_STICK, -1, gfx::kTriangleStrip, 2},
        {KIND_SPRING, SG_HSPRING, gfx::kTriangleStrip, 2}, {KIND_PIN, SG_HPIN, gfx::kPoints, 2},
        {KIND_VERT, SG_HOVER, gfx::kPoints, 1},       {KIND_LOGIC, SG_HLOGIC, gfx::kPoints, 1},
        {KIND_ANCHOR, SG_HANCHOR, gfx::kPoints, 1},   {KIND_CHARGE, SG_HCHARGE, gfx::kPoints, 1},
        {KIND_HEAT, SG_HFLAME, gfx::kPoints, 1},      {KIND_HSLOT, SG_HHSLOT, gfx::kPoints, 1},
        {KIND_VSLOT, SG_HVSLOT, gfx::kPoints, 1},     {KIND_ROCKET, SG_HROCKET, gfx::kPoints, 1},
    };
    for (const Pass& p : kPasses)
        if (o.hovershown[p.kind]) DrawUp(p.group < 0 ? nullptr : Current(p.group), p.type, p.count, o.hover[p.kind]);
}

void DrawGhosts() {
    if (!editor.ghostshown || editor.nof_ghosts <= 0 || !editor.ghosts.data()) return;
    // A positive frame number means a recording is running, and the ghost then shows only if the
    // cursor is to be recorded. During conversion the number is negative, so the ghost stays
    // visible.
    if (record.recframe.load() > 0 && !record.reccursor.load()) return;
    bool mode2 = render.cursormode == 2;
    if (mode2) gfx::SetTextureStageState(gfx::kColorOp, gfx::kOpSelectArg1);
    gfx::SetTextureStageState(gfx::kAlphaOp, gfx::kOpSubtract);
    DrawUp(GhostTexture(), gfx::kPoints, Held(editor.nof_ghosts, kGhostLimit), editor.ghosts.data());
    gfx::SetTextureStageState(gfx::kAlphaOp, gfx::kOpSelectArg1);
    if (mode2) gfx::SetTextureStageState(gfx::kColorOp, gfx::kOpModulate);
}

// RenderFrame leaves through here when a device call fails, so such a frame is neither counted nor
// recorded.
void FailedFrame() { ResetDevice(1); }

}  // namespace

void UploadRenderData() {
    const Store& st = store;
    const SceneStates& s = shell.states;
    if (!render.pointbuffer || !render.gridbuffer || !render.indexbuffer) return;
    // Leaving the buffer untouched is enough here: without verts and logics, RenderFrame skips
    // every draw that reads their records, the blob quad included.
    if (st.nof_verts == 0 && st.nof_logics == 0) return;
    void* data = nullptr;
    if (gfx::Lock(render.pointbuffer, true, &data) != gfx::kOk) return;
    auto* out = static_cast<PointVertex*>(data);
    const PointVertex* verts = st.verts.rec.data();
    // The physics threads may be moving verts and running logics meanwhile: a record is copied
    // field by field (LoadRecord), and a torn one is off by one step at most for a frame.
    const DepthEntry* order = st.verts.depthorder.data();
    // Verts are stored in depth order, so one draw over the range follows that order. A line index
    // therefore means a place in this order, not a vert number, and the line indices must be
    // rebuilt when the order changes. The loops below look verts up in the store itself, where the
    // vert number still applies.
    for (int32_t k = 0; k < st.nof_verts; ++k) out[k] = LoadRecord(verts[order[k].index]);
    Note(0, st.nof_verts);
    if (s.showlogics) {
        const PointVertex* logics = st.logics.rec.data();
        for (int32_t i = 0; i < st.nof_logics; ++i) out[render.logicstart + i] = LoadRecord(logics[i]);
        Note(render.logicstart, st.nof_logics);
    }
    if (s.showconstraints) {
        CopyVertOf(out + render.anchorstart, st.anchors, st.nof_anchors, verts);
        CopyVertOf(out + render.chargestart, st.charges, st.nof_charges, verts);
        // Only the sign counts: charges of 0.5 and 5 look the same, and zero is black. This
        // replaces the vert's colour that the copy brought along.
        for (int32_t i = 0; i < st.nof_charges; ++i) {
            float c = st.charges.charge[i];
            out[render.chargestart + i].colour = c > 0 ? 0xFF0000FFu : c < 0 ? 0xFFFF0000u : 0xFF000000u;
        }
        CopyVertOf(out + render.heatstart, st.heats, st.nof_heats, verts);
        for (int32_t i = 0; i < st.nof_heats; ++i) out[render.heatstart + i].colour = HeatGrey(LoadShared(st.heats.heat[i]));
        // Anchors, charges and heats lie side by side before the springs, so one note covers all
        // three regions, unused room included.
        Note(render.anchorstart, render.springstart - render.anchorstart);
    }
    if (s.showsprings) {
        PointVertex* sp = out + render.springstart;
        for (int32_t i = 0; i < st.nof_springs; ++i) {
            uint32_t pair = st.springs.V1V2[i];
            const PointVertex p1 = LoadRecord(verts[V1Of(pair)]);
            const PointVertex p2 = LoadRecord(verts[V2Of(pair)]);
            // The offset is 3 units at right angles to the spring, used on both sides, so the band
            // is 6 wide. For a level spring the angle is 0 and the offset is (0, -3).
            float a = std::atan2(p2.y - p1.y, p2.x - p1.x);
            float ox = 3 * std::sin(a), oy = -3 * std::cos(a);
            // The picture repeats once per 12 units of the stored length, so a len of 60 gives 5
            // repeats. Stretching a spring pulls the repeats apart instead of adding more.
            float t = st.springs.len[i] / 12;
            auto put = [&](PointVertex& r, const PointVertex& p, float sx, float u, float v) {
                r.x = p.x + sx * ox;
                r.y = p.y + sx * oy;
                r.z = p.z;
                r.colour = p.colour;
                r.tu = u;
                r.tv = v;
            };
            // Six records per spring form two triangles sharing the diagonal from the first end's
            // -1 side to the second end's +1 side. RenderFrame relies on this when it draws 2
            // triangles per spring from springstart.
            PointVertex* r = sp + 6 * i;
            put(r[0], p1, 1, 1, t);
            put(r[1], p1, -1, 0, t);
            put(r[2], p2, 1, 1, 0);
            put(r[3], p1, -1, 0, t);
            put(r[4], p2, 1, 1, 0);
            put(r[5], p2, -1, 0, 0);
        }
        Note(render.springstart, 6 * static_cast<size_t>(st.nof_springs));
    }
    if (s.showconstraints) {
        PointVertex* pins = out + render.pinstart;
        for (int32_t i = 0; i < st.nof_pins; ++i) {
            pins[2 * i] = LoadRecord(verts[V1Of(st.pins.V1V2[i])]);
            pins[2 * i + 1] = LoadRecord(verts[V2Of(st.pins.V1V2[i])]);
        }
        CopyVertOf(out + render.hslotstart, st.hslots, st.nof_hslots, verts);
        CopyVertOf(out + render.vslotstart, st.vslots, st.nof_vslots, verts);
        CopyVertOf(out + render.rocketstart, st.rockets, st.nof_rockets, verts);
        Note(render.pinstart, render.blobstart - render.pinstart);
    }
    // The quad spans exactly the visible part of the scene: a view 800 wide at zoom 2 reaches 200
    // units to each side of the centre. Its corners are in strip order, as DrawBlobVerts draws
    // them.
    float w2 = editor.viewwidth / (2 * s.zoom), h2 = editor.viewheight / (2 * s.zoom);
    PointVertex* blob = out + render.blobstart;
    blob[0] = {s.x - w2, s.y + h2, 1.0f, 0, 0x00FFFFFF, 0, 0, 0};
    blob[1] = {s.x - w2, s.y - h2, 1.0f, 0, 0x00FFFFFF, 0, 0, 1};
    blob[2] = {s.x + w2, s.y + h2, 1.0f, 0, 0x00FFFFFF, 0, 1, 0};
    blob[3] = {s.x + w2, s.y - h2, 1.0f, 0, 0x00FFFFFF, 0, 1, 1};
    Note(render.blobstart, 4);
    gfx::Unlock(render.pointbuffer);
}

namespace {

// The presented frame into the recording; the record command stops a recording that cannot write
// its frames.
void RecordFrame() {
    // The number advances only after a successful capture, so it names the next frame to write: at
    // 5, frames 1 to 4 are done. Both callers check beforehand that the hook is set.
    if (render.capturerecordframe()) ++record.recframe;
    else SendMainMessage(plat::kMsgCommand, ID_M_FILE_RECORD, 0);
}

}  // namespace

void RenderFrame(int32_t offscreen) {
    const Store& st = store;
    const SceneStates& s = shell.states;
    if (!render.device) return;
    bool rods = s.showrods && st.nof_rods > 0;
    bool sticks = s.showsticks && st.nof_sticks > 0;
    bool springs = s.showsprings && st.nof_springs > 0;
    bool plainverts = (s.showverts & kVertsShown) && st.nof_verts > 0 && !s.metaballics;
    bool blobverts = (s.showverts & kVertsShown) && st.nof_verts > 0 && s.metaballics;
    bool logics = s.showlogics && st.nof_logics > 0;
    // What remains after the other five kinds are taken off is the constraints: 20 items with 5
    // rods, 10 verts and 2 logics leave 3. At zero the point scale changes and empty draws are
    // skipped.
    int32_t constraints = st.nof_items - st.nof_rods - st.nof_sticks - st.nof_springs - st.nof_verts - st.nof_logics;
    bool constraintsprites = s.showconstraints && constraints != 0;
    // Any bit of showverts besides kVertsShown turns the sprites off, while kVertsShown itself is
    // not required.
    bool vertsprites = (s.showverts & ~kVertsShown) == 0 && st.nof_verts > 0 && render.nof_spriteverts > 0;
    bool links = render.overlays.nof_links > 0;

    if (renderhooks.setviewmessage) renderhooks.setviewmessage(nullptr);

    if (gfx::BeginScene() != gfx::kOk) return FailedFrame();
    if (gfx::Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFFFFFFFF, 1) != gfx::kOk) return FailedFrame();
    gfx::SetTransform(gfx::kView, render.view);
    gfx::SetTransform(gfx::kProjection, render.projection);

    DrawBackground();
    gfx::SetStreamSource(render.pointbuffer);
    if (logics) DrawLogics();
    // This runs even with both kinds hidden, so changed indices still reach the buffer.
    DrawLines(rods, sticks);
    if (springs) {
        gfx::SetTexture(Current(SG_SPRING));
        gfx::DrawPrimitive(gfx::kTriangleList, render.springstart, 2 * st.nof_springs);
        gfx::SetTexture(nullptr);
    }
    if (plainverts) DrawPoints(Current(SG_SBOLL), 0, st.nof_verts);
    if (blobverts && render.blobsurface) DrawBlobVerts();
    if (constraintsprites) DrawConstraintSprites();
    if (vertsprites) DrawVertSprites();
    DrawSelection();
    // Each step of the path takes two triangles, capped to the whole triangles the overlay array
    // can hold.
    if (editor.nof_drawpath > 0 && render.overlays.allocated)
        DrawUp(nullptr, gfx::kTriangleList, Held(2 * editor.nof_drawpath, kPathOverlayRecords / 3),
               render.overlays.path.data());
    if (render.overlays.allocated) DrawHoverMarkers();
    DrawGhosts();
    if (links && render.overlays.allocated)
        DrawUp(nullptr, gfx::kTriangleList, Held(render.overlays.nof_links, kLinkOverlayRecords / 3),
               render.overlays.links.data());

    if (gfx::EndScene() != gfx::kOk) return FailedFrame();
    // An offscreen frame ends with its image drawn but not presented, and it advances neither the
    // frame count nor a recording.
    if (offscreen) return;
    if (gfx::Present() != gfx::kOk) return FailedFrame();
    ++loop.framecount;
    if (record.recframe.load() > 0 && render.capturerecordframe) {
        // Inside the view's repaint the capture, which paints the window's widgets, would paint
        // them inside their own paint: it waits until that paint is over.
        if (render.painting) render.paintedframedue = true;
        else RecordFrame();
    }
}

bool PaintFrame() {
    // All three buffers must stand, since the upload and the draws use them together. A false
    // result means nothing was drawn.
    bool ready = !render.needsreset && render.pointbuffer && render.gridbuffer && render.indexbuffer;
    if (!(mainwnd.guiready && app.DO_RENDER.load() && ready)) return false;
    UploadRenderData();
    if (renderhooks.updateselectiondisplay) renderhooks.updateselectiondisplay();
    // The line indices are refreshed before the draw because DrawLines uploads them from the
    // column during RenderFrame.
    FillLineIndexBuffer();
    // The former value is put back rather than false, so a paint nested in another does not end
    // the outer one's state early.
    const bool outer = render.painting;
    render.painting = true;
    RenderFrame(0);
    render.painting = outer;
    return true;
}

void RecordPaintedFrame() {
    // The flag is cleared as it is read, so a frame that is due is captured once at most. The
    // recording is checked again because it may have ended since the frame was drawn; the due
    // frame is then dropped.
    if (!std::exchange(render.paintedframedue, false)) return;
    if (record.recframe.load() > 0 && render.capturerecordframe) RecordFrame();
}
