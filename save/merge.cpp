#include "save/merge.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/pause.h"
#include "logics/database.h"
#include "model/kinds.h"
#include "model/messages.h"
#include "model/opcodes.h"
#include "model/registry.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/format.h"
#include "save/load.h"
#include "save/numbers.h"
#include "save/read.h"

namespace {

// One field per letter: d "%d", x "%x", g "%g"; sections in file order. Vert lines are read
// without their text.
constexpr const char* kMergeForms[kSectionCount] = {
    "dxgd", "dggggdx", "dddgd", "dddgggd", "dddgggdggd", "dddd", "ddggd",
    "ddggd", "ddgd", "dddggd", "ddgd", "ddgd", "dgggggxdgdddddd",
};
constexpr int32_t kMaxFields = 15;

union Field {
    int32_t i;
    uint32_t u;
    float f;
};

struct MergeLine {
    int32_t index;  // the registered item, -1 when the id is not registered
    Field v[kMaxFields];
};

// Kept between merges so that the storage is reused.
std::vector<MergeLine> mergelines[kSectionCount];

char* SkipSpace(char* p) {
    while (IsTextSpace(*p)) ++p;
    return p;
}

// Scans the line at *next with `form` and moves *next to the following line; false when there is
// no line or a field does not convert. Text after the last field is ignored.
bool ScanLine(char** next, char* end, const char* form, Field* out) {
    if (!*next) return false;
    char* start = *next;
    int32_t remaining = static_cast<int32_t>(end - start);
    char* cr = NextLine(start, &remaining);
    if (cr) *cr = 0;
    const char* p = start;
    bool ok = true;
    for (int32_t k = 0; form[k] && ok; ++k)
        ok = form[k] == 'd' ? ScanInt(p, out[k].i) : form[k] == 'x' ? ScanHex(p, out[k].u) : ScanFloat(p, out[k].f);
    if (cr) *cr = '\r';
    *next = cr ? SkipSpace(cr + 1) : nullptr;
    return ok;
}

enum : int32_t {
    M_OBJS, M_VERTS, M_RODS, M_STICKS, M_SPRINGS, M_PINS, M_ANCHORS, M_HSLOTS, M_VSLOTS, M_ROCKETS,
    M_CHARGES, M_HEATS, M_LOGICS
};

// Both passes' checks: every line there and converting, and every registered id naming an item
// that exists. Nothing changes here.
bool CheckText(char* text, bool* scene, StatesLine* states, int32_t counts[kSectionCount]) {
    if (MatchMagicLine23(text, 1)) *scene = true;
    else if (MatchMagicLine23(text, 0)) *scene = false;
    else return false;
    char* end = text + std::strlen(text);
    if (end - text > INT32_MAX) return false;
    char* next = SkipSpace(text);
    if (*scene) {
        Field f[kStateCount];
        std::string form = "ggg" + std::string(kStateCount - 3, 'd');
        if (!ScanLine(&next, end, form.c_str(), f)) return false;
        states->x = f[0].f, states->y = f[1].f, states->zoom = f[2].f;
        for (int32_t i = STATE_PHYSICS; i < kStateCount; ++i) states->v[i] = f[i].i;
        ClampStates(states);
    }
    Field c[kSectionCount];
    if (!ScanLine(&next, end, "ddddddddddddd", c)) return false;
    for (int32_t s = 0; s < kSectionCount; ++s) {
        counts[s] = c[s].i;
        // A text cannot hold more lines than bytes.
        if (counts[s] < 0 || counts[s] > end - text) return false;
    }
    for (int32_t s = 0; s < kSectionCount; ++s) {
        Kind kind = kFileOrder[s];
        const RegistryMap& reg = registry.reg[kind];
        const int32_t count = *SizesOf(kind).count;
        std::vector<MergeLine>& lines = mergelines[s];
        lines.clear();
        for (int32_t i = 0; i < counts[s]; ++i) {
            MergeLine l;
            if (!ScanLine(&next, end, kMergeForms[s], l.v)) return false;
            int32_t id = l.v[0].i;
            l.index = id >= 0 && id < reg.count ? reg.entries[id] : -1;
            if (l.index >= count) return false;  // the registry names an item that is gone
            if (l.index < 0) l.index = -1;
            lines.push_back(l);
        }
    }
    return true;
}

void ApplyLines() {
    Store& st = store;
    for (const MergeLine& l : mergelines[M_OBJS]) {
        if (l.index < 0) continue;
        st.objs.rec[l.index].colour = l.v[1].u;
        st.objs.rec[l.index].depth = ReadDepth(l.v[2].f);
    }
    for (const MergeLine& l : mergelines[M_VERTS]) {
        if (l.index < 0) continue;
        PointVertex& p = st.verts.rec[l.index];
        p.x = l.v[1].f;
        p.y = l.v[2].f;
        p.tu = ReadOld(p.x, l.v[3].f);
        p.tv = ReadOld(p.y, l.v[4].f);
        p.colour = l.v[6].u;
        // The line's obj value is taken as an obj index; one that names no obj leaves z alone.
        int32_t obj = l.v[5].i;
        if (obj >= 0 && obj < st.nof_objs) p.z = st.objs.rec[obj].depth;
    }
    for (const MergeLine& l : mergelines[M_RODS])
        if (l.index >= 0) st.rods.len[l.index] = l.v[3].f;
    for (const MergeLine& l : mergelines[M_STICKS]) {
        if (l.index < 0) continue;
        st.sticks.len[l.index] = l.v[3].f;
        st.sticks.strength[l.index] = ReadStrength(l.v[4].f);
        st.sticks.explosiveness[l.index] = l.v[5].f;
    }
    for (const MergeLine& l : mergelines[M_SPRINGS]) {
        if (l.index < 0) continue;
        SpringColumns& c = st.springs;
        c.len[l.index] = l.v[3].f;
        c.k[l.index] = ReadPerStep(l.v[4].f);
        c.d[l.index] = ReadDamping(l.v[5].f);
        c.k1[l.index] = l.v[7].f;
        c.k2[l.index] = l.v[8].f;
    }
    for (const MergeLine& l : mergelines[M_ANCHORS]) {
        if (l.index < 0) continue;
        st.anchors.x[l.index] = l.v[2].f;
        st.anchors.y[l.index] = l.v[3].f;
    }
    for (const MergeLine& l : mergelines[M_HSLOTS]) {
        // Carriers are references, which a merge never changes; a guiding line (-1 or -2) is a
        // value. Any other V1 names no way to hold the slot and is passed over.
        if (l.index < 0 || !(l.v[2].f == -1 || l.v[2].f == -2)) continue;
        st.hslots.V1[l.index] = l.v[2].f;
        st.hslots.V2[l.index] = l.v[3].f;
    }
    for (const MergeLine& l : mergelines[M_VSLOTS])
        if (l.index >= 0) st.vslots.x[l.index] = l.v[2].f;
    for (const MergeLine& l : mergelines[M_ROCKETS]) {
        if (l.index < 0) continue;
        st.rockets.angle[l.index] = ReadAngle(l.v[3].f);
        st.rockets.force[l.index] = ReadPerStep(l.v[4].f);
    }
    for (const MergeLine& l : mergelines[M_CHARGES])
        if (l.index >= 0) st.charges.charge[l.index] = l.v[2].f;
    for (const MergeLine& l : mergelines[M_HEATS])
        if (l.index >= 0) st.heats.heat[l.index] = l.v[2].f;
    for (const MergeLine& l : mergelines[M_LOGICS]) {
        if (l.index < 0) continue;
        const int32_t i = l.index;
        LogicColumns& c = st.logics;
        // A connection lives in the value slots that the line overwrites: close it first.
        if (c.type[i] == OP_DBQRY) CloseDbqryConnection(i);
        int32_t type = l.v[9].i & 0xFF;
        if (!IsOpcode(type)) type = OP_REG;
        uint8_t enabled = static_cast<uint8_t>(l.v[7].i & 0xFF);
        PointVertex& p = c.rec[i];
        p.x = l.v[1].f;
        p.y = l.v[2].f;
        p.z = l.v[3].f;
        p.tu = type == OP_DBQRY ? 0.0f : l.v[4].f;
        p.tv = type == OP_DBQRY ? 0.0f : l.v[5].f;
        p.colour = enabled ? 0xFFF0FFD0u : 0xFFC0C0D0u;
        c.enabled[i] = enabled;
        c.edge[i] = l.v[8].f;
        c.type[i] = static_cast<uint8_t>(type);
    }
}

}  // namespace

