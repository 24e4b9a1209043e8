#include "editor/editcmds.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "editor/builders.h"
#include "editor/edit.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "engine/delete.h"
#include "engine/pause.h"
#include "model/kinds.h"
#include "model/messages.h"
#include "model/opcodes.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/undo.h"

namespace {

bool VertsOrLogicsSelected() { return editor.sel[KIND_VERT].count + editor.sel[KIND_LOGIC].count > 0; }

// The keyboard and menu changes of positions hold the physics for the moment they write: a
// read-modify-write of a position racing the integrator would lose the one or the other, or
// give a vert a one-frame velocity spike. (A drag, which runs at every mouse move, does not.)
// The undo step is taken in the same pause: a frame held by a long query is waited for once.
template <typename Change>
void UnderPause(Change change) {
    int32_t was = PausePhysics(0);
    PushUndoPaused(was);
    change();
    ResumeAfterEdit(was);
}

}  // namespace

int32_t EditArrowKey(int32_t key, int32_t ctrl) {
    if (key < 37 || key > 40 || !VertsOrLogicsSelected()) return 0;
    int32_t edit = shell.states.edit;
    UnderPause([&] {
        if (ctrl) {
            static constexpr float angles[4] = {kRotateSmall, kRotateLarge, -kRotateSmall, -kRotateLarge};
            RotateSelection(angles[key - 37], edit, 0);
        } else {
            static constexpr float steps[4][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
            MoveSelection(steps[key - 37][0], steps[key - 37][1], edit, 0);
        }
    });
    return 1;
}

void FlipCommand(int32_t vertically) {
    if (!VertsOrLogicsSelected()) return;
    int32_t edit = shell.states.edit;
    UnderPause([&] {
        if (vertically) FlipVertically(edit, 0);
        else FlipHorizontally(edit, 0);
    });
}

void RasterizeCommand() {
    if (store.nof_selected == 0 || shell.states.snapsize < 1) {
        RefuseWithBeep(0);
        return;
    }
    UnderPause([] { RasterizeVerts(); });
}

void RelaxCommand() {
    if (store.nof_selected - editor.sel[KIND_VERT].count <= 0) return;
    UnderPause([] { RelaxSelected(); });
}

// [SECTION] Item commands

namespace {

// The busy cursor and the pause around a command that creates or deletes many items; the
// selection summary before the resume.
template <typename Work>
void AsBatch(Work work) {
    SetBusyCursor(1);
    int32_t was = PausePhysics(0);
    work();
    UpdateSelectionSummary();
    ResumeAfterEdit(was);
    SetBusyCursor(0);
}

bool NothingSelected() {
    if (store.nof_selected > 0) return false;
    RefuseWithBeep(0);
    return true;
}

// Capacity for up to n more items of the kind (within its limit) in one reallocation, rather
// than one per growth step; 1 when the columns moved.
int32_t ReserveRoom(Kind kind, int32_t n) {
    KindSizes k = SizesOf(kind);
    int64_t need = std::min<int64_t>(k.limit, static_cast<int64_t>(*k.count) + n);
    if (need <= *k.cap) return 0;
    int64_t cap = std::min<int64_t>(k.limit, (need + *k.grow - 1) / *k.grow * *k.grow);
    if (!ReallocateKind(kind, static_cast<int32_t>(cap), *k.count)) return 0;
    *k.cap = static_cast<int32_t>(cap);
    return 1;
}

// Moves every reference to a vert v with to[v] >= 0 onto to[v], for many verts in one pass, as a
// run of RedirectVertRefs would (each target fresh: no heat, no sprite, empty text). The text is
// always carried over: the fresh target has none, and a vert's text (a connection text, say) need
// not come with a sprite.
void RedirectMapped(const std::vector<int32_t>& to) {
    Store& s = store;
    auto map = [&](int32_t v) { return v >= 0 && v < static_cast<int32_t>(to.size()) && to[v] >= 0 ? to[v] : v; };
    auto pairs = [&](Column<uint32_t>& c, int32_t n, bool count) {
        for (int32_t i = 0; i < n; ++i) {
            int32_t a = V1Of(c[i]), b = V2Of(c[i]), na = map(a), nb = map(b);
            if (na == a && nb == b) continue;
            // Packed again, so that the smaller end stays in the low half.
            c[i] = PackV1V2(na, nb);
            if (count) {
                if (na != a) ++s.verts.nrods[na], --s.verts.nrods[a];
                if (nb != b) ++s.verts.nrods[nb], --s.verts.nrods[b];
            }
        }
    };
    auto singles = [&](Column<uint16_t>& c, int32_t n) {
        for (int32_t i = 0; i < n; ++i) c[i] = static_cast<uint16_t>(map(c[i]));
    };
    pairs(s.rods.V1V2, s.nof_rods, true);
    pairs(s.sticks.V1V2, s.nof_sticks, false);
    pairs(s.springs.V1V2, s.nof_springs, false);
    pairs(s.pins.V1V2, s.nof_pins, false);
    singles(s.anchors.V, s.nof_anchors);
    singles(s.charges.V, s.nof_charges);
    // A heat moves only onto a target without one: the first heat of each vert; a further heat
    // stays behind and goes with its vert.
    for (int32_t h = 0; h < s.nof_heats; ++h) {
        int32_t v = s.heats.V[h], t = map(v);
        if (t == v || s.verts.heatidx[t] != -1) continue;
        s.heats.V[h] = static_cast<uint16_t>(t);
        s.verts.heatidx[t] = h;
        s.verts.heatidx[v] = -1;
    }
    for (int32_t h = 0; h < s.nof_heats; ++h) {
        int32_t v = s.heats.V[h];
        if (map(v) != v && s.verts.heatidx[v] == -1) s.verts.heatidx[v] = h;
    }
    for (int32_t i = 0; i < s.nof_hslots; ++i) {
        s.hslots.V[i] = static_cast<uint16_t>(map(s.hslots.V[i]));
        if (s.hslots.V1[i] < 0) continue;
        for (float* g : {&s.hslots.V1[i], &s.hslots.V2[i]}) {
            int32_t t = static_cast<int32_t>(*g);
            if (map(t) != t) *g = static_cast<float>(map(t));
        }
    }
    singles(s.vslots.V, s.nof_vslots);
    for (int32_t i = 0; i < s.nof_rockets; ++i) {
        s.rockets.V[i] = static_cast<uint16_t>(map(s.rockets.V[i]));
        s.rockets.Vrot[i] = map(s.rockets.Vrot[i]);
    }
    for (int32_t l = 0; l < s.nof_logics; ++l)
        if (L1Kind(s.logics.type[l]) == 'V') s.logics.l1[l] = map(s.logics.l1[l]);
    for (int32_t v = 0; v < static_cast<int32_t>(to.size()); ++v) {
        int32_t t = to[v];
        if (t < 0) continue;
        s.verts.rec[t].colour = s.verts.rec[v].colour;
        std::memcpy(s.verts.ctfn[t].bytes, s.verts.ctfn[v].bytes, kVertTextBytes);
        if (!s.verts.spritetex[v]) continue;
        std::lock_guard<std::mutex> hold(render.texturelock);
        s.verts.spritetex[t] = s.verts.spritetex[v];
        s.verts.spritetex[v] = nullptr;
        for (int32_t k = render.nof_spriteverts - 1; k >= 0; --k)
            if (render.spriteverts[k] == v) {
                render.spriteverts[k] = render.spriteverts[render.nof_spriteverts - 1];
                --render.nof_spriteverts;
                break;
            }
        if (s.verts.spritetex[t] != render.placeholder) {
            if (render.spriteverts.capacity() <= render.nof_spriteverts)
                render.spriteverts = render.spriteverts.Resized(kItemLimit, render.nof_spriteverts);
            render.spriteverts[render.nof_spriteverts++] = t;
        }
    }
}

}  // namespace

void Objectify(int32_t obj) {
    Store& s = store;
    SelectionList& sel = editor.sel[KIND_VERT];
    if (sel.count == 0 || obj < 0 || obj >= s.nof_objs) return;
    int32_t first = sel.items[0];
    s.objs.rec[obj].colour = s.verts.rec[first].colour;
    s.objs.rec[obj].depth = s.objs.rec[s.verts.obj[first]].depth;
    int32_t grew = 0;
    // Each new vert replaces an old one, so the count never passes its start plus one; the moves
    // go in runs that fit below the vert limit (one run unless the scene is nearly full). Each
    // run takes the verts from the last entry of the list, each once; the deletion drops them
    // from the list and renumbers the rest.
    while (sel.count > 0 && s.nof_verts < kItemLimit) {
        int32_t room = kItemLimit - s.nof_verts;
        // Room for the whole run at once: one reallocation of the vert columns, not one per step.
        grew |= ReserveRoom(KIND_VERT, std::min(room, sel.count));
        std::vector<int32_t> to(static_cast<size_t>(s.nof_verts), -1);
        DeletionMarks marks;
        marks.dead[KIND_VERT].assign(static_cast<size_t>(s.nof_verts), 0);
        for (int32_t k = sel.count - 1; k >= 0 && room > 0; --k) {
            int32_t v = sel.items[k];
            if (to[v] >= 0) continue;
            const PointVertex p = LoadRecord(s.verts.rec[v]);
            int32_t g = 0;
            to[v] = NewVert(obj, p.x, p.y, &g);
            grew |= g;
            marks.dead[KIND_VERT][v] = 1;
            --room;
        }
        RedirectMapped(to);
        // The old verts go, with what is left on them (a second heat).
        grew |= DeleteMarkedItems(marks, VertOrder::Descending);
    }
    RefreshAfterBatch(grew, true, true);
    if (!grew) UpdateView(0, -1);
}

void ObjectifyCommand() {
    if (NothingSelected()) return;
    if (store.nof_objs >= kObjLimit) {
        RefuseWithBeep(0);
        return;
    }
    SetBusyCursor(1);
    int32_t was = PausePhysics(0);
    PushUndoPaused(was);
    AdvanceObjPalette();
    int32_t grew = 0;
    int32_t obj = NewObj(&grew);
    if (obj >= 0) Objectify(obj);
    UpdateSelectionSummary();
    TintGhostPoints();
    ResumeAfterEdit(was);
    SetBusyCursor(0);
}

// [SECTION] Heats, charges and anchors on the selected verts

namespace {

// One new item of the kind on each selected vert that has none (found through the kind's V
// column once, not searched per vert); the new items are selected. Stops at the kind's limit.
void PutOnSelectedVerts(Kind kind, const Column<uint16_t>& V, int32_t (*create)(int32_t, int32_t*)) {
    AsBatch([&] {
        Store& s = store;
        int32_t* count = SizesOf(kind).count;
        std::vector<uint8_t> has(static_cast<size_t>(s.nof_verts), 0);
        for (int32_t i = 0; i < *count; ++i) has[V[i]] = 1;
        const SelectionList& verts = editor.sel[KIND_VERT];
        SelectionList& made = editor.sel[kind];
        int32_t grew = ReserveRoom(kind, verts.count);
        for (int32_t k = 0; k < verts.count; ++k) {
            int32_t v = verts.items[k];
            if (has[v]) continue;
            int32_t before = *count, g = 0;
            int32_t i = create(v, &g);
            grew |= g;
            if (i < 0) break;
            has[v] = 1;
            if (*count > before) Append(made, i);
        }
        RefreshAfterBatch(grew, false, false);
    });
}

}  // namespace

void HeatSelectedVerts() { PutOnSelectedVerts(KIND_HEAT, store.heats.V, NewHeat); }
void ChargeSelectedVerts() { PutOnSelectedVerts(KIND_CHARGE, store.charges.V, NewCharge); }
void AnchorSelectedVerts() { PutOnSelectedVerts(KIND_ANCHOR, store.anchors.V, NewAnchor); }

// [SECTION] Conversions

namespace {

struct TwoVertItem {
    uint32_t v1v2;
    float len;
};

// Replaces the selected items of kind `from` by new items of kind `to`: highest index first, as
// many as the new kind has room for (the rest, the lowest, stay as they were and selected). The
// replaced items are deleted together, then the new ones made in the same order, each selected.
void Convert(Kind from, const Column<uint32_t>& v1v2, const Column<float>& len, Kind to,
             int32_t (*create)(int32_t, int32_t, int32_t*), void (*finish)(int32_t, float)) {
    SelectionList& sel = editor.sel[from];
    if (sel.count == 0) return;
    AsBatch([&] {
        int32_t n = *SizesOf(from).count;
        std::vector<int32_t> items(sel.items.data(), sel.items.data() + sel.count);
        std::sort(items.begin(), items.end());
        items.erase(std::unique(items.begin(), items.end()), items.end());
        KindSizes dest = SizesOf(to);
        int32_t room = std::max(0, dest.limit - *dest.count);
        size_t take = std::min(items.size(), static_cast<size_t>(room));
        DeletionMarks marks;
        marks.dead[from].assign(static_cast<size_t>(n), 0);
        std::vector<TwoVertItem> made;
        for (size_t k = 0; k < take; ++k) {
            int32_t i = items[items.size() - 1 - k];
            marks.dead[from][i] = 1;
            made.push_back({v1v2[i], len[i]});
        }
        int32_t grew = DeleteMarkedItems(marks, VertOrder::Descending);
        for (const TwoVertItem& m : made) {
            int32_t g = 0;
            int32_t i = create(V1Of(m.v1v2), V2Of(m.v1v2), &g);
            grew |= g;
            if (i < 0) break;
            finish(i, m.len);
            Append(editor.sel[to], i);
        }
        bool lines = (store.nof_rods > 0 && shell.states.showrods) || (store.nof_sticks > 0 && shell.states.showsticks);
        if (grew) ResetDevice(0);
        else if (lines) FillLineIndexBuffer();
    });
}

void RodLength(int32_t i, float len) { store.rods.len[i] = len; }
void StickLength(int32_t i, float len) { store.sticks.len[i] = len; }
// A spring from a rod: the rod's rest length, k 0.0064 and nothing else.
void SpringFromRod(int32_t i, float len) {
    SpringColumns& c = store.springs;
    c.len[i] = len;
    c.k[i] = 0.0064f;
    c.d[i] = c.k1[i] = c.k2[i] = 0;
    c.spring[i] = -1;
    c.group[i] = -1;
}

}  // namespace

void ConvertSticksToRods() {
    Convert(KIND_STICK, store.sticks.V1V2, store.sticks.len, KIND_ROD, NewRod, RodLength);
}
void ConvertSpringsToRods() {
    Convert(KIND_SPRING, store.springs.V1V2, store.springs.len, KIND_ROD, NewRod, RodLength);
}
void ConvertRodsToSticks() {
    Convert(KIND_ROD, store.rods.V1V2, store.rods.len, KIND_STICK, NewStick, StickLength);
}
void ConvertRodsToSprings() {
    Convert(KIND_ROD, store.rods.V1V2, store.rods.len, KIND_SPRING, NewSpring, SpringFromRod);
}

// [SECTION] Groups

namespace {

void SetSelectionGroup(int32_t g) {
    Store& s = store;
    Column<int32_t>* columns[] = {&s.rods.group,    &s.sticks.group, &s.springs.group, &s.pins.group,
                                        &s.anchors.group, &s.charges.group, &s.heats.group,  &s.hslots.group,
                                        &s.vslots.group,  &s.rockets.group, &s.logics.group};
    const Kind kinds[] = {KIND_ROD,    KIND_STICK, KIND_SPRING, KIND_PIN,   KIND_ANCHOR, KIND_CHARGE,
                          KIND_HEAT,   KIND_HSLOT, KIND_VSLOT,  KIND_ROCKET, KIND_LOGIC};
    for (size_t k = 0; k < std::size(kinds); ++k) {
        Column<int32_t>& c = *columns[k];
        const SelectionList& sel = editor.sel[kinds[k]];
        for (int32_t j = 0; j < sel.count; ++j) c[sel.items[j]] = g;
    }
    // A vert's group is its obj's: the whole obj joins.
    const SelectionList& verts = editor.sel[KIND_VERT];
    for (int32_t j = 0; j < verts.count; ++j) s.objs.rec[s.verts.obj[verts.items[j]]].group = g;
}

template <typename Work>
void PausedBusy(Work work) {
    int32_t was = PausePhysics(0);
    SetBusyCursor(1);
    work();
    UpdateSelectionSummary();
    ResumeAfterEdit(was);
    SetBusyCursor(0);
}

}  // namespace

void GroupSelection() {
    PausedBusy([] {
        int32_t g = editor.nextgroup;
        // Once the ids are used up the command ungroups.
        if (g < 0x10000) editor.nextgroup = g + 1;
        else g = -1;
        SetSelectionGroup(g);
    });
}

void UngroupSelection() {
    PausedBusy([] { SetSelectionGroup(-1); });
}

// [SECTION] Handlers

namespace {

// The undo snapshot of a large scene takes a while of its own: the busy cursor shows from before it.
void Framed(void (*operation)()) {
    if (NothingSelected()) return;
    SetBusyCursor(1);
    PushUndo();
    operation();
    SetBusyCursor(0);
}

}  // namespace

void HeatVertsCommand() { Framed(HeatSelectedVerts); }
void ChargeVertsCommand() { Framed(ChargeSelectedVerts); }
void AnchorVertsCommand() { Framed(AnchorSelectedVerts); }
void SticksToRodsCommand() { Framed(ConvertSticksToRods); }
void SpringsToRodsCommand() { Framed(ConvertSpringsToRods); }
void RodsToSticksCommand() { Framed(ConvertRodsToSticks); }
void RodsToSpringsCommand() { Framed(ConvertRodsToSprings); }
void GroupCommand() { Framed(GroupSelection); }
void UngroupCommand() { Framed(UngroupSelection); }
void DeleteCommand() { Framed(DeleteSelection); }
