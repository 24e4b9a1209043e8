/*
 * Turns a picture into model items: one vert for each grid cell that is not background, objs for
 * groups of like-coloured cells, and rods between neighbours. InsertBitmap loads the pixels,
 * pauses the physics and hands both buffer and position to BitmapToModel. That shrinks the picture
 * in place to one pixel a cell, labels the cells, tests the item limits and only then makes objs,
 * verts and rods, in that order. The pixel buffer is working space and does not survive the
 * import.
 */
#include "save/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/create.h"
#include "engine/pause.h"
#include "model/messages.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/column.h"
#include "platform/image.h"
#include "platform/ui.h"

namespace {

// Rows are packed at three bytes a pixel without padding. The cast comes before the multiplication
// so that a large picture cannot overflow 32 bits.
const uint8_t* Pixel(const uint8_t* pixels, int32_t width, int32_t col, int32_t row) {
    return pixels + (static_cast<size_t>(row) * width + col) * 3;
}

// The first stored byte becomes the lowest: bytes 0x10, 0x20, 0x30 give 0xFF302010.
uint32_t CellColour(const uint8_t* p) {
    return 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Union-find over the cells with the label of each set kept at its root. It gives exactly the
// labels of relabelling whole runs at every merge, without moving the runs again and again.
int32_t FindRoot(std::vector<int32_t>& parent, int32_t i) {
    while (parent[i] != i) {
        // Each step hooks a cell to its grandparent, which shortens later searches without
        // changing any root.
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

}  // namespace

// Samples all four edges, so corners count twice and there are 2 * (width + height) samples. The
// candidate is the numerically largest colour, not the commonest. On a 10 x 10 picture with a
// share of 0.4 it needs 16 of the 40 samples; with fewer there is no background, whatever the
// other colours do.
uint32_t BorderBackgroundColour(int32_t width, int32_t height, const uint8_t* pixels, double share) {
    if (width <= 0 || height <= 0) return kNoBackground;
    std::vector<uint32_t> samples;
    samples.reserve(2 * (static_cast<size_t>(width) + height));
    auto rgb = [&](int32_t c, int32_t r) { return CellColour(Pixel(pixels, width, c, r)) & 0xFFFFFFu; };
    for (int32_t r = 0; r < height; ++r) samples.push_back(rgb(0, r));
    for (int32_t c = 0; c < width; ++c) samples.push_back(rgb(c, height - 1));
    for (int32_t r = 0; r < height; ++r) samples.push_back(rgb(width - 1, r));
    for (int32_t c = 0; c < width; ++c) samples.push_back(rgb(c, 0));
    uint32_t largest = *std::max_element(samples.begin(), samples.end());
    size_t copies = static_cast<size_t>(std::count(samples.begin(), samples.end(), largest));
    if (static_cast<double>(copies) / static_cast<double>(samples.size()) >= share) return 0xFF000000u | largest;
    return kNoBackground;
}

// Replaces each n x n block by one winning pixel, packed at the front of the same buffer.
// Afterwards a row is width / n pixels long, and leftover columns and rows that fill no block are
// dropped.
void ReduceBitmapBlocks(int32_t width, int32_t height, uint8_t* pixels, int32_t n) {
    if (n < 2 || width <= 0 || height <= 0) return;
    uint32_t bg = BorderBackgroundColour(width, height, pixels, 0.4);
    // With no clear background, white takes its place in the vote.
    bg = bg == kNoBackground ? 0xFFFFFFu : bg & 0xFFFFFFu;
    // Votes hold the bytes in their stored order, so the background is turned around to match.
    bg = (bg & 0xFF) << 16 | (bg & 0xFF00) | (bg >> 16);
    const int32_t cw = width / n, ch = height / n;
    std::vector<uint32_t> votes(static_cast<size_t>(n) * n);
    uint8_t* out = pixels;
    for (int32_t i = 0; i < ch; ++i) {
        for (int32_t j = 0; j < cw; ++j) {
            size_t k = 0;
            for (int32_t r = i * n; r < i * n + n; ++r)
                for (int32_t c = j * n; c < j * n + n; ++c) {
                    const uint8_t* p = Pixel(pixels, width, c, r);
                    votes[k++] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
                }
            // Sorting puts equal colours side by side, so the length of a run is the number of
            // votes.
            std::sort(votes.begin(), votes.end());
            uint32_t winner = votes[0];
            size_t best = 1, run = 1;
            for (k = 1; k < votes.size(); ++k) {
                run = votes[k] == votes[k - 1] ? run + 1 : 1;
                // The background can win only by sorting first, and then only if no other colour
                // has two votes. One black pixel among three of white background therefore gives
                // black. On a tie the colour that sorts first stays.
                if (run > best && votes[k] != bg) {
                    winner = votes[k];
                    best = run;
                }
            }
            // The output never passes the block being read: n >= 2 keeps it behind the input.
            out[0] = static_cast<uint8_t>(winner >> 16);
            out[1] = static_cast<uint8_t>(winner >> 8);
            out[2] = static_cast<uint8_t>(winner);
            out += 3;
        }
    }
}

// Returns false with nothing added when the picture is unusable or a limit would be passed; only
// the limits fill in the refusal text. The pixels may have been reduced even then.
bool BitmapToModel(int32_t width, int32_t height, uint8_t* pixels, float x, float y, std::string* refusal) {
    Store& st = store;
    // The store's words for a kind that cannot take `more` items.
    auto refuse = [&](const char* format, int64_t more, int32_t current, int32_t limit) {
        if (refusal) {
            char text[160];
            std::snprintf(text, sizeof text, format, static_cast<int>(std::min<int64_t>(more, INT32_MAX)), current, limit);
            *refusal = text;
        }
        return false;
    };
    constexpr const char* kMoreVerts = "Unable to allocate %d more vertices (current=%d, limit=%d).";
    const int32_t s = shell.states.snapsize;
    // A zero or negative line width would divide into infinity; such a cell is larger than any
    // picture.
    double cells = shell.states.linewidth > 0 ? static_cast<double>(s) / shell.states.linewidth + 0.5 : 1e18;
    // Pixels per cell, rounded and at least 1: a snap size of 8 with line width 2 gives 4.5, so 4.
    // The cap comes before the cast because an out-of-range double has no defined integer value.
    int32_t n = cells >= 1 ? (cells < 1e9 ? static_cast<int32_t>(cells) : 1000000000) : 1;
    if (!pixels || width <= 0 || height <= 0 || width < n || height < n) return false;
    const int32_t cw = width / n, ch = height / n;
    // Counts background cells too and is never below cw * ch, so passing this test also keeps that
    // product in range. It runs before the pixels are touched.
    const int64_t allcells = static_cast<int64_t>(height) * cw / n;
    if (allcells > kItemLimit - st.nof_verts) return refuse(kMoreVerts, allcells, st.nof_verts, kItemLimit);
    ReduceBitmapBlocks(width, height, pixels, n);
    const int32_t cells_n = cw * ch;
    const float fs = static_cast<float>(s);
    // Half the grid is taken off each way: four columns of size 10 around x = 100 stand at 80, 90,
    // 100 and 110.
    const float ox = x - (static_cast<float>(cw) * fs) * 0.5f, oy = y - (static_cast<float>(ch) * fs) * 0.5f;
    const uint32_t bg = BorderBackgroundColour(cw, ch, pixels, 0.4);

    // Labelling, row by row from the bottom: -1 background, 0 a cell with no same-coloured
    // neighbour, else the label of its group (the last label taken in it).
    std::vector<uint32_t> colour(cells_n);
    std::vector<int32_t> label(cells_n, -1), parent(cells_n), rootlabel(cells_n, 0);
    for (int32_t i = 0; i < cells_n; ++i) {
        colour[i] = CellColour(pixels + static_cast<size_t>(i) * 3);
        parent[i] = i;
    }
    int32_t vertcells = 0, nextlabel = 0;
    for (int32_t r = 0; r < ch; ++r) {
        for (int32_t c = 0; c < cw; ++c) {
            const int32_t i = r * cw + c;
            if (colour[i] == bg) continue;
            ++vertcells;
            label[i] = 0;
            // Below this snap size no groups are formed; every cell keeps label 0 and all share
            // one obj.
            if (s < 8) continue;
            int32_t roots[4], nroots = 0;
            // Only neighbours already visited, so each touching pair is looked at once.
            const int32_t nb[4][2] = {{c - 1, r}, {c - 1, r - 1}, {c, r - 1}, {c + 1, r - 1}};
            for (const auto& q : nb) {
                if (q[0] < 0 || q[0] >= cw || q[1] < 0) continue;
                int32_t j = q[1] * cw + q[0];
                if (label[j] < 0 || colour[j] != colour[i]) continue;
                int32_t root = FindRoot(parent, j);
                if (std::find(roots, roots + nroots, root) == roots + nroots) roots[nroots++] = root;
            }
            if (nroots == 0) continue;
            if (nroots == 1 && rootlabel[roots[0]] >= 1) {
                parent[i] = roots[0];
                continue;
            }
            // Two lone cells meeting, or several groups, take a new label with this cell as their
            // root. If groups 1 and 2 meet here they become 3, and the old numbers are no longer
            // used.
            const int32_t fresh = ++nextlabel;
            for (int32_t k = 0; k < nroots; ++k) parent[roots[k]] = i;
            rootlabel[i] = fresh;
        }
    }
    if (static_cast<int64_t>(vertcells) + st.nof_verts > kItemLimit)
        return refuse(kMoreVerts, vertcells, st.nof_verts, kItemLimit);

    // Vert cells in label order, cell order within a label.
    std::vector<int32_t> order;
    order.reserve(vertcells);
    for (int32_t i = 0; i < cells_n; ++i) {
        if (label[i] < 0) continue;
        // Labels are final only now, since a later cell may have merged earlier groups.
        label[i] = rootlabel[FindRoot(parent, i)];
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return label[a] < label[b]; });
    // Counted from the changes in the sorted order, because merging leaves gaps in the numbers.
    int32_t labels = 0;
    for (size_t k = 0; k < order.size(); ++k)
        if (k == 0 || label[order[k]] != label[order[k - 1]]) ++labels;
    if (static_cast<int64_t>(labels) + st.nof_objs > kObjLimit)
        return refuse("Unable to allocate %d more objs (current=%d, limit=%d).", labels, st.nof_objs, kObjLimit);

    // Each kind grows at most once for the whole import: the step is raised to a whole multiple
    // of itself, so capacities stay a start plus whole steps.
    const int32_t growobjs = st.grow_objs, growverts = st.grow_verts;
    auto raised = [](int32_t step, int32_t need, int32_t room) {
        // A step of 100 and a need of 250 give 300, then cut to the room left.
        int32_t whole = step > 0 ? (std::max(step, need) + step - 1) / step * step : need;
        return std::max(std::min(whole, room), 1);
    };
    st.grow_objs = raised(growobjs, labels, kObjLimit - st.cap_objs);
    st.grow_verts = raised(growverts, cells_n, kItemLimit - st.cap_verts);

    int32_t grew = 0, g = 0, obj = -1;
    // Maps a cell to its vert, with -1 for none, so that rods can be found by grid position.
    std::vector<int32_t> vertof(cells_n, -1);
    for (size_t k = 0; k < order.size(); ++k) {
        const int32_t i = order[k];
        if (k == 0 || label[i] != label[order[k - 1]]) {
            obj = NewObj(&g);
            grew |= g;
            if (obj < 0) break;  // cannot happen after the checks above; stop rather than misplace
            // Cells under label 0 may differ in colour, so their obj is white; a real group has
            // one colour.
            st.objs.rec[obj].colour = label[i] == 0 ? 0xFFFFFFFFu : colour[i];
        }
        const int32_t r = i / cw, c = i % cw;
        int32_t v = NewVert(obj, ox + static_cast<float>(c) * fs, oy + static_cast<float>(r) * fs, &g);
        grew |= g;
        if (v < 0) break;
        st.verts.rec[v].colour = colour[i];
        vertof[i] = v;
    }

    const int32_t kspace = shell.states.autorod;
    bool rods = false;
    if (kspace > 0) {
        auto vert = [&](int32_t c, int32_t r) {
            return c >= 0 && c < cw && r >= 0 && r < ch ? vertof[r * cw + c] : -1;
        };
        bool stop = false;
        for (int32_t r = 0; r < ch && !stop; ++r) {
            for (int32_t c = 0; c < cw && !stop; ++c) {
                const int32_t v = vert(c, r);
                if (v < 0) continue;
                // An edge cell lies on the picture's border or has an empty cell among its eight
                // neighbours. It gets every enabled join, while inner cells get only those on the
                // lattice.
                bool edge = r == 0 || r == ch - 1 || c == 0 || c == cw - 1;
                for (int32_t dr = -1; dr <= 1 && !edge; ++dr)
                    for (int32_t dc = -1; dc <= 1; ++dc)
                        if ((dr || dc) && vert(c + dc, r + dr) < 0) edge = true;
                const int32_t rm = r % kspace, cm = c % kspace;
                // Joins go right or to the next row only, so no pair is joined twice. With a
                // spacing of 4, row remainder 1 puts the last diagonal at column remainder 3; the
                // outer modulo turns 4 into 0 for row remainder 0.
                const struct { bool on; int32_t dc, dr; } joins[4] = {
                    {kAutoRodH && (edge || rm == 0), 1, 0},
                    {kAutoRodD && (edge || cm == rm), 1, 1},
                    {kAutoRodV && (edge || cm == 0), 0, 1},
                    {kAutoRodA && (edge || cm == (kspace - rm) % kspace), -1, 1},
                };
                for (const auto& j : joins) {
                    const int32_t other = j.on ? vert(c + j.dc, r + j.dr) : -1;
                    if (other < 0) continue;
                    // The first rod that fails ends the rod pass, but the verts and rods made so
                    // far stay.
                    if (NewRod(v, other, &g) < 0) {
                        stop = true;
                        break;
                    }
                    grew |= g;
                    rods = true;
                }
            }
        }
    }
    RefreshAfterBatch(grew, true, rods);
    // The raised steps served this import only. The loops above break instead of returning, so
    // that the old steps are put back.
    st.grow_objs = growobjs;
    st.grow_verts = growverts;
    return true;
}

// Returns 0 only if the file cannot be loaded, and then leaves result untouched. A refused import
// still returns 1, so callers must look at added and refusal.
int32_t InsertBitmap(const char* path, float x, float y, BitmapImport* result) {
    SetBusyCursor(1);
    int32_t width = 0, height = 0;
    uint8_t* pixels = plat::LoadBmpFile(path, &width, &height);
    if (!pixels) {
        SetBusyCursor(0);
        return 0;
    }
    int32_t was = PausePhysics(0);
    BitmapImport done;
    done.added = BitmapToModel(width, height, pixels, x, y, &done.refusal);
    if (result) *result = done;
    // Resumes only what was running before, and not while the physics is being serviced.
    if (!phys.servicing && was) ResumePhysics(was, 0);
    plat::FreeAligned(pixels);
    SetBusyCursor(0);
    return 1;
}

uint8_t* GetClipboardBitmap(int32_t* width, int32_t* height, bool* nomemory) {
    return plat::CopyClipboardBitmap(width, height, nomemory);
}
