#include "save/read.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/create.h"
#include "engine/pause.h"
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
#include "save/versions.h"

namespace {

// [SECTION] Versions

// What a version fixes about its lines. Older versions differ only in these, so each joins as a
// row of kVersions with its class.
struct TextClass {
    int32_t nstates;       // values on the states line
    int32_t ncounts;       // values on the counts line; a missing logics count is 0
    const char* vertform;  // fields of a vert line (letters as in kForms)
    int32_t quoting;       // ParseQuotedText mode of the vert text, -1 for none
};

constexpr TextClass kClassA = {kStateCount, kSectionCount, "dggggdx", 0};
// The older versions: fewer states, no logics section before class C, texts with backslash
// escapes in C, no vert text in E and no vert colour in F. The text of class G came before E's.
constexpr TextClass kClassB = {28, kSectionCount, "dggggdx", 0};
constexpr TextClass kClassC = {28, kSectionCount, "dggggdx", 1};
constexpr TextClass kClassD = {24, kSectionCount - 1, "dggggdx", 0};
constexpr TextClass kClassE = {24, kSectionCount - 1, "dggggdx", -1};
constexpr TextClass kClassF = {24, kSectionCount - 1, "dggggd", -1};
constexpr TextClass kClassG = {19, kSectionCount - 1, "dggggdx", 0};

struct TextVersion {
    int32_t (*match)(char*, int32_t);
    int32_t scene;
    const TextClass* cls;
};

// Tried in order: scene versions newest first, then model versions.
constexpr TextVersion kVersions[] = {
    {MatchMagicLine23, 1, &kClassA},
    {MatchMagicLine22, 1, &kClassB},
    {MatchMagicLine21, 1, &kClassC},
    {MatchMagicLine20, 1, &kClassD},
    {MatchMagicLine19, 1, &kClassE},
    {MatchMagicLine18, 1, &kClassF},
    {MatchMagicLine16, 1, &kClassG},
    {MatchMagicLine23, 0, &kClassA},  // model 1.9, also that of scene 2.2
    {MatchMagicLine21, 0, &kClassC},  // model 1.8
    {MatchMagicLine20, 0, &kClassD},  // model 1.7
    {MatchMagicLine19, 0, &kClassE},  // model 1.5
    {MatchMagicLine18, 0, &kClassF},  // model 1.4
};

// [SECTION] Line forms

// One field per letter: d "%d", x "%x", g "%g". Sections in file order; a vert line, in the
// current form "dggggdx" (id x y vx vy obj colour) and then the quoted text, has its class's form.
constexpr const char* kForms[kSectionCount] = {
    "dxgd",              // objs: id colour level group
    nullptr,             // verts: the form of the text's class
    "dddgd",             // rods: id V1 V2 len group
    "dddgggd",           // sticks: id V1 V2 len strength explosiveness group
    "dddgggdggd",        // springs: id V1 V2 len k d spring k1 k2 group
    "dddd",              // pins: id V1 V2 group
    "ddggd",             // anchors: id V x y group
    "ddggd",             // hslots: id V V1 V2 group
    "ddgd",              // vslots: id V x group
    "dddggd",            // rockets: id V Vrot angle force group
    "ddgd",              // charges: id V charge group
    "ddgd",              // heats: id V heat group
    "dgggggxdgdddddd",   // logics: id x y z val1 val2 col enabled edge type l1 l2 l3 l4 group
};
constexpr int32_t kMaxFields = 15;

enum Section : int32_t {
    SEC_OBJS, SEC_VERTS, SEC_RODS, SEC_STICKS, SEC_SPRINGS, SEC_PINS, SEC_ANCHORS, SEC_HSLOTS,
    SEC_VSLOTS, SEC_ROCKETS, SEC_CHARGES, SEC_HEATS, SEC_LOGICS
};

union Field {
    int32_t i;
    uint32_t u;
    float f;
};

struct ItemLine {
    Field v[kMaxFields];
};

// Where a vert line's quoted text stands, for decoding it once the store may change.
struct VertTextAt {
    char* line;
    char* cr;       // the line's CR, null for the last line of the text
    bool quoted;    // the line carries a quoted text
};

// Working data of one read, kept between reads so that its storage is reused.
struct ReaderState {
    std::vector<ItemLine> lines[kSectionCount];
    std::vector<VertTextAt> verttexts;
    std::vector<int32_t> groupsseen;
};

ReaderState reader;

// [SECTION] Lines

char* SkipSpace(char* p) {
    while (IsTextSpace(*p)) ++p;
    return p;
}

struct LineCursor {
    char* next = nullptr;  // start of the next line; null once a line had no CR
    char* end = nullptr;   // the text's NUL
};

// A line, NUL-terminated at its CR until Restore.
struct TextLine {
    char* start = nullptr;
    char* cr = nullptr;
    void Restore() const {
        if (cr) *cr = '\r';
    }
};

bool TakeLine(LineCursor& c, TextLine* line) {
    if (!c.next) return false;
    line->start = c.next;
    int32_t remaining = static_cast<int32_t>(c.end - c.next);
    line->cr = NextLine(c.next, &remaining);
    if (line->cr) {
        *line->cr = 0;
        c.next = SkipSpace(line->cr + 1);
    } else {
        c.next = nullptr;
    }
    return true;
}

// Scans a NUL-terminated line with a form; every field must convert. Text after the last field
// is ignored.
bool ScanForm(const char* line, const char* form, Field* out) {
    const char* p = line;
    for (int32_t k = 0; form[k]; ++k) {
        bool ok = form[k] == 'd' ? ScanInt(p, out[k].i) : form[k] == 'x' ? ScanHex(p, out[k].u) : ScanFloat(p, out[k].f);
        if (!ok) return false;
    }
    return true;
}

// Decodes a quoted text: the core of ParseQuotedText. `data` receives the decoded bytes without
// the terminating NUL, `zero` whether one of them was 0.
int32_t DecodeQuoted(const char* line, const char** content, int32_t mode, char* buffer, int32_t capacity,
                     int32_t* data, bool* zero) {
    const char* q = std::strchr(line, '"');
    if (!q) return 0;
    ++q;
    if (content) *content = q;
    int32_t n = 0;
    bool sawzero = false;
    // Escapes take their digits as the signed bytes they are; only the low 8 bits are kept.
    auto h = [](char c) { return c <= '9' ? c - 48 : c - 55; };
    while (*q != '"') {
        if (!*q) return 0;
        char c = *q++;
        if (mode == 0 && c == '%') {
            if (!q[0] || !q[1]) return 0;
            c = static_cast<char>((16 * h(q[0]) + h(q[1])) & 0xFF);
            q += 2;
        } else if (mode != 0 && c == '\\') {
            if (!q[0]) return 0;
            c = *q++;
        }
        if (buffer && n < capacity) buffer[n] = c;
        sawzero |= c == 0;
        ++n;
    }
    *data = n;
    *zero = sawzero;
    return 1;
}

// [SECTION] States

bool ScanStates(const char* line, const TextClass& cls, StatesLine* t) {
    const char* p = line;
    if (!ScanFloat(p, t->x) || !ScanFloat(p, t->y) || !ScanFloat(p, t->zoom)) return false;
    for (int32_t i = STATE_PHYSICS; i < cls.nstates; ++i)
        if (!ScanInt(p, t->v[i])) return false;
    return true;
}


void ApplyStates(const StatesLine& t, int32_t open) {
    ApplyViewAndOptionStates(t, false);
    // Only a scene opened as a file sets the window: a pasted one leaves its size and fullscreen
    // as they are.
    if (!open) return;
    const int32_t width = t.v[STATE_WIDTH], height = t.v[STATE_HEIGHT], fullscreen = t.v[STATE_FULLSCREEN];
    SendMainMessage(UM_SET_WINDOWSIZE, StateWParam(width), height);
    if (fullscreen && !mainwnd.infullscreen) {
        // The window enters fullscreen once its layout is done.
        mainwnd.pendingautostart = t.v[STATE_AUTOSTART];
        mainwnd.pendingguiready = mainwnd.guiready;
        mainwnd.guiready = 0;
        mainwnd.fullscreenpending = 1;
    }
}

// [SECTION] The read

struct Read {
    int32_t before[KIND_COUNT] = {};  // store counts when the read started, by Kind
    int32_t nextgroup = 0;
    int32_t counts[kSectionCount] = {};  // the text's, in file order
    int32_t raised[KIND_COUNT] = {};     // before + the text's count, by Kind
    bool scene = false;
    const TextClass* cls = nullptr;
    StatesLine states;
    double sumx = 0, sumy = 0;
    float dx = 0, dy = 0;
    float vertsize = 0, logicsize = 0;
    char* body = nullptr;  // first line after the counts line
};

int32_t CountOf(Kind kind) { return *SizesOf(kind).count; }

// The line ordinal of the first line of a section bearing the id, or -1.
int32_t Ordinal(Kind kind, int32_t id) {
    const std::vector<IdPair>& map = idmaps.kind[kind];
    int32_t at = FindFirstIdIndex(map.data(), static_cast<int32_t>(map.size()), id);
    return at < 0 ? -1 : map[at].value;
}

// The store index of the item that a reference to the text's ids names, or -1.
int32_t ResolveIn(const Read& r, Kind kind, int32_t id) {
    int32_t ordinal = Ordinal(kind, id);
    return ordinal < 0 ? -1 : r.before[kind] + ordinal;
}

// A logic operand: resolved among the text's items of the kind; an id no line bears still names
// an item by index when it is below the kind's raised count.
int32_t ResolveOperand(const Read& r, char letter, int32_t value) {
    static constexpr char kLetters[] = "VLrsSPACHhvRO";  // in Kind order
    if (value < 0) return -1;
    const char* at = letter ? std::strchr(kLetters, letter) : nullptr;
    if (!at) return -1;
    Kind kind = static_cast<Kind>(at - kLetters);
    int32_t index = ResolveIn(r, kind, value);
    if (index >= 0) return index;
    return value < r.raised[kind] ? value : -1;
}

// The carrier of an hslot, written as a float: an id when it is a whole number in int range.
int32_t CarrierId(float v, bool* ok) {
    *ok = std::isfinite(v) && v >= 0 && v < 2147483648.0f;
    return *ok ? static_cast<int32_t>(v) : 0;
}

bool ReadHeader(Read& r, LineCursor& c) {
    TextLine line;
    if (r.scene) {
        if (!TakeLine(c, &line)) return false;
        bool ok = ScanStates(line.start, *r.cls, &r.states);
        line.Restore();
        if (!ok) return false;
        FillOlderStates(&r.states, r.cls->nstates);
        ClampStates(&r.states);
    }
    if (!TakeLine(c, &line)) return false;
    const char* p = line.start;
    bool ok = true;
    for (int32_t s = 0; s < r.cls->ncounts && ok; ++s) ok = ScanInt(p, r.counts[s]);
    line.Restore();
    if (!ok) return false;
    for (int32_t s = 0; s < kSectionCount; ++s) {
        Kind kind = kFileOrder[s];
        int64_t total = static_cast<int64_t>(r.before[kind]) + r.counts[s];
        if (r.counts[s] < 0 || total > SizesOf(kind).limit) return false;
        r.raised[kind] = static_cast<int32_t>(total);
    }
    r.body = c.next;
    return true;
}

// Pass 1: every item line scanned into its record; ids, groups and sums collected.
bool ScanItems(Read& r, LineCursor& c) {
    reader.verttexts.clear();
    reader.groupsseen.clear();
    for (int32_t s = 0; s < kSectionCount; ++s) {
        Kind kind = kFileOrder[s];
        std::vector<ItemLine>& lines = reader.lines[s];
        std::vector<IdPair>& map = idmaps.kind[kind];
        lines.clear();
        map.clear();
        const char* form = s == SEC_VERTS ? r.cls->vertform : kForms[s];
        int32_t nfields = static_cast<int32_t>(std::strlen(form));
        for (int32_t i = 0; i < r.counts[s]; ++i) {
            TextLine line;
            if (!TakeLine(c, &line)) return false;
            ItemLine item;
            bool ok = ScanForm(line.start, form, item.v);
            if (ok && s == SEC_VERTS) {
                VertTextAt at = {line.start, line.cr, r.cls->quoting >= 0 && std::strchr(line.start, '"') != nullptr};
                if (at.quoted) {
                    int32_t data = 0;
                    bool zero = false;
                    ok = DecodeQuoted(line.start, nullptr, r.cls->quoting, nullptr, 0, &data, &zero) &&
                         data <= kVertTextBytes;
                }
                reader.verttexts.push_back(at);
            }
            line.Restore();
            if (!ok) return false;
            map.push_back({item.v[0].i, i});
            if (s != SEC_VERTS && item.v[nfields - 1].i >= 0) reader.groupsseen.push_back(item.v[nfields - 1].i);
            if (s == SEC_VERTS || s == SEC_LOGICS) {
                r.sumx += item.v[1].f;
                r.sumy += item.v[2].f;
            }
            lines.push_back(item);
        }
    }
    std::vector<int32_t>& groups = idmaps.groups;
    groups.assign(reader.groupsseen.begin(), reader.groupsseen.end());
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    return static_cast<int32_t>(groups.size()) <= kMaxTextGroups;
}

int32_t NewGroup(const Read& r, int32_t g) {
    if (g < 0) return g;
    const std::vector<int32_t>& groups = idmaps.groups;
    return r.nextgroup + static_cast<int32_t>(std::lower_bound(groups.begin(), groups.end(), g) - groups.begin());
}

// Pass 1b: resolves every reference in place, so that applying cannot fail. References that
// must name an item of the text fail the read when they do not.
bool ResolveItems(Read& r) {
    for (Kind kind : kFileOrder) SortIdPairs(idmaps.kind[kind]);
    auto vert = [&](Field& f) { return (f.i = ResolveIn(r, KIND_VERT, f.i)) >= 0; };

    // Verts name their obj; obj ranges must come out contiguous and in obj order.
    int32_t lastobj = -1;
    for (ItemLine& l : reader.lines[SEC_VERTS]) {
        int32_t obj = ResolveIn(r, KIND_OBJ, l.v[5].i);
        if (obj < 0 || obj < lastobj) return false;
        lastobj = obj;
        l.v[5].i = obj;
    }
    for (int32_t s : {SEC_RODS, SEC_STICKS, SEC_SPRINGS, SEC_PINS})
        for (ItemLine& l : reader.lines[s])
            if (!vert(l.v[1]) || !vert(l.v[2])) return false;
    for (ItemLine& l : reader.lines[SEC_SPRINGS]) {
        int32_t& link = l.v[6].i;
        if (link >= 0) link = ResolveIn(r, KIND_SPRING, link);
        else if (link < -2) link = -1;  // -1 none and -2 oscillating are the only others
    }
    for (int32_t s : {SEC_ANCHORS, SEC_HSLOTS, SEC_VSLOTS, SEC_ROCKETS, SEC_CHARGES, SEC_HEATS})
        for (ItemLine& l : reader.lines[s])
            if (!vert(l.v[1])) return false;
    for (ItemLine& l : reader.lines[SEC_HSLOTS]) {
        float v1 = l.v[2].f;
        if (v1 >= 0) {
            bool ok1 = false, ok2 = false;
            int32_t a = CarrierId(v1, &ok1), b = CarrierId(l.v[3].f, &ok2);
            a = ok1 ? ResolveIn(r, KIND_VERT, a) : -1;
            b = ok2 ? ResolveIn(r, KIND_VERT, b) : -1;
            if (a < 0 || b < 0) {
                l.v[2].f = -1;
                l.v[3].f = 0;
            } else {
                l.v[2].f = static_cast<float>(a);
                l.v[3].f = static_cast<float>(b);
            }
        } else if (v1 != -1 && v1 != -2) {
            return false;  // neither a line nor carriers: the slot could not be held
        }
    }
    for (ItemLine& l : reader.lines[SEC_ROCKETS]) {
        int32_t& vrot = l.v[2].i;
        vrot = vrot >= 0 ? ResolveIn(r, KIND_VERT, vrot) : -1;
    }
    for (ItemLine& l : reader.lines[SEC_LOGICS]) {
        int32_t type = l.v[9].i;
        if (!IsOpcode(type)) l.v[9].i = type = OP_REG;
        for (int32_t k = 0; k < 3; ++k) l.v[10 + k].i = ResolveOperand(r, SignatureLetter(type, k), l.v[10 + k].i);
        l.v[13].i = ResolveOperand(r, 'L', l.v[13].i);
    }
    return true;
}

// Grows every kind that needs room, once, to its final capacity; all or nothing. Sets *grew
// when columns other than the objs' moved.
bool GrowColumns(const Read& r, bool* grew) {
    int32_t oldcap[KIND_COUNT];
    bool moved[KIND_COUNT] = {};
    for (int32_t k = 0; k < KIND_COUNT; ++k) {
        Kind kind = static_cast<Kind>(k);
        KindSizes z = SizesOf(kind);
        oldcap[k] = *z.cap;
        // Objs and verts need room for the count, the others one more slot beyond it.
        int64_t need = r.raised[k] + (kind == KIND_OBJ || kind == KIND_VERT ? 0 : 1);
        if (*z.cap >= need) continue;
        int64_t steps = (need - *z.cap + *z.grow - 1) / *z.grow;
        int32_t cap = static_cast<int32_t>(std::min<int64_t>(*z.cap + steps * *z.grow, z.limit));
        if (cap <= *z.cap) continue;
        if (!ReallocateKind(kind, cap, *z.count)) {
            ShowErrorBox("save/ParseModel:\r\n\r\nUnable to allocate model memory (" +
                         std::to_string(static_cast<int64_t>(cap - *z.cap) * KindRowBytes(kind)) + " bytes)");
            for (int32_t j = 0; j < k; ++j) {
                if (!moved[j]) continue;
                KindSizes y = SizesOf(static_cast<Kind>(j));
                if (ReallocateKind(static_cast<Kind>(j), oldcap[j], *y.count)) *y.cap = oldcap[j];
            }
            return false;
        }
        *z.cap = cap;
        moved[k] = true;
        if (kind != KIND_OBJ) *grew = true;
    }
    return true;
}

void DecodeVertText(const Read& r, const VertTextAt& at, char* field) {
    std::memset(field, 0, kVertTextBytes);
    if (!at.quoted || r.cls->quoting < 0) return;
    if (at.cr) *at.cr = 0;
    int32_t data = 0;
    bool zero = false;
    DecodeQuoted(at.line, nullptr, r.cls->quoting, field, kVertTextBytes, &data, &zero);
    if (at.cr) *at.cr = '\r';
}

// Writes every new row. Nothing here can fail.
void ApplyItems(const Read& r) {
    Store& st = store;
    const float dx = r.dx, dy = r.dy;
    for (int32_t k = 0; k < KIND_COUNT; ++k) *SizesOf(static_cast<Kind>(k)).count = r.raised[k];

    const std::vector<ItemLine>& objs = reader.lines[SEC_OBJS];
    for (size_t i = 0; i < objs.size(); ++i) {
        const Field* v = objs[i].v;
        st.objs.rec[r.before[KIND_OBJ] + static_cast<int32_t>(i)] =
            ObjRecord{-1, 0, v[1].u, ReadDepth(v[2].f), NewGroup(r, v[3].i)};
    }
    const std::vector<ItemLine>& verts = reader.lines[SEC_VERTS];
    for (size_t i = 0; i < verts.size(); ++i) {
        const Field* v = verts[i].v;
        int32_t at = r.before[KIND_VERT] + static_cast<int32_t>(i), obj = v[5].i;
        ObjRecord& o = st.objs.rec[obj];
        if (o.firstvert == -1 || o.firstvert > at) o.firstvert = at;
        ++o.nverts;
        float x = v[1].f + dx, y = v[2].f + dy;
        // A version without vert colours gives each vert its obj's.
        uint32_t colour = r.cls->vertform[6] ? v[6].u : o.colour;
        st.verts.StartRow(at, PointVertex{x, y, o.depth, r.vertsize, colour, 0, ReadOld(x, v[3].f), ReadOld(y, v[4].f)},
                          obj);
        DecodeVertText(r, reader.verttexts[i], st.verts.ctfn[at].bytes);
    }
    auto rows = [&](int32_t s, Kind kind, auto fill) {
        const std::vector<ItemLine>& lines = reader.lines[s];
        for (size_t i = 0; i < lines.size(); ++i) fill(r.before[kind] + static_cast<int32_t>(i), lines[i].v);
    };
    rows(SEC_RODS, KIND_ROD, [&](int32_t at, const Field* v) {
        st.rods.V1V2[at] = PackV1V2(v[1].i, v[2].i);
        st.rods.len[at] = v[3].f;
        st.rods.group[at] = NewGroup(r, v[4].i);
        ++st.verts.nrods[v[1].i];
        ++st.verts.nrods[v[2].i];
    });
    rows(SEC_STICKS, KIND_STICK, [&](int32_t at, const Field* v) {
        StickColumns& c = st.sticks;
        c.V1V2[at] = PackV1V2(v[1].i, v[2].i);
        c.len[at] = v[3].f;
        c.strength[at] = ReadStrength(v[4].f);
        c.explosiveness[at] = v[5].f;
        c.group[at] = NewGroup(r, v[6].i);
    });
    rows(SEC_SPRINGS, KIND_SPRING, [&](int32_t at, const Field* v) {
        SpringColumns& c = st.springs;
        c.V1V2[at] = PackV1V2(v[1].i, v[2].i);
        c.len[at] = v[3].f;
        c.k[at] = ReadPerStep(v[4].f);
        c.d[at] = ReadDamping(v[5].f);
        c.spring[at] = v[6].i;
        c.k1[at] = v[7].f;
        c.k2[at] = v[8].f;
        c.group[at] = NewGroup(r, v[9].i);
    });
    rows(SEC_PINS, KIND_PIN, [&](int32_t at, const Field* v) {
        st.pins.V1V2[at] = PackV1V2(v[1].i, v[2].i);
        st.pins.group[at] = NewGroup(r, v[3].i);
    });
    rows(SEC_ANCHORS, KIND_ANCHOR, [&](int32_t at, const Field* v) {
        st.anchors.V[at] = static_cast<uint16_t>(v[1].i);
        st.anchors.x[at] = v[2].f + dx;
        st.anchors.y[at] = v[3].f + dy;
        st.anchors.group[at] = NewGroup(r, v[4].i);
    });
    rows(SEC_HSLOTS, KIND_HSLOT, [&](int32_t at, const Field* v) {
        float v1 = v[2].f, v2 = v[3].f;
        if (v1 == -1) v2 += dy;
        else if (v1 == -2) v2 += dx;
        st.hslots.V[at] = static_cast<uint16_t>(v[1].i);
        st.hslots.V1[at] = v1;
        st.hslots.V2[at] = v2;
        st.hslots.group[at] = NewGroup(r, v[4].i);
    });
    rows(SEC_VSLOTS, KIND_VSLOT, [&](int32_t at, const Field* v) {
        st.vslots.V[at] = static_cast<uint16_t>(v[1].i);
        st.vslots.x[at] = v[2].f + dx;
        st.vslots.group[at] = NewGroup(r, v[3].i);
    });
    rows(SEC_ROCKETS, KIND_ROCKET, [&](int32_t at, const Field* v) {
        RocketColumns& c = st.rockets;
        c.V[at] = static_cast<uint16_t>(v[1].i);
        c.Vrot[at] = v[2].i;
        c.angle[at] = ReadAngle(v[3].f);
        c.force[at] = ReadPerStep(v[4].f);
        c.group[at] = NewGroup(r, v[5].i);
    });
    rows(SEC_CHARGES, KIND_CHARGE, [&](int32_t at, const Field* v) {
        st.charges.V[at] = static_cast<uint16_t>(v[1].i);
        st.charges.charge[at] = v[2].f;
        st.charges.group[at] = NewGroup(r, v[3].i);
    });
    rows(SEC_HEATS, KIND_HEAT, [&](int32_t at, const Field* v) {
        st.heats.V[at] = static_cast<uint16_t>(v[1].i);
        st.heats.heat[at] = v[2].f;
        st.heats.group[at] = NewGroup(r, v[3].i);
        st.verts.heatidx[v[1].i] = at;  // of two heats on one vert, the later line's acts
    });
    rows(SEC_LOGICS, KIND_LOGIC, [&](int32_t at, const Field* v) {
        LogicColumns& c = st.logics;
        int32_t type = v[9].i;
        uint8_t enabled = static_cast<uint8_t>(v[7].i & 0xFF);
        // A DBQRY logic holds its connection in the value slots; a text cannot carry one.
        bool connection = type == OP_DBQRY;
        c.rec[at] = PointVertex{v[1].f + dx, v[2].f + dy, v[3].f, r.logicsize,
                                enabled ? 0xFFF0FFD0u : 0xFFC0C0D0u, 0,
                                connection ? 0.0f : v[4].f, connection ? 0.0f : v[5].f};
        c.enabled[at] = enabled;
        c.edge[at] = v[8].f;
        c.type[at] = static_cast<uint8_t>(type);
        c.l1[at] = v[10].i;
        c.l2[at] = v[11].i;
        c.l3[at] = v[12].i;
        c.l4[at] = v[13].i;
        c.group[at] = NewGroup(r, v[14].i);
    });
}

// Everything up to the point after which the read cannot fail; false leaves the store as it was.
bool Prepare(Read& r, char* text, int32_t add, float targetx, float targety, bool* grew) {
    bool matched = false;
    for (const TextVersion& version : kVersions) {
        if (version.match(text, version.scene)) {
            r.scene = version.scene != 0;
            r.cls = version.cls;
            matched = true;
            break;
        }
    }
    if (!matched) return false;
    LineCursor c;
    c.end = text + std::strlen(text);
    if (c.end - text > INT32_MAX) return false;  // line lengths are counted in ints
    c.next = SkipSpace(text);
    if (!ReadHeader(r, c) || !ScanItems(r, c) || !ResolveItems(r)) return false;
    if (add) {
        int32_t m = r.counts[SEC_VERTS] + r.counts[SEC_LOGICS];
        if (m == 0) {
            r.dx = targetx;
            r.dy = targety;
        } else {
            float n = static_cast<float>(m);
            r.dx = targetx - static_cast<float>(r.sumx) / n;
            r.dy = targety - static_cast<float>(r.sumy) / n;
        }
    }
    return GrowColumns(r, grew);
}

}  // namespace

