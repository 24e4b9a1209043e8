// The lattices that turn a drawn path into cells: the lasso's grid of 4-unit cells and the path
// builders' lattice of `snapsize` cells. Both trace the path into wall cells and then fill the
// outside from a corner, so that the cells left open are the ones the path encloses.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// The nearest multiple of g, halves away from zero, in double precision.
inline double GridSnap(double v, double g) {
    return v >= 0 ? g * std::trunc((v + g / 2) / g) : g * std::trunc((v - g / 2) / g);
}

// Cells a lattice may have. A path drawn across the whole world box at the smallest zoom gives
// the lasso about 16 million cells; anything far beyond (a path across hundreds of thousands of
// units, or a path lattice at spacing 1 over the world box) is refused instead of exhausting
// memory. The lasso keeps one byte per cell, the path lattice four.
constexpr int64_t kLassoCellCap = int64_t{1} << 26;
constexpr int64_t kPathLatticeCellCap = int64_t{1} << 24;

// Fills the outside of a traced lattice: cell (1, 1) and every `open` cell 4-connected to it
// become `outside`. The cells reached are those of a breadth-first fill from (1, 1); a scanline
// fill reaches the same set with a stack of a few seeds per row instead of a queue of every cell.
// The caller has walled the border rows and columns.
template <typename Cell>
void FillOutsideFromCorner(Cell* cells, int64_t w, int64_t h, Cell open, Cell outside) {
    if (w < 3 || h < 3) return;
    struct Seed {
        int32_t x, y;
    };
    std::vector<Seed> stack;
    cells[w + 1] = outside;
    stack.push_back({2, 1});
    stack.push_back({1, 2});
    while (!stack.empty()) {
        Seed seed = stack.back();
        stack.pop_back();
        Cell* row = cells + int64_t{seed.y} * w;
        if (row[seed.x] != open) continue;
        int64_t left = seed.x, right = seed.x;
        while (left > 0 && row[left - 1] == open) --left;
        while (right < w - 1 && row[right + 1] == open) ++right;
        for (int64_t x = left; x <= right; ++x) row[x] = outside;
        for (int32_t dy : {-1, 1}) {
            int64_t y = int64_t{seed.y} + dy;
            if (y < 0 || y >= h) continue;
            const Cell* next = cells + y * w;
            // One seed per run of open cells beside the filled span.
            for (int64_t x = left; x <= right; ++x)
                if (next[x] == open && (x == left || next[x - 1] != open))
                    stack.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
        }
    }
}
