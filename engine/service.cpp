#include "engine/service.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/create.h"
#include "engine/delete.h"
#include "engine/pause.h"
#include "engine/sound.h"
#include "model/convert.h"
#include "model/kinds.h"
#include "model/messages.h"
#include "model/queues.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/store.h"

ServiceState service{SendMainMessage};

namespace {

constexpr float kBurnStep = 20;   // an explosive stick burns down 20 units per step
constexpr uint32_t kBurnFrames = 5;

// What one service pass gathers as it goes.
struct Pass {
    int32_t grew = 0;          // some primitive reallocated columns
    bool vertflag = false;     // verts or objs created or deleted
    bool lineflag = false;     // verts, objs, rods or sticks created or deleted
    bool otherflag = false;    // any other kind
    uint32_t nextdue = 0;      // smallest due frame still queued, 0 none
    uint32_t pf = 0;           // the frame the physics is held at
    bool scenereset = false;   // a message handler replaced the scene
};

void JoinDue(Pass& p, uint32_t due) {
    if (p.nextdue == 0 || due < p.nextdue) p.nextdue = due;
}

// An entry of due frame 0 is due at once, any other from its frame on.
bool IsDue(const Pass& p, uint32_t due) { return due == 0 || due <= p.pf; }

// An entry due after this frame stays queued; its frame joins the next one the physics holds at.
bool NotYetDue(Pass& p, uint32_t due) {
    if (IsDue(p, due)) return false;
    JoinDue(p, due);
    return true;
}

void Flags(Pass& p, Kind kind) {
    if (kind == KIND_OBJ || kind == KIND_VERT) p.vertflag = p.lineflag = true;
    else if (kind == KIND_ROD || kind == KIND_STICK) p.lineflag = true;
    else p.otherflag = true;
}

int32_t CountOf(Kind kind) { return *SizesOf(kind).count; }

// Removes entry `pos` of a due queue, the later entries moving up.
void RemoveEntry(DueQueue& q, int32_t pos) {
    int32_t n = q.count.load();
    std::memmove(&q.item[pos], &q.item[pos + 1], sizeof(int32_t) * static_cast<size_t>(n - pos - 1));
    std::memmove(&q.due[pos], &q.due[pos + 1], sizeof(uint32_t) * static_cast<size_t>(n - pos - 1));
    q.count.store(n - 1);
}

// One burning step of an explosive stick. True when the stick stays queued, false when it has
// burned down and goes.
bool BurnStick(Pass& p, DueQueue& q, int32_t pos, int32_t s) {
    StickColumns& c = store.sticks;
    const float len = c.len[s], e = c.explosiveness[s];
    if (shell.states.soundon) PlaySoundClass(SOUND_EXPLODE, ExplosionLevel(len, e));
    PointVertex& a = store.verts.rec[V1Of(c.V1V2[s])];
    PointVertex& b = store.verts.rec[V2Of(c.V1V2[s])];
    float dx = b.x - a.x, dy = b.y - a.y;
    float d = std::sqrt(dx * dx + dy * dy);
    // Two verts on one point have no direction between them: they are pushed apart vertically
    // rather than to NaN.
    if (!(d > 1e-6f)) {
        dx = 0;
        dy = 1;
        d = 1;
    }
    const float f = e / 10 * 4;
    const float nx = dx / d * f, ny = dy / d * f;
    b.tu -= nx;  // the previous position: the vert moves on by +f n per frame
    b.tv -= ny;
    a.tu += nx;
    a.tv += ny;
    const float rest = len - kBurnStep;
    if (rest > 0) {
        c.len[s] = rest;
        // From the frame it was applied at, not from its own due frame: a stick a logic deleted
        // (due 0) would otherwise be due again at once and burn down in one go while the physics
        // stays held.
        uint32_t from = q.due[pos] > p.pf ? q.due[pos] : p.pf;
        q.due[pos] = from + kBurnFrames;
        return true;
    }
    return false;
}

bool AnyDeletionDue(const Pass& p) {
    for (const DueQueue& q : queues.delq)
        for (int32_t pos = 0, n = std::min(q.count.load(), kQueueCapacity); pos < n; ++pos)
            if (IsDue(p, q.due[pos])) return true;
    return false;
}

// Walks one deletion queue from its first entry and marks what its due entries delete, playing
// their sounds; an entry whose item an earlier entry of the pass already takes is no more than
// one of that item's entries, which its deletion removes. Burning sticks take their step here.
void GatherDeletions(Pass& p, Kind kind, DeletionMarks& marks) {
    DueQueue& q = queues.delq[kind];
    std::vector<uint8_t>& dead = marks.dead[kind];
    for (int32_t pos = 0; pos < q.count.load();) {
        const uint32_t due = q.due[pos];
        if (!IsDue(p, due)) {
            ++pos;
            continue;
        }
        const int32_t item = q.item[pos];
        if (item < 0 || item >= CountOf(kind)) {
            // Nothing renumbered this entry when its item went: refuse it rather than follow it.
            RemoveEntry(q, pos);
            ++service.refused;
            continue;
        }
        ++pos;
        if (dead[item]) continue;
        ++service.applied;
        Flags(p, kind);
        if (kind == KIND_STICK) {
            if (store.sticks.explosiveness[item] > 0) {
                if (!BurnStick(p, q, pos - 1, item)) dead[item] = 1;
                continue;
            }
            if (shell.states.soundon && due != 0) PlaySoundClass(SOUND_WOOD, WoodLevel(store.sticks.breakstrength[item]));
        } else if (due != 0 && shell.states.soundon) {
            PlaySoundClass(kind == KIND_ROCKET ? SOUND_BREAK : SOUND_SNAP, 1.0f);
        }
        dead[item] = 1;
        if (kind == KIND_VERT) marks.vertorder.push_back(item);
        if (kind == KIND_OBJ) {
            const ObjRecord& r = store.objs.rec[item];
            for (int32_t v = r.firstvert; v < r.firstvert + r.nverts; ++v) {
                marks.dead[KIND_VERT][v] = 1;
                marks.vertorder.push_back(v);
            }
        }
    }
}

// An obj whose last verts the vert queue took goes with them.
void MarkEmptiedObjs(DeletionMarks& marks) {
    std::vector<uint8_t>& objs = marks.dead[KIND_OBJ];
    const std::vector<uint8_t>& verts = marks.dead[KIND_VERT];
    for (int32_t o = 0; o < store.nof_objs; ++o) {
        const ObjRecord& r = store.objs.rec[o];
        if (objs[o] || r.nverts == 0) continue;
        int32_t v = r.firstvert;
        while (v < r.firstvert + r.nverts && verts[v]) ++v;
        if (v == r.firstvert + r.nverts) objs[o] = 1;
    }
}

void DeleteDue(Pass& p) {
    DeletionMarks marks;
    SizeDeletionMarks(marks);
    GatherDeletions(p, KIND_OBJ, marks);
    GatherDeletions(p, KIND_VERT, marks);
    MarkEmptiedObjs(marks);
    // What the objs and verts take along goes before the queues of its kinds are walked.
    MarkAttachedItems(marks);
    static constexpr Kind kOthers[] = {KIND_LOGIC, KIND_ROD, KIND_STICK, KIND_ANCHOR, KIND_CHARGE, KIND_HEAT,
                                       KIND_HSLOT, KIND_VSLOT, KIND_ROCKET, KIND_SPRING, KIND_PIN};
    for (Kind kind : kOthers) GatherDeletions(p, kind, marks);
    p.grew |= DeleteMarkedItems(marks, VertOrder::Given);
}

// Applies every deletion due, in one pass over the store: the result is that of deleting the
// items one at a time in the order of the queues (objs, verts, logics, rods, ...), each entry
// from the first, but the columns above the deleted items move once, not once per deletion: tens
// of thousands of verts falling off the world's edge would otherwise hold the window for seconds.
void ServeDeletions(Pass& p) {
    if (AnyDeletionDue(p)) DeleteDue(p);
    // What stays queued: entries not yet due and the next steps of burning sticks.
    for (const DueQueue& q : queues.delq)
        for (int32_t pos = 0, n = std::min(q.count.load(), kQueueCapacity); pos < n; ++pos)
            if (q.due[pos] != 0) JoinDue(p, q.due[pos]);
}

// The item that logic k names in its l1, or -1 when k or its item no longer exists.
int32_t ItemOfLogic(int32_t k, Kind kind) {
    if (!IsLogic(k)) return -1;
    const int32_t item = store.logics.l1[k];
    return item >= 0 && item < CountOf(kind) ? item : -1;
}

float ValueOf(int32_t k) { return store.logics.rec[k].tu; }

// One creation for requesting logic L; the new index, or -1 when an operand no longer exists or
// the kind is at its limit.
int32_t Create(Pass& p, Kind kind, int32_t L) {
    const LogicColumns& lg = store.logics;
    const int32_t l2 = lg.l2[L], l3 = lg.l3[L];
    int32_t grew = 0, made = -1;
    auto two = [&](int32_t (*make)(int32_t, int32_t, int32_t*)) {
        int32_t a = ItemOfLogic(l2, KIND_VERT), b = ItemOfLogic(l3, KIND_VERT);
        return a >= 0 && b >= 0 ? make(a, b, &grew) : -1;
    };
    auto one = [&](int32_t (*make)(int32_t, int32_t*)) {
        int32_t v = ItemOfLogic(l2, KIND_VERT);
        return v >= 0 ? make(v, &grew) : -1;
    };
    switch (kind) {
        case KIND_VERT: {
            if (!IsLogic(l2) || !IsLogic(l3)) break;
            const int32_t own = lg.l1[L];
            int32_t obj;
            if (own < 0) {
                obj = NewObj(&grew);
                p.grew |= grew;
                grew = 0;
            } else {
                obj = own < store.nof_verts ? store.verts.obj[own] : -1;
            }
            // No obj could be made (or the logic's vert is gone): nothing to add the vert to.
            if (obj >= 0) made = NewVert(obj, ValueOf(l2), ValueOf(l3), &grew);
            break;
        }
        case KIND_LOGIC:
            if (IsLogic(l2) && IsLogic(l3)) made = NewLogic(ValueOf(l2), ValueOf(l3), &grew);
            break;
        case KIND_ROD: made = two(NewRod); break;
        case KIND_STICK: made = two(NewStick); break;
        case KIND_SPRING: made = two(NewSpring); break;
        case KIND_PIN: made = two(NewPin); break;
        case KIND_ANCHOR: made = one(NewAnchor); break;
        case KIND_CHARGE: made = one(NewCharge); break;
        case KIND_HEAT: made = one(NewHeat); break;
        case KIND_HSLOT: made = one(NewHSlot); break;
        case KIND_VSLOT: made = one(NewVSlot); break;
        case KIND_ROCKET: made = one(NewRocket); break;
        default: break;
    }
    p.grew |= grew;
    return made;
}

void ServeCreations(Pass& p, Kind kind) {
    RequestQueue& q = queues.newq[kind];
    for (int32_t n = q.count.load(); n > 0; n = q.count.load()) {
        q.count.store(n - 1);
        const int32_t L = q.item[n - 1];
        if (!IsLogic(L)) {
            ++service.refused;
            continue;
        }
        const int32_t made = Create(p, kind, L);
        if (made < 0) ++service.refused;
        else ++service.applied;
        // The new item may have renumbered the logics' vert operands, L itself is not moved.
        store.logics.l1[L] = made;
        Flags(p, kind);
    }
}

void ServeSprites(Pass& p) {
    DueQueue& q = queues.spriteq;
    for (int32_t pos = 0; pos < q.count.load();) {
        if (NotYetDue(p, q.due[pos])) {
            ++pos;
            continue;
        }
        const int32_t v = q.item[pos];
        if (IsVert(v)) {
            UpdateView(0, v);
            ++service.applied;
        } else {
            ++service.refused;
        }
        RemoveEntry(q, pos);
    }
}

uint64_t WParamOf(float value) {
    // Through a signed integer, so a negative value arrives as its two's complement.
    int64_t v = TruncateToInt64(value);
    return static_cast<uint64_t>(v == INT64_MIN ? 0 : v);
}

void ServeMessages(Pass& p) {
    RequestQueue& q = queues.smsgq;
    for (int32_t n = q.count.load(); n > 0; n = q.count.load()) {
        q.count.store(n - 1);
        const int32_t L = q.item[n - 1];
        const LogicColumns& lg = store.logics;
        if (!IsLogic(L) || !IsLogic(lg.l1[L]) || !IsLogic(lg.l2[L]) || !IsLogic(lg.l3[L])) {
            if (IsLogic(L)) store.logics.rec[L].tu = 0;
            ++service.refused;
            continue;
        }
        const int32_t number = TruncateToInt(ValueOf(lg.l1[L]));
        const uintptr_t wParam = static_cast<uintptr_t>(WParamOf(ValueOf(lg.l2[L])));
        const intptr_t lParam = static_cast<intptr_t>(TruncateToInt64(ValueOf(lg.l3[L])));
        const uint32_t msg = static_cast<uint32_t>(number);
        if (number < 0 || SmsgRefused(msg, wParam) || !service.sendmessage) {
            store.logics.rec[L].tu = 0;
            ++service.refused;
            continue;
        }
        const intptr_t reply = service.sendmessage(msg, wParam, lParam);
        ++service.applied;
        // The handler may have emptied or replaced the scene (a reset sets the frame count to 0,
        // which no held physics does): then L is no logic of ours any more.
        if (phys.pf.load() != p.pf) {
            p.scenereset = true;
            return;
        }
        if (IsLogic(L)) store.logics.rec[L].tu = static_cast<float>(reply);
    }
}

}  // namespace

