// The editor keys through the view: taking points back, fixing them, arcs and their bulge, Esc,
// and Tab stepping through the items under the cursor; with the shape tools' autojoin.

#include <gtest/gtest.h>

#include "editor/builders.h"
#include "editor/keys.h"
#include "editor/pick.h"
#include "editor/tools.h"
#include "editor_harness.h"
#include "model/messages.h"
#include "model/shell.h"

namespace {

constexpr uint32_t kCtrl = plat::kModCtrl;

class KeysTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        builders = BuilderState{};
        shell.states.snapsize = 10;
        shell.states.linewidth = 1;
    }
    static intptr_t Key(uint32_t key) { return Send(UM_EDITKEY, key, 0); }
    static int32_t Beeps() { return builders.beeps; }
    // Draw tool, a press at the start and a rubber segment to the end, the button still held.
    void StartSegment(float x0, float y0, float x1, float y1) {
        Tool(ID_T_DRAW);
        Move(x0, y0);
        Press(x0, y0);
        Move(x1, y1);
    }
    static void ExpectArcInvariant() {
        if (editor.arcstart >= 0) {
            EXPECT_EQ(editor.arcstart + builders.arcpoints, editor.nof_drawpath);
        }
    }
};

TEST_F(KeysTest, ArcScriptOnAHorizontalSegment) {
    StartSegment(0, 0, 100, 0);
    ASSERT_EQ(editor.nof_drawpath, 1);
    EXPECT_EQ(Key(kKeyAlt), 1);
    EXPECT_EQ(builders.arcpoints, 12);  // 100 x 0.125 = 12.5
    EXPECT_EQ(editor.nof_drawpath, 12);
    EXPECT_EQ(editor.arcstart, 0);
    EXPECT_EQ(builders.arcbulge, 10);   // no height: snapsize, sign kept
    ExpectArcInvariant();
    EXPECT_EQ(editor.drawpath[11].x2, 100);
    EXPECT_GT(editor.drawpath[5].y2, 0);
    EXPECT_EQ(Key(kKeyTab), 1);
    EXPECT_EQ(builders.arcbulge, -10);
    EXPECT_LT(editor.drawpath[5].y2, 0);
    EXPECT_EQ(Key(kKeyW), 1);
    EXPECT_EQ(builders.arcbulge, -20);
    EXPECT_EQ(Key(kKeyQ), 1);
    EXPECT_EQ(builders.arcbulge, -10);
    EXPECT_EQ(Beeps(), 0);
    EXPECT_EQ(Key(kKeyQ), 1);
    EXPECT_EQ(builders.arcbulge, -10);
    EXPECT_EQ(Beeps(), 1);
    // Moving bends the arc to the cursor; Alt again takes it back to one segment.
    Move(100, 50);
    ExpectArcInvariant();
    EXPECT_EQ(editor.drawpath[11].y2, 50);
    EXPECT_EQ(Key(kKeyEnter), 1);
    EXPECT_EQ(builders.arcbulge, -50);  // the chord's smaller extent, 100 x 50
    EXPECT_EQ(Key(kKeyAlt), 1);
    EXPECT_EQ(editor.arcstart, -1);
    ASSERT_EQ(editor.nof_drawpath, 1);
    EXPECT_EQ(editor.drawpath[0].x1, 0);
    EXPECT_EQ(editor.drawpath[0].x2, 100);
    EXPECT_EQ(editor.drawpath[0].y2, 50);
    Release(100, 50);
    CheckIdle();
}

TEST_F(KeysTest, ShortSegmentsGetTheSmallestArcAndCtrlFinishesIt) {
    StartSegment(0, 0, 30, 0);
    Key(kKeyAlt);
    EXPECT_EQ(builders.arcpoints, 8);
    EXPECT_EQ(editor.nof_drawpath, 8);
    EXPECT_EQ(Key(kKeyCtrl), 1);  // the arc stays as it is; a new live segment starts at its end
    EXPECT_EQ(editor.arcstart, -1);
    EXPECT_EQ(editor.nof_drawpath, 9);
    EXPECT_EQ(Key(kKeyTab), 0);  // no arc: Tab is the main window's
    Release(30, 0);
}

TEST_F(KeysTest, BackspaceTakesTheLastFixedPointBack) {
    StartSegment(0, 0, 50, 0);
    EXPECT_EQ(Key(kKeyBackspace), 1);  // one entry: a beep
    EXPECT_EQ(Beeps(), 1);
    Key(kKeyCtrl);
    Move(50, 50);
    Key(kKeyCtrl);
    Move(0, 50);
    ASSERT_EQ(editor.nof_drawpath, 3);
    EXPECT_EQ(Key(kKeyBackspace), 1);
    ASSERT_EQ(editor.nof_drawpath, 2);
    EXPECT_EQ(editor.drawpath[1].x1, 50);  // the live segment runs from the point before
    EXPECT_EQ(editor.drawpath[1].y1, 0);
    EXPECT_EQ(editor.drawpath[1].x2, 0);
    EXPECT_EQ(editor.drawpath[1].y2, 50);
    Release(0, 50);
    EXPECT_EQ(Key(kKeyBackspace), 0);  // not drawing
    EXPECT_EQ(Key(kKeyCtrl), 0);
    EXPECT_EQ(Key(kKeyAlt), 0);
}

