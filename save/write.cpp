#include "save/write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/pause.h"
#include "model/messages.h"
#include "model/opcodes.h"
#include "model/registry.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/column.h"
#include "save/format.h"
#include "save/numbers.h"

WriterState writer;

// [SECTION] Scene and model texts

namespace {

constexpr int64_t kBufferStep = 4096;
// Room reserved before each line is formatted: a vert line with a whole encoded text is about
// 3,200 characters.
constexpr int64_t kLineRoom = 4096;

constexpr const char kWebLine[] = "// More on this file format: https://example.org/revaruz/formats";

// Makes room for `n` more bytes. Geometric growth keeps a 200 MB build to a few dozen copies.
bool Reserve(ModelTextBuffer& b, int64_t n) {
    if (b.failed) return false;
    if (b.length + n <= b.capacity) return true;
    int64_t want = std::max(b.length + n, 2 * b.capacity);
    want = (want + kBufferStep - 1) / kBufferStep * kBufferStep;
    char* fresh = static_cast<char*>(plat::AllocateAligned(static_cast<size_t>(want), false));
    if (!fresh) {
        b.failed = true;
        return false;
    }
    if (b.data) {
        std::memcpy(fresh, b.data, static_cast<size_t>(b.length));
        plat::FreeAligned(b.data);
    }
    b.data = fresh;
    b.capacity = want;
    return true;
}

// A cursor for formatting one line in place at the end of the buffer.
struct Line {
    ModelTextBuffer& b;
    char* p;
    explicit Line(ModelTextBuffer& buffer) : b(buffer), p(Reserve(buffer, kLineRoom) ? buffer.data + buffer.length : nullptr) {}
    bool ok() const { return p != nullptr; }
    Line& Int(int32_t v) { p = AppendInt(p, v); return *this; }
    Line& Hex(uint32_t v) { p = AppendHex(p, v); return *this; }
    Line& G(float v) { p = AppendG12(p, v); return *this; }
    Line& Blank() { *p++ = ' '; return *this; }
    void End() {
        *p++ = '\r';
        *p++ = '\n';
        b.length = p - b.data;
    }
};

void AppendLine(ModelTextBuffer& b, const std::string& s) {
    if (!Reserve(b, static_cast<int64_t>(s.size()) + 2)) return;
    std::memcpy(b.data + b.length, s.data(), s.size());
    b.length += static_cast<int64_t>(s.size());
    b.data[b.length++] = '\r';
    b.data[b.length++] = '\n';
}

std::string StateNames() {
    std::string names;
    for (int32_t i = 0; i < kStateCount; ++i) {
        if (i) names += ' ';
        names += kSceneStates[i].name;
    }
    return names;
}

void AppendHeader(ModelTextBuffer& b, bool scene) {
    AppendLine(b, std::string("// ") + (scene ? kSceneMagic : kModelMagic) +
                      " (the first line must contain this magic id string)");
    AppendLine(b, "");
    AppendLine(b, kWebLine);
    AppendLine(b, "");
    AppendLine(b, "");
    if (scene) {
        AppendLine(b, "// SCENE STRUCTURE");
        AppendLine(b, "");
        AppendLine(b, "// A scene is a model prepended by machine state information.");
        AppendLine(b, "// States:\t\t" + StateNames());
        AppendLine(b, "");
    }
    AppendLine(b, "// MODEL STRUCTURE");
    AppendLine(b, "");
    AppendLine(b, std::string("// Counts:\t\t") + kCountNames);
    for (const SectionFormat& s : kSections)
        AppendLine(b, std::string("// ") + s.title + ":" + std::string(static_cast<size_t>(s.headertabs), '\t') + s.fields);
    AppendLine(b, "");
}

StatesLine CurrentStates(int32_t physics) {
    const SceneStates& s = shell.states;
    StatesLine t;
    t.x = s.x;
    t.y = s.y;
    t.zoom = s.zoom;
    for (int32_t i = 0; i < kStateCount; ++i)
        if (const SceneState& row = kSceneStates[i]; row.field) t.v[i] = SavedState(row, s.*row.field);
    // What the moment holds rather than the stored state: the run state before the save paused
    // it, the menu bar and the window as they stand.
    t.v[STATE_PHYSICS] = physics;
    t.v[STATE_SHOWMENUS] = MainWindowHasMenu() ? 1 : 0;
    MainWindowSize(&t.v[STATE_WIDTH], &t.v[STATE_HEIGHT]);
    return t;
}

void AppendStates(ModelTextBuffer& b, int32_t physics) {
    AppendLine(b, "");
    AppendLine(b, "// Scene states: " + StateNames());
    StatesLine t = CurrentStates(physics);
    Line line(b);
    if (!line.ok()) return;
    line.G(t.x).Blank().G(t.y).Blank().G(t.zoom);
    for (int32_t i = STATE_PHYSICS; i < kStateCount; ++i) line.Blank().Int(t.v[i]);
    line.End();
}

void AppendCounts(ModelTextBuffer& b, const int32_t counts[kSectionCount]) {
    AppendLine(b, "");
    AppendLine(b, std::string("// Model counts: ") + kCountNames);
    Line line(b);
    if (!line.ok()) return;
    for (int32_t i = 0; i < kSectionCount; ++i) {
        if (i) line.Blank();
        line.Int(counts[i]);
    }
    line.End();
}

void AppendSectionComment(ModelTextBuffer& b, const SectionFormat& s) {
    AppendLine(b, "");
    AppendLine(b, std::string("// ") + s.title + ": " + s.fields);
}

// Bytes that the text encoding writes as "%XX".
struct EscapeTable {
    bool escape[256];
    constexpr EscapeTable() : escape() {
        for (int32_t c = 0; c < 32; ++c) escape[c] = true;
        escape[34] = escape[37] = escape[127] = escape[255] = true;
    }
};
constexpr EscapeTable kEscapes;

// Length of the written part of a vert text: up to its last nonzero byte.
int32_t WrittenLength(const char* field) {
    int32_t n = kVertTextBytes;
    // Eight bytes at a time while they are all zero: most vert texts are empty.
    while (n >= 8) {
        uint64_t word;
        std::memcpy(&word, field + n - 8, 8);
        if (word) break;
        n -= 8;
    }
    while (n > 0 && field[n - 1] == 0) --n;
    return n;
}

void AppendItem(Line& line, Kind kind, int32_t i, int32_t id) {
    const Store& s = store;
    line.Int(id);
    switch (kind) {
        case KIND_OBJ: {
            const ObjRecord& o = s.objs.rec[i];
            line.Blank().Hex(o.colour).Blank().G(WrittenLevel(o.depth)).Blank().Int(o.group);
            break;
        }
        case KIND_VERT: {
            const PointVertex& r = s.verts.rec[i];
            line.Blank().G(r.x).Blank().G(r.y).Blank().G(WrittenVelocity(r.x, r.tu)).Blank()
                .G(WrittenVelocity(r.y, r.tv)).Blank().Int(s.verts.obj[i]).Blank().Hex(r.colour).Blank();
            *line.p++ = '"';
            line.p = EncodeVertText(line.p, s.verts.ctfn[i].bytes);
            *line.p++ = '"';
            break;
        }
        case KIND_ROD:
            line.Blank().Int(V1Of(s.rods.V1V2[i])).Blank().Int(V2Of(s.rods.V1V2[i])).Blank()
                .G(s.rods.len[i]).Blank().Int(s.rods.group[i]);
            break;
        case KIND_STICK: {
            const StickColumns& c = s.sticks;
            line.Blank().Int(V1Of(c.V1V2[i])).Blank().Int(V2Of(c.V1V2[i])).Blank().G(c.len[i]).Blank()
                .G(WrittenStrength(c.strength[i])).Blank().G(c.explosiveness[i]).Blank().Int(c.group[i]);
            break;
        }
        case KIND_SPRING: {
            const SpringColumns& c = s.springs;
            line.Blank().Int(V1Of(c.V1V2[i])).Blank().Int(V2Of(c.V1V2[i])).Blank().G(c.len[i]).Blank()
                .G(WrittenPerStep(c.k[i])).Blank().G(WrittenDamping(c.d[i])).Blank().Int(c.spring[i]).Blank()
                .G(c.k1[i]).Blank().G(c.k2[i]).Blank().Int(c.group[i]);
            break;
        }
        case KIND_PIN:
            line.Blank().Int(V1Of(s.pins.V1V2[i])).Blank().Int(V2Of(s.pins.V1V2[i])).Blank().Int(s.pins.group[i]);
            break;
        case KIND_ANCHOR:
            line.Blank().Int(s.anchors.V[i]).Blank().G(s.anchors.x[i]).Blank().G(s.anchors.y[i]).Blank()
                .Int(s.anchors.group[i]);
            break;
        case KIND_HSLOT:
            line.Blank().Int(s.hslots.V[i]).Blank().G(s.hslots.V1[i]).Blank().G(s.hslots.V2[i]).Blank()
                .Int(s.hslots.group[i]);
            break;
        case KIND_VSLOT:
            line.Blank().Int(s.vslots.V[i]).Blank().G(s.vslots.x[i]).Blank().Int(s.vslots.group[i]);
            break;
        case KIND_ROCKET: {
            const RocketColumns& c = s.rockets;
            line.Blank().Int(c.V[i]).Blank().Int(c.Vrot[i]).Blank().G(WrittenAngle(c.angle[i])).Blank()
                .G(WrittenPerStep(c.force[i])).Blank().Int(c.group[i]);
            break;
        }
        case KIND_CHARGE:
            line.Blank().Int(s.charges.V[i]).Blank().G(s.charges.charge[i]).Blank().Int(s.charges.group[i]);
            break;
        case KIND_HEAT:
            line.Blank().Int(s.heats.V[i]).Blank().G(s.heats.heat[i]).Blank().Int(s.heats.group[i]);
            break;
        case KIND_LOGIC: {
            const LogicColumns& c = s.logics;
            const PointVertex& r = c.rec[i];
            // A DBQRY logic keeps a connection in its value slots: its bits mean nothing in a file
            // and readers clear them anyway.
            bool connection = c.type[i] == OP_DBQRY;
            line.Blank().G(r.x).Blank().G(r.y).Blank().G(r.z).Blank().G(connection ? 0.0f : r.tu).Blank()
                .G(connection ? 0.0f : r.tv).Blank().Hex(r.colour).Blank().Int(c.enabled[i]).Blank().G(c.edge[i])
                .Blank().Int(c.type[i]).Blank().Int(c.l1[i]).Blank().Int(c.l2[i]).Blank().Int(c.l3[i]).Blank()
                .Int(c.l4[i]).Blank().Int(c.group[i]);
            break;
        }
        default: break;
    }
}

// The finished text as a new allocation of length + 1 bytes, or null after the failure message.
char* MakeResult(ModelTextBuffer& b, const char* context, int32_t* length) {
    int64_t size = b.length + 1;
    char* result = nullptr;
    if (!b.failed && size <= INT32_MAX) result = static_cast<char*>(plat::AllocateAligned(static_cast<size_t>(size), false));
    if (!result) {
        char message[160];
        int64_t shown = b.failed ? b.length + kLineRoom + 1 : size;
        std::snprintf(message, sizeof message, "%s:\r\n\r\nUnable to allocate model memory (%lld bytes)", context,
                      static_cast<long long>(shown));
        ShowErrorBox(message);
        return nullptr;
    }
    std::memcpy(result, b.data, static_cast<size_t>(b.length));
    result[b.length] = 0;
    *length = static_cast<int32_t>(size);
    return result;
}

void StartBuild(ModelTextBuffer& b) {
    b.length = 0;
    b.failed = false;
}

int32_t Count(Kind kind) { return *SizesOf(kind).count; }

// Whether every item to write has a registered file id; fills the id maps with (index, file id)
// pairs, sorted, for the kinds it tested.
bool RegistryCoversSelection() {
    for (Kind kind : kFileOrder) {
        const int32_t* items = kind == KIND_OBJ ? writer.objlist.data() : editor.sel[kind].items.data();
        int32_t n = kind == KIND_OBJ ? static_cast<int32_t>(writer.objlist.size()) : editor.sel[kind].count;
        const RegistryMap& map = registry.reg[kind];
        if (map.count < n) return false;
        if (n == 0) continue;
        std::vector<IdPair>& pairs = idmaps.kind[kind];
        pairs.resize(static_cast<size_t>(map.count));
        for (int32_t f = 0; f < map.count; ++f) pairs[f] = {map.entries[f], f};
        SortIdPairs(pairs);
        for (int32_t i = 0; i < n; ++i)
            if (FindIdIndex(pairs.data(), map.count, items[i]) < 0) return false;
    }
    return true;
}

}  // namespace

