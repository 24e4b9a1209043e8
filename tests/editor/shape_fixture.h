// A small scene fixture for the builder, join and lasso tests: a fresh store per test with the
// scene states the builders read, and readers that list what a build made.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "editor/builders.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "model/shell.h"
#include "model/store.h"
#include "support.h"

struct Point {
    float x, y;
    bool operator==(const Point&) const = default;
    auto operator<=>(const Point&) const = default;
};

using Segment = std::pair<Point, Point>;  // smaller end first

class ShapeTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        shell.states.snapsize = 10;
        shell.states.autorod = 1;
        shell.states.zoom = 1;
        editor.nof_ghosts = 0;
        editor.nof_drawpath = 0;
        builders = BuilderState{};
    }

    // The receiving obj as the tool makes it when nothing is selected.
    static int32_t NextObj() {
        AdvanceObjPalette();
        return NewObj(nullptr);
    }

    static Point VertAt(int32_t v) { return {store.verts.rec[v].x, store.verts.rec[v].y}; }

    static std::vector<Point> VertsFrom(int32_t first) {
        std::vector<Point> out;
        for (int32_t v = first; v < store.nof_verts; ++v) out.push_back(VertAt(v));
        return out;
    }

    static std::vector<Point> Ghosts() {
        std::vector<Point> out;
        for (int32_t i = 0; i < editor.nof_ghosts; ++i) out.push_back({editor.ghosts[i].x, editor.ghosts[i].y});
        return out;
    }

    static Segment RodSegment(int32_t r) {
        Point a = VertAt(V1Of(store.rods.V1V2[r])), b = VertAt(V2Of(store.rods.V1V2[r]));
        return a < b ? Segment{a, b} : Segment{b, a};
    }

    static std::vector<Segment> RodsFrom(int32_t first) {
        std::vector<Segment> out;
        for (int32_t r = first; r < store.nof_rods; ++r) out.push_back(RodSegment(r));
        return out;
    }

    static Segment Seg(float ax, float ay, float bx, float by) {
        Point a{ax, ay}, b{bx, by};
        return a < b ? Segment{a, b} : Segment{b, a};
    }

    static bool Has(const std::vector<Segment>& rods, const Segment& s) {
        return std::find(rods.begin(), rods.end(), s) != rods.end();
    }
};