int32_t MergeModel(char* text) {
    int32_t was = PausePhysics(0);
    SetBusyCursor(1);
    bool scene = false;
    StatesLine states;
    int32_t counts[kSectionCount] = {};
    if (!text || !CheckText(text, &scene, &states, counts)) {
        if (was && !phys.servicing) ResumePhysics(was, 0);
        SetBusyCursor(0);
        return 0;
    }
    ApplyLines();
    SceneStates& s = shell.states;
    int32_t showverts = scene ? states.v[STATE_SHOWVERTS] : s.showverts & (kVertsShown | kSpritesOff);
    s.showverts = kSpritesOff;
    if (counts[M_VERTS] > 0) {
        SortVertsByDepth();
        FillLineIndexBuffer();
    } else if (counts[M_RODS] > 0 || counts[M_STICKS] > 0) {
        FillLineIndexBuffer();
    }
    UpdateSelectionSummary();
    if (scene) ApplyViewAndOptionStates(states, true);
    s.showverts = showverts ^ (kVertsShown | kSpritesOff);
    SendMainMessage(UM_SET_SHOWVERTS, StateWParam(showverts), 0);
    UpdateView(0, -3);
    if (MainWindowHasMenu()) SyncMenuChecks();
    if (was && !phys.servicing) ResumePhysics(was, 0);
    SetBusyCursor(0);
    return 1;
}
