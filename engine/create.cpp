/*
 * Creates items in the store. A vert goes in at the end of its obj's run, so the rows above it
 * shift and references to them are renumbered; the other kinds take the next free row at the end.
 * With a null `grew` a call stands alone: it pauses the physics, grows the columns, writes the
 * row, refreshes the renderer if needed, checks the store and resumes. With `grew` set, the caller
 * handles the pause and the refresh, for which RefreshAfterBatch serves. Creators return the
 * item's index, or -1 when the columns cannot grow.
 */
#include "engine/create.h"

#include <cmath>
#include <cstring>

#include "engine/pause.h"
#include "model/invariants.h"
#include "model/kinds.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/references.h"
#include "model/registry.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/check.h"

namespace {

// What the renderer must rebuild after a change that moved no columns.
enum class Refresh { None, Lines, Verts };

// Verts asks for both steps, the sort first and then the line indices; Lines asks for the second
// alone.
void LightRefresh(Refresh refresh) {
    if (refresh == Refresh::Verts) SortVertsByDepth();
    if (refresh != Refresh::None) FillLineIndexBuffer();
}

float Distance(int32_t a, int32_t b) {
    const PointVertex& p = store.verts.rec[a];
    const PointVertex& q = store.verts.rec[b];
    return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
}

// The steps every appending primitive shares: grow, fill slot `count`, count it, then report or
// refresh and resume by the grew protocol.
template <class Fill>
int32_t Append(Kind kind, int32_t* grew, Refresh refresh, Fill fill) {
    // In a batch nothing is paused here, and `was` is never used.
    int32_t was = grew ? 0 : PausePhysics(0);
    int32_t moved = GrowKind(kind);
    if (moved < 0) {
        if (!grew) ResumeAfterEdit(was);
        return -1;
    }
    // Growing comes first so that row `count` exists; `fill` gets the old count as its index, and
    // the item counts only once its row is written.
    int32_t& count = *SizesOf(kind).count;
    fill(count);
    ++count;
    RecountItems();
    // The value tells of this call alone and overwrites the last one, so a batch has to combine
    // the reports itself. A failed growth leaves it untouched.
    if (grew) {
        *grew = moved;
    } else {
        if (moved) ResetDevice(0);
        else LightRefresh(refresh);
        REVARUZ_CHECK(StoreInvariantsHold());
        ResumeAfterEdit(was);
    }
    return count - 1;
}

template <class T>
void ShiftUp(Column<T>& column, int32_t pos, int32_t count) {
    // Source and target overlap, hence memmove. With count 5 and pos 2, rows 2 to 4 move to 3 to
    // 5, so the column needs room for one more row. Row pos keeps its old values until the caller
    // overwrites them.
    std::memmove(&column[pos + 1], &column[pos], sizeof(T) * static_cast<size_t>(count - pos));
}

void RenumberU16(Column<uint16_t>& column, int32_t count, int32_t pos) {
    // The comparison adds 0 or 1: with pos 3, the values 2, 3, 5 become 2, 4, 6.
    uint16_t* v = column.data();
    for (int32_t i = 0; i < count; ++i) v[i] = static_cast<uint16_t>(v[i] + (v[i] >= pos));
}

// Where the verts go when one is inserted at pos: every index at or above it moves up by one (a
// "none" of -1 stays below any pos).
struct Inserted {
    int32_t pos;
    // An insertion removes no vert, so no reference dies.
    bool Dead(int32_t) const { return false; }
    int32_t operator()(int32_t r) const { return r + (r >= pos); }
    // The same shift for an index kept as a float.
    float Carrier(float x) const { return x >= static_cast<float>(pos) ? x + 1.0f : x; }
};

void RenumberList(int32_t* items, int32_t count, int32_t pos) {
    for (int32_t i = 0; i < count; ++i) items[i] += items[i] >= pos;
}

// A vert was inserted at pos: every vert reference at or above it moves up by one.
void RenumberVertsFrom(int32_t pos, int32_t obj) {
    Store& s = store;
    RenumberList(render.spriteverts.data(), render.nof_spriteverts, pos);
    RenumberRegistryInsert(KIND_VERT, pos);
    RenumberList(editor.sel[KIND_VERT].items.data(), editor.sel[KIND_VERT].count, pos);
    if (editor.hover_vert >= pos) ++editor.hover_vert;
    // The verts a gesture in progress starts or ends at.
    RenumberList(editor.drawpathverts.data(), 2 * editor.nof_drawpath, pos);
    RenumberList(queues.spriteq.item, queues.spriteq.count.load(), pos);
    RenumberList(queues.delq[KIND_VERT].item, queues.delq[KIND_VERT].count.load(), pos);
    // The new vert ends obj's own run, so its firstvert stays; the runs of later objs, empty ones
    // included, start one higher.
    for (int32_t o = obj + 1; o < s.nof_objs; ++o) ++s.objs.rec[o].firstvert;
    ForEachVertHolder(Inserted{pos}, [&](Kind kind, auto, auto remap) {
        const int32_t n = *SizesOf(kind).count;
        for (int32_t i = 0; i < n; ++i) remap(i);
    });
    RenumberU16(s.grabs.V, s.nof_grabs, pos);
    // l1 is a vert index only for the types that L1Kind marks 'V'; for others it must keep its
    // value.
    for (int32_t l = 0; l < s.nof_logics; ++l)
        if (L1Kind(s.logics.type[l]) == 'V' && s.logics.l1[l] >= pos) ++s.logics.l1[l];
}

// Where a vert of obj goes: after the obj's own verts, or, for an empty obj, after the verts of
// the nearest non-empty obj below it.
int32_t InsertionPosition(int32_t obj) {
    // If obj 0 holds verts 0 to 3 and obj 1 is empty, the first vert of obj 1 goes to 4. With no
    // verts in any lower obj the answer is 0.
    ObjRecord* objs = store.objs.rec.data();
    if (objs[obj].nverts > 0) return objs[obj].firstvert + objs[obj].nverts;
    int32_t first = 0;
    for (int32_t o = obj - 1; o >= 0; --o) {
        if (objs[o].nverts > 0) {
            first = objs[o].firstvert + objs[o].nverts;
            break;
        }
    }
    // Written back because NewVert raises only nverts, and the run must start where its first vert
    // lands.
    objs[obj].firstvert = first;
    return first;
}

}  // namespace

