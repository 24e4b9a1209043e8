/*
 * Builds physics scenes in the global store and measures the state they are in later. BuildScene
 * empties the store, picks a builder by name, threads one Batch through the creation calls and
 * refreshes once at the end. The random seeds are fixed, so the same name and size ask for the
 * same layout each time. StateHash, TouchingPairs and MeasurePile only read the store, so they can
 * be called after a build or after any number of steps; MeasurePile takes its overlaps from
 * TouchingPairs.
 */
#include "bench/scenes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "engine/create.h"
#include "engine/random.h"
#include "engine/reset.h"
#include "model/kinds.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

constexpr float kSpacing = 10;
constexpr float kGround = 4;
// Resting verts' centres stand on y = kGround, half the collision distance over the ground's
// surface; the weight of a pile presses its bottom row a little below that within a frame's
// passes, and a vert is under the ground only once its centre is under the surface.
constexpr float kGroundSurface = 0;

// Creation calls report through flag(); Note() then folds the report into moved, which stays set
// even if a later call leaves grew at zero.
struct Batch {
    int32_t grew = 0;
    int32_t moved = 0;
    int32_t* flag() { return &grew; }
    void Note() { moved |= grew; }
};

// Room for n items of a kind at once: grown one step at a time, the vert columns (1 KB of text a
// vert) were copied over and over, and a pile at the vert limit took seconds to build.
void Reserve(Batch& b, Kind kind, int32_t n) {
    const KindSizes k = SizesOf(kind);
    // Rounds n up to whole growth steps, then caps it at the kind's limit: with a step of 256, n =
    // 1000 becomes 1024.
    const int32_t cap = std::min(k.limit, (std::max(n, 1) + *k.grow - 1) / *k.grow * *k.grow);
    // Does nothing if the room is already there. If reallocation fails the old capacity stands,
    // and the caller learns of a shortage from the creation calls' negative results.
    if (cap <= *k.cap || !ReallocateKind(kind, cap, *k.count)) return;
    *k.cap = cap;
    b.grew = 1;
    b.Note();
}

// A pile of n free verts in obj `obj`, bottom row at y = bottom, centred on x = 0. Returns the
// half width of the pile.
float AddPile(Batch& b, int32_t obj, int32_t n, float bottom, RandomState& rng) {
    // No verts is a valid pile of half width 0; only -1 means failure, so callers test for a
    // negative result.
    if (n <= 0) return 0;
    // Gives about twice as many columns as rows: 5000 verts make 100 columns and 50 rows.
    int32_t columns = std::max(1, static_cast<int32_t>(std::lround(std::sqrt(2.0 * n))));
    float left = -0.5f * kSpacing * static_cast<float>(columns - 1);
    for (int32_t i = 0; i < n; ++i) {
        // With draws from 0 to 1 each vert shifts by at most half a unit, so lattice neighbours
        // stay at least 9 apart, beyond the collision distance of 8.
        float jx = static_cast<float>(RandomUnit(rng) - 0.5), jy = static_cast<float>(RandomUnit(rng) - 0.5);
        float x = left + kSpacing * static_cast<float>(i % columns) + jx;
        float y = bottom + kSpacing * static_cast<float>(i / columns) + jy;
        if (NewVert(obj, x, y, b.flag()) < 0) return -1;
        b.Note();
    }
    return -left;
}

// A column of verts from the resting height upwards, each held by its own anchor. On failure the
// verts already made stay in the store.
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
    // The pile's row count plus two, but at most n / 2, so two walls never need more than n verts.
    // For n = 5000 that is 52 each, leaving 4896 for the pile.
    int32_t height = std::min(n / 2, (n + columns - 1) / columns + 2);
    int32_t pile = NewObj(b.flag()), walls = NewObj(b.flag());
    if (pile < 0 || walls < 0) return false;
    Reserve(b, KIND_VERT, n);
    Reserve(b, KIND_ANCHOR, 2 * height);
    float half = AddPile(b, pile, n - 2 * height, kGround + kSpacing, rng);
    if (half < 0) return false;
    // AddPile works out its columns from the smaller count, so it can be narrower than planned
    // here. For n = 5000 it returns 490, this raises it to 495, and the walls stand at -505 and
    // 505.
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
            // v - 1 and v - s are the left and upper neighbours only because the verts are created
            // row by row with consecutive indices.
            if (c > 0 && NewRod(v - 1, v, b.flag()) < 0) return -1;
            b.Note();
            if (r > 0 && NewRod(v - s, v, b.flag()) < 0) return -1;
            b.Note();
        }
    }
    return first;
}

