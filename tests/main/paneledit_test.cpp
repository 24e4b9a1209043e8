// Editing item values in the side panel: the editors, the commit table per panel mode and kind,
// the refusals (with their beeps, leaving the item as it was) and the vert text's escapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/selection.h"
#include "engine/create.h"
#include "main/panel.h"
#include "main/paneledit.h"
#include "model/app.h"
#include "model/opcodes.h"
#include "model/shell.h"
#include "model/store.h"
#include "model/units.h"
#include "panel_fixture.h"
#include "platform/ui.h"
#include "save/undo.h"

namespace {

// Each test starts from a blank edit state, an empty undo list and the rod tool. Most go through
// Edit, which drives the same commands as a click and a key press. A few call CommitPanelEdit with
// an editor's id to reach the commit without opening that editor.
class PanelEdit : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        paneledit = PanelEditState{};
        ClearUndo();
        shell.states.curmode = ID_T_ROD;  // not the obj display unless a test asks for it
    }
    // Opens field k's editor (0: the logic type) as a click does, types the text and presses
    // Enter (or Esc).
    static void Edit(int32_t k, const std::string& text, bool enter = true) {
        UpdateSelectionDisplay();
        // A flat field and its editor have neighbouring ids, the field first. Field 7 is 159 + 14
        // = 173 and its editor 174; the logic type has its own id but keeps the same pairing.
        const int32_t field = k == 0 ? ID_P_TYPE : 159 + 2 * k;
        intptr_t result = 0;
        ASSERT_TRUE(PanelEditCommand(field, 0, &result));
        // A fatal failure here returns from Edit alone, so the calling test goes on with its next
        // line.
        ASSERT_EQ(shell.paneledit, 1) << "field " << k << " is not editable";
        SetPanelText(field + 1, text);
        // Command 1 ends the edit as Enter and 2 as Esc. Both must report the key as handled, hide
        // the editor and show the flat field again, even when the text was refused.
        ASSERT_TRUE(PanelEditCommand(enter ? 1 : 2, 0, &result));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(shell.paneledit, 0);
        EXPECT_FALSE(PanelControlOf(field + 1).shown);
        EXPECT_TRUE(PanelControlOf(field).shown);
    }
    static int32_t Beeps() { return plat::uiw.beeps; }
    // Makes a new obj for every call, so two calls in an empty store give verts 0 to 3 and springs
    // 0 and 1. The distance between the verts is x1 - x0, as both lie at y 0.
    static int32_t TwoVertSpring(float x0, float x1) {
        const int32_t obj = Obj();
        const int32_t a = NewVert(obj, x0, 0, nullptr);
        const int32_t b = NewVert(obj, x1, 0, nullptr);
        return NewSpring(a, b, nullptr);
    }
};

}  // namespace

TEST_F(PanelEdit, OneSpringTakesEachFieldInItsUnits) {
    const int32_t s = TwoVertSpring(0, 10);
    // The second spring makes index 1 a valid target for the S field below.
    TwoVertSpring(20, 30);
    SelectOnly(KIND_SPRING, s);
    Edit(3, "l:50");
    EXPECT_FLOAT_EQ(store.springs.len[s], 50);
    Edit(5, "k:10");
    EXPECT_FLOAT_EQ(store.springs.k[s], 10 * kTenDt2);
    Edit(6, "d:1");
    // Damping is stored per step: 1 in the panel becomes 0.008. The a and b fields that follow are
    // stored unscaled.
    EXPECT_FLOAT_EQ(store.springs.d[s], 0.008f);
    Edit(9, "a:0.5");
    EXPECT_FLOAT_EQ(store.springs.k1[s], 0.5f);
    Edit(10, "b:2");
    EXPECT_FLOAT_EQ(store.springs.k2[s], 2);
    Edit(7, "S:1");
    EXPECT_EQ(store.springs.spring[s], 1);
    // -2 is accepted as it stands, while an index past the last spring is replaced by -1 with a
    // beep.
    Edit(7, "S:-2");
    EXPECT_EQ(store.springs.spring[s], -2);
    const int32_t beeps = Beeps();
    Edit(7, "S:2");  // only two springs
    EXPECT_EQ(store.springs.spring[s], -1);
    EXPECT_EQ(Beeps(), beeps + 1);
    // The eight edits above include the refused S:2, which still counts because it writes -1 over
    // the old index.
    EXPECT_GE(undo.undocount, 8);  // one snapshot before each commit
}

