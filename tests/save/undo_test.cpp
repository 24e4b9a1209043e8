// The undo history: positions through edits, undos and redos, the dropped oldest step and the
// saved mark, the memory cap, and refusals that leave the scene and the history alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/column.h"
#include "save/snapshot.h"
#include "save/undo.h"
#include "text_fixture.h"

namespace {

std::vector<uint8_t> Bytes() {
    int32_t size = 0;
    uint8_t* raw = MakeModelBin(&size);
    std::vector<uint8_t> b(raw, raw + size);
    plat::FreeAligned(raw);
    return b;
}

class UndoTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        ClearUndo();
        SetUndoBudget(kUndoBudget);
        shell.scenepath.clear();
    }
    void TearDown() override {
        plat::allocationbudget.store(-1);
        ClearUndo();
        SetUndoBudget(kUndoBudget);
    }
    // One edit as the editor makes it: the step first, then the change.
    static void Edit(float x) {
        PushUndo();
        int32_t grew = 0;
        if (store.nof_objs == 0) NewObj(&grew);
        NewVert(0, x, 0, &grew);
        RefreshAfterBatch(grew, true, true);
    }
};

TEST_F(UndoTest, UndoAndRedoWalkTheLineOfEdits) {
    std::vector<std::vector<uint8_t>> state{Bytes()};  // state[i]: after i edits
    for (int32_t i = 1; i <= 3; ++i) {
        Edit(float(i));
        state.push_back(Bytes());
    }
    EXPECT_EQ(undo.undopos, 2);
    EXPECT_EQ(undo.undocount, 3);

    ASSERT_EQ(Undo(), 1);
    EXPECT_TRUE(Bytes() == state[2]);
    EXPECT_EQ(undo.undocount, 4) << "the scene after E3 was saved for Redo";
    EXPECT_EQ(undo.undopos, 1);
    ASSERT_EQ(Undo(), 1);
    ASSERT_EQ(Undo(), 1);
    EXPECT_TRUE(Bytes() == state[0]);
    EXPECT_EQ(undo.undopos, -1);
    EXPECT_EQ(Undo(), 0) << "nothing left to undo";
    EXPECT_TRUE(Bytes() == state[0]);

    for (int32_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(Redo(), 1);
        EXPECT_TRUE(Bytes() == state[i]) << i;
    }
    EXPECT_EQ(Redo(), 0);
    EXPECT_EQ(undo.undopos, 2);
    EXPECT_EQ(CheckStoreInvariants(), "");

    // An edit after an undo drops the redo steps.
    ASSERT_EQ(Undo(), 1);
    ASSERT_EQ(Undo(), 1);
    Edit(9);
    EXPECT_EQ(undo.undocount, 2);
    EXPECT_EQ(Redo(), 0);
    ASSERT_EQ(Undo(), 1);
    EXPECT_TRUE(Bytes() == state[1]);
}

TEST_F(UndoTest, TheTitleShowsUnsavedChanges) {
    EXPECT_EQ(SceneTitleText(), "<New scene> - Rev Aruz");
    shell.scenepath = "/home/a/bridge.raz";
    Edit(1);
    EXPECT_EQ(undo.title, "bridge* - Rev Aruz");
    MarkUndoSaved();
    EXPECT_EQ(undo.title, "bridge - Rev Aruz");
    Edit(2);
    EXPECT_EQ(undo.title, "bridge* - Rev Aruz");
    Undo();
    EXPECT_EQ(undo.title, "bridge - Rev Aruz") << "back at the saved position";
    Undo();
    EXPECT_EQ(undo.title, "bridge* - Rev Aruz");
    ClearUndo();
    EXPECT_EQ(undo.title, "bridge - Rev Aruz") << "an opened scene is unmodified";
    EXPECT_EQ(undo.undocount, 0);

    // Saved at position 2, back to 1, then two edits reach position 3 through a new line: the
    // saved scene is gone from the history, so the mark stays.
    Edit(3);
    Edit(4);
    MarkUndoSaved();
    Undo();
    Edit(5);
    EXPECT_EQ(undo.title, "bridge* - Rev Aruz");
    Edit(6);
    EXPECT_TRUE(SceneModified());
}