TEST_F(KeysTest, WideStrokeKeysFixAndTakeBackTheBand) {
    shell.states.linewidth = 2;
    StartSegment(0, 0, 100, 0);
    ASSERT_EQ(editor.nof_drawpath, 4);
    EXPECT_EQ(Key(kKeyAlt), 0);  // no arcs on wide strokes
    EXPECT_EQ(Key(kKeyBackspace), 1);
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(Key(kKeyCtrl), 1);
    EXPECT_EQ(editor.nof_drawpath, 8);
    Move(100, 80);
    EXPECT_EQ(Key(kKeyBackspace), 1);
    // Back to one band, rebuilt by the two moves from the start to the cursor.
    ASSERT_EQ(editor.nof_drawpath, 4);
    // The band's side at the cursor: 5 units off the segment from (0, 0) to (100, 80).
    EXPECT_NEAR(editor.drawpath[1].x2, 100 - 5 * 0.6247f, 0.01);
    EXPECT_NEAR(editor.drawpath[1].y2, 80 + 5 * 0.7809f, 0.01);
    Release(100, 80);
    CheckIdle();
}

TEST_F(KeysTest, EscCancelsAGestureAndItsReleaseBuildsNothing) {
    Tool(ID_T_RECT);
    Move(0, 0);
    Press(0, 0);
    Move(60, 60);
    ASSERT_GT(editor.nof_ghosts, 0);
    EXPECT_EQ(Key(kKeyEsc), 1);
    EXPECT_EQ(editor.nof_ghosts, 0);
    EXPECT_EQ(editor.nof_drawpath, 0);
    EXPECT_EQ(editor.boxdrag, 0);
    Release(60, 60);
    EXPECT_EQ(store.nof_verts, 0);
    EXPECT_EQ(UndoPos(), 0);
    EXPECT_EQ(Key(kKeyEsc), 1);  // nothing in progress: the neutral tool, through the main window
    EXPECT_EQ(shell.states.curmode, ID_T_NONE);
    EXPECT_EQ(Key(99), 0);
    CheckIdle();
}

TEST_F(KeysTest, EscDuringASelectionDragSelectsTheNeutralToolAndTheDragGoesOn) {
    Tool(ID_T_VERTEX);
    Move(0, 0);
    Press(0, 0);
    ASSERT_EQ(store.nof_verts, 1);
    EXPECT_EQ(Key(kKeyEsc), 1);
    EXPECT_EQ(shell.states.curmode, ID_T_NONE);
    Move(50, 20);
    EXPECT_EQ(store.verts.rec[0].x, 50);
    Release(50, 20);
    CheckIdle();
}

TEST_F(KeysTest, TabStepsThroughTheItemsUnderTheCursor) {
    int32_t o = Obj();
    int32_t a = Vert(o, 0, 0), b = Vert(o, 0, 0), c = Vert(o, 0, 0);
    Tool(ID_T_SELVERT);
    Move(0, 0);
    ASSERT_EQ(editor.nof_pickcands, 3);
    int32_t first = editor.hover_vert;
    std::vector<int32_t> seen{first};
    CyclePick(0);
    seen.push_back(editor.hover_vert);
    CyclePick(0);
    seen.push_back(editor.hover_vert);
    CyclePick(0);
    EXPECT_EQ(editor.hover_vert, first);  // wraps to the first
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{a, b, c}));
    CyclePick(1);
    EXPECT_EQ(editor.pickcycle, 2);  // Shift+Tab goes backwards
    EXPECT_EQ(Key(kKeyTab), 0);      // not drawing: the main window cycles
    Move(1, 0);
    EXPECT_EQ(editor.pickcycle, 0);
    EXPECT_EQ(editor.hover_vert, first);
    ClearHover();
    CyclePick(0);
    EXPECT_EQ(editor.pickcycle, 0);
    EXPECT_EQ(editor.hover_vert, -1);
}

TEST_F(KeysTest, ShapesDroppedWithAutojoinFuseWithTheirLayer) {
    shell.states.autojoin = 1;
    shell.states.autorod = 0;  // the shape's verts alone: the one rod is the old one
    int32_t old = LoneVert(2, 2);
    int32_t far = LoneVert(-200, 0);
    Rod(old, far);
    Tool(ID_T_FULLRECT);
    Move(0, 0);
    Press(0, 0);
    Move(40, 40);
    Release(40, 40);
    // The press snapped to the old vert, so the grid runs from (2, 2): 4 x 4 verts, of which the
    // corner took the old vert's place.
    EXPECT_EQ(store.nof_verts, 2 + 16 - 1);
    ASSERT_EQ(store.nof_rods, 1);
    EXPECT_GE(V2Of(store.rods.V1V2[0]), 1);  // the rod now ends on the new corner
    EXPECT_EQ(store.objs.rec[0].nverts, 0);
    EXPECT_EQ(store.nof_selected, 0);
    EXPECT_EQ(UndoPos(), 1);
    CheckIdle();
}

}  // namespace