TEST_F(PanelEdit, OtherKindsTakeTheirFields) {
    const int32_t obj = Obj();
    const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 10, 5, nullptr);
    const int32_t stick = NewStick(a, b, nullptr);
    const int32_t charge = NewCharge(b, nullptr);
    const int32_t heat = NewHeat(b, nullptr);
    const int32_t anchor = NewAnchor(b, nullptr);
    const int32_t vslot = NewVSlot(b, nullptr);
    const int32_t rocket = NewRocket(b, nullptr);
    const int32_t rod = NewRod(a, b, nullptr);
    SelectOnly(KIND_STICK, stick);
    Edit(5, "s:1");
    // Strength is scaled by 16 on its way into the store, but explosiveness below is kept as
    // typed.
    EXPECT_FLOAT_EQ(store.sticks.strength[stick], 16);
    Edit(6, "x:2");
    EXPECT_FLOAT_EQ(store.sticks.explosiveness[stick], 2);
    SelectOnly(KIND_ROD, rod);
    Edit(3, "l:7.5");
    EXPECT_FLOAT_EQ(store.rods.len[rod], 7.5f);
    SelectOnly(KIND_CHARGE, charge);
    Edit(3, "c:1");
    EXPECT_FLOAT_EQ(store.charges.charge[charge], kChargeScale);
    SelectOnly(KIND_HEAT, heat);
    Edit(3, "h:10");
    EXPECT_FLOAT_EQ(store.heats.heat[heat], 10 * kTenDt2);
    SelectOnly(KIND_ANCHOR, anchor);
    Edit(3, "x:-4");
    Edit(4, "y:9");
    EXPECT_FLOAT_EQ(store.anchors.x[anchor], -4);
    EXPECT_FLOAT_EQ(store.anchors.y[anchor], 9);
    SelectOnly(KIND_VSLOT, vslot);
    Edit(2, "x:3");
    EXPECT_FLOAT_EQ(store.vslots.x[vslot], 3);
    SelectOnly(KIND_ROCKET, rocket);
    Edit(2, "a:180");
    // The panel takes degrees and the store holds radians, so 180 becomes pi.
    EXPECT_NEAR(store.rockets.angle[rocket], 3.14159265f, 1e-5);
    Edit(4, "F:1");
    EXPECT_FLOAT_EQ(store.rockets.force[rocket], kTenDt2);
    Edit(3, "Vr:0");
    EXPECT_EQ(store.rockets.Vrot[rocket], 0);
    // Only verts 0 and 1 exist, so index 5 is stored as -1, meaning the earlier valid 0 is not
    // kept.
    Edit(3, "Vr:5");  // two verts
    EXPECT_EQ(store.rockets.Vrot[rocket], -1);
}

TEST_F(PanelEdit, OneVertMovesWithOrWithoutItsVelocity) {
    const int32_t v = NewVert(Obj(), 1, 2, nullptr);
    NewVert(0, 5, 5, nullptr);  // not the whole obj
    SelectOnly(KIND_VERT, v);
    // With Edit mode on, a typed position also moves tu and tv, the position one step back, so the
    // vert gains no speed.
    shell.states.edit = 1;
    Edit(1, "x:11");
    EXPECT_FLOAT_EQ(store.verts.rec[v].x, 11);
    EXPECT_FLOAT_EQ(store.verts.rec[v].tu, 11);  // at rest still
    shell.states.edit = 0;
    // With Edit mode off only y changes. It goes from 2 to 12 while tv stays 2, which leaves the
    // vert moving 10 a step.
    Edit(2, "y:12");
    EXPECT_FLOAT_EQ(store.verts.rec[v].tv, 2);  // the jump became velocity
    // Speeds are typed per unit of time and stored as a difference per step: 125 * 0.008 = 1, so
    // tu becomes 11 - 1 = 10 and x stays put.
    Edit(3, "vx:125");
    EXPECT_FLOAT_EQ(store.verts.rec[v].tu, 10);
    Edit(11, "ab%41%0d");
    const char want[5] = {'a', 'b', 'A', 0x0D, 0};
    // Comparing five bytes includes the zero that must end the text.
    EXPECT_EQ(std::memcmp(store.verts.ctfn[v].bytes, want, 5), 0);
    EXPECT_EQ(store.verts.rec[v].colour, 0xFFFFFFFFu);
}

