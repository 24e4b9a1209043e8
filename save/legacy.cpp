#include "save/legacy.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/create.h"
#include "engine/pause.h"
#include "model/kinds.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/states.h"
#include "model/store.h"
#include "save/format.h"
#include "save/load.h"
#include "save/numbers.h"
#include "save/read.h"

namespace {

constexpr int32_t kLegacySections = 10;
constexpr Kind kLegacyOrder[kLegacySections] = {
    KIND_OBJ, KIND_VERT, KIND_ROD, KIND_STICK, KIND_SPRING, KIND_PIN, KIND_ANCHOR, KIND_HSLOT, KIND_VSLOT, KIND_ROCKET};
enum : int32_t { L_OBJS, L_VERTS, L_RODS, L_STICKS, L_SPRINGS, L_PINS, L_ANCHORS, L_HSLOTS, L_VSLOTS, L_ROCKETS };

// One field per letter: d "%d", x "%x", g "%g"; the first is the id.
constexpr const char* kLegacyForms[kLegacySections] = {
    "dxgd", "dggggd", "dddgd", "dddgggd", "dddgggdggd", "dddd", "ddggd", "ddggd", "ddgd", "dddggd",
};
constexpr int32_t kMaxFields = 10;

union Field {
    int32_t i;
    uint32_t u;
    float f;
};

struct LegacyLine {
    Field v[kMaxFields];
};

// The working data of one read, kept between reads so that its storage is reused.
struct LegacyReader {
    std::vector<LegacyLine> lines[kLegacySections];
    std::unordered_map<int32_t, int32_t> firstline[kLegacySections];  // id -> first line bearing it
    std::unordered_map<uint32_t, int32_t> vertbyfloat;                 // bits of (float)id -> first line
    std::unordered_map<int32_t, int32_t> groupat;                     // group -> position in the list
};

LegacyReader legacy;

// Lines here are scanned on through the rest of the text, while the number scanner looks for the
// end of its field up to a NUL; so the field is cut at the white space that ends it, which no
// number can run across, and each field costs its own length only.
bool ScanTextFloat(const char*& p, float& out) {
    char* q = const_cast<char*>(p);  // inside the reader's writable text
    while (IsTextSpace(*q)) ++q;
    char* end = q;
    while (*end && !IsTextSpace(*end)) ++end;
    char held = *end;
    *end = 0;
    const char* at = q;
    bool ok = ScanFloat(at, out);
    *end = held;
    if (ok) p = at;
    return ok;
}

bool ScanForm(const char*& p, const char* form, Field* out) {
    for (int32_t k = 0; form[k]; ++k) {
        bool ok = form[k] == 'd' ? ScanInt(p, out[k].i) : form[k] == 'x' ? ScanHex(p, out[k].u) : ScanTextFloat(p, out[k].f);
        if (!ok) return false;
    }
    return true;
}

// The stepping of this version: from the start of the previous line, the next CR must come
// before the end of the text; the line starts after the white space that follows it.
bool StepLine(const char** line, const char* end) {
    const char* cr = static_cast<const char*>(std::memchr(*line, '\r', static_cast<size_t>(end - *line)));
    if (!cr) return false;
    const char* p = cr;
    while (IsTextSpace(*p)) ++p;
    *line = p;
    return true;
}

uint32_t FloatKey(float v) { return std::bit_cast<uint32_t>(v == 0 ? 0.0f : v); }

struct LegacyRead {
    bool scene = false;
    float x = 0, y = 0, zoom = 1;
    int32_t states[10] = {};
    int32_t counts[kLegacySections] = {};
    int32_t before[KIND_COUNT] = {};
    int32_t nextgroup = 0;
    int32_t ngroups = 0;
    float dx = 0, dy = 0;
};

int32_t Resolve(const LegacyRead& r, int32_t section, int32_t id) {
    auto it = legacy.firstline[section].find(id);
    return it == legacy.firstline[section].end() ? -1 : r.before[kLegacyOrder[section]] + it->second;
}

// Everything that can refuse the text: lines, counts, limits and references, all resolved into
// the line records; the store is not touched.
bool CheckLegacy(LegacyRead& r, char* text, int32_t asmodel, float tx, float ty) {
    if (MatchMagicLine14(text, 1)) r.scene = true;
    else if (MatchMagicLine14(text, 0)) r.scene = false;
    else return false;
    const char* end = text + std::strlen(text);
    const char* line = text;
    while (IsTextSpace(*line)) ++line;
    if (r.scene) {
        const char* p = line;
        if (!ScanTextFloat(p, r.x) || !ScanTextFloat(p, r.y) || !ScanTextFloat(p, r.zoom)) return false;
        for (int32_t i = 3; i < 10; ++i)
            if (!ScanInt(p, r.states[i])) return false;
        if (!StepLine(&line, end)) return false;
    }
    {
        const char* p = line;
        for (int32_t s = 0; s < kLegacySections; ++s)
            if (!ScanInt(p, r.counts[s])) return false;
    }
    for (int32_t s = 0; s < kLegacySections; ++s) {
        Kind kind = kLegacyOrder[s];
        if (r.counts[s] < 0 || static_cast<int64_t>(r.before[kind]) + r.counts[s] > SizesOf(kind).limit) return false;
    }
    // First pass: every line scanned, ids and groups collected.
    double sumx = 0, sumy = 0;
    legacy.groupat.clear();
    legacy.vertbyfloat.clear();
    for (int32_t s = 0; s < kLegacySections; ++s) {
        std::vector<LegacyLine>& lines = legacy.lines[s];
        lines.clear();
        legacy.firstline[s].clear();
        const char* form = kLegacyForms[s];
        const int32_t nfields = static_cast<int32_t>(std::strlen(form));
        for (int32_t i = 0; i < r.counts[s]; ++i) {
            if (!StepLine(&line, end)) return false;
            LegacyLine l;
            const char* p = line;
            if (!ScanForm(p, form, l.v)) return false;
            legacy.firstline[s].emplace(l.v[0].i, i);
            if (s == L_VERTS) {
                legacy.vertbyfloat.emplace(FloatKey(static_cast<float>(l.v[0].i)), i);
                sumx += l.v[1].f;
                sumy += l.v[2].f;
            } else {
                int32_t g = l.v[nfields - 1].i;
                if (g >= 0) legacy.groupat.emplace(g, static_cast<int32_t>(legacy.groupat.size()));
            }
            lines.push_back(l);
        }
    }
    r.ngroups = static_cast<int32_t>(legacy.groupat.size());
    if (asmodel) {
        if (r.counts[L_VERTS] == 0) {
            r.dx = tx;
            r.dy = ty;
        } else {
            float n = static_cast<float>(r.counts[L_VERTS]);
            r.dx = tx - static_cast<float>(sumx) / n;
            r.dy = ty - static_cast<float>(sumy) / n;
        }
    }
    // References.
    auto vert = [&](Field& f) { return (f.i = Resolve(r, L_VERTS, f.i)) >= 0; };
    int32_t lastobj = -1;
    for (LegacyLine& l : legacy.lines[L_VERTS]) {
        // The verts of an obj must stand together and in obj order, as the store keeps them.
        int32_t obj = Resolve(r, L_OBJS, l.v[5].i);
        if (obj < 0 || obj < lastobj) return false;
        l.v[5].i = lastobj = obj;
    }
    for (int32_t s : {L_RODS, L_STICKS, L_SPRINGS, L_PINS})
        for (LegacyLine& l : legacy.lines[s])
            if (!vert(l.v[1]) || !vert(l.v[2])) return false;
    for (LegacyLine& l : legacy.lines[L_SPRINGS])
        if (l.v[6].i >= 0 && (l.v[6].i = Resolve(r, L_SPRINGS, l.v[6].i)) < 0) return false;
    for (int32_t s : {L_ANCHORS, L_HSLOTS, L_VSLOTS, L_ROCKETS})
        for (LegacyLine& l : legacy.lines[s])
            if (!vert(l.v[1])) return false;
    for (LegacyLine& l : legacy.lines[L_ROCKETS])
        if (l.v[2].i >= 0 && !vert(l.v[2])) return false;
    for (LegacyLine& l : legacy.lines[L_HSLOTS]) {
        float& v1 = l.v[2].f;
        float& v2 = l.v[3].f;
        if (asmodel && v1 == -1) v2 += r.dy;
        else if (asmodel && v1 == -2) v2 += r.dx;
        if (v1 >= 0) {
            auto a = legacy.vertbyfloat.find(FloatKey(v1)), b = legacy.vertbyfloat.find(FloatKey(v2));
            if (a == legacy.vertbyfloat.end() || b == legacy.vertbyfloat.end()) return false;
            v1 = static_cast<float>(r.before[KIND_VERT] + a->second);
            v2 = static_cast<float>(r.before[KIND_VERT] + b->second);
        } else if (v1 != -1 && v1 != -2) {
            return false;  // neither a line nor carriers: the slot could not be held
        }
    }
    return true;
}

// Grows every kind that needs room, once, by whole steps; all or nothing. Objs and verts need room
// for their count, the others one slot beyond it. Sets *grew when columns other than the objs'
// moved.
bool GrowLegacy(const LegacyRead& r, bool* grew) {
    int32_t oldcap[kLegacySections];
    for (int32_t s = 0; s < kLegacySections; ++s) {
        Kind kind = kLegacyOrder[s];
        KindSizes z = SizesOf(kind);
        oldcap[s] = *z.cap;
        int64_t need = static_cast<int64_t>(*z.count) + r.counts[s] + (kind == KIND_OBJ || kind == KIND_VERT ? 0 : 1);
        if (*z.cap >= need) continue;
        int64_t steps = (need - *z.cap + *z.grow - 1) / *z.grow;
        int32_t cap = static_cast<int32_t>(std::min<int64_t>(*z.cap + steps * *z.grow, z.limit));
        if (cap <= *z.cap) continue;
        if (!ReallocateKind(kind, cap, *z.count)) {
            for (int32_t j = 0; j < s; ++j) {
                KindSizes y = SizesOf(kLegacyOrder[j]);
                if (*y.cap != oldcap[j] && ReallocateKind(kLegacyOrder[j], oldcap[j], *y.count)) *y.cap = oldcap[j];
            }
            return false;
        }
        *z.cap = cap;
        if (kind != KIND_OBJ) *grew = true;
    }
    return true;
}

int32_t NewGroup(const LegacyRead& r, int32_t g) { return g < 0 ? g : r.nextgroup + legacy.groupat.at(g); }

void ApplyLegacy(const LegacyRead& r, float vertsize) {
    Store& st = store;
    for (int32_t s = 0; s < kLegacySections; ++s) *SizesOf(kLegacyOrder[s]).count += r.counts[s];
    const float dx = r.dx, dy = r.dy;
    auto rows = [&](int32_t s, auto fill) {
        const std::vector<LegacyLine>& lines = legacy.lines[s];
        for (size_t i = 0; i < lines.size(); ++i) fill(r.before[kLegacyOrder[s]] + static_cast<int32_t>(i), lines[i].v);
    };
    rows(L_OBJS, [&](int32_t at, const Field* v) {
        st.objs.rec[at] = ObjRecord{-1, 0, v[1].u, ReadDepth(v[2].f), NewGroup(r, v[3].i)};
    });
    rows(L_VERTS, [&](int32_t at, const Field* v) {
        int32_t obj = v[5].i;
        ObjRecord& o = st.objs.rec[obj];
        if (o.firstvert < 0 || o.firstvert > at) o.firstvert = at;
        ++o.nverts;
        float x = v[1].f + dx, y = v[2].f + dy;
        st.verts.StartRow(at, PointVertex{x, y, o.depth, vertsize, o.colour, 0, ReadOld(x, v[3].f), ReadOld(y, v[4].f)}, obj);
        std::memset(st.verts.ctfn[at].bytes, 0, kVertTextBytes);
    });
    rows(L_RODS, [&](int32_t at, const Field* v) {
        st.rods.V1V2[at] = PackV1V2(v[1].i, v[2].i);
        st.rods.len[at] = v[3].f;
        st.rods.group[at] = NewGroup(r, v[4].i);
        ++st.verts.nrods[v[1].i];
        ++st.verts.nrods[v[2].i];
    });
    rows(L_STICKS, [&](int32_t at, const Field* v) {
        st.sticks.V1V2[at] = PackV1V2(v[1].i, v[2].i);
        st.sticks.len[at] = v[3].f;
        st.sticks.strength[at] = ReadStrength(v[4].f);
        st.sticks.explosiveness[at] = v[5].f;
        st.sticks.group[at] = NewGroup(r, v[6].i);
    });
    rows(L_SPRINGS, [&](int32_t at, const Field* v) {
        SpringColumns& c = st.springs;
        c.V1V2[at] = PackV1V2(v[1].i, v[2].i);
        c.len[at] = v[3].f;
        c.k[at] = ReadPerStep(v[4].f);
        c.d[at] = ReadDamping(v[5].f);
        // -1 none and -2 oscillating are the only other links the physics knows.
        c.spring[at] = v[6].i >= 0 || v[6].i == -2 ? v[6].i : -1;
        c.k1[at] = v[7].f;
        c.k2[at] = v[8].f;
        c.group[at] = NewGroup(r, v[9].i);
    });
    rows(L_PINS, [&](int32_t at, const Field* v) {
        st.pins.V1V2[at] = PackV1V2(v[1].i, v[2].i);
        st.pins.group[at] = NewGroup(r, v[3].i);
    });
    rows(L_ANCHORS, [&](int32_t at, const Field* v) {
        st.anchors.V[at] = static_cast<uint16_t>(v[1].i);
        st.anchors.x[at] = v[2].f + dx;
        st.anchors.y[at] = v[3].f + dy;
        st.anchors.group[at] = NewGroup(r, v[4].i);
    });
    rows(L_HSLOTS, [&](int32_t at, const Field* v) {
        st.hslots.V[at] = static_cast<uint16_t>(v[1].i);
        st.hslots.V1[at] = v[2].f;
        st.hslots.V2[at] = v[3].f;
        st.hslots.group[at] = NewGroup(r, v[4].i);
    });
    rows(L_VSLOTS, [&](int32_t at, const Field* v) {
        st.vslots.V[at] = static_cast<uint16_t>(v[1].i);
        st.vslots.x[at] = v[2].f + dx;
        st.vslots.group[at] = NewGroup(r, v[3].i);
    });
    rows(L_ROCKETS, [&](int32_t at, const Field* v) {
        RocketColumns& c = st.rockets;
        c.V[at] = static_cast<uint16_t>(v[1].i);
        c.Vrot[at] = v[2].i >= 0 ? v[2].i : -1;
        c.angle[at] = ReadAngle(v[3].f);
        c.force[at] = ReadPerStep(v[4].f);
        c.group[at] = NewGroup(r, v[5].i);
    });
}

uintptr_t WParam(int32_t v) { return static_cast<uintptr_t>(static_cast<intptr_t>(v)); }

void ApplyLegacyStates(const LegacyRead& r) {
    SceneStates& s = shell.states;
    // A text may come from anywhere: a view that cannot be shown keeps the current one.
    if (std::isfinite(r.x)) s.x = r.x;
    if (std::isfinite(r.y)) s.y = r.y;
    if (r.zoom >= kMinZoom && r.zoom <= kMaxZoom) s.zoom = r.zoom;
    // The text's states line holds the table's first ten slots: the view is applied above, the run
    // state not at all.
    for (int32_t slot = STATE_GRAVITY; slot <= STATE_SHOWGRID; ++slot) {
        const SceneState& row = kSceneStates[slot];
        SendMainMessage(row.setter, WParam(FitState(row, r.states[slot])), 0);
    }
    // The states this version lacks, as any text too old to carry them gives them, in this order.
    constexpr StateSlot kLacking[] = {STATE_SHOWRODS, STATE_SHOWCONSTRAINTS, STATE_SHOWVERTS, STATE_NONMETABALLIC,
                                      STATE_SPEED, STATE_BREAKS, STATE_BLACKHOLES, STATE_WEAKGRAV, STATE_ADIABATICS,
                                      STATE_HIPREC, STATE_DETERMINISTIC, STATE_AUTOJOIN};
    for (const StateSlot slot : kLacking) {
        const SceneState& row = kSceneStates[slot];
        SendMainMessage(row.setter, WParam(SavedState(row, row.missing)), 0);
    }
    s.autostart = kSceneStates[STATE_AUTOSTART].missing;
    s.snapsize = kSceneStates[STATE_SNAPSIZE].missing;
    s.linewidth = 4;  // not the newer texts' missing 1
    SetEditBoxText(ID_S_SNAPSIZE, std::to_string(s.snapsize));
    SetEditBoxText(ID_S_LINEWIDTH, std::to_string(s.linewidth));
}

}  // namespace

