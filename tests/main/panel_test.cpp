// The selection panel and hover texts as texts and looks, and the overlays as geometry, without
// windows: the panel's own model of its controls is what the window layer shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/pick.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "main/overlays.h"
#include "main/panel.h"
#include "model/app.h"
#include "model/opcodes.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "model/units.h"
#include "panel_fixture.h"
#include "support.h"

namespace {

class PanelTest : public PanelFixture {};

// Looks in the order 1 2 3 T 4 .. 11: E editable, P plain, - hidden.
std::string Looks() {
    // The type control stands between fields 3 and 4, so in this string field k is at index k - 1
    // up to field 3 and at index k from field 4 on. Looks()[7] is field 7.
    static constexpr int32_t kOrder[12] = {161, 163, 165, ID_P_TYPE, 167, 169, 171, 173, 175, 177, 179, 181};
    std::string s;
    for (int32_t id : kOrder) {
        const PanelControl& c = PanelControlOf(id);
        s += !c.shown ? '-' : c.sunken ? 'E' : 'P';
    }
    return s;
}

// Field k is control 159 + 2k: field 1 is 161, field 11 is 181.
std::string Field(int32_t k) { return PanelControlOf(159 + 2 * k).text; }
std::string Title() { return PanelControlOf(ID_P_TITLE).text; }

struct OneItemCase {
    const char* name;
    Kind kind;
    const char* headline;
    const char* looks;
    std::vector<std::pair<int32_t, const char*>> fields;
};

}  // namespace