char* EncodeVertText(char* out, const char* field) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    int32_t n = WrittenLength(field);
    bool slash = false;  // the byte written last is a plain '/'
    for (int32_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        // A second slash in a row would start a comment for every reader of the text.
        if (kEscapes.escape[c] || (c == '/' && slash)) {
            out[0] = '%';
            out[1] = kHex[c >> 4];
            out[2] = kHex[c & 15];
            out += 3;
            slash = false;
        } else {
            *out++ = static_cast<char>(c);
            slash = c == '/';
        }
    }
    return out;
}

char* MakeModel(int32_t* length) {
    SetBusyCursor(1);
    int32_t was = PausePhysics(0);
    ModelTextBuffer& b = writer.text;
    StartBuild(b);
    AppendHeader(b, true);
    AppendStates(b, was);
    int32_t counts[kSectionCount];
    for (int32_t s = 0; s < kSectionCount; ++s) counts[s] = Count(kFileOrder[s]);
    AppendCounts(b, counts);
    for (int32_t s = 0; s < kSectionCount; ++s) {
        AppendSectionComment(b, kSections[s]);
        for (int32_t i = 0; i < counts[s]; ++i) {
            Line line(b);
            if (!line.ok()) break;
            AppendItem(line, kSections[s].kind, i, i);
            line.End();
        }
    }
    char* result = MakeResult(b, "save/MakeModel", length);
    ResumeAfterEdit(was);
    SetBusyCursor(0);
    return result;
}

