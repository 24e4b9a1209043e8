// The tool state machine through the view: each tool's creations and refusals, the limit
// messages, the selection gestures (pick, toggle, drag, box, operand links) and the grab list,
// with the undo steps every edit leaves.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "editor/builders.h"
#include "editor/edit.h"
#include "editor/pick.h"
#include "editor/tools.h"
#include "editor/view.h"
#include "editor_harness.h"
#include "engine/pause.h"
#include "engine/reset.h"
#include "model/kinds.h"
#include "model/opcodes.h"
#include "model/shell.h"
#include "save/undo.h"
#include "reference_deleters.h"

namespace {

using V = std::vector<int32_t>;
constexpr uint32_t kCtrl = plat::kModCtrl;

class ToolsTest : public EditorTest {};

// [SECTION] Creating tools

TEST_F(ToolsTest, RodToolJoinsThePressedAndTheReleasedVert) {
    int32_t a = LoneVert(0, 0), b = LoneVert(100, 0);
    Tool(ID_T_ROD);
    Drag({{50, 50}, {100, 0}});  // from empty space
    EXPECT_EQ(store.nof_rods, 0);
    Drag({{0, 0}, {50, 20}, {0, 0}});  // back onto the start vert
    EXPECT_EQ(store.nof_rods, 0);
    EXPECT_EQ(UndoPos(), 0);
    store.verts.rec[b].x = 100;
    Drag({{0, 0}, {60, 10}, {100, 0}});
    ASSERT_EQ(store.nof_rods, 1);
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(a, b));
    EXPECT_FLOAT_EQ(store.rods.len[0], 100);
    EXPECT_EQ(UndoPos(), 1);
    Drag({{100, 0}, {0, 0}});  // no duplicate check
    EXPECT_EQ(store.nof_rods, 2);
}

TEST_F(ToolsTest, OneVertToolsPutTheirItemOnTheHoveredVert) {
    int32_t v = LoneVert(10, 10);
    struct Case {
        int32_t tool;
        Kind kind;
    } cases[] = {{ID_T_ANCHOR, KIND_ANCHOR}, {ID_T_CHARGE, KIND_CHARGE}, {ID_T_HEAT, KIND_HEAT},
                 {ID_T_HSLOT, KIND_HSLOT},   {ID_T_VSLOT, KIND_VSLOT},   {ID_T_ROCKET, KIND_ROCKET}};
    for (const Case& c : cases) {
        Tool(c.tool);
        Click(50, 50);
        EXPECT_EQ(*SizesOf(c.kind).count, 0) << c.tool;
        Click(12, 10);  // out of reach of the constraints already on the vert
        EXPECT_EQ(*SizesOf(c.kind).count, 1) << c.tool;
    }
    Tool(ID_T_HEAT);
    Click(12, 10);
    EXPECT_EQ(store.nof_heats, 1);  // a vert keeps its one heat
    EXPECT_EQ(store.verts.heatidx[v], 0);
    EXPECT_EQ(store.nof_selected, 0);
}

TEST_F(ToolsTest, VertexToolFillsTheObjOfTheLastSelectedVert) {
    Tool(ID_T_VERTEX);
    Click(0, 0);
    Click(20, 0);
    Click(40, 0);
    EXPECT_EQ(store.nof_objs, 1);
    EXPECT_EQ(store.objs.rec[0].nverts, 3);
    EXPECT_EQ(Selected(KIND_VERT), V{2});
    ClearSelection(0);
    editor.paletteidx = 8;
    Click(60, 0);
    EXPECT_EQ(store.nof_objs, 2);
    EXPECT_EQ(store.objs.rec[1].colour, 0xFFA0F0A0u);  // palette entry 16: the next obj, 8 entries on
    EXPECT_EQ(store.verts.rec[store.nof_verts - 1].colour, 0xFFA0F0A0u);
    // In snap mode a press over a vert puts the new one on it; out of it at the raw point.
    Click(41, 1);
    EXPECT_EQ(store.verts.rec[store.nof_verts - 1].x, 40.0f);
    Click(43, 1, plat::kModShift);
    EXPECT_EQ(store.verts.rec[store.nof_verts - 1].x, 43.0f);
}