// Makes the first item of each kind in a fresh store, so SelectOnly can pick index 0 for every
// row. The two verts stand 3 and 4 apart, which gives the length 5.0 for stick and spring.
TEST_F(PanelTest, OneItemOfEachKindShowsItsHeadlineLooksAndFieldsInDisplayUnits) {
    const int32_t obj = Obj(7);
    const int32_t a = NewVert(obj, 10, 20, nullptr);
    const int32_t b = NewVert(obj, 13, 24, nullptr);
    // tu holds the earlier x, so the vert moves 10 - 9.92 = 0.08 a step, and the panel shows 125
    // times that as vx:10.
    store.verts.rec[a].tu = 10 - 0.08f;  // 10 units a second to the right
    const int32_t rod = NewRod(a, b, nullptr);
    // Not the distance between the ends: the field shows the stored length, with one decimal, as
    // l:12.3.
    store.rods.len[rod] = 12.34f;
    const int32_t stick = NewStick(a, b, nullptr);
    store.sticks.strength[stick] = 16;  // s = 1
    store.sticks.explosiveness[stick] = 2.5f;
    const int32_t spring = NewSpring(a, b, nullptr);
    // Stiffness is shown divided by 0.00064, so 0.0064 gives 10.00. Damping below is shown times
    // 125: 0.004 * 125 = 0.50.
    store.springs.k[spring] = 0.0064f;   // k:10.00
    store.springs.d[spring] = 0.004f;    // d:0.50
    store.springs.k1[spring] = 0.125f;
    store.springs.k2[spring] = 1.5f;
    const int32_t pin = NewPin(a, b, nullptr);
    const int32_t anchor = NewAnchor(b, nullptr);
    const int32_t charge = NewCharge(b, nullptr);
    store.charges.charge[charge] = kChargeScale;  // c:1.0
    const int32_t heat = NewHeat(b, nullptr);
    store.heats.heat[heat] = 0.0064000010f;      // h:10
    const int32_t hslot = NewHSlot(b, nullptr);
    const int32_t vslot = NewVSlot(b, nullptr);
    const int32_t rocket = NewRocket(b, nullptr);
    store.rockets.force[rocket] = 0.00064000010f;  // F:1.00
    const int32_t logic = NewLogic(-5, 6, nullptr);
    // An opcode with a first label is looked up in the table, since field 7 takes its caption from
    // that label.
    const int32_t type = OpcodeWithLabels();
    ASSERT_GE(type, 0);
    store.logics.type[logic] = static_cast<uint8_t>(type);
    store.logics.edge[logic] = 0.25f;
    store.logics.rec[logic].tu = 1.5f;
    store.logics.l1[logic] = 3;

    const std::string op = opcodes[type].name;
    const std::string l1 = std::string(opcodes[type].label1) + ":3";
    // A row can mix stored values with ones taken from the item's vert: the hslot's V2:24 is vert
    // 1's y, and the vslot's x:13 its x. References that aren't set appear as -1, not as blanks.
    const std::vector<OneItemCase> cases = {
        {"vert", KIND_VERT, "Vert 0, O 0, G 7", "EEE-E------E", {{1, "x:10"}, {2, "y:20"}, {3, "vx:10"}, {4, "vy:0"}}},
        {"rod", KIND_ROD, "Rod 0", "PPE---------", {{1, "V1:0"}, {2, "V2:1"}, {3, "l:12.3"}}},
        {"stick", KIND_STICK, "Stick 0", "PPE--EE-----", {{3, "l:5.0"}, {5, "s:1.00"}, {6, "x:2.5"}}},
        {"spring", KIND_SPRING, "Spring 0", "PPE-PEEE-EE-",
         {{3, "l:5.0"}, {4, "cl:5.0"}, {5, "k:10.00"}, {6, "d:0.50"}, {7, "S:-1"}, {9, "a:0.125"}, {10, "b:1.50"}}},
        {"pin", KIND_PIN, "Pin 0", "PP----------", {{1, "V1:0"}, {2, "V2:1"}}},
        {"anchor", KIND_ANCHOR, "Anchor 0", "P-E-E-------", {{1, "V1:1"}, {3, "x:13"}, {4, "y:24"}}},
        {"charge", KIND_CHARGE, "Charge 0", "P-E---------", {{1, "V1:1"}, {3, "c:1.0"}}},
        {"heat", KIND_HEAT, "Heat 0", "P-E---------", {{1, "V1:1"}, {3, "h:10"}}},
        {"hslot", KIND_HSLOT, "HSlot 0", "P-E-E-------", {{1, "V:1"}, {3, "V1:-1"}, {4, "V2:24"}}},
        {"vslot", KIND_VSLOT, "VSlot 0", "PE----------", {{1, "V:1"}, {2, "x:13"}}},
        {"rocket", KIND_ROCKET, "Rocket 0", "PEE-E-------", {{1, "V:1"}, {2, "a:90"}, {3, "Vr:-1"}, {4, "F:1.00"}}},
    };
    for (const OneItemCase& c : cases) {
        SCOPED_TRACE(c.name);
        SelectOnly(c.kind, 0);
        UpdateSelectionDisplay();
        EXPECT_EQ(Title(), c.headline);
        EXPECT_EQ(Looks(), c.looks);
        for (const auto& [k, text] : c.fields) EXPECT_EQ(Field(k), text) << "field " << k;
    }
    (void)rod, (void)stick, (void)pin, (void)anchor, (void)hslot, (void)vslot;

    SelectOnly(KIND_LOGIC, logic);
    UpdateSelectionDisplay();
    EXPECT_EQ(Title(), "Logic 0");
    EXPECT_EQ(PanelControlOf(ID_P_TYPE).text, op);
    EXPECT_EQ(Field(4), "edge:0.25");
    EXPECT_EQ(Field(5), "enabled:0");
    EXPECT_EQ(Field(6), "v:1.5");
    EXPECT_EQ(Field(7), l1);
    EXPECT_EQ(Field(10), "pc:-1");
    EXPECT_EQ(Field(11), opcodes[type].description);
    // Stops before field 7, since which operand fields are shown depends on the opcode's labels.
    EXPECT_EQ(Looks().substr(0, 7), "EE-EEEE");
    EXPECT_EQ(Looks()[11], 'P');
}

TEST_F(PanelTest, ALogicWhoseTypeChangesIsLaidOutAgainAndATypeOfNoOpcodeShowsItsNumber) {
    const int32_t logic = NewLogic(0, 0, nullptr);
    const int32_t many = OpcodeWithLabels();
    store.logics.type[logic] = static_cast<uint8_t>(many);
    SelectOnly(KIND_LOGIC, logic);
    UpdateSelectionDisplay();
    EXPECT_EQ(Looks()[7], 'E');
    int32_t bare = 0;  // an opcode whose first operand takes nothing
    while (bare < kOpcodeCount && opcodes[bare].label1[0] != 0) ++bare;
    ASSERT_LT(bare, kOpcodeCount);
    // The selection stays the same, so a fresh layout can come only from noticing the new type:
    // field 7 goes from editable to hidden.
    store.logics.type[logic] = static_cast<uint8_t>(bare);
    UpdateSelectionDisplay();
    EXPECT_EQ(Looks()[7], '-');
    EXPECT_EQ(PanelControlOf(ID_P_TYPE).text, opcodes[bare].name);
    store.logics.type[logic] = 200;
    UpdateSelectionDisplay();
    EXPECT_EQ(PanelControlOf(ID_P_TYPE).text, "type:200");
}