char* MakeModelSel(int32_t* length, bool registryids) {
    SetBusyCursor(1);
    int32_t was = PausePhysics(0);
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        int32_t* items = editor.sel[k].items.data();
        std::sort(items, items + editor.sel[k].count);
    }
    writer.objlist.clear();
    const SelectionList& verts = editor.sel[KIND_VERT];
    for (int32_t i = 0; i < verts.count; ++i) {
        int32_t obj = store.verts.obj[verts.items[i]];
        if (writer.objlist.empty() || writer.objlist.back() != obj) writer.objlist.push_back(obj);
    }
    bool registrymode = registryids && RegistryCoversSelection();

    ModelTextBuffer& b = writer.text;
    StartBuild(b);
    AppendHeader(b, false);
    int32_t counts[kSectionCount];
    for (int32_t s = 0; s < kSectionCount; ++s) {
        Kind kind = kFileOrder[s];
        counts[s] = kind == KIND_OBJ ? static_cast<int32_t>(writer.objlist.size()) : editor.sel[kind].count;
    }
    AppendCounts(b, counts);
    for (int32_t s = 0; s < kSectionCount; ++s) {
        Kind kind = kFileOrder[s];
        AppendSectionComment(b, kSections[s]);
        const int32_t* items = kind == KIND_OBJ ? writer.objlist.data() : editor.sel[kind].items.data();
        const std::vector<IdPair>& pairs = idmaps.kind[kind];
        for (int32_t i = 0; i < counts[s]; ++i) {
            int32_t index = items[i], id = index;
            if (registrymode) id = pairs[FindFirstIdIndex(pairs.data(), static_cast<int32_t>(pairs.size()), index)].value;
            Line line(b);
            if (!line.ok()) break;
            AppendItem(line, kind, index, id);
            line.End();
        }
    }
    char* result = MakeResult(b, "save/MakeModelSel", length);
    ResumeAfterEdit(was);
    SetBusyCursor(0);
    return result;
}

