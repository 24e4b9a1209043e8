// The view window: the zoom ladder, zoom about the cursor, wheel and right-drag panning with the
// running-scene locks, the mouse-move front part, visibility, and the middle window's sizing.

#include <gtest/gtest.h>

#include "editor/edit.h"
#include "editor/pick.h"
#include "editor/tools.h"
#include "editor/view.h"
#include "editor_harness.h"
#include "engine/pause.h"
#include "model/kinds.h"
#include "model/messages.h"
#include "model/shell.h"

namespace {

class ViewTest : public EditorTest {
protected:
    void TearDown() override {
        // The tests raise these two flags in the global phys and leave them raised, so they are
        // lowered here before the base fixture tears down.
        phys.physicsbusy.store(0);
        phys.physics.store(0);
        EditorTest::TearDown();
    }
};

TEST_F(ViewTest, ZoomLadderSteps) {
    EXPECT_EQ(kZoomLadder[26], 1.0f);
    struct Case {
        float zoom, notches, expected;
    } cases[] = {
        {1.0f, 1, 1.1f},     {1.0f, -1, 0.9f},         {8.0f, 1, 8.0f},          {0.125f, -1, 0.125f},
        {3.125f, 1, 3.5f},   {3.125f, -1, 3.0f},       {3.125f, 0, 3.25f},       {1.05f, 0, 1.0f},
        {1.0f, 60 / 120.f, 1.1f}, {1.0f, 59 / 120.f, 1.0f}, {1.0f, -60 / 120.f, 1.0f}, {1.0f, -61 / 120.f, 0.9f},
        {100.0f, -1, 7.5f},  {0.0f, 1, 0.13f},         {1.0f, 100, 8.0f},        {1.0f, -100, 0.125f},
    };
    for (const Case& c : cases) EXPECT_EQ(NextZoomLevel(c.zoom, c.notches), c.expected) << c.zoom << " " << c.notches;
    EXPECT_EQ(CountZoomSteps(0.45f, 1.0f), 9);
    EXPECT_EQ(CountZoomSteps(8.0f, 1.0f), -26);
    // Fed back as notches, the counted steps must land exactly on 1.0 from each level, so the two
    // functions have to agree on the ladder and on the sign.
    for (float level : kZoomLadder) EXPECT_EQ(NextZoomLevel(level, static_cast<float>(CountZoomSteps(level, 1.0f))), 1.0f);
}

TEST_F(ViewTest, WheelZoomKeepsThePointUnderTheCursor) {
    // The cursor stands off the centre because the centre pixel shows the view centre, which would
    // hold still even if the zoom ignored the cursor.
    Move(37, -12);
    for (int32_t delta : {120, 600, -120, -600, 240}) {
        float before_x = WorldX(editor.mousex), before_y = WorldY(editor.mousey);
        Wheel(delta);
        EXPECT_NEAR(WorldX(editor.mousex), before_x, 1e-3) << delta;
        EXPECT_NEAR(WorldY(editor.mousey), before_y, 1e-3) << delta;
    }
    shell.states.zoom = 8;
    shell.states.x = 3;
    Wheel(120);
    EXPECT_EQ(shell.states.zoom, 8.0f);
    EXPECT_EQ(shell.states.x, 3.0f);
}

// The locks and wheelpans count while physicsbusy is set; the first row sets them with it clear
// and still zooms and pans. With wheelpans a notch moves y by 5 instead of zooming, and noypan
// then leaves it without effect. The horizontal step is -5 at zoom 1.1 too, so it does not scale
// with the zoom.
TEST_F(ViewTest, RunningSceneLocks) {
    struct Case {
        const char* name;
        int32_t busy, wheelpans, nozoom, noxpan, noypan;
        float zoom, dy, hdx;  // after one wheel notch up, and one horizontal notch
    } cases[] = {
        {"paused zooms", 0, 1, 1, 1, 1, 1.1f, 0, -5},
        {"running zooms", 1, 0, 0, 0, 0, 1.1f, 0, -5},
        {"running, nozoom", 1, 0, 1, 0, 0, 1.0f, 0, -5},
        {"running, wheel pans", 1, 1, 0, 0, 0, 1.0f, 5, -5},
        {"running, wheel pans, noypan", 1, 1, 0, 0, 1, 1.0f, 0, -5},
        {"running, noxpan", 1, 0, 0, 1, 0, 1.1f, 0, 0},
    };
    for (const Case& c : cases) {
        shell.states.x = shell.states.y = 0;
        shell.states.zoom = 1;
        shell.states.wheelpans = c.wheelpans, shell.states.nozoom = c.nozoom;
        shell.states.noxpan = c.noxpan, shell.states.noypan = c.noypan;
        phys.physicsbusy.store(c.busy);
        // With the cursor on the view centre a zoom leaves y at 0, so a change of y below can come
        // from panning alone.
        Move(0, 0);
        Wheel(120);
        EXPECT_FLOAT_EQ(shell.states.zoom, c.zoom) << c.name;
        EXPECT_FLOAT_EQ(shell.states.y, c.dy) << c.name;
        float x = shell.states.x;
        HWheel(120);
        EXPECT_FLOAT_EQ(shell.states.x - x, c.hdx) << c.name;
    }
}

// The drag goes 100 pixels right and 60 down, which at zoom 2 is 50 and 30 in the world. The scene
// follows the cursor, so the view's x falls by 50 and its y, which points up, rises by 30.
TEST_F(ViewTest, RightDragPansWithItsLocks) {
    struct Case {
        int32_t busy, noxpan, noypan;
        float dx, dy;
    } cases[] = {{0, 1, 1, -50, 30}, {1, 1, 0, 0, 30}, {1, 1, 1, 0, 0}, {1, 0, 0, -50, 30}};
    for (const Case& c : cases) {
        shell.states.x = shell.states.y = 0;
        shell.states.zoom = 2;
        shell.states.noxpan = c.noxpan, shell.states.noypan = c.noypan;
        phys.physicsbusy.store(c.busy);
        Send(plat::kMsgMouseMove, 0, plat::PointLParam(400, 300));
        Send(plat::kMsgRButtonDown, plat::kModRButton, plat::PointLParam(400, 300));
        Send(plat::kMsgMouseMove, plat::kModRButton, plat::PointLParam(500, 360));
        EXPECT_FLOAT_EQ(shell.states.x, c.dx) << c.busy << c.noxpan << c.noypan;
        EXPECT_FLOAT_EQ(shell.states.y, c.dy) << c.busy << c.noxpan << c.noypan;
        Send(plat::kMsgRButtonUp, 0, plat::PointLParam(500, 360));
        EXPECT_EQ(editor.panning, 0);
        EXPECT_EQ(editor.capture, 0);
    }
}

// The right button's release ends the capture while the left is still held, as the left's does
// while the right is: the first release of the two ends it for both.
TEST_F(ViewTest, EitherReleaseEndsTheCaptureOfBoth) {
    Tool(ID_T_RECT);
    Move(0, 0);
    Press(0, 0);
    ASSERT_EQ(editor.capture, 1);
    Send(plat::kMsgRButtonDown, plat::kModLButton | plat::kModRButton, PointOf(0, 0));
    Send(plat::kMsgRButtonUp, plat::kModLButton, PointOf(0, 0));
    EXPECT_EQ(editor.panning, 0);
    EXPECT_EQ(editor.capture, 0);
    Move(40, -30, plat::kModLButton);
    EXPECT_EQ(editor.boxdrag, 1);  // the left's gesture goes on
    Release(40, -30);
    RightPress(0, 0);
    Press(0, 0, plat::kModRButton);
    Send(plat::kMsgLButtonUp, plat::kModRButton, PointOf(0, 0));
    EXPECT_EQ(editor.capture, 0);
    EXPECT_EQ(editor.panning, 1);  // the pan goes on until the right release
    RightRelease(0, 0);
}

// The text snaps to steps of 10 with halves going away from zero, -15 to -20 and 25 to 30. Shift
// turns the snapping off and so does caps lock, but both together turn it on again.
TEST_F(ViewTest, SnappedCursorTextAndTheSamePixel) {
    struct Case {
        float x;
        bool shift, caps;
        const char* text;
    } cases[] = {
        {-15, false, false, "-20,0"}, {-14.9f, false, false, "-10,0"}, {25, false, false, "30,0"},
        {25, true, true, "30,0"},     {25, true, false, "25,0"},       {-15, false, true, "-15,0"},
    };
    for (const Case& c : cases) {
        Caps(c.caps);
        shell.states.x = c.x;  // the cursor at the centre pixel shows the view centre
        editor.mousex = -1;
        Send(plat::kMsgMouseMove, c.shift ? plat::kModShift : 0, plat::PointLParam(400, 300));
        EXPECT_EQ(viewwnd.status[SBP_CURSOR], c.text) << c.x << c.shift << c.caps;
    }
    Caps(false);
    shell.states.x = 0;
    int32_t v = LoneVert(0, 0);
    editor.mousex = -1;
    Move(0, 0);
    EXPECT_EQ(editor.hover_vert, v);
    // The marker text and the cleared hover would both be overwritten if a move to the same pixel
    // were handled, as the vert still lies under the cursor.
    viewwnd.status[SBP_CURSOR] = "untouched";
    editor.hover_vert = -1;
    Move(0, 0);
    EXPECT_EQ(viewwnd.status[SBP_CURSOR], "untouched");
    EXPECT_EQ(editor.hover_vert, -1);
}

TEST_F(ViewTest, HoverIsOffWhileTheSceneRunsAndLeavingForgetsIt) {
    int32_t v = LoneVert(0, 0);
    Move(1, 1);
    EXPECT_EQ(editor.hover_vert, v);
    EXPECT_EQ(editor.ghostshown, 1);  // the frame draws the cursor ghost from now on
    Leave();
    EXPECT_EQ(editor.hover_vert, -1);
    EXPECT_EQ(editor.ghostshown, 0);
    phys.physics.store(1);
    Move(0, 0);
    EXPECT_EQ(editor.hover_vert, -1);
}

// Pressing on one vert grabs both verts of its obj. A zero wParam means deactivated or hidden for
// two of the messages, and the size message needs the minimized code instead.
TEST_F(ViewTest, LosingTheMouseEndsTheGrab) {
    int32_t o = Obj();
    Vert(o, 0, 0), Vert(o, 10, 0);
    Tool(ID_T_SELECT);
    for (uint32_t message : {plat::kMsgActivateApp, plat::kMsgSize, plat::kMsgShowWindow}) {
        Move(0, 0);
        Press(0, 0);
        EXPECT_EQ(store.nof_grabs, 2);
        Send(message, message == plat::kMsgSize ? plat::kSizeMinimized : 0, 0);
        EXPECT_EQ(store.nof_grabs, 0) << message;
        EXPECT_EQ(editor.dragging.load(), 0) << message;
        Release(0, 0);
    }
    EXPECT_EQ(app.DO_RENDER.load(), 0);
    Send(plat::kMsgShowWindow, 1, 0);
    EXPECT_EQ(app.DO_RENDER.load(), 1);
}

// Only the first message may reset the device. The later ones repeat the size, arrive while
// sizingstate is set, or report a minimized window, so the width stays 1000 and not 900.
TEST_F(ViewTest, MiddleWindowSizesTheDeviceFirst) {
    int32_t resets = viewwnd.resets;
    MiddleWndProc(0, plat::kMsgSize, plat::kSizeRestored, 1000 | (700 << 16));
    EXPECT_EQ(editor.viewwidth, 1000);
    EXPECT_EQ(editor.viewheight, 700);
    EXPECT_EQ(viewwnd.resets, resets + 1);
    MiddleWndProc(0, plat::kMsgSize, plat::kSizeRestored, 1000 | (700 << 16));
    viewwnd.sizingstate = 1;
    MiddleWndProc(0, plat::kMsgSize, plat::kSizeRestored, 900 | (700 << 16));
    viewwnd.sizingstate = 0;
    MiddleWndProc(0, plat::kMsgSize, plat::kSizeMinimized, 900 | (700 << 16));
    EXPECT_EQ(viewwnd.resets, resets + 1);
    EXPECT_EQ(editor.viewwidth, 1000);
}

TEST_F(ViewTest, DoubleClickExtendsToTheWholeObj) {
    int32_t o = Obj();
    Vert(o, 0, 0), Vert(o, 10, 0), Vert(o, 20, 0);
    Tool(ID_T_SELVERT);
    DoubleClick(10, 0);
    EXPECT_EQ(Selected(KIND_VERT), (std::vector<int32_t>{0, 1, 2}));
}

// Mapping a pixel to the world divides by the zoom, so at 0 the click has no point and must add no
// vert to the lone one.
TEST_F(ViewTest, AnUnusableZoomMapsNoPoint) {
    LoneVert(0, 0);
    shell.states.zoom = 0;
    Tool(ID_T_VERTEX);
    Click(0, 0);
    EXPECT_EQ(store.nof_verts, 1);
    shell.states.zoom = 1;
}

}  // namespace