TEST_F(PanelEdit, AWholeObjMovesByItsMean) {
    const int32_t obj = Obj();
    const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 20, 0, nullptr);
    Select(KIND_VERT, {a, b});
    // The obj layout needs the select tool as well as every vert of the obj selected. Its field
    // numbers differ from those of a single vert: here 5 is x and 7 is vx.
    shell.states.curmode = ID_T_SELECT;
    ASSERT_EQ(editor.selobj, obj);
    // The mean x is 10, so typing 100 shifts both verts by 90 and keeps their distance of 20.
    Edit(5, "x:100");
    EXPECT_FLOAT_EQ(store.verts.rec[a].x, 90);
    EXPECT_FLOAT_EQ(store.verts.rec[b].x, 110);
    Edit(7, "vx:125");
    EXPECT_FLOAT_EQ(store.verts.rec[a].x - store.verts.rec[a].tu, 1);
    EXPECT_FLOAT_EQ(store.verts.rec[b].x - store.verts.rec[b].tu, 1);
    // The level is divided by 32 to give the stored depth.
    Edit(1, "level:32");
    EXPECT_FLOAT_EQ(store.objs.rec[obj].depth, 1.0f);
    // The six hex digits are red, green and blue; the commit fills the top byte with FF.
    Edit(2, "C:ff0000");
    EXPECT_EQ(store.objs.rec[obj].colour, 0xFFFF0000u);
}

// A vert moved in the panel with Edit mode on takes its constraints along, as the Edit menu's
// moves do: rest lengths to unselected verts are measured again, its anchor and slots follow.
TEST_F(PanelEdit, PositionCommitsInEditModeCarryTheConstraintsAlong) {
    // The three panel layouts that can move vert a. WHOLE_OBJ and SEVERAL select the same two
    // verts and differ only in the current tool.
    enum Mode { ONE_VERT, WHOLE_OBJ, SEVERAL };
    struct Case {
        Mode mode;
        int32_t field;
        const char* text;
        float ax, ay;  // where vert a ends up
    };
    // Verts a and b start at x 0 and 10, so their centre is 5. Typing x:35 shifts both by 30 and
    // puts a at 30, the same place that x:30 puts it when it is selected alone.
    const Case cases[] = {
        {ONE_VERT, 1, "x:30", 30, 0}, {ONE_VERT, 2, "y:5", 0, 5},  // the vert's own x, y
        {WHOLE_OBJ, 5, "x:35", 30, 0}, {WHOLE_OBJ, 6, "y:5", 0, 5},  // the obj's mean moves
        {SEVERAL, 1, "x:35", 30, 0}, {SEVERAL, 2, "y:5", 0, 5},  // the selection's centre
    };
    for (const Case& c : cases)
        for (int32_t edit : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " field " << c.field << " edit " << edit);
            // Rebuilds the scene for each of the twelve combinations, so lengths changed by one
            // cannot leak into the next. This is the base SetUp, which is why the tool and the
            // Edit mode are set again below.
            PanelFixture::SetUp();
            ClearSelection(0);
            const int32_t obj = Obj();
            const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 10, 0, nullptr);
            const int32_t other = LoneVert(0, 10);  // never selected
            const int32_t rod = NewRod(a, other, nullptr), stick = NewStick(a, other, nullptr);
            const int32_t spring = NewSpring(a, other, nullptr), inside = NewRod(a, b, nullptr);
            const int32_t anchor = NewAnchor(a, nullptr), vslot = NewVSlot(a, nullptr);
            const int32_t fixedy = NewHSlot(a, nullptr), fixedx = NewHSlot(a, nullptr);
            // V1 of -2 makes this slot hold x, with the held coordinate in V2. The other slot
            // keeps what NewHSlot gave it, which holds y.
            store.hslots.V1[fixedx] = -2, store.hslots.V2[fixedx] = 0;
            shell.states.curmode = c.mode == WHOLE_OBJ ? ID_T_SELECT : ID_T_ROD;
            if (c.mode == ONE_VERT) SelectOnly(KIND_VERT, a);
            else Select(KIND_VERT, {a, b});
            shell.states.edit = edit;
            Edit(c.field, c.text);
            ASSERT_FLOAT_EQ(store.verts.rec[a].x, c.ax);
            ASSERT_FLOAT_EQ(store.verts.rec[a].y, c.ay);
            // With Edit mode off the vert moves but its constraints stay where they were built, at
            // a's old position 0, 0.
            const float ax = edit ? c.ax : 0, ay = edit ? c.ay : 0;  // where the constraints are
            // The unselected vert stands at 0, 10. Moving a to x 30 gives a length of about 31.6,
            // moving it to y 5 gives 5, and with Edit mode off it stays 10.
            const float len = std::hypot(ax, ay - 10);
            EXPECT_FLOAT_EQ(store.rods.len[rod], len);
            EXPECT_FLOAT_EQ(store.sticks.len[stick], len);
            EXPECT_FLOAT_EQ(store.springs.len[spring], len);
            // This rod joins a and b. It is measured again only when b stays behind, as in
            // ONE_VERT, where x 30 gives 20. When both ends move together it keeps its 10.
            EXPECT_FLOAT_EQ(store.rods.len[inside], c.mode == ONE_VERT ? std::hypot(10 - ax, ay) : 10);
            EXPECT_FLOAT_EQ(store.anchors.x[anchor], ax);
            EXPECT_FLOAT_EQ(store.anchors.y[anchor], ay);
            EXPECT_FLOAT_EQ(store.vslots.x[vslot], ax);
            EXPECT_FLOAT_EQ(store.hslots.V2[fixedy], ay);
            EXPECT_FLOAT_EQ(store.hslots.V2[fixedx], ax);
        }
}