bool BuildGrid(Batch& b, int32_t n) {
    // Rounded to the nearest square, so the total can differ from n: 1000 gives s = 32 and 1024
    // verts.
    int32_t s = std::max(1, static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(n)))));
    int32_t obj = NewObj(b.flag());
    Reserve(b, KIND_VERT, s * s);
    // s (s - 1) rods across and as many down: 1984 for s = 32.
    Reserve(b, KIND_ROD, 2 * s * (s - 1));
    float left = -0.5f * kSpacing * static_cast<float>(s - 1);
    // Puts the bottom row at y = 14, one spacing above the resting height, whatever s is.
    int32_t first = AddGrid(b, obj, s, left, kGround + kSpacing * static_cast<float>(s));
    if (first < 0) return false;
    int32_t middle = s / 2;
    // Row 0 is the top row, so first + c lies in it. The bounds clip the seven anchors when the
    // grid is narrower than that.
    for (int32_t c = std::max(0, middle - 3); c <= std::min(s - 1, middle + 3); ++c) {
        if (NewAnchor(first + c, b.flag()) < 0) return false;
        b.Note();
    }
    return true;
}

bool BuildNet(Batch& b, int32_t n) {
    // The net's size does not depend on n: a request below 16384 verts still builds all of it,
    // without a pile.
    constexpr int32_t side = 128;
    RandomState rng;
    SeedRandom(rng, 54321);
    int32_t net = NewObj(b.flag());
    float left = -0.5f * kSpacing * (side - 1);
    // The top row is at y = 1684 and the bottom row at 414, which leaves the net room to sag.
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
    // Runs after a failed build too, since items made before the failure are still in the store.
    RefreshAfterBatch(1, true, true);
    return ok;
}

uint64_t StateHash() {
    // FNV-1a over the bytes of every position.
    uint64_t h = 1469598103934665603ull;
    for (int32_t v = 0; v < store.nof_verts; ++v) {
        // Hashes the raw float bits of x and y in index order, so the smallest change in a
        // position, or two verts swapped, alters the input. Depth and speed play no part.
        float xy[2] = {store.verts.rec[v].x, store.verts.rec[v].y};
        unsigned char bytes[sizeof xy];
        std::memcpy(bytes, xy, sizeof xy);
        for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

namespace {

constexpr float kCollisionDistance = 8;

}  // namespace

std::vector<uint32_t> TouchingPairs() {
    const int32_t n = store.nof_verts;
    // Cells as wide as the collision distance: a touching partner lies in one of the 3 x 3 cells
    // around a vert's own.
    auto cellof = [](float c) { return static_cast<int64_t>(std::floor(c / kCollisionDistance)); };
    // Shifting each cell number by 2^20 makes negative ones non-negative, so each fits its own
    // 21-bit field for cells from -2^20 to 2^20 - 1.
    auto key = [](int64_t cx, int64_t cy) { return (cx + (1 << 20)) << 21 | (cy + (1 << 20)); };
    std::vector<std::pair<int64_t, int32_t>> cells;
    cells.reserve(static_cast<size_t>(n));
    for (int32_t v = 0; v < n; ++v) {
        const PointVertex& p = store.verts.rec[v];
        // A NaN or infinite coordinate has no cell to convert to, so such a vert appears in no
        // pair.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        cells.push_back({key(cellof(p.x), cellof(p.y)), v});
    }
    std::sort(cells.begin(), cells.end());
    std::set<std::pair<int32_t, int32_t>> pinned;
    for (int32_t i = 0; i < store.nof_pins; ++i) {
        const int32_t a = store.verts.obj[V1Of(store.pins.V1V2[i])], b = store.verts.obj[V2Of(store.pins.V1V2[i])];
        // Stored both ways round, so the lookup below need not order the two objs.
        pinned.insert({a, b});
        pinned.insert({b, a});
    }
    std::vector<uint32_t> touching;
    for (const auto& [k, a] : cells) {
        const PointVertex& pa = store.verts.rec[a];
        const int64_t cx = cellof(pa.x), cy = cellof(pa.y);
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                // The comparison looks at the key alone, so the 0 in the probe is ignored and the
                // range holds every vert of that cell.
                auto range = std::equal_range(cells.begin(), cells.end(), std::pair<int64_t, int32_t>{key(cx + dx, cy + dy), 0},
                                              [](const auto& l, const auto& r) { return l.first < r.first; });
                for (auto it = range.first; it != range.second; ++it) {
                    const int32_t b = it->second;
                    // Each pair is met from both ends and each vert meets itself; this keeps just
                    // the meeting where a is the smaller index.
                    if (b <= a) continue;
                    const PointVertex& pb = store.verts.rec[b];
                    if (pb.z != pa.z) continue;
                    const int32_t oa = store.verts.obj[a], ob = store.verts.obj[b];
                    if (store.verts.nrods[a] && store.verts.nrods[b] && oa == ob) continue;
                    if (!pinned.empty() && pinned.count({oa, ob})) continue;
                    const float ex = pb.x - pa.x, ey = pb.y - pa.y;
                    // Exactly 8 apart does not count as touching. The packing gives each index 16
                    // bits: verts 3 and 5 become 327683.
                    if (ex * ex + ey * ey < kCollisionDistance * kCollisionDistance)
                        touching.push_back(static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 16);
                }
            }
        }
    }
    // The larger index sits in the high bits, so the order is by it first, then by the smaller
    // one.
    std::sort(touching.begin(), touching.end());
    return touching;
}