TEST_F(ToolsTest, CreateAndDragIsTwoUndoSteps) {
    std::vector<uint8_t> start = SceneBytes();
    Tool(ID_T_VERTEX);
    Drag({{0, 0}, {10, 0}, {30, 20}});
    ASSERT_EQ(store.nof_verts, 1);
    EXPECT_EQ(store.verts.rec[0].x, 30.0f);
    EXPECT_EQ(store.verts.rec[0].y, 20.0f);
    EXPECT_EQ(UndoPos(), 2);
    Tool(ID_T_LOGIC);
    Drag({{100, 0}, {110, 0}});
    ASSERT_EQ(store.nof_logics, 1);
    EXPECT_EQ(store.logics.rec[0].x, 110.0f);
    EXPECT_EQ(Selected(KIND_LOGIC), V{0});
    EXPECT_EQ(UndoPos(), 4);
    UndoAll();
    shell.states.curmode = ID_T_SELECT;  // the history keeps the tool of each step
    std::vector<uint8_t> end = SceneBytes();
    ASSERT_EQ(end.size(), start.size());
    for (size_t i = 0; i < end.size(); ++i) ASSERT_EQ(end[i], start[i]) << "byte " << i;
}

TEST_F(ToolsTest, LimitMessagesRefuseThePress) {
    // Fill the charges to their limit.
    int32_t v = LoneVert(0, 0);
    for (int32_t i = 0; i < kChargeLimit; ++i) Charge(v);
    ASSERT_EQ(store.nof_charges, kChargeLimit);
    Tool(ID_T_CHARGE);
    viewwnd.messages.clear();
    Move(0, 0);
    Press(0, 0);
    ASSERT_EQ(viewwnd.messages.size(), 1u);
    EXPECT_EQ(viewwnd.messages[0], "Unable to allocate 32 more charges (current=1024, limit=1024).");
    EXPECT_EQ(editor.capture, 0);
    Release(0, 0);
    shell.states.fullscreen = 1;
    Click(0, 0);
    EXPECT_EQ(viewwnd.messages.size(), 1u);
    EXPECT_EQ(store.nof_charges, kChargeLimit);
    EXPECT_EQ(UndoPos(), 0);
}

TEST_F(ToolsTest, RectToolBuildsWhatItPreviewed) {
    Tool(ID_T_RECT);
    Move(0, 0);
    Press(0, 0);
    Move(30, 20);
    Move(50, 30);
    int32_t ghosts = editor.nof_ghosts;
    ASSERT_GT(ghosts, 0);
    std::vector<std::pair<float, float>> preview;
    for (int32_t i = 0; i < ghosts; ++i) preview.push_back({editor.ghosts[i].x, editor.ghosts[i].y});
    Release(50, 30);
    ASSERT_EQ(store.nof_verts, ghosts);
    for (int32_t i = 0; i < ghosts; ++i) {
        EXPECT_EQ(store.verts.rec[i].x, preview[i].first);
        EXPECT_EQ(store.verts.rec[i].y, preview[i].second);
    }
    EXPECT_EQ(UndoPos(), 1);
}

TEST_F(ToolsTest, EllipsePreviewIsItsBuild) {
    Tool(ID_T_ELLIPSE);
    Move(0, 0);
    Press(0, 0);
    Move(60, 40);
    int32_t ghosts = editor.nof_ghosts;
    ASSERT_GT(ghosts, 0);
    Release(60, 40);
    EXPECT_EQ(store.nof_verts, ghosts);
    EXPECT_EQ(UndoPos(), 1);
}

TEST_F(ToolsTest, DrawMakesANewObjAndSelDrawSelectsWhatItEncloses) {
    int32_t v = LoneVert(0, 0);
    Select(KIND_VERT, {v});
    Tool(ID_T_DRAW);
    Drag({{100, 0}, {150, 0}, {200, 0}, {200, 50}}, kCtrl);
    EXPECT_EQ(store.nof_objs, 2);
    EXPECT_GT(store.objs.rec[1].nverts, 0);
    EXPECT_EQ(UndoPos(), 1);
    Tool(ID_T_SELDRAW);
    Drag({{-30, -30}, {0, -30}, {30, -30}, {30, 0}, {30, 30}, {0, 30}, {-30, 30}, {-30, 0}, {-30, -30}}, kCtrl);
    EXPECT_EQ(Selected(KIND_VERT), V{v});
    EXPECT_EQ(UndoPos(), 2);
    // A wide stroke draws its band's outline and builds from it.
    shell.states.linewidth = 3;
    Tool(ID_T_FULLDRAW);
    Drag({{-100, 100}, {-50, 100}, {0, 100}}, kCtrl);
    EXPECT_EQ(store.nof_objs, 3);
    EXPECT_GT(store.objs.rec[2].nverts, 0);
}

// [SECTION] Selection gestures