TEST_F(PanelEdit, HSlotCarriersAndFixedCoordinates) {
    const int32_t obj = Obj();
    const int32_t a = NewVert(obj, 0, 7, nullptr);
    NewVert(obj, 3, 4, nullptr);
    // A new hslot holds its vert's y, so V1 is -1 and V2 is 7. From 0 up, V1 and V2 are vert
    // indices instead, and V2 changes meaning along with V1.
    const int32_t h = NewHSlot(a, nullptr);
    SelectOnly(KIND_HSLOT, h);
    Edit(3, "V1:1");
    EXPECT_FLOAT_EQ(store.hslots.V1[h], 1);
    EXPECT_FLOAT_EQ(store.hslots.V2[h], 1);  // 7 is no vert: the second carrier follows
    Edit(4, "V2:0");
    EXPECT_FLOAT_EQ(store.hslots.V2[h], 0);
    // A missing second carrier falls back to the first, so V2 becomes 1 and not -1.
    Edit(4, "V2:9");  // no such vert
    EXPECT_FLOAT_EQ(store.hslots.V2[h], 1);
    Edit(3, "V1:-1");
    EXPECT_FLOAT_EQ(store.hslots.V1[h], -1);
    // With V1 at -1 this is a coordinate, so a fraction is allowed and no vert is looked up.
    Edit(4, "V2:2.5");
    EXPECT_FLOAT_EQ(store.hslots.V2[h], 2.5f);
    Edit(3, "V1:1");
    const int32_t beeps = Beeps();
    // V2 holds a vert index at this point. Falling back to a fixed y must therefore rewrite V2 as
    // well, or the index would be read as a height.
    Edit(3, "V1:99999");
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_FLOAT_EQ(store.hslots.V1[h], -1);
    EXPECT_FLOAT_EQ(store.hslots.V2[h], 7);  // held at its vert's own y, not at y = a vert index
    Edit(3, "V1:-5");  // neither fixed y nor fixed x
    EXPECT_FLOAT_EQ(store.hslots.V1[h], -1);
}