void RefreshAfterBatch(int32_t grew, bool vertsadded, bool linesadded) {
    REVARUZ_CHECK(StoreInvariantsHold(StoreTotals::Pending));
    if (grew) {
        // Moved columns call for a device reset, which takes the place of both lighter steps.
        ResetDevice(0);
        return;
    }
    if (vertsadded) SortVertsByDepth();
    if (vertsadded || linesadded) FillLineIndexBuffer();
}

// Vert indices the caller holds at or above the returned one are out of date afterwards and must
// go up by one, unless the vert landed at the very end.
int32_t NewVert(int32_t obj, float x, float y, int32_t* grew) {
    int32_t was = grew ? 0 : PausePhysics(0);
    int32_t moved = GrowKind(KIND_VERT);
    if (moved < 0) {
        if (!grew) ResumeAfterEdit(was);
        return -1;
    }
    Store& s = store;
    VertColumns& v = s.verts;
    int32_t pos = InsertionPosition(obj);
    // At the end of the columns there is nothing to shift or renumber. Otherwise this runs while
    // nof_verts is still the old count.
    if (pos < s.nof_verts) {
        ForEachColumn(v, [&](auto& column) { ShiftUp(column, pos, s.nof_verts); });
        RenumberVertsFrom(pos, obj);
    }
    const ObjRecord& o = s.objs.rec[obj];
    // At zoom 0.5 this gives 4, or 16 with metaballics.
    float psize = 8 * shell.states.zoom * (shell.states.metaballics ? 4 : 1);
    v.StartRow(pos, PointVertex{x, y, o.depth, psize, o.colour, 0, x, y}, obj);
    std::memset(&v.ctfn[pos], 0, sizeof(VertText));
    ++s.objs.rec[obj].nverts;
    ++s.nof_verts;
    RecountItems();
    if (grew) {
        *grew = moved;
        return pos;
    }
    if (moved) ResetDevice(0);
    else LightRefresh(Refresh::Verts);
    REVARUZ_CHECK(StoreInvariantsHold());
    ResumeAfterEdit(was);
    return pos;
}

int32_t NewRod(int32_t a, int32_t b, int32_t* grew) {
    return Append(KIND_ROD, grew, Refresh::Lines, [&](int32_t i) {
        store.rods.V1V2[i] = PackV1V2(a, b);
        store.rods.len[i] = Distance(a, b);
        store.rods.group[i] = -1;
        // Both ends count the rod, so these totals must change together with the rod rows.
        ++store.verts.nrods[a];
        ++store.verts.nrods[b];
    });
}

int32_t NewStick(int32_t a, int32_t b, int32_t* grew) {
    return Append(KIND_STICK, grew, Refresh::Lines, [&](int32_t i) {
        StickColumns& c = store.sticks;
        c.V1V2[i] = PackV1V2(a, b);
        // The length is the distance at creation: verts at (0,0) and (3,4) give 5.
        c.len[i] = Distance(a, b);
        c.strength[i] = kNewStickStrength;
        c.explosiveness[i] = 0;
        c.group[i] = -1;
    });
}