void FreeModelText(char* text) { plat::FreeAligned(text); }

void ReleaseModelTextBuffer() {
    plat::FreeAligned(writer.text.data);
    writer.text = ModelTextBuffer{};
}

// [SECTION] Files

namespace {

// Why a save failed: a system error number, or one of these.
constexpr int kNotRegular = -1;   // the path names a pipe, a device or a folder, not a file
constexpr int kOwnerNotKept = -2;  // the new file cannot have the old one's owner or group
constexpr int kBusy = -3;          // another program's save of the file did not end in time
constexpr int kNoCopyName = -4;    // every name for a copy of the old text is taken

// The file descriptor of a folder or of a file read, closed when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

int ErrorOr(int error) { return error ? error : EIO; }

std::string ReasonText(int error) {
    if (error == kNotRegular) return "Not a regular file";
    if (error == kBusy) return "Another program is saving the file";
    if (error == kNoCopyName) return "Every name for a copy of the old text is taken";
    return std::strerror(error);
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAllAt(int fd, const char* data, size_t size, off_t at) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies `size` bytes of `from` from its start to `to` at its start; 0 or the error.
int CopyContents(int from, int to, off_t size) {
    char chunk[65536];
    for (off_t at = 0; at < size;) {
        ssize_t n = ::pread(from, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;  // shorter than it was: what there is
        if (!WriteAllAt(to, chunk, static_cast<size_t>(n), at)) return ErrorOr(errno);
        at += n;
    }
    return 0;
}

// The file a save replaces: the target of a symbolic link rather than the link itself.
std::string LinkTarget(const char* path) {
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path, nullptr)) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return path;
}

// The folder of `path` and the name in it.
std::string FolderOf(const std::string& path, std::string* name) {
    size_t slash = path.rfind('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

int OpenFolder(const std::string& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Room the names of a save's own files keep after the file's name for a mark or a number.
constexpr size_t kMarkRoom = 8;

// The names in an open folder, read through a descriptor of its own.
std::vector<std::string> NamesIn(int folder) {
    std::vector<std::string> names;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file `name` in `folder` opened for reading when it is a regular file, -1 otherwise: what is
// not (a pipe, a device, a link) is never opened, and a name swapped between the look and the open
// is refused.
int OpenRegularFile(int folder, const std::string& name) {
    struct stat before, st;
    if (::fstatat(folder, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISREG(before.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !SameFile(st, before)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// 64-bit FNV-1a of a name.
uint64_t NameHash(const std::string& name) {
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The name of a save's own file: `base`, `suffix` and `mark`. Where the whole would pass the
// system's limit for one name, the base is cut and ends in a hash of all of it: names that differ
// only past the cut keep files of their own.
std::string SideName(const std::string& base, const char* suffix, const std::string& mark = "") {
    const size_t room = NAME_MAX - std::strlen(suffix) - kMarkRoom;
    if (base.size() <= room) return base + suffix + mark;
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(NameHash(base)));
    return base.substr(0, room - std::strlen(hash)) + hash + suffix + mark;
}

// A new file of the save in `folder`, named after `base`, made exclusively. What stands at its
// name (a killed save's file, an earlier save's copy, a planted link) is neither written through
// nor removed: the save takes a name of its own beside it.
int CreateSaveFile(int folder, const std::string& base, mode_t mode, std::string* temp) {
    constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char mark[16] = "";
        if (attempt) std::snprintf(mark, sizeof mark, "%08x", static_cast<unsigned>(random()));
        *temp = SideName(base, kSaveTempSuffix, mark);
        int fd = ::openat(folder, temp->c_str(), kFlags, mode);
        // Locked while the save runs: a later save removes only the files no save holds.
        if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The copy number of `entry` when it is a copy's name whose base ends at `at`: 1 for the first
// copy's, its number for a numbered one, 0 for any other name.
int CopyNumber(const std::string& entry, size_t at) {
    const size_t length = std::strlen(kSaveCopySuffix);
    if (entry.size() < at + length || entry.compare(at, length, kSaveCopySuffix) != 0) return 0;
    const std::string number = entry.substr(at + length);
    if (number.empty()) return 1;
    if (number.size() > kMarkRoom || number[0] == '0' || number.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(number);
}

// The copy number of `entry` when it is the name of a copy of `base`'s old text, else 0.
int CopyNumberOf(const std::string& entry, const std::string& base) {
    const std::string first = SideName(base, kSaveCopySuffix);
    const size_t at = first.size() - std::strlen(kSaveCopySuffix);
    return entry.compare(0, at, first, 0, at) == 0 ? CopyNumber(entry, at) : 0;
}

// The whole copy at `temp` takes the copy's name after `base`, numbered after the copies that
// stand; once the highest number stands, the lowest free one. A name that stands is never
// replaced. 0 or the error (kNoCopyName when every number is taken).
int NameCopy(int folder, const std::string& temp, const std::string& base, std::string* copy) {
    std::vector<int> taken;
    for (const std::string& entry : NamesIn(folder))
        if (const int n = CopyNumberOf(entry, base)) taken.push_back(n);
    std::sort(taken.begin(), taken.end());
    constexpr int kMostCopies = 99999999;  // the numbers kMarkRoom has room for
    const bool top = !taken.empty() && taken.back() == kMostCopies;
    size_t below = 0;  // with `top`, the first taken number not below n
    for (int n = top ? 1 : (taken.empty() ? 1 : taken.back() + 1), tries = 0; n <= kMostCopies && tries < 100; ++n) {
        if (top) {
            while (below < taken.size() && taken[below] < n) ++below;
            if (below < taken.size() && taken[below] == n) continue;
        }
        ++tries;
        *copy = SideName(base, kSaveCopySuffix, n > 1 ? std::to_string(n) : "");
        if (::renameat2(folder, temp.c_str(), folder, copy->c_str(), RENAME_NOREPLACE) == 0) return 0;
        // Without such renames here a second link does the same: it too fails on a name taken.
        if ((errno == EINVAL || errno == ENOSYS) && ::linkat(folder, temp.c_str(), folder, copy->c_str(), 0) == 0) {
            ::unlinkat(folder, temp.c_str(), 0);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return kNoCopyName;
}

// [SECTION] Copies of the old text

// Where copies go whose file's folder takes no new files: the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), under kCacheCopies. Empty when there is none to name.
constexpr char kCacheCopies[] = "/revaruz/saves";
std::string UserCacheFolder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.cache";
    return "";
}

// A folder of the cache path under `parent` (named `path` for the user), made for the user alone
// where it is missing and `make` holds. Others may write the cache folder itself (a shared /tmp):
// what stands at these names is taken only when it is a folder of the user's own (or of `owner`),
// never through a link. -1 with why not in *why.
int OpenOwnFolder(int parent, const char* name, const std::string& path, bool make, uid_t owner, std::string* why) {
    if (make) ::mkdirat(parent, name, 0700);
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        const int error = errno;
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && (error == ELOOP || error == ENOTDIR))
            *why = "'" + path + (S_ISLNK(st.st_mode) ? "' is a link" : "' is not a folder");
        else
            *why = "'" + path + "': " + std::strerror(error);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || (st.st_uid != ::geteuid() && st.st_uid != owner)) {
        ::close(fd);
        *why = "'" + path + "' belongs to another user";
        return -1;
    }
    return fd;
}

// The cache folder of copies, made for the user alone where it is missing and `make` holds; -1
// with why it was refused in *why. Copies are written only to a folder of the user's own; they are
// read also from one of `owner`, the owner of the file they were made of, who could as well have
// written any text into the file itself.
int OpenCacheCopyFolder(bool make, std::string* why, uid_t owner = ::geteuid()) {
    const std::string cache = UserCacheFolder();
    if (cache.empty()) {
        *why = "no cache folder is set (HOME or XDG_CACHE_HOME)";
        return -1;
    }
    if (make) ::mkdir(cache.c_str(), 0700);
    Fd base(OpenFolder(cache));
    if (base.fd < 0) {
        *why = "'" + cache + "': " + std::strerror(errno);
        return -1;
    }
    const std::string own = cache + "/revaruz";
    Fd revaruz(OpenOwnFolder(base.fd, "revaruz", own, make, owner, why));
    return revaruz.fd < 0 ? -1 : OpenOwnFolder(revaruz.fd, "saves", cache + kCacheCopies, make, owner, why);
}

// A copy in the cache folder is named by the file's identity, which writing in place keeps, and
// then by its name for the user. Beside it, a file of the same name plus kCacheCopyPathSuffix holds
// the file's full path: an identity that a later file takes over names no copy of another's.
std::string CacheCopyPrefix(const struct stat& st) {
    return std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-";
}
constexpr char kCacheCopyPathSuffix[] = ".path";

// The full path of the file `name` in `folder`, for the record beside a cache copy.
std::string FullPath(const std::string& folder, const std::string& name) {
    std::string full = folder;
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        full = real;
        std::free(real);
    }
    return full + (full.back() == '/' ? "" : "/") + name;
}

// The record of the copy `copy`'s file in the cache folder, written and synced; 0 or the error.
int RecordCopyPath(int cache, const std::string& copy, const std::string& path) {
    const std::string record = copy + kCacheCopyPathSuffix;
    Fd fd(::openat(cache, record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.fd < 0) return ErrorOr(errno);
    const std::string line = path + "\n";
    if (!WriteAll(fd.fd, line.data(), line.size())) return ErrorOr(errno);
    return ::fsync(fd.fd) == 0 ? 0 : errno;
}

// The files in `folder` that saves of `base` killed part way left, removed: none is ever the only
// text (a save's own file takes the file's name, or becomes a copy, only when whole). A file that
// a running save holds is left to it, and so is what is not a file (a planted link).
void RemoveUnfinished(int folder, const std::string& base) {
    const std::string temp = SideName(base, kSaveTempSuffix);
    for (const std::string& entry : NamesIn(folder)) {
        if (entry.compare(0, temp.size(), temp) != 0) continue;
        const std::string mark = entry.substr(temp.size());
        if (!mark.empty() && (mark.size() != 8 || mark.find_first_not_of("0123456789abcdef") != std::string::npos))
            continue;
        Fd fd(OpenRegularFile(folder, entry));
        struct stat st, now;
        if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || ::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) continue;
        if (::fstatat(folder, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, now))
            ::unlinkat(folder, entry.c_str(), 0);
    }
}

// The copy of a file's old text that stands, whole and synced, while the file is written in place.
struct OldText {
    Fd cache{-1};      // the cache folder, when the copy is there
    int folder = -1;   // the copy's folder: the file's or the cache
    std::string name;  // its name there
    Fd fd{-1};         // the copy, to read back
};

// The copy removed, once the file's text is whole without it.
void RemoveCopy(const OldText& copy) {
    ::unlinkat(copy.folder, copy.name.c_str(), 0);
    if (copy.cache.fd >= 0) ::unlinkat(copy.folder, (copy.name + kCacheCopyPathSuffix).c_str(), 0);
}

// Copies `size` bytes of `file` into a new file of `folder`, syncs it, and names it after `base`;
// with `path`, the file's full path is recorded beside the copy before the copy counts as made.
int CopyInto(int folder, const std::string& base, int file, off_t size, OldText* copy, const std::string* path = nullptr) {
    std::string temp;
    copy->fd.fd = CreateSaveFile(folder, base, 0600, &temp);
    if (copy->fd.fd < 0) return ErrorOr(errno);
    int error = CopyContents(file, copy->fd.fd, size);
    if (!error && ::fsync(copy->fd.fd) != 0) error = errno;
    if (!error) error = NameCopy(folder, temp, base, &copy->name);
    if (error) ::unlinkat(folder, temp.c_str(), 0);
    if (!error && path && (error = RecordCopyPath(folder, copy->name, *path)) != 0) {
        ::unlinkat(folder, copy->name.c_str(), 0);
        ::unlinkat(folder, (copy->name + kCacheCopyPathSuffix).c_str(), 0);
    }
    if (error) {
        ::close(copy->fd.fd);
        copy->fd.fd = -1;
        return error;
    }
    ::fsync(folder);  // the name, too, outlives a power loss
    copy->folder = folder;
    return 0;
}

// The file's old text copied before the file is touched: beside it, or in the cache folder where
// its folder takes no new files. 0 or why it could not be (the reason the file's folder gave, and
// in *why the reason the cache folder gave).
int KeepOldText(int folder, const std::string& path, const std::string& name, int file, const struct stat& st,
                OldText* copy, std::string* why) {
    const int error = CopyInto(folder, name, file, st.st_size, copy);
    if (error != EACCES && error != EPERM) return error;
    std::string refused;
    copy->cache.fd = OpenCacheCopyFolder(true, &refused);
    if (copy->cache.fd >= 0) {
        const std::string base = CacheCopyPrefix(st) + name;
        RemoveUnfinished(copy->cache.fd, base);
        const int cached = CopyInto(copy->cache.fd, base, file, st.st_size, copy, &path);
        if (cached == 0) return 0;
        const std::string saves = UserCacheFolder() + kCacheCopies;
        refused = "'" + saves + (cached == ENOSPC || cached == EDQUOT ? "' is full" : "': " + ReasonText(cached));
    }
    *why = "The copy of the old text cannot go to the cache folder either: " + refused + ".";
    return error;
}

// The replaced file's owner and group, then its mode (a change of owner would clear the set-id
// bits). False when the system does not let this user give them.
bool KeepOwnerAndMode(int fd, const struct stat& old) {
    struct stat now;
    if (::fstat(fd, &now) != 0) return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// The text as a new file that then takes the name: a failed save leaves the old file whole.
// `old`: the file replaced, null when there is none. 0 or why it failed.
int ReplaceFile(int folder, const std::string& name, const char* text, size_t length, const struct stat* old) {
    std::string temp;
    // Nobody else may open the new file before it has the old one's owner and mode.
    int fd = CreateSaveFile(folder, name, old ? 0600 : 0666, &temp);
    if (fd < 0) return ErrorOr(errno);
    int error = old && !KeepOwnerAndMode(fd, *old) ? kOwnerNotKept : 0;
    if (!error && !WriteAll(fd, text, length)) error = ErrorOr(errno);
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) error = errno;
    if (error) ::unlinkat(folder, temp.c_str(), 0);
    return error;
}

// The text written into the file itself, which keeps its owner and every link to it. A whole copy
// of its old text stands first, and goes only once the new text is on disk: a save that fails puts
// the old text back, a save that is stopped leaves the copy for the next open to name. 0 or why it
// failed.
int WriteInPlace(int folder, const std::string& path, const std::string& name, const char* text, size_t length,
                 std::string* why) {
    Fd file(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) return ErrorOr(errno);
    struct stat st;
    if (::fstat(file.fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return kNotRegular;
    OldText copy;
    int error = KeepOldText(folder, path, name, file.fd, st, &copy, why);
    if (error) return error;
    // The room for a longer text first: running out of space then leaves the old text whole.
    const off_t size = static_cast<off_t>(length);
    if (size > st.st_size) {
        error = ::posix_fallocate(file.fd, st.st_size, size - st.st_size);
        if (error == EOPNOTSUPP || error == EINVAL) error = 0;  // no reserving here: the write tells
        if (error) {
            (void)::ftruncate(file.fd, st.st_size);
            RemoveCopy(copy);
            return error;
        }
    }
    if (!WriteAllAt(file.fd, text, length, 0)) error = ErrorOr(errno);
    if (!error && ::ftruncate(file.fd, size) != 0) error = errno;
    if (!error && ::fsync(file.fd) != 0) error = errno;
    bool restored = !error;
    if (error)
        restored = CopyContents(copy.fd.fd, file.fd, st.st_size) == 0 && ::ftruncate(file.fd, st.st_size) == 0 &&
                   ::fsync(file.fd) == 0;
    if (restored) RemoveCopy(copy);
    return error;
}

// How long a save waits for another program's save of the same file to end.
constexpr auto kLockWait = std::chrono::seconds(10);

// The file `name` in `folder` locked for this save, from before its old text is read to after the
// last of the save's own files is gone: saves of one file, through any of its names and in any
// program, come one after another. No lock (-1 in *lock) where there is no file to lock, or none
// this user may read. 0, or kBusy when another save holds it too long.
int LockSavedFile(int folder, const std::string& name, Fd* lock) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        struct stat st, now;
        Fd fd(OpenRegularFile(folder, name));
        if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0) return 0;
        while (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return 0;  // a file system without locks
            if (std::chrono::steady_clock::now() > deadline) return kBusy;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The save before may have replaced the file: the lock must be on the one the name gives.
        if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, now)) {
            std::swap(lock->fd, fd.fd);
            return 0;
        }
    }
}

// Saves the text under `name` in the open folder (the file's full path `path`): as a new file
// where it can keep the old one's owner and links, else in place, as also where the folder takes
// no new file. 0 or why it failed, and in *why what more there is to say.
int SaveInFolder(int folder, const std::string& path, const std::string& name, const char* text, size_t length,
                 std::string* why) {
    Fd lock(-1);
    if (const int busy = LockSavedFile(folder, name, &lock)) return busy;
    if (lock.fd >= 0) RemoveUnfinished(folder, name);
    struct stat st;
    int error = 0;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno == ENOENT ? ReplaceFile(folder, name, text, length, nullptr) : errno;
    } else if (S_ISLNK(st.st_mode)) {
        error = ReplaceFile(folder, name, text, length, nullptr);  // a link that names no file
    } else if (!S_ISREG(st.st_mode)) {
        return kNotRegular;
    } else {
        error = st.st_nlink > 1 ? kOwnerNotKept : ReplaceFile(folder, name, text, length, &st);
        if (error == kOwnerNotKept || error == EACCES || error == EPERM)
            error = WriteInPlace(folder, path, name, text, length, why);
    }
    if (!error) ::fsync(folder);
    // A first save of the name had no file to lock before: what a killed one left goes now.
    if (!error && lock.fd < 0 && LockSavedFile(folder, name, &lock) == 0 && lock.fd >= 0) RemoveUnfinished(folder, name);
    return error;
}


// The copies in the open folder `fd` (named `folder` for the user) whose names `match` numbers,
// in the order they were made (of their writing, then of their numbers: a number taken below the
// highest is a later copy's), as full paths.
template <typename Match>
void AddCopies(int fd, const std::string& folder, Match match, std::vector<std::string>* copies) {
    struct Found {
        int64_t sec, nsec;
        int number;
        std::string name;
        bool operator<(const Found& o) const {
            return std::tie(sec, nsec, number, name) < std::tie(o.sec, o.nsec, o.number, o.name);
        }
    };
    std::vector<Found> found;
    for (const std::string& entry : NamesIn(fd)) {
        struct stat st;
        if (int n = match(entry); n > 0 && ::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            found.push_back({st.st_mtim.tv_sec, st.st_mtim.tv_nsec, n, entry});
    }
    std::sort(found.begin(), found.end());
    for (const Found& f : found) copies->push_back(FullPath(folder, f.name));
}

// Whether the record beside the cache copy `copy` names the file `st` (by any of its links). A
// copy made before copies had records counts when it bears the file's own name `name`.
bool RecordNames(int cache, const std::string& copy, const std::string& prefix, const std::string& name,
                 const struct stat& st) {
    Fd fd(OpenRegularFile(cache, copy + kCacheCopyPathSuffix));
    if (fd.fd < 0) return errno == ENOENT && CopyNumberOf(copy, prefix + name) > 0;
    char buffer[PATH_MAX + 2];
    const ssize_t n = ::read(fd.fd, buffer, sizeof buffer - 1);
    if (n <= 1 || buffer[n - 1] != '\n') return false;
    buffer[n - 1] = 0;
    struct stat recorded;
    return ::stat(buffer, &recorded) == 0 && SameFile(recorded, st);
}

}  // namespace

int32_t SaveModelFile(const char* path, int32_t selection, std::string* reason) {
    int error = 0;
    std::string why;
    if (!path || !*path) {
        error = ENOENT;
    } else {
        int32_t length = 0;
        char* text = selection ? MakeModelSel(&length) : MakeModel(&length);
        if (!text) {
            error = ENOMEM;
        } else {
            std::string name;
            const std::string where = FolderOf(LinkTarget(path), &name);
            Fd folder(OpenFolder(where));
            error = folder.fd < 0 ? errno
                                  : SaveInFolder(folder.fd, FullPath(where, name), name, text, static_cast<size_t>(length), &why);
            FreeModelText(text);
        }
    }
    if (error && reason) *reason = ReasonText(error) + (why.empty() ? "" : ". " + why);
    return error ? 0 : 1;
}

std::vector<std::string> SavedCopiesOf(const char* path) {
    std::vector<std::string> copies;
    if (!path || !*path) return copies;
    std::string name;
    const std::string target = LinkTarget(path), folder = FolderOf(target, &name);
    struct stat st;
    const bool known = ::stat(target.c_str(), &st) == 0;
    Fd dir(OpenFolder(folder));
    if (dir.fd >= 0) {
        // Beside the file, the copies of a save through any of its names there.
        std::vector<std::string> names = {name};
        if (known && st.st_nlink > 1) {
            for (const std::string& entry : NamesIn(dir.fd)) {
                struct stat other;
                if (entry != name && ::fstatat(dir.fd, entry.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(other.st_mode) && SameFile(other, st))
                    names.push_back(entry);
            }
        }
        AddCopies(dir.fd, folder, [&](const std::string& entry) {
            for (const std::string& n : names)
                if (int number = CopyNumberOf(entry, n)) return number;
            return 0;
        }, &copies);
    }
    std::string refused;
    Fd cache(known ? OpenCacheCopyFolder(false, &refused, st.st_uid) : -1);
    if (cache.fd < 0) return copies;
    const std::string prefix = CacheCopyPrefix(st);
    AddCopies(cache.fd, UserCacheFolder() + kCacheCopies, [&](const std::string& entry) {
        const size_t at = entry.rfind(kSaveCopySuffix);
        if (entry.rfind(prefix, 0) != 0 || at == std::string::npos) return 0;
        const int number = CopyNumber(entry, at);
        return number > 0 && RecordNames(cache.fd, entry, prefix, name, st) ? number : 0;
    }, &copies);
    return copies;
}