TEST_F(PanelEdit, OneLogicTakesItsOperandsCheckedByItsSignature) {
    const int32_t obj = Obj();
    const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 1, 0, nullptr);
    NewRod(a, b, nullptr);
    const int32_t l = NewLogic(0, 0, nullptr);
    const int32_t rodop = OpcodeWithFirst('r');
    ASSERT_GE(rodop, 0);
    store.logics.type[l] = static_cast<uint8_t>(rodop);
    SelectOnly(KIND_LOGIC, l);
    // The text starts with the label of the current opcode's own operand, so it is built from the
    // table instead of being written out.
    Edit(7, std::string(opcodes[rodop].label1) + ":0");
    EXPECT_EQ(store.logics.l1[l], 0);
    Edit(7, std::string(opcodes[rodop].label1) + ":1");  // one rod
    EXPECT_EQ(store.logics.l1[l], -1);
    Edit(10, "pc:0");
    EXPECT_EQ(store.logics.l4[l], 0);
    // The pc operand names a logic, and the only one here has index 0.
    Edit(10, "pc:5");
    EXPECT_EQ(store.logics.l4[l], -1);
    // Values above 255 are held at 255. The commit also recolours the logic, so its look follows
    // whether it is enabled.
    Edit(5, "enabled:300");
    EXPECT_EQ(store.logics.enabled[l], 255);
    EXPECT_EQ(store.logics.rec[l].colour, 0xFFF0FFD0u);
    Edit(5, "enabled:0");
    EXPECT_EQ(store.logics.rec[l].colour, 0xFFC0C0D0u);
    Edit(6, "v:2.5");
    EXPECT_FLOAT_EQ(store.logics.rec[l].tu, 2.5f);
    Edit(4, "edge:0.5");
    EXPECT_FLOAT_EQ(store.logics.edge[l], 0.5f);
    Edit(1, "x:12");
    EXPECT_FLOAT_EQ(store.logics.rec[l].x, 12);

    // An unknown name sets type 0; it does not leave the old opcode in place.
    Edit(0, "nosuchopcode");
    EXPECT_EQ(store.logics.type[l], 0);
    Edit(0, std::string(opcodes[rodop].name));
    EXPECT_EQ(store.logics.type[l], rodop);

    // For this opcode the value must not be written, as tu is part of the connection. The 2.5
    // stored earlier has to survive.
    store.logics.type[l] = 183;  // its value slots hold a connection
    const int32_t beeps = Beeps();
    Edit(6, "v:7");
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_FLOAT_EQ(store.logics.rec[l].tu, 2.5f);
}

TEST_F(PanelEdit, ARefusedValueEndsTheLoopOverSeveralLogics) {
    int32_t free = -1, linked = -1;  // l2 names anything / a logic
    for (int32_t t = 0; t < kOpcodeCount; ++t) {
        if (free < 0 && SignatureLetter(t, 1) == '-') free = t;
        if (linked < 0 && SignatureLetter(t, 1) == 'L') linked = t;
    }
    ASSERT_GE(free, 0);
    ASSERT_GE(linked, 0);
    std::vector<int32_t> logics;
    // Ten logics make 50 an invalid logic index. Number 2 is the one that checks it, so 0 and 1
    // take the value and 3 to 9 are not reached, though their opcode would accept it.
    for (int32_t i = 0; i < 10; ++i) {
        const int32_t l = NewLogic(static_cast<float>(i), 0, nullptr);
        store.logics.type[l] = static_cast<uint8_t>(i == 2 ? linked : free);
        logics.push_back(l);
    }
    Select(KIND_LOGIC, logics);
    UpdateSelectionDisplay();
    ASSERT_EQ(panel.panelmode, 2);
    const int32_t beeps = Beeps();
    // 176 is the editor of field 8, the second operand.
    CommitPanelEdit(176, "l2:50");
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_EQ(store.logics.l2[0], 50);
    EXPECT_EQ(store.logics.l2[1], 50);
    for (int32_t i = 2; i < 10; ++i) EXPECT_EQ(store.logics.l2[i], -1) << i;
    // The centre shift moves all of them.
    CommitPanelEdit(162, "x:10");
    // The logics lie at x 0 to 9 with their centre at 4.5, so moving it to 10 adds 5.5 to each.
    EXPECT_FLOAT_EQ(store.logics.rec[0].x, 5.5f);
}