TEST_F(PanelTest, SeveralItemsHeadlinesCountEachKindWithItsLetter) {
    const int32_t obj = Obj();
    std::vector<int32_t> v;
    for (int32_t i = 0; i < 4; ++i) v.push_back(NewVert(obj, static_cast<float>(i), 0, nullptr));
    const int32_t h1 = NewHSlot(v[0], nullptr), h2 = NewHSlot(v[1], nullptr);
    const int32_t r1 = NewRod(v[0], v[1], nullptr), r2 = NewRod(v[1], v[2], nullptr);
    const int32_t rocket = NewRocket(v[3], nullptr);
    shell.states.curmode = ID_T_ROD;  // the whole obj would show the obj display with the Select tool

    Select(KIND_VERT, {v[0], v[1], v[2]});
    Select(KIND_HSLOT, {h1, h2});
    UpdateSelectionDisplay();
    EXPECT_EQ(Title(), "3V 2H");

    ClearSelection(0);
    Select(KIND_ROD, {r1, r2});
    Select(KIND_ROCKET, {rocket});
    UpdateSelectionDisplay();
    // Rods and rockets share the letter R, so just the order tells the two rods from the one
    // rocket.
    EXPECT_EQ(Title(), "2R 1R");
    EXPECT_EQ(Looks().substr(0, 2), "--");  // no vert or logic: no position
    // In the layout for several items the angle sits in field 5, where a single rocket has it in
    // field 2.
    EXPECT_EQ(Field(5), "a:90");
}

TEST_F(PanelTest, DifferingValuesShowAStarAndDifferingHeatsTheirMeanMagnitude) {
    const int32_t obj = Obj();
    const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 10, 0, nullptr), c = NewVert(obj, 20, 0, nullptr);
    const int32_t s1 = NewSpring(a, b, nullptr), s2 = NewSpring(b, c, nullptr);
    // The two springs now differ in d alone: both are 10 long and keep the k of a new spring, so
    // one star is expected.
    store.springs.d[s2] = 0.01f;
    shell.states.curmode = ID_T_ROD;
    Select(KIND_SPRING, {s1, s2});
    UpdateSelectionDisplay();
    EXPECT_EQ(Field(6), "k:10.00");
    EXPECT_EQ(Field(7), "d:*");
    EXPECT_EQ(Field(5), "l:10.0");
    EXPECT_EQ(Looks().substr(5), "EEEEEE-");

    ClearSelection(0);
    const int32_t h1 = NewHeat(a, nullptr), h2 = NewHeat(b, nullptr);
    store.heats.heat[h1] = 1 * 0.00064000010f;
    // Opposite signs on purpose: the mean of the magnitudes is (1 + 3) / 2 = 2, where a signed
    // mean would be -1. The star says the values differ.
    store.heats.heat[h2] = -3 * 0.00064000010f;
    Select(KIND_HEAT, {h1, h2});
    UpdateSelectionDisplay();
    EXPECT_EQ(Field(9), "h:2*");
    store.heats.heat[h2] = store.heats.heat[h1];
    UpdateSelectionDisplay();
    EXPECT_EQ(Field(9), "h:1");
}

TEST_F(PanelTest, SelectedVertsShowTheirSharedTextOrAStar) {
    const int32_t obj = Obj();
    const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 10, 0, nullptr);
    // A third, unselected vert keeps the pair from being the whole obj, which the Select tool
    // would show as an obj.
    NewVert(obj, 30, 0, nullptr);
    std::strcpy(store.verts.ctfn[a].bytes, "\"hi\"");
    std::strcpy(store.verts.ctfn[b].bytes, "\"hi\"");
    Select(KIND_VERT, {a, b});
    UpdateSelectionDisplay();
    EXPECT_EQ(Field(11), "\"hi\"");
    // Positions show the mean, (0 + 10) / 2 = 5, where the differing texts below show a star.
    EXPECT_EQ(Field(1), "x:5");
    store.verts.ctfn[b].bytes[900] = 1;  // past the shown text, still a different text
    UpdateSelectionDisplay();
    EXPECT_EQ(Field(11), "*");
}

