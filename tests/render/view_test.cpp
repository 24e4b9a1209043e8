// The view transform without a device: zoom buckets, point sizes of verts, logics and ghosts, the
// matrices, the status text, the vert text forms and sprite file names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/selection.h"
#include "engine/create.h"
#include "model/hooks.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/gfx_math.h"
#include "platform/sys.h"
#include "support.h"

namespace {

// Puts view and ghost state in an 800 by 600 window with the cursor mode at 0 and the sprite
// texture hook cleared, so the view code runs without a device. The view tests write shell.states,
// call UpdateView, then read the results back from render, the store and the editor's ghosts.
// Nothing follows a change of state until that call, so each step needs its own. The tests outside
// the fixture pass values straight to the bucket, size table, text form and path functions.
class ViewTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        editor.viewwidth = 800;
        editor.viewheight = 600;
        render.cursormode = 0;
        modelhooks.createspritetexture = nullptr;
    }
};

TEST(ZoomBucketTest, BucketsOfPixelSizes) {
    // Upper bounds belong to their bucket: 4 is still 0 and 4.01 is 1. Whatever passes 43 lands in
    // the last bucket, 7, however large.
    struct Case {
        float pixels;
        int32_t bucket;
    } cases[] = {{0, 0}, {4, 0}, {4.01f, 1}, {8, 1}, {11, 2}, {12, 3}, {16, 3}, {22, 4},
                 {23, 5}, {32, 5}, {43, 6}, {44, 7}, {1e6f, 7}};
    for (const Case& c : cases) EXPECT_EQ(PixelBucket(c.pixels), c.bucket) << c.pixels;
    shell.states.zoom = 1;
    EXPECT_EQ(ZoomBucket(1), 1);
    // The bucket comes from 8 pixels times the zoom: 1.5 gives 12, which skips bucket 2.
    shell.states.zoom = 1.5f;
    EXPECT_EQ(ZoomBucket(1), 3);
    // There is no fixture here to restore the shared zoom.
    shell.states.zoom = 1;
}

TEST(SymbolTablesTest, SizeTablesOfTheGroups) {
    // zoom 1 (bucket 1): 8-pixel textures for normal, hover and selection; zoom 1.5 (bucket 3): 16.
    EXPECT_EQ(SymbolSizeIndex(SG_SBOLL, 1), 0);
    EXPECT_EQ(SymbolSizeIndex(SG_HOVER, 1), 0);
    EXPECT_EQ(SymbolSizeIndex(SG_SELECT, 1), 0);
    for (int32_t g : {SG_SBOLL, SG_HOVER, SG_SELECT}) EXPECT_EQ(SymbolSizeIndex(g, 3), 1);
    // Each group has its own table: bucket 2 is index 0 for one group and 1 for the other.
    EXPECT_EQ(SymbolSizeIndex(SG_ROCKET, 2), 0);
    EXPECT_EQ(SymbolSizeIndex(SG_SROCKET, 2), 1);
    EXPECT_EQ(SymbolSizeIndex(SG_HROCKET, 7), 3);
    for (int32_t b = 0; b < kZoomBuckets; ++b) {
        EXPECT_EQ(SymbolSizeIndex(SG_SPRING, b), 3);
        EXPECT_EQ(SymbolSizeIndex(SG_HSPRING, b), 3);
    }
    const int32_t muffle[kZoomBuckets] = {0, 0, 0, 1, 1, 2, 2, 3};
    for (int32_t b = 0; b < kZoomBuckets; ++b) EXPECT_EQ(MuffleSizeIndex(b), muffle[b]);
}

TEST_F(ViewTest, ZoomSizesVertsLogicsAndSetsTheBucket) {
    int32_t obj = NewObj(nullptr);
    int32_t v = NewVert(obj, 10, 20, nullptr);
    int32_t l = NewLogic(0, 0, nullptr);
    shell.states.zoom = 3;
    UpdateView(0, -1);
    EXPECT_FLOAT_EQ(store.verts.rec[v].psize, 24);
    EXPECT_FLOAT_EQ(store.logics.rec[l].psize, 24);
    EXPECT_EQ(render.zoombucket, 5);
    shell.states.metaballics = 1;
    // Sizes are still updated with -3: 8 * 3 * 4 = 96.
    UpdateView(0, -3);
    EXPECT_FLOAT_EQ(store.verts.rec[v].psize, 96) << "fourfold under metaballics";
    // A view-only update moves the view and leaves sizes.
    shell.states.metaballics = 0;
    shell.states.x = 5;
    // A full update would bring the size back to 24 now that metaballics is off, so 96 shows that
    // it was left alone.
    UpdateView(1, -1);
    EXPECT_FLOAT_EQ(store.verts.rec[v].psize, 96);
    EXPECT_FLOAT_EQ(render.eye.x, 5);
    // With a vert index it does nothing at all.
    shell.states.x = 9;
    UpdateView(1, v);
    EXPECT_FLOAT_EQ(render.eye.x, 5);
}

