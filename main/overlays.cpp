/*
 * Turns the selection, the drawn path, logic operands and hovered items into vertex records in the
 * renderer's overlay arrays. WriteOverlays runs the four passes in turn, and they read positions
 * from the store as they go, so the marks follow items that move. Selection marks are compared
 * with what was last written and skipped when equal, while the path, links and hover markers are
 * made again on each call. Marks are points, bands whose corners come from the angle between their
 * ends, or, for links, narrow triangles. Links are appended, so their count has to go back to zero
 * before a pass.
 */
#include "main/overlays.h"

#include <algorithm>
#include <cmath>

#include "editor/selection.h"
#include "model/opcodes.h"
#include "model/render.h"
#include "model/shell.h"

OverlayWriteState overlaywrites;

namespace {

RenderOverlays& O() { return render.overlays; }

// Leaves depth, colour and texture coordinates alone, as those were filled when the arrays were
// made.
void Point(PointVertex& r, float x, float y, float size) {
    r.x = x;
    r.y = y;
    r.psize = size;
}

void PointAt(PointVertex& r, int32_t vert, float size) {
    const PointVertex v = LoadRecord(store.verts.rec[vert]);
    Point(r, v.x, v.y, size);
}

// A band of half-width w from (x1, y1) to (x2, y2): two triangles (six records).
void Quad(PointVertex* r, float x1, float y1, float x2, float y2, float w) {
    // (s, -c) is the band's direction turned a quarter and scaled to w. From (0, 0) to (10, 0)
    // with w = 1, s is 0 and c is 1, so the corners lie at y -1 and +1. Ends that coincide give
    // angle 0 and a band of no area, with no division by the length.
    const float theta = std::atan2(y2 - y1, x2 - x1);
    const float s = w * std::sin(theta), c = w * std::cos(theta);
    // The second triangle reuses corners 1 and 2 of the first, so the two meet along a diagonal
    // without a gap.
    const float xs[6] = {x1 + s, x1 - s, x2 + s, x1 - s, x2 + s, x2 - s};
    const float ys[6] = {y1 - c, y1 + c, y2 - c, y1 + c, y2 - c, y2 + c};
    for (int32_t k = 0; k < 6; ++k) r[k].x = xs[k], r[k].y = ys[k];
}

// The same band as a strip of four records.
void Strip(PointVertex* r, float x1, float y1, float x2, float y2, float w) {
    const float theta = std::atan2(y2 - y1, x2 - x1);
    const float s = w * std::sin(theta), c = w * std::cos(theta);
    // Two corners at the first end, then two at the second: a strip draws records 0 1 2 and 1 2 3,
    // the same triangles Quad spells out in six.
    r[0].x = x1 + s, r[0].y = y1 - c;
    r[1].x = x1 - s, r[1].y = y1 + c;
    r[2].x = x2 + s, r[2].y = y2 - c;
    r[3].x = x2 - s, r[3].y = y2 + c;
}

void Ends(uint32_t v1v2, float* x1, float* y1, float* x2, float* y2) {
    const PointVertex a = LoadRecord(store.verts.rec[V1Of(v1v2)]);
    const PointVertex b = LoadRecord(store.verts.rec[V2Of(v1v2)]);
    *x1 = a.x, *y1 = a.y, *x2 = b.x, *y2 = b.y;
}

float LineHalfWidth() { return std::max(shell.states.zoom, 1.0f) / shell.states.zoom; }
float SpringHalfWidth() { return std::max(3 * shell.states.zoom, 1.0f) / shell.states.zoom; }

// Pins take the default branch, so only rods, sticks, springs and pins may be passed.
uint32_t TwoVertsOf(Kind kind, int32_t i) {
    switch (kind) {
        case KIND_ROD: return store.rods.V1V2[i];
        case KIND_STICK: return store.sticks.V1V2[i];
        case KIND_SPRING: return store.springs.V1V2[i];
        default: return store.pins.V1V2[i];
    }
}

// The vert of a one-vert item.
int32_t VertOf(Kind kind, int32_t i) {
    // Rockets take the default branch; callers must have dealt with verts, logics and two-vert
    // kinds before.
    switch (kind) {
        case KIND_ANCHOR: return store.anchors.V[i];
        case KIND_CHARGE: return store.charges.V[i];
        case KIND_HEAT: return store.heats.V[i];
        case KIND_HSLOT: return store.hslots.V[i];
        case KIND_VSLOT: return store.vslots.V[i];
        default: return store.rockets.V[i];
    }
}

// A selection marker, written only when it would change.
void MarkPoint(PointVertex& r, float x, float y, float size) {
    // The comparison is exact, so the smallest move counts. A NaN coordinate never compares equal
    // and is written on each pass.
    if (r.x == x && r.y == y && r.psize == size) return;
    Point(r, x, y, size);
    ++overlaywrites.records;
}

void MarkVert(PointVertex& r, int32_t vert, float size) {
    const PointVertex v = LoadRecord(store.verts.rec[vert]);
    MarkPoint(r, v.x, v.y, size);
}

// The band of selection entry n of a rod, stick or spring, made again only when its ends, width
// or (for springs) rest length moved since it was last made.
void MarkBand(Kind kind, int32_t n, int32_t i, PointVertex* q) {
    // The index relies on rods, sticks and springs being consecutive kinds.
    std::vector<OverlayWriteState::Band>& made = overlaywrites.bands[kind - KIND_ROD];
    // One entry per six records. The NaN width equals nothing, so the first comparison for an
    // entry fails and its band gets written.
    if (made.empty()) made.assign(kSelectionOverlayRecords[kind] / 6, {0, 0, 0, 0, NAN, 0});
    OverlayWriteState::Band b{};
    Ends(TwoVertsOf(kind, i), &b.x1, &b.y1, &b.x2, &b.y2);
    b.w = kind == KIND_SPRING ? SpringHalfWidth() : LineHalfWidth();
    b.len = kind == KIND_SPRING ? store.springs.len[i] : 0;
    // The cache goes by selection entry, not by item. When another item takes entry n, its
    // different ends cause the rewrite; with equal inputs the records already hold the right band.
    OverlayWriteState::Band& m = made[n];
    if (m.x1 == b.x1 && m.y1 == b.y1 && m.x2 == b.x2 && m.y2 == b.y2 && m.w == b.w && m.len == b.len) return;
    m = b;
    Quad(q, b.x1, b.y1, b.x2, b.y2, b.w);
    if (kind == KIND_SPRING) {
        // The texture coordinate runs from t at the first end to 0 at the second. Rest length 60
        // at half-width 3 gives t = 5. It depends on the rest length, so moving the ends stretches
        // the pattern instead of adding to it.
        const float t = 0.25f * b.len / b.w;
        const float u[6] = {1, 0, 1, 0, 1, 0}, v[6] = {t, t, 0, t, 0, 0};
        for (int32_t k = 0; k < 6; ++k) q[k].tu = u[k], q[k].tv = v[k];
    }
    overlaywrites.records += 6;
}

// A selection entry owns one record for a point, two for a pin and six for a band, so entry 3 of
// the pins writes records 6 and 7. Records beyond the count are left as they were.
void SelectionOverlays(float size) {
    static constexpr Kind kOrder[kSelectableKinds] = {KIND_VERT,  KIND_LOGIC, KIND_ANCHOR, KIND_CHARGE,
                                                      KIND_HEAT,  KIND_HSLOT, KIND_VSLOT,  KIND_ROCKET,
                                                      KIND_ROD,   KIND_STICK, KIND_SPRING, KIND_PIN};
    for (Kind kind : kOrder) {
        const SelectionList& l = editor.sel[kind];
        PointVertex* r = O().selection[kind].data();
        for (int32_t n = 0; n < l.count; ++n) {
            const int32_t i = l.items[n];
            switch (kind) {
                case KIND_VERT: MarkVert(r[n], i, size); break;
                case KIND_LOGIC: MarkPoint(r[n], LoadShared(store.logics.rec[i].x), LoadShared(store.logics.rec[i].y), size); break;
                case KIND_PIN:
                    MarkVert(r[2 * n], V1Of(store.pins.V1V2[i]), size);
                    MarkVert(r[2 * n + 1], V2Of(store.pins.V1V2[i]), size);
                    break;
                case KIND_ROD:
                case KIND_STICK:
                case KIND_SPRING: MarkBand(kind, n, i, r + 6 * n); break;
                default: MarkVert(r[n], VertOf(kind, i), size); break;
            }
        }
    }
}

// An end tied to a vert (index 0 or more) is read from that vert, so the path follows it; a free
// end keeps the segment's own coordinates. The half-width of 1 / zoom makes the line two pixels
// wide at any zoom.
void PathOverlay() {
    const float w = 1.0f / shell.states.zoom;
    PointVertex* r = O().path.data();
    for (int32_t i = 0; i < editor.nof_drawpath; ++i) {
        const PathSegment& s = editor.drawpath[i];
        const int32_t a = editor.drawpathverts[2 * i], b = editor.drawpathverts[2 * i + 1];
        float x1 = s.x1, y1 = s.y1, x2 = s.x2, y2 = s.y2;
        if (a >= 0) x1 = LoadShared(store.verts.rec[a].x), y1 = LoadShared(store.verts.rec[a].y);
        if (b >= 0) x2 = LoadShared(store.verts.rec[b].x), y2 = LoadShared(store.verts.rec[b].y);
        Quad(r + 6 * i, x1, y1, x2, y2, w);
    }
}

void LogicLinks() {
    // Links are rebuilt from none on each pass, for all logics or just the selected ones. Without
    // this reset the old links would stay and fill the array up to kLinkLimit.
    O().nof_links = 0;
    if (shell.states.showlconns) {
        for (int32_t i = 0; i < store.nof_logics && O().nof_links < kLinkLimit; ++i) AddLogicLinkOverlay(i);
    } else {
        const SelectionList& l = editor.sel[KIND_LOGIC];
        for (int32_t n = 0; n < l.count && O().nof_links < kLinkLimit; ++n) AddLogicLinkOverlay(l.items[n]);
    }
}

void HoverMarkers(float size) {
    RenderOverlays& o = O();
    if (editor.nof_pickcands == 0) {
        for (int32_t& shown : o.hovershown) shown = 0;
        return;
    }
    const EditorState& e = editor;
    // Listed in the order of Kind, because the loop turns the index straight into a kind.
    const int32_t slots[kSelectableKinds] = {e.hover_vert,  e.hover_logic,  e.hover_rod,    e.hover_stick,
                                             e.hover_spring, e.hover_pin,   e.hover_anchor, e.hover_charge,
                                             e.hover_heat,  e.hover_hslot,  e.hover_vslot,  e.hover_rocket};
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        const Kind kind = static_cast<Kind>(k);
        const int32_t i = slots[k];
        // Clearing the flag is enough to retire a marker; its old geometry stays in the array.
        o.hovershown[k] = i >= 0;
        PointVertex* m = o.hover[k];
        if (i < 0) continue;
        switch (kind) {
            case KIND_VERT: PointAt(m[0], i, size); break;
            case KIND_LOGIC: Point(m[0], LoadShared(store.logics.rec[i].x), LoadShared(store.logics.rec[i].y), size); break;
            case KIND_PIN:
                PointAt(m[0], V1Of(store.pins.V1V2[i]), size);
                PointAt(m[1], V2Of(store.pins.V1V2[i]), size);
                break;
            case KIND_ROD:
            case KIND_STICK:
            case KIND_SPRING: {
                float x1, y1, x2, y2;
                Ends(TwoVertsOf(kind, i), &x1, &y1, &x2, &y2);
                const float w = kind == KIND_SPRING ? SpringHalfWidth() : LineHalfWidth();
                Strip(m, x1, y1, x2, y2, w);
                if (kind == KIND_SPRING) {
                    // Same mapping as in MarkBand: records 0 and 1 lie at the first end and get t,
                    // records 2 and 3 get 0.
                    const float t = 0.25f * store.springs.len[i] / w;
                    m[0].tu = 1, m[0].tv = t, m[1].tu = 0, m[1].tv = t, m[2].tu = 1, m[2].tv = 0, m[3].tu = 0, m[3].tv = 0;
                }
                break;
            }
            default: PointAt(m[0], VertOf(kind, i), size); break;
        }
    }
    // Without a hovered charge, its marker shows a hovered connector at half size.
    if (e.hover_charge < 0) {
        // This comes after the loop, which has just cleared the charge's flag. The first hovered
        // connector wins, and the offsets must agree with kStart in AddLogicLinkOverlay or the
        // marker would miss the start of the link.
        const int32_t connectors[3] = {e.hover_l1, e.hover_l2, e.hover_l3};
        for (int32_t j = 0; j < 3; ++j) {
            if (connectors[j] < 0) continue;
            const PointVertex l = LoadRecord(store.logics.rec[connectors[j]]);
            static constexpr float kOffset[3][2] = {{0.0f, 3.0f}, {-2.15f, -2.15f}, {2.15f, -2.15f}};
            Point(o.hover[KIND_CHARGE][0], l.x + kOffset[j][0], l.y + kOffset[j][1], size / 2);
            o.hovershown[KIND_CHARGE] = 1;
            break;
        }
    }
}