TEST_F(PanelEdit, SeveralSpringsAndVertsTakeTheValueEach) {
    const int32_t s1 = TwoVertSpring(0, 10), s2 = TwoVertSpring(20, 30);
    Select(KIND_SPRING, {s1, s2});
    Select(KIND_VERT, {0, 1, 2, 3});
    shell.states.curmode = ID_T_ROD;
    // With several springs selected k is field 6 and the length field 5, against 5 and 3 for a
    // single spring.
    Edit(6, "k:10");
    EXPECT_FLOAT_EQ(store.springs.k[s1], 10 * kTenDt2);
    EXPECT_FLOAT_EQ(store.springs.k[s2], 10 * kTenDt2);
    Edit(5, "l:3");
    EXPECT_FLOAT_EQ(store.springs.len[s2], 3);
    UpdateSelectionDisplay();
    // The verts lie at 0, 10, 20 and 30, so the field shows 15 before the edit shifts them all by
    // -15.
    ASSERT_EQ(PanelControlOf(161).text, "x:15");
    Edit(1, "x:0");  // centre 15 moves to 0
    EXPECT_FLOAT_EQ(store.verts.rec[0].x, -15);
    EXPECT_FLOAT_EQ(store.verts.rec[3].x, 15);
}

TEST_F(PanelEdit, BadNumbersAndUnchangedTextsStoreNothing) {
    const int32_t s1 = TwoVertSpring(0, 10), s2 = TwoVertSpring(20, 30);
    // Two different dampings make the field show a star in place of a number.
    store.springs.d[s2] = 0.01f;
    const float d1 = store.springs.d[s1], d2 = store.springs.d[s2];
    Select(KIND_SPRING, {s1, s2});
    UpdateSelectionDisplay();
    ASSERT_EQ(PanelControlOf(173).text, "d:*");
    const int32_t snapshots = undo.undocount;
    Edit(7, "d:*");  // opened and Enter: what it showed
    EXPECT_EQ(undo.undocount, snapshots);
    // Covers a star with extra text, no number, letters, the non-finite words and 1e40, which is
    // too large for a float.
    for (const char* bad : {"d:*x", "d:", "d:abc", "d:nan", "d:inf", "d:-inf", "d:1e40"}) {
        SCOPED_TRACE(bad);
        const int32_t beeps = Beeps();
        Edit(7, bad);
        EXPECT_EQ(store.springs.d[s1], d1);
        EXPECT_EQ(store.springs.d[s2], d2);
        EXPECT_EQ(Beeps(), beeps + 1);
        EXPECT_EQ(undo.undocount, snapshots) << "a refused text is no undo step";
    }
    Edit(7, "d:1", false);  // Esc
    EXPECT_EQ(store.springs.d[s1], d1);
    // A vert's y (the editor that is an obj's colour in the obj display) is a number too.
    const int32_t v = NewVert(Obj(), 5, 7, nullptr);
    SelectOnly(KIND_VERT, v);
    const int32_t beeps = Beeps();
    Edit(2, "y:abc");
    EXPECT_EQ(store.verts.rec[v].y, 7);
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_EQ(undo.undocount, snapshots);
}

TEST_F(PanelEdit, FocusLossDropsTheEditAndInsertPutsTheHoveredIndex) {
    const int32_t l = NewLogic(0, 0, nullptr);
    const int32_t op = OpcodeWithFirst('V');
    store.logics.type[l] = static_cast<uint8_t>(op);
    // Written straight to the store, so the operand need not name an existing vert.
    store.logics.l1[l] = 3;
    SelectOnly(KIND_LOGIC, l);
    UpdateSelectionDisplay();
    intptr_t result = 0;
    ASSERT_TRUE(PanelEditCommand(173, 0, &result));
    const std::string label = opcodes[op].label1;
    EXPECT_EQ(PanelText(174), label + ":3");
    panel.hoverindex = 17;
    // Command 45 is the Insert key. It replaces the typed index with the hovered one but keeps the
    // label, and the edit stays open.
    ASSERT_TRUE(PanelEditCommand(45, 0, &result));
    EXPECT_EQ(PanelText(174), label + ":17");
    EXPECT_EQ(shell.paneledit, 1);
    // -1 means nothing is hovered, so Insert can only beep.
    panel.hoverindex = -1;
    const int32_t beeps = Beeps();
    PanelEditCommand(45, 0, &result);
    EXPECT_EQ(Beeps(), beeps + 1);
    // Losing the focus closes the editor without a commit, so the inserted 17 is dropped and l1
    // keeps its 3.
    ASSERT_TRUE(PanelEditCommand(174, plat::kEnKillFocus, &result));
    EXPECT_EQ(shell.paneledit, 0);
    EXPECT_EQ(store.logics.l1[l], 3);
    // A flat field opens nothing.
    ASSERT_TRUE(PanelEditCommand(181, 0, &result));
    EXPECT_EQ(shell.paneledit, 0);
}