// A selection larger than a pass compares is checked a share per pass: a text that starts to
// differ anywhere shows "*" within one round of the selection, and the shared text comes back
// once a whole round finds none.
TEST_F(PanelTest, TheSharedTextOfAHugeSelectionFollowsWithinARound) {
    const int32_t n = 2 * kTextChecksPerPass + 100;  // a round takes three passes
    const int32_t obj = Obj();
    std::vector<int32_t> verts;
    for (int32_t i = 0; i < n; ++i) verts.push_back(NewVert(obj, static_cast<float>(i % 100), 0, nullptr));
    NewVert(obj, 0, 50, nullptr);  // not the whole obj
    for (int32_t v : verts) std::strcpy(store.verts.ctfn[v].bytes, "\"x\"");
    Select(KIND_VERT, verts);
    UpdateSelectionDisplay();
    EXPECT_EQ(Field(11), "\"x\"");  // the layout's first pass compares them all
    // The first vert is the one compared against, which leaves n - 1 checks, rounded up to passes.
    // With n = 2k + 100 that is (3k + 98) / k, which is 3 for a k of at least 99.
    const int32_t round = (n - 1 + kTextChecksPerPass - 1) / kTextChecksPerPass;
    // Near the start, in the middle and at the end, so that the difference turns up at different
    // points of a round.
    for (const int32_t changed : {1, n / 2, n - 1}) {
        SCOPED_TRACE(changed);
        store.verts.ctfn[verts[changed]].bytes[1] = 'y';
        int32_t passes = 0;
        while (passes < round && Field(11) != "*") UpdateSelectionDisplay(), ++passes;
        EXPECT_EQ(Field(11), "*");
        UpdateSelectionDisplay();
        EXPECT_EQ(Field(11), "*");  // stands while that vert differs
        store.verts.ctfn[verts[changed]].bytes[1] = 'x';
        // Runs round + 1 passes, as the shared text may return only after a whole round has found
        // no difference.
        for (int32_t k = 0; k <= round; ++k) UpdateSelectionDisplay();
        EXPECT_EQ(Field(11), "\"x\"");
    }
    // The first text is the reference, so changing it makes the next comparison fail wherever the
    // round stands; one pass is enough.
    store.verts.ctfn[verts[0]].bytes[1] = 'z';  // the first text: every other one differs at once
    UpdateSelectionDisplay();
    EXPECT_EQ(Field(11), "*");
}

TEST_F(PanelTest, FieldsAreRewrittenOnlyWhenTheirShownValueMoves) {
    const int32_t obj = Obj();
    const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 10, 0, nullptr);
    const int32_t s = NewSpring(a, b, nullptr);
    SelectOnly(KIND_SPRING, s);
    UpdateSelectionDisplay();
    const int32_t kfield = 169;
    // Counts writes, since comparing texts couldn't tell a skipped write from one that wrote the
    // same text again.
    const int32_t writes = PanelControlOf(kfield).writes;
    const int32_t title = PanelControlOf(ID_P_TITLE).writes;
    UpdateSelectionDisplay();
    EXPECT_EQ(PanelControlOf(kfield).writes, writes);
    // The shown value 10.004 still prints as 10.00, so nothing is written. The 10.006 below prints
    // as 10.01 and costs one write.
    store.springs.k[s] = (10.004f) * 6.4000007e-5f * 10.0f;  // 0.004 on a %.2f field
    UpdateSelectionDisplay();
    EXPECT_EQ(PanelControlOf(kfield).writes, writes);
    store.springs.k[s] = (10.006f) * 6.4000007e-5f * 10.0f;
    UpdateSelectionDisplay();
    EXPECT_EQ(PanelControlOf(kfield).writes, writes + 1);
    EXPECT_EQ(Field(5), "k:10.01");
    EXPECT_EQ(PanelControlOf(ID_P_TITLE).writes, title);  // the headline only on a layout

    // A logic's value is rewritten on NaN.
    const int32_t logic = NewLogic(0, 0, nullptr);
    ClearSelection(0);
    Select(KIND_LOGIC, {logic});
    UpdateSelectionDisplay();
    const int32_t v = PanelControlOf(171).writes;
    // NaN is unequal even to itself, so a remembered value can't match it and both passes below
    // write the field.
    store.logics.rec[logic].tu = std::nanf("");
    UpdateSelectionDisplay();
    UpdateSelectionDisplay();
    EXPECT_EQ(PanelControlOf(171).writes, v + 2);
}

