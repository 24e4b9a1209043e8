#include "save/undo.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/pause.h"
#include "engine/reset.h"
#include "model/messages.h"
#include "model/shell.h"
#include "platform/column.h"
#include "save/files.h"
#include "save/snapshot.h"

UndoState undo;

namespace {

bool ReadyCompressor() {
    if (!undo.lzoready) {
        if (lzo_init() != LZO_E_OK) return false;
        undo.lzoready = true;
    }
    if (!undo.wrkmem) undo.wrkmem = std::malloc(LZO1X_1_MEM_COMPRESS);
    return undo.wrkmem != nullptr;
}

struct Packed {
    uint8_t* data = nullptr;
    int32_t size = 0;
    uint32_t checksum = 0;
};

uint32_t Checksum(const uint8_t* data, int32_t size) {
    return static_cast<uint32_t>(lzo_adler32(1, data, static_cast<lzo_uint>(size)));
}

// A packed step: a map of the snapshot's pages that are all zero, then the LZO1X-1 stream of the
// other pages one after the other. Most of a snapshot is the 1 KiB vert texts, mostly empty:
// skipping their zero pages outright is much faster, both ways, than letting LZO run them.
constexpr size_t kPage = 4096;

size_t PagesOf(int32_t size) { return (static_cast<size_t>(size) + kPage - 1) / kPage; }
size_t PageBytes(size_t page, int32_t size) { return std::min(kPage, static_cast<size_t>(size) - page * kPage); }

bool ZeroPage(const uint8_t* p, size_t bytes) {
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        any |= w;
    }
    for (; i < bytes; ++i) any |= p[i];
    return any == 0;
}

// Packs the snapshot, moving its non-zero pages to its front: `raw` is scratch.
Packed Pack(uint8_t* raw, int32_t size) {
    Packed p;
    if (!ReadyCompressor()) return p;
    const size_t pages = PagesOf(size), mapbytes = (pages + 7) / 8;
    std::vector<uint8_t> map(mapbytes, 0);
    size_t kept = 0;
    for (size_t g = 0; g < pages; ++g) {
        const size_t bytes = PageBytes(g, size);
        const uint8_t* page = raw + g * kPage;
        if (ZeroPage(page, bytes)) {
            map[g / 8] |= static_cast<uint8_t>(1u << (g % 8));
            continue;
        }
        if (raw + kept != page) std::memmove(raw + kept, page, bytes);
        kept += bytes;
    }
    // LZO's bound for incompressible input. Only the written pages of this block are touched; the
    // step keeps a copy of the packed size.
    const size_t bound = mapbytes + kept + kept / 16 + 64 + 3;
    auto* out = static_cast<uint8_t*>(std::malloc(bound));
    if (!out) return p;
    std::memcpy(out, map.data(), mapbytes);
    lzo_uint outlen = 0;
    if (lzo1x_1_compress(raw, static_cast<lzo_uint>(kept), out + mapbytes, &outlen, undo.wrkmem) != LZO_E_OK ||
        mapbytes + outlen > INT32_MAX) {
        std::free(out);
        return p;
    }
    const size_t total = mapbytes + outlen;
    p.data = static_cast<uint8_t*>(plat::AllocateAligned(total, false));
    if (p.data) std::memcpy(p.data, out, total);
    std::free(out);
    if (!p.data) return p;
    p.size = static_cast<int32_t>(total);
    p.checksum = Checksum(p.data, p.size);
    return p;
}