class GestureTest : public ToolsTest {
protected:
    // Three ungrouped objs of two verts each, and group 5: obj 3 (verts 6, 7) with a rod.
    void SetUp() override {
        ToolsTest::SetUp();
        for (int32_t i = 0; i < 3; ++i) {
            int32_t o = Obj();
            Vert(o, 100.f * i, 0), Vert(o, 100.f * i + 20, 0);
        }
        int32_t g = Obj(5);
        Vert(g, 0, 100), Vert(g, 20, 100);
        grouprod = Rod(6, 7, 5);
    }
    int32_t grouprod = -1;
};

TEST_F(GestureTest, ClicksPickTheItemItsObjOrItsGroup) {
    struct Case {
        const char* name;
        int32_t tool;
        float x, y;
        V verts, rods;
    } cases[] = {
        {"empty space", ID_T_SELECT, 50, 50, {}, {}},
        {"vert, whole obj", ID_T_SELECT, 100, 0, {2, 3}, {}},
        {"vert alone", ID_T_SELVERT, 100, 0, {2}, {}},
        {"grouped vert", ID_T_SELECT, 0, 100, {6, 7}, {0}},
        {"grouped rod", ID_T_SELECT, 10, 100, {6, 7}, {0}},
        {"rod alone", ID_T_SELVERT, 10, 100, {}, {0}},
    };
    for (const Case& c : cases) {
        Tool(c.tool);
        Select(KIND_VERT, {4});
        Click(c.x, c.y);
        EXPECT_EQ(Selected(KIND_VERT), c.verts) << c.name;
        EXPECT_EQ(Selected(KIND_ROD), c.rods) << c.name;
    }
    EXPECT_EQ(UndoPos(), 0);
}

TEST_F(GestureTest, ClickOnASelectedItemKeepsTheSelectionForDraggingOnly) {
    Tool(ID_T_SELECT);
    Select(KIND_VERT, {0, 1, 2, 3, 4, 5});
    Click(100, 0);
    EXPECT_EQ(Selected(KIND_VERT), (V{2, 3}));
    Select(KIND_VERT, {0, 1, 4, 5});
    Drag({{100, 0}, {105, 3}, {110, 5}}, plat::kModShift);
    EXPECT_EQ(Selected(KIND_VERT).size(), 6u);
    for (int32_t v = 0; v < 6; ++v) {
        EXPECT_FLOAT_EQ(store.verts.rec[v].y, 5) << v;
        EXPECT_FLOAT_EQ(store.verts.rec[v].tv, 5) << v;  // edit mode keeps the velocity
    }
    EXPECT_FLOAT_EQ(store.verts.rec[2].x, 110);
    EXPECT_EQ(UndoPos(), 1);
}

TEST_F(GestureTest, CtrlTogglesAndCtrlBoxToggles) {
    Tool(ID_T_SELECT);
    Select(KIND_VERT, {0, 1, 4});
    Click(0, 0, kCtrl);  // obj 0 leaves
    EXPECT_EQ(Selected(KIND_VERT), V{4});
    Click(100, 0, kCtrl);  // obj 1 joins
    EXPECT_EQ(Selected(KIND_VERT), (V{4, 2, 3}));
    // A Ctrl box over objs 1 and 2 toggles their verts: 4, 2 and 3 leave, 5 joins.
    Drag({{90, -10}, {250, 10}}, kCtrl);
    EXPECT_EQ(Selected(KIND_VERT), V{5});
    // A plain box replaces the selection.
    Drag({{-10, -10}, {130, 10}});
    EXPECT_EQ(Selected(KIND_VERT), (V{0, 1, 2, 3}));
}

TEST_F(GestureTest, BoxEdges) {
    // Verts and logics need 4 units of room inside the box; constraints only their verts inside.
    int32_t l = Logic(300, 300);
    BoxSelect(0, 296, 296, 304.1f, 304.1f);
    EXPECT_EQ(Selected(KIND_LOGIC), V{});
    BoxSelect(0, 295.9f, 295.9f, 304.1f, 304.1f);
    EXPECT_EQ(Selected(KIND_LOGIC), V{l});
    BoxSelect(0, 5, 95, 25, 105);  // rod 6-7 from x 0 to 20: its end at 0 is outside
    EXPECT_EQ(Selected(KIND_ROD), V{});
    int32_t a = Anchor(0);
    BoxSelect(0, -1, -1, 1, 1);  // narrower than 8: no vert, but the anchor on vert 0
    EXPECT_EQ(Selected(KIND_VERT), V{});
    EXPECT_EQ(Selected(KIND_ANCHOR), V{a});
    // Hidden kinds: cleared by a replacing box, kept by a toggling one.
    Select(KIND_VERT, {1});
    shell.states.showconstraints = 0;
    BoxSelect(1, -30, -30, 30, 30);
    EXPECT_EQ(Selected(KIND_ANCHOR), V{a});
    EXPECT_EQ(Selected(KIND_VERT), V{0});
    BoxSelect(0, -30, -30, 30, 30);
    EXPECT_EQ(Selected(KIND_ANCHOR), V{});
}