TEST_F(PanelTest, VertTextsEscapeControlBytesPercentDelAndFF) {
    VertText t{};
    // memcpy, because the text holds a zero byte at index 2, where strcpy would stop. That zero
    // becomes %00 as more text follows it; the zeros after the last nonzero byte are dropped.
    std::memcpy(t.bytes, "ab\0cd%", 6);
    EXPECT_EQ(EscapeVertText(t), "ab%00cd%25");
    VertText empty{};
    EXPECT_EQ(EscapeVertText(empty), "");
    VertText high{};
    high.bytes[0] = static_cast<char>(0xE9), high.bytes[1] = 0x7F, high.bytes[2] = static_cast<char>(0xFF), high.bytes[3] = '"';
    EXPECT_EQ(EscapeVertText(high), "\xE9%7F%FF\"");
}

TEST_F(PanelTest, AWholeObjShowsTheObjDisplayOnlyWithTheSelectTool) {
    // Four empty objs come first, so the one under test has index 4 and the title can't pass with
    // a default 0.
    for (int32_t i = 0; i < 4; ++i) Obj();
    const int32_t obj = Obj();
    for (int32_t i = 0; i < 12; ++i) NewVert(obj, static_cast<float>(i), 0, nullptr);
    // The level is (depth - 0.5) * 64, here 2.
    store.objs.rec[obj].depth = 0.5f + 2.0f / 64;
    std::vector<int32_t> all;
    for (int32_t i = 0; i < 12; ++i) all.push_back(store.objs.rec[obj].firstvert + i);
    Select(KIND_VERT, all);
    // The obj display needs the summary to have recognised the twelve verts as one whole obj;
    // without that the checks below mean nothing.
    ASSERT_EQ(editor.selobj, obj);
    shell.states.curmode = ID_T_SELECT;
    UpdateSelectionDisplay();
    EXPECT_EQ(Title(), "Obj 4 (12 V)");
    EXPECT_EQ(Field(1), "level:2");
    char colour[16];
    std::snprintf(colour, sizeof colour, "C:%06x", store.objs.rec[obj].colour & 0xFFFFFFu);
    EXPECT_EQ(Field(2), colour);
    EXPECT_EQ(Field(5), "x:6");  // 5.5 rounds to even
    EXPECT_EQ(Looks(), "EE---EEEE---");
    EXPECT_TRUE(PanelControlOf(ID_P_COLOUR).shown);
    const uint32_t c = store.objs.rec[obj].colour;
    // Red and blue change places for the swatch: 0x112233 becomes 0x332211. The text of field 2
    // keeps the stored order.
    EXPECT_EQ(panel.swatchcolour, (c & 0xFF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16);

    shell.states.curmode = ID_T_ROD;
    UpdateSelectionSummary();
    UpdateSelectionDisplay();
    EXPECT_EQ(Title(), "12V");
}

TEST_F(PanelTest, AGroupShowsItsCountAndTheMeanOfItsVertsAndLogics) {
    const int32_t obj = Obj(3);
    const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 10, 0, nullptr);
    const int32_t logic = NewLogic(20, 30, nullptr);
    // Set before selecting, because Select works out the common group: the verts get theirs from
    // the obj, while the logic holds its own.
    store.logics.group[logic] = 3;
    Select(KIND_VERT, {a, b});
    Select(KIND_LOGIC, {logic});
    ASSERT_EQ(editor.selgroup, 3);
    shell.states.curmode = ID_T_SELECT;
    UpdateSelectionDisplay();
    EXPECT_EQ(Title(), "Group 3 (3 items)");
    // The mean runs over the two verts and the logic: x is (0 + 10 + 20) / 3 = 10 and y is (0 + 0
    // + 30) / 3 = 10.
    EXPECT_EQ(Field(1), "x:10");
    EXPECT_EQ(Field(2), "y:10");
    EXPECT_EQ(Looks().substr(0, 5), "EEE-E");
}

