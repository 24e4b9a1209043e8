#include "save/load.h"

#include "save/legacy.h"
#include "save/merge.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model/messages.h"
#include "platform/column.h"
#include "platform/sys.h"
#include "save/format.h"
#include "save/read.h"

namespace {

struct MagicPair {
    const char* scene;
    const char* model;
};

constexpr MagicPair kMagic14 = {"Rev Aruz scene 1.4", "Rev Aruz model 1.3"};
constexpr MagicPair kMagic16 = {"Rev Aruz scene 1.6", "Rev Aruz model 1.3"};
constexpr MagicPair kMagic18 = {"Rev Aruz scene 1.8", "Rev Aruz model 1.4"};
constexpr MagicPair kMagic19 = {"Rev Aruz scene 1.9", "Rev Aruz model 1.5"};
constexpr MagicPair kMagic20 = {"Rev Aruz scene 2.0", "Rev Aruz model 1.7"};
constexpr MagicPair kMagic21 = {"Rev Aruz scene 2.1", "Rev Aruz model 1.8"};
constexpr MagicPair kMagic22 = {"Rev Aruz scene 2.2", "Rev Aruz model 1.9"};
constexpr MagicPair kMagic23 = {kSceneMagic, kModelMagic};

constexpr const char* kSceneMagics[] = {kMagic23.scene, kMagic22.scene, kMagic21.scene, kMagic20.scene,
                                        kMagic19.scene, kMagic18.scene, kMagic16.scene, kMagic14.scene};
constexpr const char* kModelMagics[] = {"Rev Aruz model 1.9", "Rev Aruz model 1.8", "Rev Aruz model 1.7",
                                        "Rev Aruz model 1.5", "Rev Aruz model 1.4", "Rev Aruz model 1.3"};

// The end of the first line: its CR, or the end of the text when it has none.
const char* FirstLineEnd(const char* text, bool* hascr) {
    const char* cr = std::strchr(text, '\r');
    *hascr = cr != nullptr;
    return cr ? cr : text + std::strlen(text);
}

// Whether the magic begins before `end`. No magic holds a CR, so an occurrence that begins on the
// first line lies within it, and searching the first line alone is the same test as finding the
// first occurrence anywhere.
bool MagicOnLine(const char* text, const char* end, const char* magic) {
    size_t n = std::strlen(magic);
    size_t room = static_cast<size_t>(end - text);
    return room >= n && memmem(text, room, magic, n) != nullptr;
}

int32_t Match(char* text, int32_t scene, const MagicPair& pair) {
    bool hascr = false;
    const char* end = FirstLineEnd(text, &hascr);
    if (!hascr || !MagicOnLine(text, end, scene ? pair.scene : pair.model)) return 0;
    BlankComments(text);
    return 1;
}

}  // namespace

int32_t MatchMagicLine14(char* text, int32_t scene) { return Match(text, scene, kMagic14); }
int32_t MatchMagicLine16(char* text, int32_t scene) { return Match(text, scene, kMagic16); }
int32_t MatchMagicLine18(char* text, int32_t scene) { return Match(text, scene, kMagic18); }
int32_t MatchMagicLine19(char* text, int32_t scene) { return Match(text, scene, kMagic19); }
int32_t MatchMagicLine20(char* text, int32_t scene) { return Match(text, scene, kMagic20); }
int32_t MatchMagicLine21(char* text, int32_t scene) { return Match(text, scene, kMagic21); }
int32_t MatchMagicLine22(char* text, int32_t scene) { return Match(text, scene, kMagic22); }
int32_t MatchMagicLine23(char* text, int32_t scene) { return Match(text, scene, kMagic23); }

void BlankComments(char* text) {
    char* p = text;
    while ((p = std::strstr(p, "//")) != nullptr) {
        char* end = std::strchr(p + 2, '\r');
        if (!end) {
            std::memset(p, ' ', std::strlen(p));
            return;
        }
        ++end;
        if (*end == '\n') ++end;
        std::memset(p, ' ', static_cast<size_t>(end - p));
        p = end;
    }
}

int32_t ModelTextKind(const char* text) {
    // Only the first line counts, as for the readers: a model whose vert text quotes a scene
    // magic is still a model, and is not mistaken for a scene that would replace the open one.
    bool hascr = false;
    const char* end = FirstLineEnd(text, &hascr);
    for (const char* magic : kSceneMagics)
        if (MagicOnLine(text, end, magic)) return 1;
    for (const char* magic : kModelMagics)
        if (MagicOnLine(text, end, magic)) return 2;
    return 0;
}

namespace {

// The whole file as a NUL-terminated text, or null.
char* ReadTextFile(const char* path, bool model) {
    int64_t filesize = 0;
    int fd = plat::OpenRegularFile(path, &filesize);
    if (fd < 0) return nullptr;
    if (filesize <= kMagicLength || filesize > kMaxModelFileBytes) {
        ::close(fd);
        return nullptr;
    }
    (void)model;  // both magics are 18 bytes long
    size_t size = static_cast<size_t>(filesize);
    char* text = static_cast<char*>(plat::AllocateAligned(size + 1, false));
    if (!text) {
        char message[128];
        std::snprintf(message, sizeof message, "%s:\r\n\r\nUnable to allocate model memory (%lld bytes)",
                      "save/LoadModel", static_cast<long long>(size + 1));
        ShowErrorBox(message);
        ::close(fd);
        return nullptr;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, text + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != size) {  // a short read leaves no text worth parsing
        plat::FreeAligned(text);
        return nullptr;
    }
    text[size] = 0;
    return text;
}

}  // namespace

int32_t LoadModel(const char* path, int32_t model, float x, float y, int32_t merge, int32_t open) {
    if (!path) return 0;
    char* text = ReadTextFile(path, model != 0);
    if (!text) return 0;
    int32_t result = 0;
    if (merge) {
        result = MergeModel(text) ? 1 : 0;
    } else {
        // A text the current reader does not recognise reaches the oldest reader unchanged.
        result = ParseModel(text, model, x, y, open) || ParseModelLegacy(text, model, x, y) ? 1 : 0;
    }
    plat::FreeAligned(text);
    return result;
}