uintptr_t StateWParam(int32_t v) { return static_cast<uintptr_t>(static_cast<intptr_t>(v)); }

void ApplyViewAndOptionStates(const StatesLine& t, bool merging) {
    SceneStates& s = shell.states;
    s.x = t.x;
    s.y = t.y;
    s.zoom = t.zoom;
    SendStateMessages(t, merging);
    for (int32_t i = 0; i < kStateCount; ++i) {
        const SceneState& row = kSceneStates[i];
        if (row.apply == StateApply::Store && (!merging || row.flags & kStateMerged)) s.*row.field = t.v[i];
    }
    for (const SceneState& row : kSceneStates)
        if (row.apply == StateApply::Store && row.editbox) SetEditBoxText(row.editbox, std::to_string(s.*row.field));
}

// In the order of `sent`: the order in which the main window is told the states of a scene.
void SendStateMessages(const StatesLine& t, bool merging) {
    for (int32_t order = 1; order <= kStateCount; ++order)
        for (int32_t i = 0; i < kStateCount; ++i) {
            const SceneState& row = kSceneStates[i];
            if (row.apply != StateApply::Message || row.sent != order) continue;
            if (merging && !(row.flags & kStateMerged)) continue;
            SendMainMessage(row.setter, StateWParam(SavedState(row, t.v[i])), 0);
        }
}