TEST_F(PanelEdit, VertTextsDecodeTheirEscapes) {
    VertText slot;
    // Filling the slot first shows that decoding clears the whole rest of it and leaves no old
    // bytes behind the text.
    std::memset(slot.bytes, 'z', sizeof slot.bytes);
    EXPECT_EQ(DecodeCtfnEdit("ab%41%0d", slot), 4);
    const char want[4] = {'a', 'b', 'A', 0x0D};
    EXPECT_EQ(std::memcmp(slot.bytes, want, 4), 0);
    for (int32_t i = 4; i < kVertTextBytes; ++i) ASSERT_EQ(slot.bytes[i], 0) << i;
    EXPECT_EQ(DecodeCtfnEdit("x%4", slot), 3);  // a trailing '%' stays itself, nothing past the end
    EXPECT_EQ(std::string(slot.bytes), "x%4");
    // A percent sign counts as an escape only with two hex digits after it; otherwise the
    // characters stay as typed.
    DecodeCtfnEdit("%zz%", slot);
    EXPECT_EQ(std::string(slot.bytes), "%zz%");
    const std::string longtext(1500, 'q');
    // The 1500 characters are cut to 1023 so that byte 1023 is left for the closing zero.
    EXPECT_EQ(DecodeCtfnEdit(longtext.c_str(), slot), 1023);
    EXPECT_EQ(slot.bytes[1023], 0);
    EXPECT_EQ(GetCtfnLength(slot.bytes), 1023);
}

TEST_F(PanelEdit, EveryByteSurvivesDisplayAndCommit) {
    const int32_t v = NewVert(Obj(), 0, 0, nullptr);
    NewVert(0, 5, 5, nullptr);
    VertText all{};
    // Zero is left out because it would end the text; 255 bytes fit and the rest of the slot stays
    // zero.
    for (int32_t b = 1; b <= 255; ++b) all.bytes[b - 1] = static_cast<char>(b);
    store.verts.ctfn[v] = all;
    SelectOnly(KIND_VERT, v);
    UpdateSelectionDisplay();
    const std::string shown = PanelControlOf(181).text;
    Edit(11, shown);  // unchanged
    EXPECT_EQ(std::memcmp(store.verts.ctfn[v].bytes, all.bytes, kVertTextBytes), 0);
    CommitPanelEdit(182, shown);  // and stored as it reads
    EXPECT_EQ(std::memcmp(store.verts.ctfn[v].bytes, all.bytes, kVertTextBytes), 0);
}

TEST_F(PanelEdit, TheSwatchChoosesTheObjColourWithAnUndoStep) {
    const int32_t obj = Obj();
    NewVert(obj, 0, 0, nullptr);
    Select(KIND_VERT, {0});
    shell.states.curmode = ID_T_SELECT;
    UpdateSelectionDisplay();
    ASSERT_EQ(panel.panelobj, obj);
    // A cancelled colour dialog must leave no undo step, though the custom colours are already
    // filled in for it.
    plat::headless.colourchosen = false;
    intptr_t result = 0;
    PanelEditCommand(ID_P_COLOUR, 0, &result);
    EXPECT_EQ(undo.undocount, 0);
    EXPECT_EQ(paneledit.customcolours[0], 0x505050u);
    EXPECT_EQ(paneledit.customcolours[15], 0xA0F050u);  // red c[0], green c[2], blue c[1]
    plat::headless.colourchosen = true;
    plat::headless.colour = 0x00332211;  // blue 0x33, green 0x22, red 0x11
    PanelEditCommand(ID_P_COLOUR, 0, &result);
    // The dialog's colour has red in its lowest byte and the store has blue there, so the bytes
    // are swapped and the top one set to FF. The obj's verts take the colour too, all within one
    // undo step.
    EXPECT_EQ(store.objs.rec[obj].colour, 0xFF112233u);
    EXPECT_EQ(store.verts.rec[0].colour, 0xFF112233u);
    EXPECT_EQ(undo.undocount, 1);
}