int32_t NewSpring(int32_t a, int32_t b, int32_t* grew) {
    return Append(KIND_SPRING, grew, Refresh::None, [&](int32_t i) {
        SpringColumns& c = store.springs;
        c.V1V2[i] = PackV1V2(a, b);
        c.len[i] = Distance(a, b);
        c.k[i] = kNewSpringK;
        c.d[i] = 0;
        c.spring[i] = -1;
        c.k1[i] = c.k2[i] = 0;
        c.group[i] = -1;
    });
}

int32_t NewPin(int32_t a, int32_t b, int32_t* grew) {
    return Append(KIND_PIN, grew, Refresh::None, [&](int32_t i) {
        store.pins.V1V2[i] = PackV1V2(a, b);
        store.pins.group[i] = -1;
    });
}

int32_t NewAnchor(int32_t v, int32_t* grew) {
    return Append(KIND_ANCHOR, grew, Refresh::None, [&](int32_t i) {
        AnchorColumns& c = store.anchors;
        c.V[i] = static_cast<uint16_t>(v);
        // The anchor copies the vert's position as it is now.
        c.x[i] = store.verts.rec[v].x;
        c.y[i] = store.verts.rec[v].y;
        c.group[i] = -1;
    });
}

int32_t NewCharge(int32_t v, int32_t* grew) {
    return Append(KIND_CHARGE, grew, Refresh::None, [&](int32_t i) {
        store.charges.V[i] = static_cast<uint16_t>(v);
        store.charges.charge[i] = 0;
        store.charges.group[i] = -1;
    });
}

int32_t NewHeat(int32_t v, int32_t* grew) {
    // A vert has at most one heat, so an existing one is returned. `grew` is not written on this
    // path: set it before the call.
    if (store.verts.heatidx[v] >= 0) return store.verts.heatidx[v];
    return Append(KIND_HEAT, grew, Refresh::None, [&](int32_t i) {
        store.heats.V[i] = static_cast<uint16_t>(v);
        store.heats.heat[i] = 0;
        store.heats.group[i] = -1;
        store.verts.heatidx[v] = i;
    });
}

int32_t NewHSlot(int32_t v, int32_t* grew) {
    return Append(KIND_HSLOT, grew, Refresh::None, [&](int32_t i) {
        HSlotColumns& c = store.hslots;
        c.V[i] = static_cast<uint16_t>(v);
        c.V1[i] = -1;
        // V2 receives a coordinate here, not an index.
        c.V2[i] = store.verts.rec[v].y;
        c.group[i] = -1;
    });
}

int32_t NewVSlot(int32_t v, int32_t* grew) {
    return Append(KIND_VSLOT, grew, Refresh::None, [&](int32_t i) {
        store.vslots.V[i] = static_cast<uint16_t>(v);
        store.vslots.x[i] = store.verts.rec[v].x;
        store.vslots.group[i] = -1;
    });
}

int32_t NewRocket(int32_t v, int32_t* grew) {
    return Append(KIND_ROCKET, grew, Refresh::None, [&](int32_t i) {
        RocketColumns& c = store.rockets;
        c.V[i] = static_cast<uint16_t>(v);
        c.Vrot[i] = -1;
        c.angle[i] = kNewRocketAngle;
        c.force[i] = 0;
        c.group[i] = -1;
    });
}

int32_t NewLogic(float x, float y, int32_t* grew) {
    return Append(KIND_LOGIC, grew, Refresh::None, [&](int32_t i) {
        LogicColumns& c = store.logics;
        // A logic has a point record of its own instead of a vert, and starts disabled with its
        // four operands at -1.
        c.rec[i] = PointVertex{x, y, -0.001f, 8 * shell.states.zoom, kLogicDisabledColour, 0, 0, 0};
        c.edge[i] = 0;
        c.enabled[i] = 0;
        c.type[i] = OP_REG;
        c.l1[i] = c.l2[i] = c.l3[i] = c.l4[i] = -1;
        c.group[i] = -1;
    });
}

int32_t NewObj(int32_t* grew) {
    // The physics reads the obj records and the no-collide table, so a lone creation pauses it;
    // obj columns never concern the device, so nothing is reported or refreshed.
    int32_t was = grew ? 0 : PausePhysics(0);
    int32_t o = -1;
    if (GrowKind(KIND_OBJ) >= 0) {
        o = store.nof_objs;
        // The new obj is empty and last, so its run starts at the end of the verts;
        // InsertionPosition sets the start again when the first vert comes.
        store.objs.rec[o] = ObjRecord{store.nof_verts, 0, ObjPaletteColour(editor.paletteidx), kNewObjDepth, -1};
        ++store.nof_objs;
        if (grew) *grew = 0;
    }
    if (!grew) {
        REVARUZ_CHECK(StoreInvariantsHold());
        ResumeAfterEdit(was);
    }
    return o;
}