// A text may come from anywhere: states that would break the view, the physics or the tools are
// brought into their range before anything is applied.
void ClampStates(StatesLine* t) {
    const SceneStates& now = shell.states;
    if (!std::isfinite(t->x)) t->x = now.x;
    if (!std::isfinite(t->y)) t->y = now.y;
    if (!(t->zoom >= kMinZoom && t->zoom <= kMaxZoom)) t->zoom = now.zoom;
    int32_t* v = t->v;
    for (int32_t i = 0; i < kStateCount; ++i) v[i] = FitState(kSceneStates[i], v[i]);
    int32_t& w = v[STATE_WIDTH];
    int32_t& h = v[STATE_HEIGHT];
    if (w < 1 || h < 1) {
        w = h = -1;  // maximised
    } else {
        w = std::min(w, kMaxWindowSide);
        h = std::min(h, kMaxWindowSide);
    }
}

char* NextLine(char* pos, int32_t* remaining) {
    if (*remaining <= 0) return nullptr;
    char* cr = static_cast<char*>(std::memchr(pos, '\r', static_cast<size_t>(*remaining)));
    if (cr) *remaining -= static_cast<int32_t>(cr - pos);
    return cr;
}

int32_t ParseQuotedText(const char* line, const char** content, int32_t* count, char* buffer, int32_t mode,
                        int32_t capacity) {
    if (buffer && capacity > 0) buffer[0] = 0;
    int32_t data = 0;
    bool zero = false;
    if (!DecodeQuoted(line, content, mode, buffer, capacity, &data, &zero)) return 0;
    if (!zero) {
        if (buffer && data < capacity) buffer[data] = 0;
        ++data;
    }
    if (count) *count = data;
    return 1;
}