TEST_F(GestureTest, SnapDragLandsOnTheGrid) {
    Tool(ID_T_SELVERT);
    Drag({{100, 0}, {113, 7}, {144, 13}});
    EXPECT_EQ(store.verts.rec[2].x, 140.0f);
    EXPECT_EQ(store.verts.rec[2].y, 10.0f);
    Drag({{141, 11}, {154, 17}}, plat::kModShift);
    EXPECT_FLOAT_EQ(store.verts.rec[2].x, 153);
    EXPECT_FLOAT_EQ(store.verts.rec[2].y, 16);
}

TEST_F(GestureTest, OperandLinksByDragging) {
    int32_t vtype = OpcodeWithFirstLetter('V');
    int32_t l = Logic(300, 0, vtype);
    int32_t other = Logic(400, 0);
    Tool(ID_T_SELECT);
    // From l1 (3 above the logic) onto vert 4: linked.
    Drag({{300, 3}, {200, 0}});
    EXPECT_EQ(store.logics.l1[l], 4);
    EXPECT_EQ(UndoPos(), 1);
    // Onto a rod: refused.
    int32_t beeps = builders.beeps;
    Drag({{300, 3}, {10, 100}});
    EXPECT_EQ(builders.beeps, beeps + 1);
    EXPECT_EQ(store.logics.l1[l], 4);
    // Onto nothing: unlinked.
    Drag({{300, 3}, {300, 250}});
    EXPECT_EQ(store.logics.l1[l], -1);
    EXPECT_EQ(UndoPos(), 2);
    // l2 onto a logic, by the second letter.
    bool l2logic = SignatureLetter(vtype, 1) == 'L';
    Drag({{300 - 2.15f, -2.15f}, {400, 0}});
    EXPECT_EQ(store.logics.l2[l], l2logic ? other : -1);
}

// [SECTION] Grab list

TEST_F(ToolsTest, ReleaseGivesBackTheVelocityOnlyWithCtrl) {
    int32_t v = LoneVert(0, 0);
    PointVertex& p = store.verts.rec[v];
    p.tu = -0.5f, p.tv = 0.2f;  // moving (0.5, -0.2) per step
    Select(KIND_VERT, {v});
    editor.grabsactive = 1;
    GrabSelectedVerts(v);
    p.x = 50, p.y = 50, p.tu = 49, p.tv = 49;
    ReleaseDragGrabs(1, 1);
    EXPECT_NEAR(p.x - p.tu, 0.5f, 1e-5);
    EXPECT_NEAR(p.y - p.tv, -0.2f, 1e-5);
    GrabSelectedVerts(v);
    p.tu = 48, p.tv = 49;
    ReleaseDragGrabs(1, 0);
    EXPECT_FLOAT_EQ(p.x - p.tu, 2);
    editor.grabsactive = 0;
}

TEST_F(ToolsTest, GrabCapacityGrowsAndShrinksByItsStep) {
    int32_t o = Obj();
    for (int32_t i = 0; i < 100; ++i) Vert(o, static_cast<float>(i), 0);
    EXPECT_EQ(store.cap_grabs, 32);
    for (int32_t i = 0; i < 33; ++i) GrabVert(i);
    EXPECT_EQ(store.cap_grabs, 64);
    ReleaseDragGrabs(1, 0);
    EXPECT_EQ(store.cap_grabs, 64);
    for (int32_t i = 0; i < 96; ++i) GrabVert(i);
    EXPECT_EQ(store.cap_grabs, 96);
    ReleaseDragGrabs(0, 0);
    EXPECT_EQ(store.nof_grabs, 96);
    ReleaseDragGrabs(1, 0);
    EXPECT_EQ(store.cap_grabs, 64);
}