bool SmsgRefused(uint32_t msg, uintptr_t wParam) { return !OutsideMessageAllowed(msg, wParam); }

float ExplosionLevel(float len, float e) { return (std::log(std::ceil(len / kBurnStep) * e / 10) + 10) / 10; }

float WoodLevel(float strength) {
    // A stick that had no strength left when it broke (set to 0 by a logic or a file) sounds at
    // full level rather than at the silence a logarithm of 0 would give.
    const float s = std::fabs(strength);
    if (s == 0) return 1.0f;
    return (std::log(s) + 10) / 10;
}

void ServicePhysicsRequests() {
    // A message handler or a forced pause inside the service calls back in here; the outer pass
    // is already serving, and the held physics thread acknowledges a pause without it.
    if (phys.servicing.load()) return;
    if (phys.stopreq.load() == 1) {
        phys.stopreq.exchange(0);
        PausePhysics(1);
        return;
    }
    const uint32_t due = phys.nextdue.load();
    const uint32_t pf = phys.pf.load();
    if (due == 0 || due > pf) return;

    ++service.services;
    const int32_t selected = store.nof_selected;
    Pass p;
    p.pf = pf;
    phys.servicing.store(1);

    ServeDeletions(p);
    static constexpr Kind kCreationOrder[] = {KIND_VERT, KIND_LOGIC, KIND_ROD, KIND_STICK, KIND_ANCHOR,
                                              KIND_CHARGE, KIND_HEAT, KIND_HSLOT, KIND_VSLOT, KIND_ROCKET,
                                              KIND_SPRING, KIND_PIN};
    for (Kind kind : kCreationOrder) ServeCreations(p, kind);
    ServeSprites(p);
    ServeMessages(p);
    if (p.scenereset) {
        // The queues were emptied with the scene; what was noted from them is void.
        p.nextdue = 0;
        p.grew = 1;
    }

    if (phys.linkschanged.exchange(0)) p.lineflag = true;
    if (phys.viewzoomed.load()) {
        phys.viewzoomed.store(0);
        phys.viewmoved.store(0);
        UpdateView(0, -1);
    } else if (phys.viewmoved.load()) {
        phys.viewmoved.store(0);
        UpdateView(1, -1);
    }
    if (phys.stopreq.load() == 2) {
        phys.stopreq.store(0);
        PausePhysics(1);
    }

    if (p.grew) {
        ResetDevice(0);  // also rebuilds the draw order and the line indices
        phys.prepared.store(0);
        phys.marksonly.store(0);
        phys.nextdue.exchange(p.nextdue);
        phys.wakeevent.Set();
    } else {
        phys.prepared.store(0);
        phys.marksonly.store(p.vertflag || p.lineflag || p.otherflag ? 0 : 1);
        phys.nextdue.exchange(p.nextdue);
        phys.wakeevent.Set();
        if (p.vertflag) SortVertsByDepth();
        if (p.lineflag) FillLineIndexBuffer();
    }
    RecountItems();
    if (store.nof_selected != selected) UpdateSelectionSummary();
    phys.servicing.store(0);
}