PileFigures MeasurePile() {
    PileFigures f;
    const int32_t n = store.nof_verts;
    std::vector<uint8_t> anchored(static_cast<size_t>(n), 0);
    float left = 0, right = 0;
    for (int32_t i = 0; i < store.nof_anchors; ++i) {
        const float x = store.anchors.x[i];
        // The first anchor seeds both extents; starting from 0 would stretch them to x = 0 even if
        // all anchors lay to one side.
        left = i == 0 ? x : std::min(left, x);
        right = i == 0 ? x : std::max(right, x);
        if (store.anchors.V[i] < n) anchored[static_cast<size_t>(store.anchors.V[i])] = 1;
    }
    std::vector<double> speeds;
    for (int32_t v = 0; v < n; ++v) {
        if (anchored[static_cast<size_t>(v)]) continue;
        const PointVertex& p = store.verts.rec[v];
        // Without anchors there are no walls to be past. Comparisons with NaN are false, so the
        // finite checks are needed to count such verts.
        if ((store.nof_anchors > 0 && (p.x < left || p.x > right)) || p.y < kGroundSurface || !std::isfinite(p.x) ||
            !std::isfinite(p.y))
            ++f.outside;
        // Takes tu and tv as the position one frame earlier: a move of 0.08 units in a frame is 10
        // units per second.
        speeds.push_back(std::hypot(double(p.x) - p.tu, double(p.y) - p.tv) * 125);
    }
    if (!speeds.empty()) {
        // Leaves the top hundredth above the chosen index: of 1000 speeds, index 989 has ten after
        // it. Below 100 speeds it is the maximum.
        const size_t at = speeds.size() - 1 - speeds.size() / 100;
        std::nth_element(speeds.begin(), speeds.begin() + static_cast<std::ptrdiff_t>(at), speeds.end());
        f.speedp99 = speeds[at];
    }
    const std::vector<uint32_t> touching = TouchingPairs();
    f.touching = static_cast<int64_t>(touching.size());
    double sum = 0;
    for (uint32_t vv : touching) {
        const PointVertex& a = store.verts.rec[vv & 0xFFFFu];
        const PointVertex& b = store.verts.rec[vv >> 16];
        // Verts 6 apart overlap by 0.25, and coincident ones by 1.
        const double overlap = 1 - std::hypot(double(b.x) - a.x, double(b.y) - a.y) / kCollisionDistance;
        sum += overlap;
        f.overlapmax = std::max(f.overlapmax, overlap);
    }
    if (!touching.empty()) f.overlapmean = sum / static_cast<double>(touching.size());
    return f;
}