TEST_F(UndoTest, TheOldestStepIsDroppedAfter256AndTheSavedMarkMovesWithIt) {
    // Undo at the top saves the scene first, which drops one more step: the oldest state left
    // then is the one before the third edit.
    Edit(0);
    Edit(1);
    const std::vector<uint8_t> third = Bytes();
    for (int32_t i = 2; i < 256; ++i) Edit(float(i));
    EXPECT_EQ(undo.undocount, 256);
    MarkUndoSaved();  // position 256: the scene after 256 edits
    EXPECT_FALSE(SceneModified());
    Edit(256);
    EXPECT_EQ(undo.undocount, 256);
    EXPECT_EQ(undo.undopos, 255);
    EXPECT_EQ(undo.undosaved, 255) << "the saved position moved down with the dropped step";
    EXPECT_TRUE(SceneModified()) << "an edit after the save shows the mark";
    ASSERT_EQ(Undo(), 1);
    EXPECT_FALSE(SceneModified());
    while (undo.undopos >= 0) ASSERT_EQ(Undo(), 1);
    EXPECT_TRUE(Bytes() == third);
}

TEST_F(UndoTest, FailedPushesLeaveNoSlotToRestore) {
    Edit(1);
    Edit(2);
    const std::vector<uint8_t> now = Bytes();
    plat::allocationbudget.store(0);
    EXPECT_FALSE(PushUndo());
    plat::allocationbudget.store(-1);
    EXPECT_EQ(undo.undocount, 2);
    EXPECT_EQ(undo.undopos, 1);
    for (int32_t s = 0; s < undo.undocount; ++s) EXPECT_NE(undo.undosnaps[s], nullptr);

    // Undo at the top must save the scene first; when it cannot, it refuses and changes nothing.
    plat::allocationbudget.store(0);
    EXPECT_EQ(Undo(), 0);
    plat::allocationbudget.store(-1);
    EXPECT_TRUE(Bytes() == now);
    EXPECT_EQ(undo.undocount, 2);
    EXPECT_EQ(undo.undopos, 1);

    // A damaged step is refused before the scene is reset.
    ASSERT_EQ(Undo(), 1);
    const std::vector<uint8_t> mid = Bytes();
    undo.undosnaps[undo.undopos][undo.packedsizes[undo.undopos] / 2] ^= 0x55;
    const int32_t pos = undo.undopos, count = undo.undocount;
    mainwnd.errorboxes.clear();
    EXPECT_EQ(Undo(), 0);
    ASSERT_EQ(mainwnd.errorboxes.size(), 1u) << "the refusal says why";
    EXPECT_EQ(mainwnd.errorboxes[0],
              "save/Undo:\r\n\r\nUnable to restore this step.\r\nThe step's model data is damaged (checksum mismatch)");
    EXPECT_TRUE(Bytes() == mid);
    EXPECT_EQ(undo.undopos, pos);
    EXPECT_EQ(undo.undocount, count);
    ASSERT_EQ(Redo(), 1) << "the intact steps still serve";
    EXPECT_TRUE(Bytes() == now);
}

TEST_F(UndoTest, TheMemoryCapDropsTheOldestSteps) {
    for (int32_t i = 0; i < 10; ++i) Edit(float(i));
    ASSERT_EQ(undo.undocount, 10);
    int64_t held = 0;
    for (int32_t s = 0; s < undo.undocount; ++s) held += undo.packedsizes[s];
    EXPECT_EQ(undo.held, held);
    EXPECT_LT(undo.held, 10 * 520 + 10 * 10 * 1068) << "steps are held compressed";
    MarkUndoSaved();
    const int64_t last3 = undo.packedsizes[7] + undo.packedsizes[8] + undo.packedsizes[9];
    SetUndoBudget(last3);
    EXPECT_EQ(undo.undocount, 3);
    EXPECT_EQ(undo.undopos, 2);
    EXPECT_EQ(undo.held, last3);
    EXPECT_FALSE(SceneModified()) << "the saved mark moved with the dropped steps";
    ASSERT_EQ(Undo(), 1);
    EXPECT_LE(undo.held, undo.budget);
    EXPECT_EQ(store.nof_verts, 9);
}

