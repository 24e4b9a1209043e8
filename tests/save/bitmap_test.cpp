// Pictures imported as models: background, voting, grouping into objs, rods, limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "bmp_writer.h"
#include "engine/create.h"
#include "model/messages.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/column.h"
#include "platform/ui.h"
#include "save/bitmap.h"
#include "support.h"

using namespace bmptest;

namespace {

constexpr Rgb kWhite{255, 255, 255}, kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0};

uint32_t Argb(const Rgb& c) { return 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// A picture of cells x rows cells of n x n pixels each, from a cell colour function.
std::vector<uint8_t> Cells(int32_t cols, int32_t rows, int32_t n, const std::function<Rgb(int32_t, int32_t)>& cell) {
    return MakePicture(cols * n, rows * n, [&](int32_t x, int32_t y) { return cell(x / n, y / n); });
}

class BitmapTest : public StoreTest {
protected:
    bool Import(std::vector<uint8_t> pic, int32_t w, int32_t h, float x = 0, float y = 0) {
        refusal.clear();
        return BitmapToModel(w, h, pic.data(), x, y, &refusal);
    }
    std::string refusal;  // the last import's
    bool HasRod(int32_t a, int32_t b) {
        for (int32_t i = 0; i < store.nof_rods; ++i)
            if (store.rods.V1V2[i] == PackV1V2(a, b)) return true;
        return false;
    }
};

TEST_F(BitmapTest, BorderColourNeedsItsShareAndOnlyTheLargestCounts) {
    // 4 x 3: border of 14 samples.
    struct Case {
        const char* what;
        std::function<Rgb(int32_t, int32_t)> colour;
        double share;
        uint32_t expected;
    };
    const Case cases[] = {
        {"all white", [](int32_t, int32_t) { return kWhite; }, 0.4, Argb(kWhite)},
        {"red left half: red largest at 50%", [](int32_t x, int32_t) { return x < 2 ? kRed : kBlue; }, 0.4, Argb(kRed)},
        {"red only in one column", [](int32_t x, int32_t) { return x == 0 ? kRed : kBlue; }, 0.4, kNoBackground},
        {"at exactly the share", [](int32_t x, int32_t) { return x < 2 ? kRed : kBlue; }, 0.5, Argb(kRed)},
        {"just above the share", [](int32_t x, int32_t) { return x < 2 ? kRed : kBlue; }, 0.51, kNoBackground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> p = MakePicture(4, 3, c.colour);
        EXPECT_EQ(BorderBackgroundColour(4, 3, p.data(), c.share), c.expected);
    }
}

TEST_F(BitmapTest, BlockVotes) {
    // One 2 x 2 block inside a 4 x 2 picture whose right block is white (the background: the
    // border is at least 40 % white in every case below).
    struct Case {
        const char* what;
        Rgb block[4];
        Rgb expected;
    };
    const Case cases[] = {
        // Votes are blue-green-red: red votes 0x0000FF, below blue's 0xFF0000.
        {"all different: smallest vote", {kBlue, kRed, kGreen, kWhite}, kRed},
        {"background only stays", {kWhite, kWhite, kWhite, kWhite}, kWhite},
        {"tie goes to the smaller vote", {kBlue, kBlue, kGreen, kGreen}, kGreen},
        {"the longest run wins", {kBlue, kBlue, kBlue, kRed}, kBlue},
        {"a longer background run loses to a single colour", {kWhite, kWhite, kWhite, kRed}, kRed},
        {"background does not win a tie", {kWhite, kWhite, kBlue, kBlue}, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> p = MakePicture(4, 2, [&](int32_t x, int32_t y) { return x < 2 ? c.block[y * 2 + x] : kWhite; });
        ReduceBitmapBlocks(4, 2, p.data(), 2);
        EXPECT_EQ(p[0], c.expected.b);
        EXPECT_EQ(p[1], c.expected.g);
        EXPECT_EQ(p[2], c.expected.r);
        EXPECT_EQ(p[3], 255);  // the white block
    }
}

TEST_F(BitmapTest, CellsBecomeVertsOnTheGrid) {
    // snapsize 10, linewidth 1: cells of 10 x 10 pixels; a white ring around a 2 x 3 red patch.
    shell.states.snapsize = 10, shell.states.linewidth = 1;
    auto cell = [](int32_t c, int32_t r) { return c >= 1 && c <= 2 && r >= 1 && r <= 3 ? kRed : kWhite; };
    // 4 x 5 cells plus 7 and 9 pixels that make no whole cell.
    std::vector<uint8_t> pic = MakePicture(47, 59, [&](int32_t x, int32_t y) { return cell(x / 10, y / 10); });
    ASSERT_TRUE(Import(pic, 47, 59, 100, 50));
    ASSERT_EQ(store.nof_objs, 1);
    ASSERT_EQ(store.nof_verts, 6);
    EXPECT_EQ(store.objs.rec[0].colour, Argb(kRed));
    // The origin is (100 - 4*10/2, 50 - 5*10/2) = (80, 25); cell (1, 1) is the first vert.
    EXPECT_EQ(store.verts.rec[0].x, 90);
    EXPECT_EQ(store.verts.rec[0].y, 35);
    EXPECT_EQ(store.verts.rec[5].x, 100);
    EXPECT_EQ(store.verts.rec[5].y, 55);
    for (int32_t v = 0; v < 6; ++v) EXPECT_EQ(store.verts.rec[v].colour, Argb(kRed));
    EXPECT_EQ(CheckStoreInvariants(), "");

    // snapsize 10, linewidth 10: one cell a pixel, the picture unreduced.
    StoreTest::SetUp();
    shell.states.snapsize = 10, shell.states.linewidth = 10;
    ASSERT_TRUE(Import(MakePicture(4, 5, cell), 4, 5));
    EXPECT_EQ(store.nof_verts, 6);
    EXPECT_EQ(store.verts.rec[1].x - store.verts.rec[0].x, 10);
}

TEST_F(BitmapTest, GroupsFollowColourAndTouch) {
    shell.states.snapsize = 10, shell.states.linewidth = 10;
    // Row 0 (bottom) to row 3 on a white ring: blue cells touching only at a corner, a lone red
    // cell, and a green pair.
    const char* rows[] = {"......", ".B..G.", "..B.G.", "R.....", "......"};
    auto cell = [&](int32_t c, int32_t r) {
        switch (rows[r][c]) {
            case 'B': return kBlue;
            case 'G': return kGreen;
            case 'R': return kRed;
        }
        return kWhite;
    };
    // The lone red cell is on the border, but white still covers more than 40 % of it.
    ASSERT_TRUE(Import(MakePicture(6, 5, cell), 6, 5));
    ASSERT_EQ(store.nof_objs, 3);
    EXPECT_EQ(store.objs.rec[0].colour, 0xFFFFFFFFu);  // the shared obj of lone cells comes first
    EXPECT_EQ(store.objs.rec[0].nverts, 1);
    EXPECT_EQ(store.verts.rec[0].colour, Argb(kRed));
    std::set<uint32_t> groups = {store.objs.rec[1].colour, store.objs.rec[2].colour};
    EXPECT_EQ(groups, (std::set<uint32_t>{Argb(kBlue), Argb(kGreen)}));
    EXPECT_EQ(store.objs.rec[1].nverts, 2);
    EXPECT_EQ(store.objs.rec[2].nverts, 2);
    EXPECT_EQ(CheckStoreInvariants(), "");

    // Below snapsize 8 there are no groups: one white obj, each vert keeps its colour.
    StoreTest::SetUp();
    shell.states.snapsize = 5, shell.states.linewidth = 5;
    ASSERT_TRUE(Import(MakePicture(6, 5, cell), 6, 5));
    ASSERT_EQ(store.nof_objs, 1);
    EXPECT_EQ(store.objs.rec[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(store.nof_verts, 5);
    EXPECT_EQ(store.verts.rec[0].colour, Argb(kBlue));  // cell order: row 1 first
}

TEST_F(BitmapTest, StripesOnTheLargestBorderColour) {
    // Red and blue columns: red is the largest border colour at 50 %, so only blue stays; each blue
    // column is a group of its own.
    shell.states.snapsize = 10, shell.states.linewidth = 1;
    ASSERT_TRUE(Import(Cells(5, 3, 10, [](int32_t c, int32_t) { return c % 2 ? kBlue : kRed; }), 50, 30));
    EXPECT_EQ(store.nof_verts, 6);
    ASSERT_EQ(store.nof_objs, 2);
    EXPECT_EQ(store.objs.rec[0].colour, Argb(kBlue));
    EXPECT_EQ(store.objs.rec[1].colour, Argb(kBlue));
    EXPECT_EQ(store.objs.rec[0].nverts, 3);
}

// The partition must be that of 8-connected same-coloured cells, whatever the merge order.
TEST_F(BitmapTest, GroupsMatchAFloodFill) {
    shell.states.snapsize = 10, shell.states.linewidth = 10;
    std::mt19937 rng(7);
    const Rgb palette[3] = {kRed, kGreen, kBlue};
    for (int32_t round = 0; round < 100; ++round) {
        StoreTest::SetUp();
        shell.states.snapsize = 10, shell.states.linewidth = 10;
        const int32_t w = 16, h = 16;
        std::vector<int32_t> col(w * h);
        for (auto& c : col) c = static_cast<int32_t>(rng() % 3);
        // A white frame so that no colour is the background.
        std::vector<uint8_t> pic = MakePicture(w + 2, h + 2, [&](int32_t x, int32_t y) {
            return x == 0 || y == 0 || x == w + 1 || y == h + 1 ? kWhite : palette[col[(y - 1) * w + x - 1]];
        });
        ASSERT_TRUE(Import(pic, w + 2, h + 2));
        ASSERT_EQ(store.nof_verts, w * h);
        // Flood fill.
        std::vector<int32_t> comp(w * h, -1), size;
        for (int32_t i = 0; i < w * h; ++i) {
            if (comp[i] >= 0) continue;
            int32_t id = static_cast<int32_t>(size.size());
            size.push_back(0);
            std::vector<int32_t> stack = {i};
            comp[i] = id;
            while (!stack.empty()) {
                int32_t j = stack.back();
                stack.pop_back();
                ++size[id];
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        int32_t x = j % w + dx, y = j / w + dy;
                        if (x < 0 || y < 0 || x >= w || y >= h) continue;
                        int32_t k = y * w + x;
                        if (comp[k] < 0 && col[k] == col[j]) comp[k] = id, stack.push_back(k);
                    }
            }
        }
        // Map each vert back to its cell by position, origin (-8*10 + 10, ...) inside the frame.
        std::map<int32_t, std::set<int32_t>> objsofcomp;
        for (int32_t v = 0; v < store.nof_verts; ++v) {
            int32_t x = static_cast<int32_t>((store.verts.rec[v].x + 90) / 10) - 1;
            int32_t y = static_cast<int32_t>((store.verts.rec[v].y + 90) / 10) - 1;
            int32_t c = comp[y * w + x];
            int32_t o = store.verts.obj[v];
            if (size[c] == 1) EXPECT_EQ(store.objs.rec[o].colour, 0xFFFFFFFFu);
            else objsofcomp[c].insert(o);
        }
        std::set<int32_t> seen;
        for (const auto& [c, objs] : objsofcomp) {
            ASSERT_EQ(objs.size(), 1u) << "component split";
            ASSERT_TRUE(seen.insert(*objs.begin()).second) << "components joined";
        }
    }
}

TEST_F(BitmapTest, RodsFollowTheSpacing) {
    shell.states.snapsize = 10, shell.states.linewidth = 10;
    // 5 x 5 cells of distinct colours: no background, one obj, vert i at cell (i % 5, i / 5).
    auto cell = [](int32_t c, int32_t r) { return Rgb{static_cast<uint8_t>(10 * c + 1), static_cast<uint8_t>(10 * r + 1), 7}; };
    auto v = [](int32_t c, int32_t r) { return r * 5 + c; };
    shell.states.autorod = 0;
    ASSERT_TRUE(Import(MakePicture(5, 5, cell), 5, 5));
    EXPECT_EQ(store.nof_rods, 0);

    StoreTest::SetUp();
    shell.states.snapsize = 10, shell.states.linewidth = 10, shell.states.autorod = 1;
    ASSERT_TRUE(Import(MakePicture(5, 5, cell), 5, 5));
    EXPECT_EQ(store.nof_rods, 5 * 4 + 4 * 5 + 4 * 4 + 4 * 4);
    EXPECT_EQ(CheckStoreInvariants(), "");

    StoreTest::SetUp();
    shell.states.snapsize = 10, shell.states.linewidth = 10, shell.states.autorod = 2;
    ASSERT_TRUE(Import(MakePicture(5, 5, cell), 5, 5));
    // Interior (1, 1): odd row and column: only the two diagonals.
    EXPECT_FALSE(HasRod(v(1, 1), v(2, 1)));
    EXPECT_FALSE(HasRod(v(1, 1), v(1, 2)));
    EXPECT_TRUE(HasRod(v(1, 1), v(2, 2)));
    EXPECT_TRUE(HasRod(v(1, 1), v(0, 2)));
    // Interior (2, 1): even column, odd row: up only.
    EXPECT_FALSE(HasRod(v(2, 1), v(3, 1)));
    EXPECT_TRUE(HasRod(v(2, 1), v(2, 2)));
    EXPECT_FALSE(HasRod(v(2, 1), v(3, 2)));
    EXPECT_FALSE(HasRod(v(2, 1), v(1, 2)));
    // Interior (2, 2): all four.
    EXPECT_TRUE(HasRod(v(2, 2), v(3, 2)));
    EXPECT_TRUE(HasRod(v(2, 2), v(2, 3)));
    EXPECT_TRUE(HasRod(v(2, 2), v(3, 3)));
    EXPECT_TRUE(HasRod(v(2, 2), v(1, 3)));
    // Edge (4, 1) at odd row: still up and up-left.
    EXPECT_TRUE(HasRod(v(4, 1), v(4, 2)));
    EXPECT_TRUE(HasRod(v(4, 1), v(3, 2)));
    for (int32_t i = 0; i < store.nof_rods; ++i) {
        const PointVertex &a = store.verts.rec[V1Of(store.rods.V1V2[i])], &b = store.verts.rec[V2Of(store.rods.V1V2[i])];
        EXPECT_NEAR(store.rods.len[i], std::hypot(a.x - b.x, a.y - b.y), 1e-4);
    }
}

// A limit says so in the store's words; a picture too small for a cell adds nothing silently.
TEST_F(BitmapTest, LimitsAddNothingAndGrowthStepsComeBack) {
    shell.states.snapsize = 10, shell.states.linewidth = 10;
    auto distinct = [](int32_t c, int32_t r) { return Rgb{static_cast<uint8_t>(c), static_cast<uint8_t>(r), static_cast<uint8_t>(c ^ r)}; };
    // Narrower than one cell.
    shell.states.linewidth = 1;
    EXPECT_FALSE(Import(MakePicture(9, 40, distinct), 9, 40));
    EXPECT_EQ(refusal, "");
    shell.states.linewidth = 10;
    // More cells than verts may exist.
    EXPECT_FALSE(Import(MakePicture(257, 256, distinct), 257, 256));
    EXPECT_EQ(refusal, "Unable to allocate 65792 more vertices (current=0, limit=65536).");
    EXPECT_EQ(store.nof_verts, 0);
    EXPECT_EQ(store.nof_objs, 0);

    // 1500 verts in one import: each kind grows once, and the steps come back.
    const int32_t growverts = store.grow_verts, growobjs = store.grow_objs;
    ASSERT_TRUE(Import(MakePicture(50, 30, distinct), 50, 30));
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(store.nof_verts, 1500);
    EXPECT_EQ(store.grow_verts, growverts);
    EXPECT_EQ(store.grow_objs, growobjs);
    EXPECT_EQ(store.cap_verts, 1024 + 2048);  // one growth by the step raised to whole steps
    EXPECT_EQ(CheckStoreInvariants(), "");

    // Too many objs: every cell is a two-cell group of its own colour.
    StoreTest::SetUp();
    shell.states.snapsize = 10, shell.states.linewidth = 10;
    int32_t g = 0;
    store.grow_objs = kObjLimit - store.cap_objs;  // one growth of the obj columns instead of 64
    for (int32_t i = 0; i < kObjLimit - 2; ++i) ASSERT_GE(NewObj(&g), 0);
    auto pairs = [](int32_t c, int32_t r) { return Rgb{static_cast<uint8_t>(c / 2 + 1), static_cast<uint8_t>(r + 1), 9}; };
    EXPECT_FALSE(Import(MakePicture(6, 1, pairs), 6, 1));
    EXPECT_EQ(refusal, "Unable to allocate 3 more objs (current=16382, limit=16384).");
    EXPECT_EQ(store.nof_objs, kObjLimit - 2);
    EXPECT_EQ(store.nof_verts, 0);
    store.grow_objs = growobjs;
}

TEST_F(BitmapTest, InsertReadsEveryDepthAndTheClipboard) {
    shell.states.snapsize = 10, shell.states.linewidth = 10;
    const Rgb colours[4] = {kWhite, kRed, kBlue, {0, 0, 0}};
    auto index = [](int32_t x, int32_t y) { return x == 0 || y == 0 || x == 4 || y == 3 ? 0u : static_cast<uint32_t>(1 + (x + y) % 2); };
    std::vector<uint8_t> expected;
    for (uint32_t bpp : {24u, 1u, 4u, 8u, 16u, 32u}) {
        SCOPED_TRACE(bpp);
        StoreTest::SetUp();
        shell.states.snapsize = 10, shell.states.linewidth = 10;
        BmpSpec s;
        s.width = 5, s.height = 4, s.bpp = bpp;
        if (bpp <= 8) {
            s.palette.assign(colours, colours + (bpp == 1 ? 2 : 4));
            s.value = [&](int32_t x, int32_t y) { return bpp == 1 ? std::min(index(x, y), 1u) : index(x, y); };
        } else if (bpp == 16) {
            s.value = [&](int32_t x, int32_t y) {
                const Rgb& c = colours[index(x, y)];
                return uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | uint32_t(c.b >> 3);
            };
        } else {
            s.value = [&](int32_t x, int32_t y) {
                const Rgb& c = colours[bpp == 1 ? std::min(index(x, y), 1u) : index(x, y)];
                return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
            };
        }
        std::string path = ::testing::TempDir() + "bitmap_test_" + std::to_string(bpp) + ".bmp";
        std::vector<uint8_t> file = WriteBmp(s);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        ASSERT_EQ(InsertBitmap(path.c_str(), 0, 0), 1);
        EXPECT_EQ(mainwnd.busy, 0);
        std::vector<uint8_t> got;
        for (int32_t v = 0; v < store.nof_verts; ++v) {
            uint32_t c = store.verts.rec[v].colour;
            got.insert(got.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
        }
        EXPECT_EQ(store.nof_verts, 6);
        if (bpp == 24) expected = got;
        if (bpp != 1) {  // two colours only in one bit
            EXPECT_EQ(got, expected);
        }
    }

    StoreTest::SetUp();
    EXPECT_EQ(InsertBitmap("/nonexistent/picture.bmp", 0, 0), 0);
    EXPECT_EQ(mainwnd.busy, 0);
    EXPECT_EQ(store.nof_verts, 0);

    plat::HeadlessReset();
    int32_t w = 0, h = 0;
    EXPECT_EQ(GetClipboardBitmap(&w, &h), nullptr);
    std::vector<uint8_t> pic = MakePicture(3, 2, [](int32_t x, int32_t) { return x ? kRed : kBlue; });
    plat::HeadlessSetClipboardBitmap(3, 2, pic.data());
    uint8_t* got = GetClipboardBitmap(&w, &h);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::memcmp(got, pic.data(), pic.size()), 0);
    plat::FreeAligned(got);
    plat::HeadlessReset();
}

}  // namespace