// The snapshot of a slot in the scratch block, checked whole: the packed block's checksum, the
// unpacked length and the snapshot's own consistency. Null when any of them fails or memory is
// short, with the reason in *reason.
uint8_t* Unpack(int32_t slot, std::string* reason) {
    if (slot < 0 || slot >= undo.undocount || !undo.undosnaps[slot]) {
        *reason = "The step holds no model data";
        return nullptr;
    }
    const uint8_t* packed = undo.undosnaps[slot];
    const int32_t packedsize = undo.packedsizes[slot], size = undo.undosizes[slot];
    auto damaged = [&] {
        *reason = "The step's model data is damaged (checksum mismatch)";
        return nullptr;
    };
    if (size < 0 || Checksum(packed, packedsize) != undo.checksums[slot]) return damaged();
    const size_t pages = PagesOf(size), mapbytes = (pages + 7) / 8;
    if (static_cast<size_t>(packedsize) < mapbytes) return damaged();
    const uint8_t* map = packed;
    auto zero = [&](size_t g) { return (map[g / 8] >> (g % 8)) & 1u; };
    size_t kept = 0;
    for (size_t g = 0; g < pages; ++g)
        if (!zero(g)) kept += PageBytes(g, size);
    if (undo.scratchsize < static_cast<size_t>(size)) {
        plat::FreeAligned(undo.scratch);
        undo.scratchsize = 0;
        undo.scratch = static_cast<uint8_t*>(plat::AllocateAligned(static_cast<size_t>(size), false));
        if (!undo.scratch) {
            *reason = "Unable to allocate model memory (" + std::to_string(size) + " bytes)";
            return nullptr;
        }
        undo.scratchsize = static_cast<size_t>(size);
    }
    uint8_t* raw = undo.scratch;
    lzo_uint outlen = static_cast<lzo_uint>(kept);
    const int r = lzo1x_decompress_safe(packed + mapbytes, static_cast<lzo_uint>(packedsize - mapbytes), raw, &outlen,
                                        nullptr);
    if (r != LZO_E_OK || outlen != static_cast<lzo_uint>(kept)) {
        *reason = "The step's model data is damaged (unpacked " + std::to_string(outlen) + " of " +
                  std::to_string(kept) + " bytes)";
        return nullptr;
    }
    // From the last page down, every page moves to its place at or after where it lies now.
    for (size_t g = pages; g-- > 0;) {
        const size_t bytes = PageBytes(g, size);
        if (zero(g)) {
            std::memset(raw + g * kPage, 0, bytes);
            continue;
        }
        kept -= bytes;
        if (kept != g * kPage) std::memmove(raw + g * kPage, raw + kept, bytes);
    }
    if (!CheckModelBin(raw, size, reason)) return nullptr;
    return raw;
}

// Whether every edit between the positions `from` and `to` changed nothing.
bool SameScene(int32_t from, int32_t to) {
    for (int32_t i = std::min(from, to); i < std::max(from, to); ++i)
        if (!undo.unchanged[i]) return false;
    return true;
}

void FreeSlot(int32_t slot) {
    undo.unchanged[slot] = false;
    plat::FreeAligned(undo.undosnaps[slot]);
    undo.held -= undo.packedsizes[slot];
    undo.undosnaps[slot] = nullptr;
    undo.undosizes[slot] = undo.packedsizes[slot] = 0;
    undo.checksums[slot] = 0;
}

// Drops slot 0. Every position moves down by one; a saved position that falls off the history can
// never be reached again.
void DropOldest() {
    // A saved position 0 stays reachable as position 1 when the two hold the same scene.
    const int32_t saved = undo.undosaved > 0 ? undo.undosaved - 1 : undo.undosaved == 0 && undo.unchanged[0] ? 0 : -1;
    FreeSlot(0);
    const int32_t n = undo.undocount - 1;
    std::memmove(undo.undosnaps, undo.undosnaps + 1, sizeof(undo.undosnaps[0]) * n);
    std::memmove(undo.undosizes, undo.undosizes + 1, sizeof(undo.undosizes[0]) * n);
    std::memmove(undo.packedsizes, undo.packedsizes + 1, sizeof(undo.packedsizes[0]) * n);
    std::memmove(undo.checksums, undo.checksums + 1, sizeof(undo.checksums[0]) * n);
    std::memmove(undo.unchanged, undo.unchanged + 1, sizeof(undo.unchanged[0]) * n);
    undo.undosnaps[n] = nullptr;
    undo.undosizes[n] = undo.packedsizes[n] = 0;
    undo.checksums[n] = 0;
    undo.unchanged[n] = false;
    undo.undocount = n;
    --undo.undopos;
    undo.undosaved = saved;
}

void FitBudget() {
    while (undo.held > undo.budget && undo.undocount > 1) DropOldest();
}

void RebuildTitle() {
    undo.title = SceneTitleText();
    SetMainWindowTitle(undo.title);
}

// Replaces the scene by a checked snapshot.
bool PutBack(const uint8_t* raw, int32_t size) {
    PausePhysics(1);
    ResetScene();
    return ParseModelBin(raw, size);
}