TEST_F(PanelTest, AHiddenOptionColumnHidesEveryFieldEachPassAndKeepsTheCaches) {
    const int32_t v = LoneVert(1, 2);
    shell.states.curmode = ID_T_ROD;  // not the obj display of the Select tool
    SelectOnly(KIND_VERT, v);
    UpdateSelectionDisplay();
    shell.states.showoptions = 0;
    UpdateSelectionDisplay();
    EXPECT_EQ(Looks(), "------------");
    // Hiding doesn't forget what was laid out: mode and item stay, so one pass brings the fields
    // back.
    EXPECT_EQ(panel.panelmode, 1);
    EXPECT_EQ(panel.panelitem, v);
    shell.states.showoptions = 1;
    UpdateSelectionDisplay();  // the fields come back at once
    EXPECT_EQ(Looks(), "EEE-E------E");
}

TEST_F(PanelTest, HoverTextIsWrittenOncePerItemAndClearedOffEveryItem) {
    const int32_t obj = Obj(5);
    const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 10, 0, nullptr);
    const int32_t rod = NewRod(a, b, nullptr);
    editor.nof_pickcands = 1;
    editor.hover_rod = rod;
    UpdateSelectionDisplay();
    // Taken after the first pass, so the two passes that follow must add nothing while the rod
    // stays hovered.
    const int32_t writes = panel.hoverwrites;
    UpdateSelectionDisplay();
    UpdateSelectionDisplay();
    EXPECT_EQ(panel.hoverwrites, writes);
    EXPECT_EQ(panel.hovertext, "Rod 0, V1=0, V2=1");
    EXPECT_EQ(panel.hoverindex, rod);

    editor.hover_rod = -1;
    editor.hover_vert = b;
    UpdateSelectionDisplay();
    EXPECT_EQ(panel.hovertext, "Vert 1, O 0, G 5");
    EXPECT_EQ(panel.hoverindex, b);

    const int32_t logic = NewLogic(0, 0, nullptr);
    store.logics.l2[logic] = 17;
    editor.hover_vert = -1;
    // This hovers a connector of the logic, not the logic itself: the text gives the logic's index
    // and the value in l2.
    editor.hover_l2 = logic;
    UpdateSelectionDisplay();
    EXPECT_EQ(panel.hovertext, "Logic 0, l2=17");

    editor.nof_pickcands = 0;
    editor.hover_l2 = -1;
    UpdateSelectionDisplay();
    EXPECT_EQ(panel.hovertext, "");
    EXPECT_EQ(panel.hoverindex, -1);
}

// ---------------------------------------------------------------------------------------------
// Overlays
// ---------------------------------------------------------------------------------------------

class OverlayTest : public PanelFixture {};

// A rod along the x axis makes its half width readable as the y of the band's first two vertices.
// The half width follows 1 / zoom down to 1: zoom 0.5 gives 2, while zoom 4 stays at 1 instead of
// 0.25.
TEST_F(OverlayTest, BandsAreAsWideAsTheirZoomAsks) {
    const int32_t obj = Obj();
    const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 10, 0, nullptr);
    const int32_t rod = NewRod(a, b, nullptr);
    const int32_t spring = NewSpring(a, b, nullptr);
    Select(KIND_ROD, {rod});
    Select(KIND_SPRING, {spring});
    for (const auto& [zoom, half] : std::vector<std::pair<float, float>>{{0.5f, 2}, {4, 1}, {1, 1}}) {
        shell.states.zoom = zoom;
        WriteOverlays();
        const PointVertex* q = render.overlays.selection[KIND_ROD].data();
        EXPECT_FLOAT_EQ(q[0].y, -half) << zoom;
        EXPECT_FLOAT_EQ(q[1].y, half) << zoom;
        EXPECT_FLOAT_EQ(q[5].x, 10) << zoom;
    }
    shell.states.zoom = 1;
    WriteOverlays();
    const PointVertex* s = render.overlays.selection[KIND_SPRING].data();
    // Springs have a wider band than rods, 3 to each side. The texture coordinate along it is a
    // quarter of length / 3, here 10 / 12 = 0.83.
    EXPECT_FLOAT_EQ(s[1].y - s[0].y, 6);
    EXPECT_FLOAT_EQ(s[0].tv, 0.25f * 10 / 3);
    EXPECT_FLOAT_EQ(s[5].tu, 0);
}