// The point an operand's link ends at; false when the letter names no kind or e no item.
bool LinkTarget(char letter, int32_t e, float* x, float* y) {
    // Only the upper bound of e is checked here; the caller has to rule out negative operands.
    const Kind kind = KindOfSignatureLetter(letter);
    if (kind == KIND_COUNT || e >= *SizesOf(kind).count) return false;
    switch (kind) {
        case KIND_VERT: *x = LoadShared(store.verts.rec[e].x), *y = LoadShared(store.verts.rec[e].y); return true;
        case KIND_LOGIC: *x = LoadShared(store.logics.rec[e].x), *y = LoadShared(store.logics.rec[e].y); return true;
        case KIND_ROD:
        case KIND_STICK:
        case KIND_SPRING:
        case KIND_PIN: {
            // A link to a two-vert item ends halfway between its verts.
            float x1, y1, x2, y2;
            Ends(TwoVertsOf(kind, e), &x1, &y1, &x2, &y2);
            *x = (x1 + x2) * 0.5f, *y = (y1 + y2) * 0.5f;
            return true;
        }
        default: {
            const PointVertex v = LoadRecord(store.verts.rec[VertOf(kind, e)]);
            *x = v.x, *y = v.y;
            return true;
        }
    }
}

}  // namespace

float MarkerSize() { return std::max(12 * shell.states.zoom, 4.0f); }

