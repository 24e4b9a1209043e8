/*
 * Saves the whole running scene as one memory block and puts such a block back. A snapshot is a
 * header of 32-bit words followed by raw arrays laid end to end without padding. ListBlocks pairs
 * the arrays, in a fixed order, with the header words that count them, and sizing, writing,
 * checking and restoring all walk that list, so they agree on the layout. Making one pauses
 * physics, fills the header from the global states, store, selection, registry and queues, then
 * copies the arrays. Restoring checks the block, applies states, grows the columns, sets the
 * counts, copies the arrays back, refreshes the display and resumes physics if it ran when the
 * snapshot was taken.
 */
#include "save/snapshot.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/create.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/physics_thread.h"
#include "model/kinds.h"
#include "model/messages.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/registry.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/states.h"
#include "model/store.h"
#include "platform/column.h"
#include "platform/sys.h"

namespace {

// Kind orders of the header, one per use.
constexpr Kind kCountKinds[13] = {KIND_OBJ, KIND_VERT, KIND_ROD, KIND_STICK, KIND_SPRING, KIND_PIN, KIND_ANCHOR,
                                  KIND_HSLOT, KIND_VSLOT, KIND_ROCKET, KIND_CHARGE, KIND_HEAT, KIND_LOGIC};
// The position of a kind in these tables fixes which header word holds its count, and for the
// queues, selection and registry also the order of their blocks. Reordering one changes the
// layout, so a snapshot made before the change would be read under the wrong kinds. Objs are
// absent here and in kNewKinds, so both have 12 entries.
constexpr Kind kSelKinds[12] = {KIND_VERT, KIND_ROD, KIND_STICK, KIND_SPRING, KIND_PIN, KIND_ANCHOR,
                                KIND_HSLOT, KIND_VSLOT, KIND_ROCKET, KIND_CHARGE, KIND_HEAT, KIND_LOGIC};
constexpr Kind kRegKinds[13] = {KIND_VERT, KIND_ROD, KIND_STICK, KIND_SPRING, KIND_PIN, KIND_ANCHOR, KIND_HSLOT,
                                KIND_VSLOT, KIND_ROCKET, KIND_CHARGE, KIND_HEAT, KIND_OBJ, KIND_LOGIC};
constexpr Kind kDelKinds[13] = {KIND_OBJ, KIND_VERT, KIND_LOGIC, KIND_ROD, KIND_STICK, KIND_ANCHOR, KIND_CHARGE,
                                KIND_HEAT, KIND_HSLOT, KIND_VSLOT, KIND_ROCKET, KIND_SPRING, KIND_PIN};
constexpr Kind kNewKinds[12] = {KIND_VERT, KIND_LOGIC, KIND_ROD, KIND_STICK, KIND_ANCHOR, KIND_CHARGE,
                                KIND_HEAT, KIND_HSLOT, KIND_VSLOT, KIND_ROCKET, KIND_SPRING, KIND_PIN};

// Each run starts where its table's length puts it: counts 49 to 61, selection 62 to 73, registry
// 74 to 86, then after the single words the sprite queue at 104, the delete queues 105 to 117 and
// the new queues 118 to 129. Adding a kind to a table shifts whatever follows it.
constexpr int32_t kWordCounts = 49, kWordSel = 62, kWordReg = 74, kWordSpriteq = 104, kWordDelq = 105,
                  kWordNewq = 118;

// Finds the header word of a kind's item count by its place in kCountKinds: KIND_ROD is entry 2,
// so word 51. The -1 must not be used as an index; ListBlocks asks only for kinds that are in the
// table.
int32_t CountWord(Kind kind) {
    for (int32_t i = 0; i < 13; ++i)
        if (kCountKinds[i] == kind) return kWordCounts + i;
    return -1;
}

// The scene states of words 5 to 48 are the rows of the scene states table with a `word`; a row
// with a setter is put back by its message, in word order, the others are stored.
constexpr int32_t kFirstStateWord = 5, kLastStateWord = 48;

// One array of the snapshot. `data` is borrowed from a live column or queue, so a list of blocks
// is stale once a column is reallocated and has to be built again.
struct Block {
    void* data;
    int32_t word;  // header word holding the count
    int32_t elem;  // bytes an element
};

// Takes the element size from the column's own type, so a column whose type changes alters the
// layout without any edit here.
template <class T>
Block Of(Column<T>& c, int32_t word) {
    return {c.data(), word, static_cast<int32_t>(sizeof(T))};
}

// Every block in its order, pointing at the current columns, lists and queues.
int32_t ListBlocks(Block* b) {
    // Fills 122 entries: 40 for the queues, 57 for the item columns, 12 for the selection and 13
    // for the registry. The caller's array, kSnapshotBlocks long, must have room for them, so
    // adding a column here may mean raising that constant.
    int32_t n = 0;
    // A queue's items and due times are separate blocks sharing one count word. The new queues
    // save their items only.
    b[n++] = {queues.spriteq.item, kWordSpriteq, 4};
    b[n++] = {queues.spriteq.due, kWordSpriteq, 4};
    for (int32_t i = 0; i < 13; ++i) b[n++] = {queues.delq[kDelKinds[i]].item, kWordDelq + i, 4};
    for (int32_t i = 0; i < 12; ++i) b[n++] = {queues.newq[kNewKinds[i]].item, kWordNewq + i, 4};
    for (int32_t i = 0; i < 13; ++i) b[n++] = {queues.delq[kDelKinds[i]].due, kWordDelq + i, 4};
    Store& s = store;
    const int32_t wo = CountWord(KIND_OBJ), wv = CountWord(KIND_VERT), wr = CountWord(KIND_ROD),
                  wst = CountWord(KIND_STICK), wsp = CountWord(KIND_SPRING), wp = CountWord(KIND_PIN),
                  wa = CountWord(KIND_ANCHOR), wh = CountWord(KIND_HSLOT), wvs = CountWord(KIND_VSLOT),
                  wro = CountWord(KIND_ROCKET), wc = CountWord(KIND_CHARGE), whe = CountWord(KIND_HEAT),
                  wl = CountWord(KIND_LOGIC);
    b[n++] = Of(s.objs.rec, wo);
    b[n++] = Of(s.verts.rec, wv), b[n++] = Of(s.verts.obj, wv), b[n++] = Of(s.verts.nrods, wv);
    b[n++] = Of(s.verts.heatidx, wv), b[n++] = Of(s.verts.ctfn, wv);
    b[n++] = Of(s.verts.awake[0], wv), b[n++] = Of(s.verts.awake[1], wv);
    b[n++] = Of(s.rods.V1V2, wr), b[n++] = Of(s.rods.len, wr), b[n++] = Of(s.rods.group, wr);
    b[n++] = Of(s.sticks.V1V2, wst), b[n++] = Of(s.sticks.len, wst), b[n++] = Of(s.sticks.strength, wst);
    b[n++] = Of(s.sticks.explosiveness, wst), b[n++] = Of(s.sticks.group, wst);
    b[n++] = Of(s.springs.V1V2, wsp), b[n++] = Of(s.springs.len, wsp), b[n++] = Of(s.springs.k, wsp);
    b[n++] = Of(s.springs.d, wsp), b[n++] = Of(s.springs.spring, wsp), b[n++] = Of(s.springs.k1, wsp);
    b[n++] = Of(s.springs.k2, wsp), b[n++] = Of(s.springs.group, wsp);
    b[n++] = Of(s.pins.V1V2, wp), b[n++] = Of(s.pins.group, wp);
    b[n++] = Of(s.anchors.V, wa), b[n++] = Of(s.anchors.x, wa), b[n++] = Of(s.anchors.y, wa);
    b[n++] = Of(s.anchors.group, wa);
    b[n++] = Of(s.hslots.V, wh), b[n++] = Of(s.hslots.V1, wh), b[n++] = Of(s.hslots.V2, wh);
    b[n++] = Of(s.hslots.group, wh);
    b[n++] = Of(s.vslots.V, wvs), b[n++] = Of(s.vslots.x, wvs), b[n++] = Of(s.vslots.group, wvs);
    b[n++] = Of(s.rockets.V, wro), b[n++] = Of(s.rockets.Vrot, wro), b[n++] = Of(s.rockets.angle, wro);
    b[n++] = Of(s.rockets.force, wro), b[n++] = Of(s.rockets.group, wro);
    b[n++] = Of(s.charges.V, wc), b[n++] = Of(s.charges.charge, wc), b[n++] = Of(s.charges.group, wc);
    b[n++] = Of(s.heats.V, whe), b[n++] = Of(s.heats.heat, whe), b[n++] = Of(s.heats.group, whe);
    b[n++] = Of(s.logics.rec, wl), b[n++] = Of(s.logics.enabled, wl), b[n++] = Of(s.logics.edge, wl);
    b[n++] = Of(s.logics.type, wl), b[n++] = Of(s.logics.l1, wl), b[n++] = Of(s.logics.l2, wl);
    b[n++] = Of(s.logics.l3, wl), b[n++] = Of(s.logics.l4, wl), b[n++] = Of(s.logics.group, wl);
    for (int32_t i = 0; i < 12; ++i) b[n++] = Of(editor.sel[kSelKinds[i]].items, kWordSel + i);
    for (int32_t i = 0; i < 13; ++i) b[n++] = Of(registry.reg[kRegKinds[i]].entries, kWordReg + i);
    return n;
}

// Adds up header and blocks for the counts in `w`; only the word and element size of the listed
// blocks matter, not the live contents. The sum is 64-bit so that large counts are reported as too
// big instead of wrapping. For example, 1000 verts add 2000 bytes for the 16-bit obj column alone.
int64_t SizeOfWords(const int32_t* w) {
    Block b[kSnapshotBlocks];
    int32_t n = ListBlocks(b);
    int64_t total = kSnapshotHeaderBytes;
    for (int32_t i = 0; i < n; ++i) total += static_cast<int64_t>(w[b[i].word]) * b[i].elem;
    return total;
}

// Copies the bit pattern instead of converting the number, so a float comes back exactly: 1.0f is
// stored as 0x3F800000. FloatOf is the inverse.
int32_t Bits(float f) {
    int32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
float FloatOf(int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Reads the atomic count once and holds it within 0 to kQueueCapacity, the same range RefusalOf
// demands, so a count outside it cannot make a snapshot that is later refused.
int32_t QueueCount(const RequestQueue& q) { return std::clamp(q.count.load(), 0, kQueueCapacity); }

// Expects physics to be paused when the words must match the arrays copied afterwards. `was` tells
// whether physics ran before that pause; PutModelBin reads it back from word 4 to decide about
// resuming. The size word is left for MakeModelBinPaused, which knows the total only after the
// counts are in.
void FillHeader(int32_t* w, int32_t was) {
    std::memset(w, 0, kSnapshotHeaderBytes);
    const SceneStates& st = shell.states;
    w[0] = Bits(st.x), w[1] = Bits(st.y), w[2] = Bits(st.zoom), w[3] = Bits(shell.stepscale);
    w[4] = was;
    for (const SceneState& row : kSceneStates)
        if (row.word) w[row.word] = SavedState(row, st.*row.field);
    // Overwrites what the table loop stored for this row: the menu state is taken from the window
    // itself, not from the states.
    w[kSceneStates[STATE_SHOWMENUS].word] = MainWindowHasMenu() ? 1 : 0;
    for (int32_t i = 0; i < 13; ++i) w[kWordCounts + i] = *SizesOf(kCountKinds[i]).count;
    for (int32_t i = 0; i < 12; ++i) w[kWordSel + i] = editor.sel[kSelKinds[i]].count;
    for (int32_t i = 0; i < 13; ++i) w[kWordReg + i] = registry.reg[kRegKinds[i]].count;
    // Unsigned values go into signed words by cast and are cast back in PutModelBin, which
    // preserves values above INT32_MAX.
    w[87] = static_cast<int32_t>(phys.nextdue.load());
    w[88] = static_cast<int32_t>(phys.pf.load());
    const PhysicsThreadState& t = physthread;
    w[89] = static_cast<int32_t>(t.statpf), w[90] = static_cast<int32_t>(t.stattime);
    w[91] = static_cast<int32_t>(t.statnext), w[92] = t.pps.load(), w[93] = t.cpp.load();
    // The run time with the frame count: a reset clears the timer, and pf alone brought back
    // made the average rate after an undo the frames of the whole run over a moment's running.
    uint32_t ran = phys.runtimertotal;
    // Adds the stretch still under way to the finished ones: a total of 5000, a start at 20000 and
    // a clock of 21500 give 6500.
    if (phys.runtimer) ran += plat::NowMs() - phys.runtimerstart;
    w[kSnapshotRunTimeWord] = static_cast<int32_t>(ran);
    w[95] = phys.viewmoved.load(), w[96] = phys.viewzoomed.load();
    w[97] = t.tpc.load(), w[98] = t.cpc.load(), w[99] = t.rpc.load();
    w[100] = static_cast<int32_t>(phys.stopreq.load());
    w[101] = t.physicsbehind.load();
    w[102] = kern.counters.celloverflow.load();
    w[103] = phys.linkschanged.load();
    w[kWordSpriteq] = QueueCount(queues.spriteq);
    for (int32_t i = 0; i < 13; ++i) w[kWordDelq + i] = QueueCount(queues.delq[kDelKinds[i]]);
    for (int32_t i = 0; i < 12; ++i) w[kWordNewq + i] = QueueCount(queues.newq[kNewKinds[i]]);
}

std::string Format(const char* context, const std::string& what) { return std::string(context) + ":\r\n\r\n" + what; }

std::string SizeMismatch(int64_t actual, int64_t expected) {
    return "Model size mismatch (actual=" + std::to_string(actual) + ", expected=" + std::to_string(expected) + ")";
}

// Offsets inside a record block of the snapshot.
constexpr size_t kSpareOffset = offsetof(PointVertex, spare);
constexpr size_t kValuesOffset = offsetof(PointVertex, tu);

// The pointer may be misaligned for T, since blocks follow each other without padding: 3 entries
// of a 16-bit column take 6 bytes. Read through it with memcpy, as RefusalOf does.
template <class T>
const T* At(const uint8_t* bin, size_t offset) {
    return reinterpret_cast<const T*>(bin + offset);
}

// Start of every block inside a snapshot with the header words `w`.
void BlockOffsets(const int32_t* w, const Block* b, int32_t n, size_t* offsets) {
    // Running sum of the block sizes. With 2 sprite queue entries, the first three blocks start 0,
    // 8 and 16 bytes after the header. The counts must have been range-checked, as a negative one
    // would become a huge size_t.
    size_t at = kSnapshotHeaderBytes;
    for (int32_t i = 0; i < n; ++i) {
        offsets[i] = at;
        at += static_cast<size_t>(w[b[i].word]) * static_cast<size_t>(b[i].elem);
    }
}

}  // namespace

// Counts the scene as it stands, without pausing physics. MakeModelBinPaused counts again for
// itself, so this figure is not what sizes its block. The 0 passed as `was` has no effect on the
// size.
int64_t ModelBinSize() {
    int32_t w[kSnapshotHeaderWords];
    FillHeader(w, 0);
    return SizeOfWords(w);
}

// Starts with no block, so a fresh one is allocated at the exact size. The caller owns the result
// and must release it with plat::FreeAligned. On failure the result is null and `size` is not
// written.
uint8_t* MakeModelBin(int32_t* size) {
    size_t capacity = 0;
    uint8_t* bin = nullptr;
    if (!MakeModelBinIn(&bin, &capacity, size)) return nullptr;
    return bin;
}

// Reuses the caller's block when its capacity suffices, which spares an allocation for repeated
// snapshots. Physics is resumed on failure too, but only if it was running before, and not while
// `phys.servicing` is set.
bool MakeModelBinIn(uint8_t** block, size_t* capacity, int32_t* size) {
    const int32_t was = PausePhysics(0);
    const bool made = MakeModelBinPaused(block, capacity, size, was);
    if (was && !phys.servicing.load()) ResumePhysics(was, 0);
    return made;
}

// Physics must already be paused, because the counts are read first and the arrays copied later; a
// change in between would make them disagree. The block and its capacity change together: after a
// failure they are null and 0, a pair that can be passed in again.
bool MakeModelBinPaused(uint8_t** block, size_t* capacity, int32_t* size, int32_t was) {
    int32_t w[kSnapshotHeaderWords];
    FillHeader(w, was);
    const int64_t total = SizeOfWords(w);
    // The old block is freed before the new one is requested, so both are not held at once, and
    // its former contents are lost even if the allocation fails. A total above INT32_MAX gets no
    // allocation at all, since `size` and the size word are 32-bit.
    if (total > INT32_MAX || static_cast<size_t>(total) > *capacity) {
        plat::FreeAligned(*block);
        *block = nullptr;
        *capacity = 0;
        if (total <= INT32_MAX) *block = static_cast<uint8_t*>(plat::AllocateAligned(static_cast<size_t>(total), false));
        if (!*block) {
            ShowErrorBox(Format("save/MakeModelBin", "Unable to allocate model memory (" + std::to_string(total) + " bytes)"));
            return false;
        }
        *capacity = static_cast<size_t>(total);
    }
    uint8_t* bin = *block;
    // Has to precede the header copy. RefusalOf and ParseOwnModelBin compare this word with the
    // size they are given, which catches a cut or extended block.
    w[kSnapshotSizeWord] = static_cast<int32_t>(total);
    std::memcpy(bin, w, kSnapshotHeaderBytes);
    Block b[kSnapshotBlocks];
    const int32_t n = ListBlocks(b);
    uint8_t* at = bin + kSnapshotHeaderBytes;
    size_t recverts = 0, reclogics = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Notes where the vert and logic records land in the copy, so that the loops below can
        // blank fields there and leave the live store untouched.
        if (b[i].data == store.verts.rec.data()) recverts = static_cast<size_t>(at - bin);
        if (b[i].data == store.logics.rec.data()) reclogics = static_cast<size_t>(at - bin);
        const size_t bytes = static_cast<size_t>(w[b[i].word]) * static_cast<size_t>(b[i].elem);
        // An empty column may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (bytes) std::memcpy(at, b[i].data, bytes);
        at += bytes;
    }
    // The spare word is never written by the readers, and a DBQRY logic's values hold its
    // connection: neither belongs in a snapshot.
    static constexpr uint32_t zero[2] = {0, 0};
    for (int32_t v = 0; v < store.nof_verts; ++v)
        std::memcpy(bin + recverts + sizeof(PointVertex) * v + kSpareOffset, zero, 4);
    // Logic records have the same PointVertex form as vert records, so the same offsets apply.
    // PutModelBin clears `tu` and `tv` of DBQRY logics once more after copying.
    for (int32_t l = 0; l < store.nof_logics; ++l) {
        uint8_t* rec = bin + reclogics + sizeof(PointVertex) * l;
        std::memcpy(rec + kSpareOffset, zero, 4);
        if (store.logics.type[l] == OP_DBQRY) std::memcpy(rec + kValuesOffset, zero, 8);
    }
    if (at - bin != total) ShowErrorBox(Format("save/MakeModelBin", SizeMismatch(at - bin, total)));
    *size = static_cast<int32_t>(total);
    return true;
}

namespace {

constexpr const char* kKindNames[KIND_COUNT] = {"vert",   "logic",  "rod",   "stick", "spring", "pin", "anchor",
                                                 "charge", "heat",   "hslot", "vslot", "rocket", "obj"};

// Why `bin` cannot be put back; empty when it can.
std::string RefusalOf(const uint8_t* bin, int64_t size) {
    // The order of the checks matters: the size must cover the header before the words are read,
    // the counts must be in range before they are summed, and the sum must equal the size before
    // block offsets are used to read entries.
    if (!bin) return "No model data";
    if (size < kSnapshotHeaderBytes || size > INT32_MAX) return SizeMismatch(size, kSnapshotHeaderBytes);
    int32_t w[kSnapshotHeaderWords];
    std::memcpy(w, bin, kSnapshotHeaderBytes);
    if (w[kSnapshotSizeWord] != size) return SizeMismatch(size, w[kSnapshotSizeWord]);
    auto outside = [](const char* what, Kind kind, int64_t value) {
        return std::string(what) + " of " + kKindNames[kind] + "s out of range (" + std::to_string(value) + ")";
    };
    // Indexed by Kind, unlike the header words, so the later checks can look up a limit whatever
    // table order they follow.
    int32_t count[KIND_COUNT];
    for (int32_t i = 0; i < 13; ++i) {
        const Kind kind = kCountKinds[i];
        const int32_t c = w[kWordCounts + i];
        if (c < 0 || c > SizesOf(kind).limit) return outside("Count", kind, c);
        count[kind] = c;
    }
    // A selection cannot hold more entries than there are items of its kind.
    for (int32_t i = 0; i < 12; ++i)
        if (w[kWordSel + i] < 0 || w[kWordSel + i] > count[kSelKinds[i]])
            return outside("Selection count", kSelKinds[i], w[kWordSel + i]);
    // Registry counts are bounded by the highest id and not by the item count, since the maps are
    // indexed by id and may have gaps.
    for (int32_t i = 0; i < 13; ++i)
        if (w[kWordReg + i] < 0 || w[kWordReg + i] > kMaxRegistryId)
            return outside("Registry count", kRegKinds[i], w[kWordReg + i]);
    for (int32_t i = kWordSpriteq; i < kSnapshotHeaderWords; ++i)
        if (w[i] < 0 || w[i] > kQueueCapacity) return "Request queue count out of range (" + std::to_string(w[i]) + ")";
    if (const int64_t counted = SizeOfWords(w); counted != size) return SizeMismatch(size, counted);

    // Every reference inside its kind, so that the restored scene cannot index out of its columns.
    Block b[kSnapshotBlocks];
    const int32_t n = ListBlocks(b);
    size_t off[kSnapshotBlocks];
    BlockOffsets(w, b, n, off);
    // Turns a live column into the offset of its block in `bin`. The column's address serves only
    // as a key into the list; its contents are not read.
    auto block = [&](const void* column) {
        for (int32_t i = 0; i < n; ++i)
            if (b[i].data == column) return off[i];
        return size_t{0};
    };
    const Store& s = store;
    const int32_t nv = count[KIND_VERT];
    const ObjRecord* objs = At<ObjRecord>(bin, block(s.objs.rec.data()));
    // The upper bound is written as `nv - r.nverts` because adding a huge first vert to the vert
    // count could overflow. With 10 verts and an obj of 4, the first vert may be 0 to 6; 7 would
    // reach past vert 9.
    for (int32_t o = 0; o < count[KIND_OBJ]; ++o) {
        ObjRecord r;
        std::memcpy(&r, objs + o, sizeof r);
        // An obj without verts keeps whatever first vert the readers (-1) or the deletions (a stale
        // index, possibly past the last vert) left it; nothing reads it until a vert is added.
        if (r.nverts < 0 || (r.nverts > 0 && (r.firstvert < 0 || r.firstvert > nv - r.nverts)))
            return "Verts of obj " + std::to_string(o) + " out of range (" + std::to_string(r.firstvert) + ", " +
                   std::to_string(r.nverts) + " of " + std::to_string(nv) + ")";
    }
    // Each gives the first of a column's `c` entries that lies outside its range, or -1.
    auto u16outside = [&](const void* column, int32_t c, int32_t limit) {
        const uint8_t* p = bin + block(column);
        for (int32_t i = 0; i < c; ++i) {
            uint16_t v;
            // Copied out byte by byte because the block may start at an address unsuited to its
            // element type; the two checks below do the same.
            std::memcpy(&v, p + 2 * i, 2);
            if (v >= limit) return i;
        }
        return -1;
    };
    // The range is half open: `lo` passes, `hi` does not. Passing -1 or -2 as `lo` admits the
    // negative markers of a column besides its real indices.
    auto i32outside = [&](const void* column, int32_t c, int32_t lo, int32_t hi) {
        const uint8_t* p = bin + block(column);
        for (int32_t i = 0; i < c; ++i) {
            int32_t v;
            std::memcpy(&v, p + 4 * i, 4);
            if (v < lo || v >= hi) return i;
        }
        return -1;
    };
    auto pairoutside = [&](const void* column, int32_t c) {
        const uint8_t* p = bin + block(column);
        for (int32_t i = 0; i < c; ++i) {
            uint32_t v;
            std::memcpy(&v, p + 4 * i, 4);
            // One 32-bit word packs both vert indices of a link, and either being out of range
            // refuses the item.
            if (V1Of(v) >= nv || V2Of(v) >= nv) return i;
        }
        return -1;
    };
    auto item = [](const char* what, Kind kind, int32_t i) {
        return std::string(what) + " of " + kKindNames[kind] + " " + std::to_string(i) + " out of range";
    };
    int32_t bad = -1;
    if ((bad = u16outside(s.verts.obj.data(), nv, count[KIND_OBJ])) >= 0) return item("Obj", KIND_VERT, bad);
    if ((bad = i32outside(s.verts.heatidx.data(), nv, -1, count[KIND_HEAT])) >= 0) return item("Heat", KIND_VERT, bad);
    // The columns in `pairs` hold two packed vert indices per item, those in `ones` a single
    // 16-bit index, so each list goes with its own check.
    const struct {
        const void* column;
        Kind kind;
    } pairs[] = {{s.rods.V1V2.data(), KIND_ROD},
                 {s.sticks.V1V2.data(), KIND_STICK},
                 {s.springs.V1V2.data(), KIND_SPRING},
                 {s.pins.V1V2.data(), KIND_PIN}},
      ones[] = {{s.anchors.V.data(), KIND_ANCHOR}, {s.hslots.V.data(), KIND_HSLOT},   {s.vslots.V.data(), KIND_VSLOT},
                {s.rockets.V.data(), KIND_ROCKET}, {s.charges.V.data(), KIND_CHARGE}, {s.heats.V.data(), KIND_HEAT}};
    for (const auto& p : pairs)
        if ((bad = pairoutside(p.column, count[p.kind])) >= 0) return item("Verts", p.kind, bad);
    for (const auto& p : ones)
        if ((bad = u16outside(p.column, count[p.kind], nv)) >= 0) return item("Vert", p.kind, bad);
    // Here -2 and -1 pass as well as the index of a spring in the snapshot; heat indices, turn
    // verts and registry entries admit only -1 besides indices.
    if ((bad = i32outside(s.springs.spring.data(), count[KIND_SPRING], -2, count[KIND_SPRING])) >= 0)
        return item("Linked spring", KIND_SPRING, bad);
    if ((bad = i32outside(s.rockets.Vrot.data(), count[KIND_ROCKET], -1, nv)) >= 0)
        return item("Turn vert", KIND_ROCKET, bad);
    // No negative marker is allowed in a selection: its entries must be indices of items in the
    // snapshot.
    for (int32_t i = 0; i < 12; ++i) {
        const Kind kind = kSelKinds[i];
        if ((bad = i32outside(editor.sel[kind].items.data(), w[kWordSel + i], 0, count[kind])) >= 0)
            return "Selection entry " + std::to_string(bad) + " of " + kKindNames[kind] + "s out of range";
    }
    for (int32_t i = 0; i < 13; ++i) {
        const Kind kind = kRegKinds[i];
        if ((bad = i32outside(registry.reg[kind].entries.data(), w[kWordReg + i], -1, count[kind])) >= 0)
            return "Registry entry " + std::to_string(bad) + " of " + kKindNames[kind] + "s out of range";
    }
    return {};
}

}  // namespace

// Only reads, so the current scene is the same whatever the outcome. `reason` may be null and is
// written only on refusal.
bool CheckModelBin(const uint8_t* bin, int64_t size, std::string* reason) {
    std::string refusal = RefusalOf(bin, size);
    if (refusal.empty()) return true;
    if (reason) *reason = std::move(refusal);
    return false;
}

namespace {

// The capacity that holds `count` items: whole growth steps above the current one, objs and
// verts up to the count, the others past it, never past the limit.
int32_t CapacityFor(Kind kind, int32_t count) {
    // With a capacity of 1000, a step of 500 and a count of 1500, verts get 1500 but rods 2000, as
    // the others must exceed the count. Only the limit can cut that spare room away. Steps must be
    // positive or the loop would not end.
    KindSizes k = SizesOf(kind);
    int64_t cap = *k.cap;
    const bool atleast = kind == KIND_OBJ || kind == KIND_VERT;
    while (atleast ? cap < count : cap <= count) cap += *k.grow;
    return static_cast<int32_t>(std::min<int64_t>(cap, k.limit));
}

// Grows every kind and registry map to the snapshot's counts, all before any count is set.
// False when an allocation failed; what did grow stays grown.
bool GrowTo(const int32_t* w, bool* grew) {
    for (int32_t i = 0; i < 13; ++i) {
        const Kind kind = kCountKinds[i];
        const int32_t cap = CapacityFor(kind, w[kWordCounts + i]);
        // SizesOf hands out pointers to the live numbers, so writing through `have` updates the
        // kind's capacity. That happens only after the reallocation succeeded, which keeps the
        // recorded capacity true if a later kind fails.
        int32_t* have = SizesOf(kind).cap;
        if (cap <= *have) continue;
        if (!ReallocateKind(kind, cap, *SizesOf(kind).count)) return false;
        *have = cap;
        *grew = true;
    }
    for (int32_t i = 0; i < 13; ++i) {
        // A map grows until its capacity is above the count, so even a count of 0 leaves room for
        // one entry.
        RegistryMap& map = registry.reg[kRegKinds[i]];
        const int32_t c = w[kWordReg + i];
        int32_t cap = map.cap;
        while (cap <= c) cap += kGrowReg;
        if (cap == map.cap) continue;
        Column<int32_t> fresh = map.entries.Resized(cap, map.count);
        if (!fresh.allocated()) return false;
        // After the swap `fresh` holds the old entries and releases them at the end of this pass.
        // Until then the map is untouched, so a failed allocation leaves its entries and capacity
        // matching.
        map.entries.swap(fresh);
        map.cap = cap;
        *grew = true;
    }
    return true;
}

// Puts back a snapshot whose size has already been verified; nothing here checks it again. Growth
// must come before the counts, and the block list after the growth.
bool PutModelBin(const uint8_t* bin, int32_t size) {
    PausePhysics(1);
    int32_t w[kSnapshotHeaderWords];
    std::memcpy(w, bin, kSnapshotHeaderBytes);
    SceneStates& st = shell.states;
    st.x = FloatOf(w[0]), st.y = FloatOf(w[1]), st.zoom = FloatOf(w[2]);
    SetStepScale(FloatOf(w[3]));
    // Whether physics runs afterwards is decided by the snapshot, not by whether it was running
    // just now.
    const int32_t run = w[4];
    for (int32_t word = kFirstStateWord; word <= kLastStateWord; ++word)
        for (const SceneState& row : kSceneStates) {
            if (row.word != word) continue;
            const int32_t value = SavedState(row, w[word]);
            // Going through intptr_t keeps the sign on 64-bit builds: -1 arrives as a wParam with
            // all bits set, not as 4294967295.
            if (row.setter) SendMainMessage(row.setter, static_cast<uintptr_t>(static_cast<intptr_t>(value)), 0);
            else st.*row.field = value;
        }

    bool grew = false;
    // No count may be raised before this succeeds, or the store would claim more items than its
    // columns can hold.
    if (!GrowTo(w, &grew)) {
        // The scene stays as ResetScene left it: empty.
        ShowErrorBox(Format("save/ParseModelBin", "Unable to allocate model memory (" + std::to_string(size) + " bytes)"));
        ResetDevice(0);
        UpdateSelectionSummary();
        return false;
    }
    for (int32_t i = 0; i < 13; ++i) *SizesOf(kCountKinds[i]).count = w[kWordCounts + i];
    for (int32_t i = 0; i < 12; ++i) editor.sel[kSelKinds[i]].count = w[kWordSel + i];
    for (int32_t i = 0; i < 13; ++i) registry.reg[kRegKinds[i]].count = w[kWordReg + i];
    phys.nextdue.store(static_cast<uint32_t>(w[87]));
    phys.pf.store(static_cast<uint32_t>(w[88]));
    PhysicsThreadState& t = physthread;
    t.statpf = static_cast<uint32_t>(w[89]), t.stattime = static_cast<uint32_t>(w[90]);
    t.statnext = static_cast<uint32_t>(w[91]), t.pps.store(w[92]), t.cpp.store(w[93]);
    phys.runtimertotal = static_cast<uint32_t>(w[kSnapshotRunTimeWord]);
    phys.viewmoved.store(w[95]), phys.viewzoomed.store(w[96]);
    t.tpc.store(w[97]), t.cpc.store(w[98]), t.rpc.store(w[99]);
    phys.stopreq.store(static_cast<uint32_t>(w[100]));
    t.physicsbehind.store(w[101]);
    kern.counters.celloverflow.store(w[102]);
    phys.linkschanged.store(w[103]);
    queues.spriteq.count.store(w[kWordSpriteq]);
    for (int32_t i = 0; i < 13; ++i) queues.delq[kDelKinds[i]].count.store(w[kWordDelq + i]);
    for (int32_t i = 0; i < 12; ++i) queues.newq[kNewKinds[i]].count.store(w[kWordNewq + i]);

    // Built only now because GrowTo may have replaced columns; pointers taken earlier could lead
    // to released memory. The element sizes and order match those used for writing, so `at` steps
    // through the same layout.
    Block b[kSnapshotBlocks];
    const int32_t n = ListBlocks(b);
    const uint8_t* at = bin + kSnapshotHeaderBytes;
    for (int32_t i = 0; i < n; ++i) {
        const size_t bytes = static_cast<size_t>(w[b[i].word]) * static_cast<size_t>(b[i].elem);
        if (bytes) std::memcpy(b[i].data, at, bytes);
        at += bytes;
    }
    // Texture pointers are not part of the snapshot, and those still in the column belong to
    // whichever verts had these indices before.
    for (int32_t v = 0; v < store.nof_verts; ++v) store.verts.spritetex[v] = nullptr;
    // A restored database logic opens its connection anew on its next run.
    for (int32_t l = 0; l < store.nof_logics; ++l)
        if (store.logics.type[l] == OP_DBQRY) store.logics.rec[l].tu = store.logics.rec[l].tv = 0;
    phys.prepared.store(0);

    // `grew` passes on whether any column or registry map was reallocated. The refresh has to
    // follow the copies, since it works from the restored scene.
    RefreshAfterBatch(grew, true, true);
    UpdateSelectionSummary();
    UpdateView(0, -2);
    // Only rows without a setter need their edit box written here; the others were put back
    // through their message above.
    for (const SceneState& row : kSceneStates)
        if (row.word && !row.setter && row.editbox) SetEditBoxText(row.editbox, std::to_string(st.*row.field));
    if (run && !phys.servicing.load()) ResumePhysics(1, 1);
    return true;
}

}  // namespace

// The entry for a block that may come from anywhere: counts and references are checked before
// anything changes, so a refusal leaves the current scene as it was and shows the reason.
bool ParseModelBin(const uint8_t* bin, int32_t size) {
    if (std::string reason; !CheckModelBin(bin, size, &reason)) {
        ShowErrorBox(Format("save/ParseModelBin", reason));
        return false;
    }
    return PutModelBin(bin, size);
}

// Compares sizes only and does not look at counts or references, so `bin` must be an unaltered
// snapshot made by this program. That spares the walk over the entries that ParseModelBin makes.
bool ParseOwnModelBin(const uint8_t* bin, int32_t size) {
    int32_t stated = -1;
    if (bin && size >= kSnapshotHeaderBytes) std::memcpy(&stated, bin + 4 * kSnapshotSizeWord, 4);
    // With a null or too short `bin`, `stated` stays -1 and differs from a size of 0 or more, so
    // the words are not read. Otherwise the stated size must match first, and then the size worked
    // out from the counts.
    const int64_t expected = stated != size ? stated : SizeOfWords(reinterpret_cast<const int32_t*>(bin));
    if (expected != size) {
        ShowErrorBox(Format("save/ParseModelBin", SizeMismatch(size, expected)));
        return false;
    }
    return PutModelBin(bin, size);
}