TEST_F(GestureTest, SelectionChangesDuringADragLeaveNoVertHeld) {
    Tool(ID_T_SELECT);
    struct Case {
        const char* name;
        void (*midway)();
    } cases[] = {
        {"select none", [] { ClearSelection(0); }},
        {"select all", [] { SelectAll(); }},
        {"invert", [] { InvertSelection(); }},
        {"tool change", [] { shell.states.curmode = ID_T_VERTEX; ClearSelection(0); }},
        {"undo", [] { Undo(); }},
    };
    for (const Case& c : cases) {
        shell.states.curmode = ID_T_SELECT;
        ClearSelection(0);
        float x = store.verts.rec[2].x, y = store.verts.rec[2].y;
        Move(x, y);
        Press(x, y);
        Move(x + 10, y, plat::kModLButton);
        ASSERT_EQ(store.nof_grabs, 2) << c.name;
        c.midway();
        Move(x + 20, y + 5, plat::kModLButton);
        Move(x + 30, y + 5, plat::kModLButton);
        Release(x + 30, y + 5);
        EXPECT_EQ(store.nof_grabs, 0) << c.name;
    }
}

TEST_F(GestureTest, DeletionsDuringAGestureRenumberItsVertAndLogic) {
    // A rod drag from vert 3 while vert 0 is deleted: the rod joins the same two verts.
    Tool(ID_T_ROD);
    Move(120, 0);
    Press(120, 0);
    Move(150, 0, plat::kModLButton);
    DeleteVert(0, nullptr, 0);
    Release(200, 0);  // vert 4, now 3
    ASSERT_EQ(store.nof_rods, 2);
    EXPECT_EQ(store.rods.V1V2[1], PackV1V2(2, 3));
    // The start vert itself deleted: nothing is made.
    Move(120, 0);
    Press(120, 0);
    DeleteVert(2, nullptr, 0);
    Release(200, 0);
    EXPECT_EQ(store.nof_rods, 1);
    // An operand drag whose logic goes: nothing is linked.
    int32_t l = Logic(300, 0, OpcodeWithFirstLetter('V'));
    Tool(ID_T_SELECT);
    Move(300, 3);
    Press(300, 3);
    EXPECT_EQ(editor.conndrag, 1);
    DeleteLogic(l, nullptr, 0);
    Release(200, 0);
    EXPECT_EQ(store.nof_logics, 0);
    EXPECT_EQ(UndoPos(), 1);
}

// [SECTION] Random sequences

TEST_F(ToolsTest, RandomGesturesKeepEveryInvariantAndUndoToTheStart) {
    std::mt19937 random(23);
    auto coord = [&] { return static_cast<float>(std::uniform_int_distribution<int32_t>(-12, 12)(random)) * 10.0f; };
    for (int32_t scene = 0; scene < 6; ++scene) {
        ResetScene();
        ClearUndo();
        for (int32_t o = 0; o < 3; ++o) {
            int32_t obj = Obj(o == 2 ? 9 : -1);
            for (int32_t i = 0; i < 4; ++i) Vert(obj, coord(), coord());
        }
        Rod(0, 1), Rod(4, 5), Spring(8, 9), Anchor(2), Logic(coord(), coord(), OpcodeWithFirstLetter('V'));
        UpdateSelectionSummary();
        shell.states.curmode = ID_T_SELECT;
        std::vector<uint8_t> start = SceneBytes();
        const int32_t tools[] = {ID_T_SELECT, ID_T_SELVERT, ID_T_VERTEX, ID_T_ROD, ID_T_SPRING, ID_T_ANCHOR,
                                 ID_T_HEAT,   ID_T_LOGIC,   ID_T_RECT,   ID_T_NONE, ID_T_DRAW,
                                 ID_T_SELDRAW, ID_T_FULLDRAW, ID_T_ELLIPSE, ID_T_LINE, ID_T_PIN};
        for (int32_t step = 0; step < 60; ++step) {
            Tool(tools[random() % std::size(tools)]);
            uint32_t mods = (random() % 3 == 0 ? kCtrl : 0) | (random() % 3 == 0 ? plat::kModShift : 0);
            std::vector<std::pair<float, float>> points;
            int32_t n = 1 + static_cast<int32_t>(random() % 4);
            for (int32_t i = 0; i < n; ++i) points.push_back({coord() + 0.5f * (random() % 3), coord()});
            switch (random() % 6) {
                case 0: SelectAll(); break;
                case 1: ExtendSelectionCommand(); break;
                case 2: InvertSelection(); break;
                default: break;
            }
            Drag(points, mods);
            ASSERT_FALSE(HasFailure()) << "scene " << scene << " step " << step;
        }
        UndoAll();
        // The history keeps the tool and the selection of each step, not those of the start.
        shell.states.curmode = ID_T_SELECT;
        ClearSelection(0);
        ASSERT_EQ(SceneBytes(), start) << "scene " << scene;
    }
}

}  // namespace