void AddLogicLinkOverlay(int32_t logic) {
    RenderOverlays& o = O();
    // The type is checked before it indexes opcodes. The limit is tested again in the loop, since
    // one logic can add up to three links.
    if (o.nof_links >= kLinkLimit || store.logics.type[logic] >= kOpcodeCount) return;
    static constexpr float kStart[3][2] = {{0.0f, 3.0f}, {-2.15f, -2.15f}, {2.15f, -2.15f}};
    static constexpr uint32_t kBase[3] = {0xD0F85050u, 0xD050F850u, 0xD05050F8u};
    static constexpr uint32_t kTip[3] = {0xF8E43030u, 0xF850C420u, 0xF83030E4u};
    const LogicColumns& l = store.logics;
    const int32_t operands[3] = {l.l1[logic], l.l2[logic], l.l3[logic]};
    const char* signature = opcodes[l.type[logic]].signature;
    for (int32_t j = 0; j < 3 && o.nof_links < kLinkLimit; ++j) {
        const int32_t e = operands[j];
        float tx, ty;
        // An operand that is negative or has no target is passed over without using up a link, so
        // the links stay contiguous.
        if (e < 0 || !LinkTarget(signature[j], e, &tx, &ty)) continue;
        const float sx = LoadShared(l.rec[logic].x) + kStart[j][0], sy = LoadShared(l.rec[logic].y) + kStart[j][1];
        const float theta = std::atan2(ty - sy, tx - sx);
        // The link is a triangle 1.2 units wide at the connector that narrows to a point at the
        // operand's item, which shows its direction.
        const float s = 0.6f * std::sin(theta), c = 0.6f * std::cos(theta);
        PointVertex* r = o.links.data() + 3 * o.nof_links;
        r[0].x = sx + s, r[0].y = sy - c, r[0].colour = kBase[j];
        r[1].x = sx - s, r[1].y = sy + c, r[1].colour = kBase[j];
        r[2].x = tx, r[2].y = ty, r[2].colour = kTip[j];
        ++o.nof_links;
    }
}

void WriteOverlays() {
    if (!O().allocated) return;
    const float size = MarkerSize();
    // Only the selection pass may be skipped when there is nothing to do. The link and hover
    // passes must still run, as they clear the link count and the shown flags.
    if (store.nof_selected > 0) SelectionOverlays(size);
    PathOverlay();
    LogicLinks();
    HoverMarkers(size);
}