TEST_F(ViewTest, MatricesPutTheViewCentreInTheMiddle) {
    shell.states.x = 100;
    shell.states.y = -50;
    shell.states.zoom = 2;
    UpdateView(0, -1);
    gfx::Matrix vp = gfx::MatrixMultiply(render.view, render.projection);
    // At zoom 2 half the window spans 200 by 150 world units, so (100 + 200, -50 + 150) is the
    // corner (1, 1), with y growing upwards.
    struct Case {
        gfx::Vec3 world;
        float cx, cy;
    } cases[] = {{{100, -50, 0.5f}, 0, 0}, {{300, 100, 0.5f}, 1, 1}, {{-100, -200, 0.5f}, -1, -1}};
    for (const Case& c : cases) {
        gfx::Vec3 p = gfx::TransformCoord(c.world, vp);
        EXPECT_NEAR(p.x, c.cx, 1e-5);
        EXPECT_NEAR(p.y, c.cy, 1e-5);
    }
    // Depths: -0.02 to 1.02 normally, -0.01 to 1.01 for the exports.
    EXPECT_NEAR(gfx::TransformCoord({100, -50, 1.02f}, vp).z, 1, 1e-5);
    UpdateView(0, -4);
    // vp is a product taken earlier, so it has to be formed again after the update.
    vp = gfx::MatrixMultiply(render.view, render.projection);
    EXPECT_NEAR(gfx::TransformCoord({100, -50, 1.01f}, vp).z, 1, 1e-5);
    EXPECT_NEAR(gfx::TransformCoord({100, -50, -0.01f}, vp).z, 0, 1e-5);
    EXPECT_STREQ(render.viewstatus, "2.000  100,-50");
}

TEST_F(ViewTest, CursorGhostFollowsItsModes) {
    editor.nof_ghosts = 2;
    shell.states.zoom = 2;
    for (int32_t i = 0; i < 2; ++i) editor.ghosts[i] = PointVertex{7, 7, -0.005f, 1, 0x64FFFFFF, 0, 0, 0};
    render.cursormode = 1;
    UpdateView(0, -1);
    EXPECT_FLOAT_EQ(editor.ghosts[1].psize, 16);
    EXPECT_EQ(render.ghosttexidx, PixelBucket(16));
    // Mode 2: 24 pixels right of and below the pixel position, size kept.
    render.cursormode = 2;
    // Cleared so that a write by mode 2 would show.
    render.ghosttexidx = 0;
    // In this mode tu and tv hold the pixel position. (400, 300) is the window's centre, and 24
    // pixels at zoom 2 are 12 world units, negative in y because world y points up.
    editor.ghosts[0].tu = 400;
    editor.ghosts[0].tv = 300;
    editor.ghosts[0].psize = 1;
    UpdateView(0, -1);
    EXPECT_FLOAT_EQ(editor.ghosts[0].x, 12);
    EXPECT_FLOAT_EQ(editor.ghosts[0].y, -12);
    EXPECT_FLOAT_EQ(editor.ghosts[0].psize, 1);
    EXPECT_EQ(render.ghosttexidx, 0);
    // Mode 4: along (2, -1) on screen, 4 zoom + 24 pixels away.
    render.cursormode = 4;
    UpdateView(0, -1);
    float d = 4 * 2 + 24;
    // The final 2 is the zoom, turning 32 pixels into world units. The tolerance is tight enough
    // that the rounded divisors 1.118 and 2.236 matter: exact roots would miss by more than 1e-4.
    EXPECT_NEAR(editor.ghosts[0].x, d / 1.118f / 2, 1e-4);
    EXPECT_NEAR(editor.ghosts[0].y, -d / 2.236f / 2, 1e-4);
    EXPECT_FLOAT_EQ(editor.ghosts[0].psize, 16);
    // The ghost count is shared and SetUp doesn't reset it.
    editor.nof_ghosts = 0;
    render.cursormode = 0;
}

TEST(SpriteTextTest, FormsOfVertTexts) {
    auto form = [](const std::string& text) {
        static VertText t;
        // The buffer is static, so bytes of a longer earlier text would otherwise follow a shorter
        // one. A text that fills it leaves no NUL, which is the unterminated case without a quote.
        std::memset(t.bytes, 0, sizeof t.bytes);
        std::memcpy(t.bytes, text.data(), std::min(text.size(), sizeof t.bytes));
        return SpriteTextFormOf(t.bytes);
    };
    // The closing bracket must fall at offset 44, making a 45-byte header; the short tag below
    // counts as an image name.
    std::string box = "<tb" + std::string(41, ' ') + ">name";
    struct Case {
        std::string text;
        SpriteTextForm form;
    } cases[] = {
        {"", STF_EMPTY},          {"X", STF_GLYPH},          {"\"", STF_GLYPH},
        {"\"X\"", STF_QUOTED},    {"\"X", STF_UNTERMINATED}, {"\"\"", STF_QUOTED},
        {"ball.bmp", STF_IMAGE},  {box, STF_TEXTBOX},        {"<tb short>", STF_IMAGE},
        {std::string(1024, 'a'), STF_UNTERMINATED},
    };
    for (const Case& c : cases) EXPECT_EQ(form(c.text), c.form) << c.text;
}

TEST(SpriteTextTest, JoinPathPrefixesOnlyBareNames) {
    char out[260];
    std::string dir = plat::ProgramFolder();
    EXPECT_EQ(std::string(JoinPath("ball.bmp", out)), dir + "ball.bmp");
    EXPECT_STREQ(JoinPath("C:\\pics\\ball.bmp", out), "C:\\pics\\ball.bmp");
    EXPECT_STREQ(JoinPath("\\pics\\ball.bmp", out), "\\pics\\ball.bmp");
    EXPECT_STREQ(JoinPath("/tmp/ball.bmp", out), "/tmp/ball.bmp");
    // Folder and name together make 260 characters, one more than fits beside the NUL, so the name
    // comes back without the folder.
    std::string longname(259 - dir.size() + 1, 'n');
    EXPECT_EQ(std::string(JoinPath(longname.c_str(), out)), longname.substr(0, 259));
}

}  // namespace
