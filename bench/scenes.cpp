#include "bench/scenes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/create.h"
#include "engine/random.h"
#include "engine/reset.h"
#include "engine/state.h"
#include "main/shell.h"

namespace {

constexpr float kSpacing = 10;
constexpr float kGround = 4;

struct Batch {
    int32_t grew = 0;
    int32_t moved = 0;
    int32_t* flag() { return &grew; }
    void Note() { moved |= grew; }
};

// A pile of n free verts in obj `obj`, bottom row at y = bottom, centred on x = 0. Returns the
// half width of the pile.
float AddPile(Batch& b, int32_t obj, int32_t n, float bottom, RandomState& rng) {
    if (n <= 0) return 0;
    int32_t columns = std::max(1, static_cast<int32_t>(std::lround(std::sqrt(2.0 * n))));
    float left = -0.5f * kSpacing * static_cast<float>(columns - 1);
    for (int32_t i = 0; i < n; ++i) {
        float jx = static_cast<float>(RandomUnit(rng) - 0.5), jy = static_cast<float>(RandomUnit(rng) - 0.5);
        float x = left + kSpacing * static_cast<float>(i % columns) + jx;
        float y = bottom + kSpacing * static_cast<float>(i / columns) + jy;
        if (NewVert(obj, x, y, b.flag()) < 0) return -1;
        b.Note();
    }
    return -left;
}

bool AddWall(Batch& b, int32_t obj, float x, int32_t height) {
    for (int32_t i = 0; i < height; ++i) {
        int32_t v = NewVert(obj, x, kGround + kSpacing * static_cast<float>(i), b.flag());
        if (v < 0) return false;
        b.Note();
        if (NewAnchor(v, b.flag()) < 0) return false;
        b.Note();
    }
    return true;
}

// n verts in all: the walls take theirs from n, so a pile can fill the store to its limit.
bool BuildPile(Batch& b, int32_t n) {
    RandomState rng;
    SeedRandom(rng, 12345);
    int32_t columns = std::max(1, static_cast<int32_t>(std::lround(std::sqrt(2.0 * n))));
    int32_t height = std::min(n / 2, (n + columns - 1) / columns + 2);
    int32_t pile = NewObj(b.flag()), walls = NewObj(b.flag());
    if (pile < 0 || walls < 0) return false;
    float half = AddPile(b, pile, n - 2 * height, kGround + kSpacing, rng);
    if (half < 0) return false;
    half = std::max(half, 0.5f * kSpacing * static_cast<float>(columns - 1));
    return AddWall(b, walls, -half - kSpacing, height) && AddWall(b, walls, half + kSpacing, height);
}

// An s x s rod grid whose top-left vert is at (left, top); returns the first vert's index.
int32_t AddGrid(Batch& b, int32_t obj, int32_t s, float left, float top) {
    int32_t first = -1;
    for (int32_t r = 0; r < s; ++r) {
        for (int32_t c = 0; c < s; ++c) {
            int32_t v = NewVert(obj, left + kSpacing * static_cast<float>(c), top - kSpacing * static_cast<float>(r), b.flag());
            if (v < 0) return -1;
            b.Note();
            if (first < 0) first = v;
            if (c > 0 && NewRod(v - 1, v, b.flag()) < 0) return -1;
            b.Note();
            if (r > 0 && NewRod(v - s, v, b.flag()) < 0) return -1;
            b.Note();
        }
    }
    return first;
}

bool BuildGrid(Batch& b, int32_t n) {
    int32_t s = std::max(1, static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(n)))));
    int32_t obj = NewObj(b.flag());
    float left = -0.5f * kSpacing * static_cast<float>(s - 1);
    int32_t first = AddGrid(b, obj, s, left, kGround + kSpacing * static_cast<float>(s));
    if (first < 0) return false;
    int32_t middle = s / 2;
    for (int32_t c = std::max(0, middle - 3); c <= std::min(s - 1, middle + 3); ++c) {
        if (NewAnchor(first + c, b.flag()) < 0) return false;
        b.Note();
    }
    return true;
}

bool BuildNet(Batch& b, int32_t n) {
    constexpr int32_t side = 128;
    RandomState rng;
    SeedRandom(rng, 54321);
    int32_t net = NewObj(b.flag());
    float left = -0.5f * kSpacing * (side - 1);
    float top = kGround + 400 + kSpacing * side;
    int32_t first = AddGrid(b, net, side, left, top);
    if (first < 0) return false;
    if (NewAnchor(first, b.flag()) < 0 || NewAnchor(first + side - 1, b.flag()) < 0) return false;
    b.Note();
    int32_t rest = n - side * side;
    if (rest <= 0) return true;
    int32_t pile = NewObj(b.flag());
    return AddPile(b, pile, rest, top + 2 * kSpacing, rng) >= 0;
}

}  // namespace

bool BuildScene(const std::string& name, int32_t verts) {
    ResetScene();
    SceneStates& s = shell.states;
    s.gravity = 1;
    s.earth = 1;
    Batch b;
    bool ok = name == "pile" ? BuildPile(b, verts)
              : name == "grid" ? BuildGrid(b, verts)
              : name == "net" ? BuildNet(b, verts)
              : false;
    RefreshAfterBatch(1, true, true);
    return ok;
}

uint64_t StateHash() {
    // FNV-1a over the bytes of every position.
    uint64_t h = 1469598103934665603ull;
    for (int32_t v = 0; v < store.nof_verts; ++v) {
        float xy[2] = {store.verts.rec[v].x, store.verts.rec[v].y};
        unsigned char bytes[sizeof xy];
        std::memcpy(bytes, xy, sizeof xy);
        for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    }
    return h;
}