// A step held for an edit that is then refused leaves the history, its redo steps and the mark
// as they were; one that is kept is the step PushUndo makes.
TEST_F(UndoTest, AHeldStepJoinsTheHistoryOnlyWhenKept) {
    for (int32_t i = 1; i <= 3; ++i) Edit(float(i));
    ASSERT_EQ(Undo(), 1);
    MarkUndoSaved();
    const int32_t pos = undo.undopos, count = undo.undocount, saved = undo.undosaved;
    const std::vector<uint8_t> before = Bytes();
    { HeldUndo refused; }
    EXPECT_EQ(undo.undopos, pos);
    EXPECT_EQ(undo.undocount, count) << "the redo step stays";
    EXPECT_EQ(undo.undosaved, saved);
    EXPECT_FALSE(SceneModified());
    EXPECT_EQ(undo.title, "<New scene> - Rev Aruz");
    ASSERT_EQ(Redo(), 1) << "the redo step still leads forward";
    ASSERT_EQ(Undo(), 1);
    EXPECT_TRUE(Bytes() == before);

    {
        HeldUndo kept;
        int32_t grew = 0;
        NewVert(0, 99, 0, &grew);
        RefreshAfterBatch(grew, true, true);
        EXPECT_TRUE(kept.Keep());
    }
    EXPECT_EQ(undo.undopos, pos + 1);
    EXPECT_EQ(undo.undocount, pos + 2) << "the edit made the redo steps stale";
    EXPECT_TRUE(SceneModified());
    ASSERT_EQ(Undo(), 1);
    EXPECT_TRUE(Bytes() == before);
}

// A step kept by an edit that changed nothing (a refused merge) joins the history; the scene on
// either side of it is one, so it neither makes nor takes away the mark, across undo, redo, an
// edit that drops it as a redo step, and the dropping of the oldest steps.
TEST_F(UndoTest, AStepThatChangedNothingLeavesTheMarkAsItWas) {
    shell.scenepath = "/home/a/bridge.raz";
    { HeldUndo step; EXPECT_TRUE(step.Keep(false)); }
    EXPECT_EQ(undo.undopos, 0) << "the step is in the history";
    EXPECT_EQ(undo.title, "bridge - Rev Aruz");
    Edit(1);
    EXPECT_EQ(undo.title, "bridge* - Rev Aruz");
    ASSERT_EQ(Undo(), 1);
    EXPECT_EQ(undo.title, "bridge - Rev Aruz") << "before the edit, after the step";
    ASSERT_EQ(Undo(), 1);
    EXPECT_EQ(undo.title, "bridge - Rev Aruz") << "before the step";
    ASSERT_EQ(Redo(), 1);
    EXPECT_FALSE(SceneModified());
    ASSERT_EQ(Redo(), 1);
    EXPECT_TRUE(SceneModified());

    // Modified before the step: modified after it.
    { HeldUndo step; step.Keep(false); }
    EXPECT_TRUE(SceneModified());

    // Saved after the step, then back before it and a new step there drops the redo steps: the
    // saved scene is the current one still.
    ClearUndo();
    { HeldUndo step; step.Keep(false); }
    MarkUndoSaved();
    ASSERT_EQ(Undo(), 1);
    EXPECT_FALSE(SceneModified());
    { HeldUndo step; step.Keep(false); }
    EXPECT_FALSE(SceneModified());
    Edit(2);
    EXPECT_TRUE(SceneModified());

    // Saved at position 0 ahead of a step that changed nothing: dropping slot 0 keeps the saved
    // scene at the new position 0.
    ClearUndo();
    { HeldUndo step; step.Keep(false); }
    ASSERT_EQ(Undo(), 1);
    ASSERT_EQ(Redo(), 1);
    for (int32_t i = 0; i < 256; ++i) {
        HeldUndo step;
        step.Keep(false);
    }
    EXPECT_EQ(undo.undocount, 256);
    EXPECT_FALSE(SceneModified());
    EXPECT_GE(undo.undosaved, 0);
}

}  // namespace
