// The main window's editor key message: the arrows move or turn the selection, or pan the view
// unless a running scene locks that axis; Home goes back to the middle.

#include "editor_harness.h"

#include "engine/pause.h"
#include "main/editkey.h"
#include "model/shell.h"
#include "platform/ui.h"

namespace {

using plat::kVkDown;
using plat::kVkHome;
using plat::kVkLeft;
using plat::kVkRight;
using plat::kVkUp;

// The busy flag lives in the global phys, so it is cleared after each test; left set, it would
// make the next test look like a running scene.
class EditKeyTest : public EditorTest {
protected:
    void TearDown() override {
        phys.physicsbusy.store(0);
        EditorTest::TearDown();
    }
};

TEST_F(EditKeyTest, ArrowsMoveTheSelectionByOneWithAnUndoStep) {
    const int32_t v = LoneVert(10, 20);
    Select(KIND_VERT, {v});
    const int32_t steps = UndoPos();
    HandleEditKey(kVkRight, 0);
    HandleEditKey(kVkUp, 0);
    EXPECT_FLOAT_EQ(store.verts.rec[v].x, 11);
    EXPECT_FLOAT_EQ(store.verts.rec[v].y, 21);
    EXPECT_EQ(UndoPos(), steps + 2);
    EXPECT_EQ(shell.states.x, 0) << "the view stays";
}

TEST_F(EditKeyTest, CtrlArrowsTurnTheSelection) {
    const int32_t a = LoneVert(-10, 0), b = Vert(store.verts.obj[a], 10, 0);
    Select(KIND_VERT, {a, b});
    HandleEditKey(kVkUp, 1);  // 15 degrees
    // The line from a to b starts at angle 0, so its angle afterwards is the turn itself, wherever
    // the centre lies.
    const float angle = std::atan2(store.verts.rec[b].y - store.verts.rec[a].y, store.verts.rec[b].x - store.verts.rec[a].x);
    EXPECT_NEAR(angle, 0.2617994f, 1e-4);
}

TEST_F(EditKeyTest, WithoutASelectionTheViewPansUnlessTheRunningSceneLocksTheAxis) {
    shell.states.zoom = 2;
    // A pan is measured in pixels and divided by the zoom: 2 / 2 = 1 unit.
    HandleEditKey(kVkLeft, 0);
    EXPECT_FLOAT_EQ(shell.states.x, -1);  // 2 pixels
    // With nothing selected, the second argument picks a larger pan instead of a turn: 0.2 * 600 /
    // 2 = 60 units.
    HandleEditKey(kVkUp, 1);
    EXPECT_FLOAT_EQ(shell.states.y, 0.2f * 600 / 2);
    phys.physicsbusy.store(1);
    shell.states.noxpan = 1;
    HandleEditKey(kVkRight, 0);
    EXPECT_FLOAT_EQ(shell.states.x, -1) << "locked while running";
    HandleEditKey(kVkDown, 0);
    EXPECT_FLOAT_EQ(shell.states.y, 60 - 1) << "the other axis is free";
    // Home obeys the same lock as the arrows: x stays at -1 while y goes from 59 to 0.
    HandleEditKey(kVkHome, 0);
    EXPECT_FLOAT_EQ(shell.states.x, -1) << "Home keeps the locked axis";
    EXPECT_FLOAT_EQ(shell.states.y, 0);
    // TearDown above resets only the busy flag itself, so the lock is put back here.
    shell.states.noxpan = 0;
}

}  // namespace