int32_t ParseModel(char* text, int32_t add, float targetx, float targety, int32_t open) {
    int32_t was = PausePhysics(0);
    Read r;
    for (int32_t k = 0; k < KIND_COUNT; ++k) r.before[k] = CountOf(static_cast<Kind>(k));
    r.nextgroup = editor.nextgroup;
    r.logicsize = 8 * shell.states.zoom;
    r.vertsize = r.logicsize * (shell.states.metaballics ? 4 : 1);
    SetBusyCursor(1);

    bool grew = false;
    if (!text || !Prepare(r, text, add, targetx, targety, &grew)) {
        if (grew) ResetDevice(0);  // columns that moved and moved back
        ResumeAfterEdit(was);
        SetBusyCursor(0);
        return 0;
    }
    ApplyItems(r);
    editor.nextgroup = r.nextgroup + static_cast<int32_t>(idmaps.groups.size());

    SceneStates& s = shell.states;
    int32_t showverts = r.scene ? r.states.v[STATE_SHOWVERTS] : s.showverts & (kVertsShown | kSpritesOff);
    s.showverts = kSpritesOff;
    RefreshAfterBatch(grew, true, true);
    UpdateSelectionSummary();
    if (add) {
        for (int32_t k = 0; k < kSelectableKinds; ++k) {
            SelectionList& list = editor.sel[k];
            list.count = r.raised[k] - r.before[k];
            for (int32_t i = 0; i < list.count; ++i) list.items[i] = r.before[k] + i;
        }
        UpdateSelectionSummary();
    } else if (r.scene) {
        ApplyStates(r.states, open);
    }
    s.showverts = showverts ^ (kVertsShown | kSpritesOff);
    SendMainMessage(UM_SET_SHOWVERTS, StateWParam(showverts), 0);
    UpdateView(0, -3);
    if (MainWindowHasMenu()) SyncMenuChecks();
    ResumeAfterEdit(was);
    SetBusyCursor(0);
    return 1;
}