int32_t ParseModelLegacy(char* text, int32_t asmodel, float targetx, float targety) {
    int32_t was = PausePhysics(0);
    LegacyRead r;
    for (int32_t k = 0; k < KIND_COUNT; ++k) r.before[k] = *SizesOf(static_cast<Kind>(k)).count;
    r.nextgroup = editor.nextgroup;
    const float vertsize = 8 * shell.states.zoom * (shell.states.metaballics ? 4 : 1);
    bool grew = false;
    if (!text || !CheckLegacy(r, text, asmodel, targetx, targety) || !GrowLegacy(r, &grew)) {
        if (grew) ResetDevice(0);  // columns that moved and moved back
        ResumeAfterEdit(was);
        return 0;
    }
    ApplyLegacy(r, vertsize);
    editor.nextgroup = r.nextgroup + r.ngroups;
    RefreshAfterBatch(grew, true, true);
    UpdateSelectionSummary();
    if (asmodel) {
        for (int32_t k = 0; k < kSelectableKinds; ++k) {
            SelectionList& list = editor.sel[k];
            int32_t now = *SizesOf(static_cast<Kind>(k)).count;
            list.count = now - r.before[k];  // 0 for the kinds this version lacks
            for (int32_t i = 0; i < list.count; ++i) list.items[i] = r.before[k] + i;
        }
        UpdateSelectionSummary();
    } else if (r.scene) {
        ApplyLegacyStates(r);
    }
    UpdateView(0, -2);
    ResumeAfterEdit(was);
    return 1;
}