// A pass rewrites only what moved: a standing scene costs no overlay writes at all.
TEST_F(OverlayTest, SelectionRecordsAreRewrittenOnlyWhenTheirItemsMove) {
    const int32_t obj = Obj();
    const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 10, 0, nullptr);
    const int32_t c = NewVert(obj, 0, 10, nullptr);
    const int32_t rod = NewRod(a, b, nullptr), spring = NewSpring(b, c, nullptr), pin = NewPin(a, c, nullptr);
    const int32_t anchor = NewAnchor(c, nullptr);
    Select(KIND_VERT, {a, b});
    Select(KIND_ROD, {rod});
    Select(KIND_SPRING, {spring});
    Select(KIND_PIN, {pin});
    Select(KIND_ANCHOR, {anchor});
    shell.states.zoom = 1;
    // NaN equals nothing, so the first pass can't take a leftover record for one that is up to
    // date and has to write them all.
    for (Column<PointVertex>& records : render.overlays.selection)  // left over by other tests
        for (int32_t k = 0; k < 12; ++k) records[k].x = NAN;
    const auto written = [] {
        const int64_t before = overlaywrites.records;
        WriteOverlays();
        return overlaywrites.records - before;
    };
    EXPECT_EQ(written(), 2 + 6 + 6 + 2 + 1);  // verts, rod, spring, pin, anchor
    EXPECT_EQ(written(), 0);
    EXPECT_EQ(written(), 0);
    // Vert a isn't an end of the spring or the anchor's vert, so 8 of the 17 records are written.
    store.verts.rec[a].x = 1;  // its marker, the rod's band and the pin's first end
    EXPECT_EQ(written(), 1 + 6 + 1);
    EXPECT_FLOAT_EQ(render.overlays.selection[KIND_VERT][0].x, 1);
    EXPECT_FLOAT_EQ(render.overlays.selection[KIND_ROD][0].x, 1);
    store.verts.rec[c].y = 11;  // the spring, the pin's second end and the anchor
    EXPECT_EQ(written(), 6 + 1 + 1);
    // The ends stand still; the stored length alone changes the spring's texture coordinates, so
    // comparing positions wouldn't be enough.
    store.springs.len[spring] = 20;  // the spring's texture repeats
    EXPECT_EQ(written(), 6);
    EXPECT_FLOAT_EQ(render.overlays.selection[KIND_SPRING][0].tv, 0.25f * 20 / 3);
    shell.states.zoom = 0.25f;  // every marker's size and every band's width
    EXPECT_EQ(written(), 2 + 6 + 6 + 2 + 1);
    EXPECT_EQ(written(), 0);
    // Another item in the same entry is written even where the old one stood still.
    ClearSelection(0);
    Select(KIND_VERT, {b});
    EXPECT_EQ(written(), 1);
    EXPECT_FLOAT_EQ(render.overlays.selection[KIND_VERT][0].x, 10);
}

TEST_F(OverlayTest, LinksGoOnlyToItemsThatExistThroughKindLetters) {
    const int32_t obj = Obj();
    const int32_t a = NewVert(obj, 0, 0, nullptr), b = NewVert(obj, 10, 0, nullptr);
    // Seven rods make 0 to 6 the valid links, with 7 as the first one past the end.
    for (int32_t i = 0; i < 7; ++i) NewRod(a, b, nullptr);
    const int32_t rodop = OpcodeWithFirst('r');
    const int32_t noneop = OpcodeWithFirst('-');
    ASSERT_GE(rodop, 0);
    ASSERT_GE(noneop, 0);
    const int32_t l = NewLogic(100, 50, nullptr);
    // Sets the count to 0, then adds the links of the one logic, so the result is the number that
    // this logic gave.
    auto links = [&](int32_t type, int32_t l1, int32_t l2) {
        store.logics.type[l] = static_cast<uint8_t>(type);
        store.logics.l1[l] = l1;
        store.logics.l2[l] = l2;
        render.overlays.nof_links = 0;
        AddLogicLinkOverlay(l);
        return render.overlays.nof_links;
    };
    EXPECT_EQ(links(rodop, 6, -1), 1);
    EXPECT_FLOAT_EQ(render.overlays.links[2].x, 5);  // the rod's midpoint
    EXPECT_EQ(render.overlays.links[2].colour, 0xF8E43030u);
    EXPECT_EQ(links(rodop, 7, -1), 0);    // only 7 rods
    EXPECT_EQ(links(rodop, -1, -1), 0);
    EXPECT_EQ(links(192, 0, -1), 0);      // a type of no opcode
    EXPECT_EQ(links(noneop, 0, -1), 0);   // '-' names nothing
    const int32_t logicop = OpcodeWithFirst('-', 'L');
    if (logicop >= 0) {
        const int32_t other = NewLogic(0, 0, nullptr);
        EXPECT_EQ(links(logicop, -1, other), 1);
        EXPECT_EQ(render.overlays.links[0].colour, 0xD050F850u);
        EXPECT_FLOAT_EQ(render.overlays.links[2].x, 0);
    }
}