// Restores `slot` in place of the scene that slot `current` holds; a step that cannot be put back
// is refused with a box that says why, under `context`. When the restore cannot grow the columns,
// the scene of `current` is put back, so that the scene still matches its position.
bool Restore(int32_t slot, int32_t current, const char* context) {
    std::string reason;
    uint8_t* raw = Unpack(slot, &reason);
    if (!raw) {
        ShowErrorBox(std::string(context) + ":\r\n\r\nUnable to restore this step.\r\n" + reason);
        return false;
    }
    const bool ok = PutBack(raw, undo.undosizes[slot]);
    if (!ok)
        if (uint8_t* back = Unpack(current, &reason)) PutBack(back, undo.undosizes[current]);
    return ok;
}

}  // namespace

HeldUndo::HeldUndo() {
    if (MakeModelBinIn(&undo.scratch, &undo.scratchsize, &size)) Compress();
}

HeldUndo::HeldUndo(int32_t was) {
    if (MakeModelBinPaused(&undo.scratch, &undo.scratchsize, &size, was)) Compress();
}

void HeldUndo::Compress() {
    Packed packed = Pack(undo.scratch, size);
    if (!packed.data)
        ShowErrorBox("save/PushUndo:\r\n\r\nUnable to allocate model memory (" + std::to_string(size) + " bytes)");
    data = packed.data;
    packedsize = packed.size;
    checksum = packed.checksum;
}

HeldUndo::~HeldUndo() { plat::FreeAligned(data); }

bool HeldUndo::Keep(bool changed) {
    int32_t p = undo.undopos + 1;
    if (p != undo.undocount) {
        // The edit makes the redo steps stale, whether or not its own step could be saved; a
        // saved position among them lives on here when it holds this same scene.
        if (undo.undosaved > p) undo.undosaved = SameScene(p, undo.undosaved) ? p : -1;
        for (int32_t s = p; s < undo.undocount; ++s) FreeSlot(s);
        undo.undocount = p;
    }
    if (!data) {
        RebuildTitle();
        return false;
    }
    if (undo.undocount == kUndoSteps) {
        DropOldest();
        p = undo.undocount;
    }
    undo.undosnaps[p] = data;
    undo.undosizes[p] = size;
    undo.packedsizes[p] = packedsize;
    undo.checksums[p] = checksum;
    undo.unchanged[p] = !changed;
    undo.held += packedsize;
    undo.undocount = p + 1;
    undo.undopos = p;
    data = nullptr;
    FitBudget();
    RebuildTitle();
    return true;
}

bool PushUndo() { return HeldUndo().Keep(); }

bool PushUndoPaused(int32_t was) { return HeldUndo(was).Keep(); }

int32_t Undo() {
    if (undo.undopos < 0) return 0;
    SetBusyCursor(1);
    bool ok = true;
    if (undo.undopos == undo.undocount - 1) {
        // The scene has no slot yet: save it, so that Redo can return to it.
        ok = PushUndo();
        if (ok) --undo.undopos;
        // The budget may have kept only the step just saved.
        if (undo.undopos < 0) ok = false;
    }
    if (ok) ok = Restore(undo.undopos, undo.undopos + 1, "save/Undo");
    if (ok) --undo.undopos;
    RebuildTitle();
    SetBusyCursor(0);
    phys.wakeevent.Set();
    return ok ? 1 : 0;
}

int32_t Redo() {
    if (undo.undopos + 2 >= undo.undocount) return 0;
    SetBusyCursor(1);
    const bool ok = Restore(undo.undopos + 2, undo.undopos + 1, "save/Redo");
    if (ok) ++undo.undopos;
    RebuildTitle();
    SetBusyCursor(0);
    phys.wakeevent.Set();
    return ok ? 1 : 0;
}

void ClearUndo() {
    for (int32_t s = 0; s < undo.undocount; ++s) FreeSlot(s);
    undo.undocount = 0;
    undo.undopos = -1;
    undo.undosaved = 0;
    undo.held = 0;
    plat::FreeAligned(undo.scratch);
    undo.scratch = nullptr;
    undo.scratchsize = 0;
    RebuildTitle();
}

void MarkUndoSaved() {
    undo.undosaved = undo.undopos + 1;
    RebuildTitle();
}

bool SceneModified() { return undo.undosaved < 0 || !SameScene(undo.undopos + 1, undo.undosaved); }

std::string SceneTitleText() {
    std::string name = shell.scenepath.empty() ? std::string("<New scene>") : std::string(FileTitle(shell.scenepath.c_str()));
    return name + (SceneModified() ? "*" : "") + " - Rev Aruz";
}

void SetUndoBudget(int64_t bytes) {
    undo.budget = bytes;
    FitBudget();
    RebuildTitle();
}