TEST_F(OverlayTest, LinksOfAllLogicsStopAt16384) {
    const int32_t obj = Obj();
    const int32_t v = NewVert(obj, 0, 0, nullptr);
    // Opcodes with a third 'L' give three links a logic, others two. 6000 logics make 12000 links
    // with two, below the limit; three would make 18000, which stops at 16384.
    const int32_t op = OpcodeWithFirst('V', 'L');
    ASSERT_GE(op, 0);
    for (int32_t i = 0; i < 6000; ++i) {
        const int32_t l = NewLogic(0, static_cast<float>(i), nullptr);
        ASSERT_GE(l, 0);
        store.logics.type[l] = static_cast<uint8_t>(op);
        store.logics.l1[l] = v;
        store.logics.l2[l] = 0;
        store.logics.l3[l] = SignatureLetter(op, 2) == 'L' ? 0 : -1;
    }
    shell.states.showlconns = 1;
    WriteOverlays();
    EXPECT_EQ(render.overlays.nof_links, SignatureLetter(op, 2) == 'L' ? 16384 : 12000);
    shell.states.showlconns = 0;
    WriteOverlays();
    EXPECT_EQ(render.overlays.nof_links, 0);  // no logic selected
}

TEST_F(OverlayTest, AHoveredConnectorShowsAHalfSizeMarkerAtItsPlace) {
    const int32_t l = NewLogic(100, 50, nullptr);
    editor.nof_pickcands = 1;
    editor.hover_l2 = l;
    shell.states.zoom = 2;
    WriteOverlays();
    // The connector borrows the charge kind's hover marker. It sits 2.15 below the logic's
    // position on both axes: 100 - 2.15 = 97.85 and 50 - 2.15 = 47.85.
    EXPECT_TRUE(render.overlays.hovershown[KIND_CHARGE]);
    const PointVertex& m = render.overlays.hover[KIND_CHARGE][0];
    EXPECT_NEAR(m.x, 97.85f, 1e-4);
    EXPECT_NEAR(m.y, 47.85f, 1e-4);
    EXPECT_FLOAT_EQ(m.psize, 12);
    // hover_l2 still names the logic; having no pick candidates is enough to hide the marker.
    editor.nof_pickcands = 0;
    WriteOverlays();
    EXPECT_FALSE(render.overlays.hovershown[KIND_CHARGE]);
}

TEST_F(OverlayTest, NothingSelectedStillDrawsThePath) {
    const int32_t obj = Obj();
    const int32_t v = NewVert(obj, 5, 5, nullptr);
    // The segment's own coordinates are all 0. Its end follows vert v at (5, 5) because
    // drawpathverts[1] names it, while -1 keeps the stored start.
    editor.drawpath[0] = PathSegment{0, 0, 0, 0};
    editor.drawpathverts[0] = -1;
    editor.drawpathverts[1] = v;
    editor.nof_drawpath = 1;
    WriteOverlays();
    const PointVertex* p = render.overlays.path.data();
    // The band's edge lies 1 to the side of the path. At 45 degrees that is 0.707 in x, so the
    // expected value is 5 - 0.707 = 4.293.
    EXPECT_NEAR(p[5].x, 5 - std::sin(std::atan2(5.0f, 5.0f)), 1e-5);
    editor.nof_drawpath = 0;
}
