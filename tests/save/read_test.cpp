// The reader: round trips, hand-written texts per section, add mode, states, and refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/delete.h"
#include "save/format.h"
#include "save/load.h"
#include "text_fixture.h"
#include "reference_deleters.h"

namespace {

// Feeds scene and model texts to the reader and checks the store, the editor selection and the
// recorded window messages afterwards. The texts come either from the fixture's own writer, for
// round trips, or from small hand-written strings that Model and TwoVerts assemble. ReadScene
// replaces what is in the store, while Parse appends to it, so tests that parse repeatedly must
// reset the scene or expect shifted indices. Item ids in a text are resolved to store indices,
// which is why the expected values seldom equal the numbers written in the lines. Refused texts
// must return 0 and leave the fingerprint as it was.
class Reader : public TextTest {};

// The first line has to match exactly: a text headed model 1.2, or one with the head on its second
// line, is refused below. A model text goes straight on to the counts, whereas a scene text has a
// line of 50 state values in between.
const char* kModelHead = "// Rev Aruz model 1.9\r\n";
const char* kSceneHead = "// Rev Aruz scene 2.3\r\n";

// A model text from its counts line and item lines.
std::string Model(const std::string& counts, const std::string& items) {
    // The counts line needs thirteen numbers, in the order objs, verts, rods, sticks, springs,
    // pins, anchors, hslots, vslots, rockets, charges, heats, logics. The item lines must follow
    // in that same order, since nothing but the counts tells the kinds apart.
    return std::string(kModelHead) + counts + "\r\n" + items;
}

// ---------------------------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------------------------

TEST_F(Reader, SceneWithEveryKindReadsBackToTheSameText) {
    // Writes, reads and writes again twice over, expecting the same text every time. A text
    // comparison misses whatever the writer does not print, so the derived columns are checked
    // separately at the end.
    BuildFullScene();
    shell.states.zoom = 1;
    std::string t1 = SceneText();
    // Groups are renumbered from nextgroup on every read. Without putting it back to 0 the second
    // text would carry higher group numbers and differ from the first for that reason alone.
    editor.nextgroup = 0;
    ASSERT_EQ(ReadScene(t1), 1);
    EXPECT_EQ(CheckStoreInvariants(), "");
    std::string t2 = SceneText();
    EXPECT_EQ(FirstDifference(t1, t2), "") << "the fixture's converted values are fixpoints";
    editor.nextgroup = 0;
    ASSERT_EQ(ReadScene(t2), 1);
    EXPECT_EQ(FirstDifference(t2, SceneText()), "");
    // What the text cannot show: the derived columns.
    EXPECT_EQ(store.verts.nrods[1], 2u);
    EXPECT_EQ(store.verts.heatidx[2], 0);
    EXPECT_EQ(std::string(store.verts.ctfn[4].bytes), "http://example.org/a//b");
    // This text fills its whole buffer, leaving no room for a terminating zero, so the length has
    // to be given explicitly; a plain C string read would run past the end.
    EXPECT_EQ(std::string(store.verts.ctfn[3].bytes, kVertTextBytes), std::string(kVertTextBytes, 'x'));
    // An obj without verts has firstvert -1 rather than the index where its verts would have
    // begun.
    EXPECT_EQ(store.objs.rec[2].firstvert, -1);
    EXPECT_EQ(store.objs.rec[2].nverts, 0);
}

// Inexact values may change once, between t1 and t2, but from then on the text has to stay put.
// Three texts are needed: the first pair proves that something was rounded, the second pair that
// the rounding has ended.
TEST_F(Reader, ArbitraryValuesSettleAfterTheFirstCycle) {
    BuildFullScene();
    // Values whose conversions are not exact: k, force and angle change on the first cycle.
    store.springs.k[2] = 0.0123456f;
    store.rockets.force[0] = 0.00037f;
    store.rockets.angle[0] = 1.0f;
    store.objs.rec[1].depth = 0.3f;
    store.verts.rec[6].tu = 1234.56789f;
    std::string t1 = SceneText();
    // Restarts the group numbers before both reads, so that a difference between the texts can
    // only come from the converted values.
    editor.nextgroup = 0;
    ASSERT_EQ(ReadScene(t1), 1);
    std::string t2 = SceneText();
    editor.nextgroup = 0;
    ASSERT_EQ(ReadScene(t2), 1);
    std::string t3 = SceneText();
    EXPECT_NE(t1, t2);
    // The angle creeps by one unit in the last place per cycle; compare all but the rocket lines.
    auto withoutRockets = [](std::string t) {
        // Cuts from the rocket heading to the next blank line. The search begins at the logics
        // heading, so an earlier mention of the rocket heading is not taken for the section
        // itself.
        size_t a = t.find("// Rockets:", t.find("// Logics:"));
        size_t b = t.find("\r\n\r\n", a);
        return t.substr(0, a) + t.substr(b);
    };
    EXPECT_EQ(FirstDifference(withoutRockets(t2), withoutRockets(t3)), "");
    // The depth of 0.3 set above is written as a level: (0.3 - 0.5) * 64 is about -12.8, which
    // single precision shows as -12.7999992371.
    EXPECT_NE(t2.find(" -12.7999992371 "), std::string::npos) << "a level is exact after its first write";
}

// Copies the whole scene onto itself by writing the full selection and parsing it in add mode.
// Links between copied items must point at the copies, not at the originals they were written
// from.
TEST_F(Reader, SelectionDuplicatedInAddModeKeepsItsWiring) {
    BuildFullScene();
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        int32_t n = *SizesOf(static_cast<Kind>(k)).count;
        // Selects every item of the kind, in index order, so that copy number i is found at the
        // old count plus i.
        editor.sel[k].count = n;
        for (int32_t i = 0; i < n; ++i) editor.sel[k].items[i] = i;
    }
    std::string model = SelectionText();
    // The old counts are taken before parsing because they are the indices at which the copies
    // start.
    int32_t verts = store.nof_verts, rods = store.nof_rods;
    ASSERT_EQ(Parse(model, 1, 100, 50), 1);
    EXPECT_EQ(CheckStoreInvariants(), "");
    ASSERT_EQ(store.nof_verts, 2 * verts);
    // Rod 1 joins verts 1 and 2, so its copy must join the copies of those two. Had the ids been
    // taken as plain indices, the copy would still hang on the original verts.
    EXPECT_EQ(store.rods.V1V2[rods + 1], PackV1V2(verts + 1, verts + 2));
    // After an add the selection holds the new items instead of the old ones, so the user can move
    // the copy at once.
    EXPECT_EQ(editor.sel[KIND_VERT].count, verts);
    EXPECT_EQ(editor.sel[KIND_VERT].items[0], verts);
    EXPECT_EQ(editor.sel[KIND_ROD].items[1], rods + 1);
    // Positions move by one shift; texts and velocities come along.
    float dx = store.verts.rec[verts].x - store.verts.rec[0].x;
    // The shift is measured on vert 0 and then required of the others, which makes the check
    // independent of how the centre of the selection is worked out.
    for (int32_t v = 0; v < verts; ++v) {
        EXPECT_FLOAT_EQ(store.verts.rec[verts + v].x - store.verts.rec[v].x, dx);
        EXPECT_EQ(std::string(store.verts.ctfn[verts + v].bytes, kVertTextBytes),
                  std::string(store.verts.ctfn[v].bytes, kVertTextBytes));
    }
}

// ---------------------------------------------------------------------------------------------
// Hand-written texts, one per section
// ---------------------------------------------------------------------------------------------

TEST_F(Reader, ObjsAndVerts) {
    // Obj lines hold id, colour, level and group; vert lines hold id, x, y, two velocities, obj
    // id, colour and an optional quoted text. The obj ids 5 and 9 differ from their indices 0 and
    // 1, so an id used directly as an index would show.
    std::string t = Model("2 3 0 0 0 0 0 0 0 0 0 0 0",
                          "5 ff102030 16 -1\r\n"
                          "9 1 -32 2\r\n"
                          "0 1.5 2.5 125 -250 5 ff00ff00 \"ab%41\"\r\n"
                          "1 3 4 0 0 9 ffffffff \"\"\r\n"
                          "2 5 6 0 0 9 ffffffff\r\n");
    ASSERT_EQ(Parse(t), 1);
    ASSERT_EQ(store.nof_objs, 2);
    EXPECT_EQ(store.objs.rec[0].colour, 0xff102030u);
    // A level n is stored as depth 0.5 + n / 64: 16 gives 0.75, and -32 gives 0 for the second
    // obj.
    EXPECT_EQ(store.objs.rec[0].depth, 0.75f);
    EXPECT_EQ(store.objs.rec[1].depth, 0.0f);
    EXPECT_EQ(store.objs.rec[0].firstvert, 0);
    // The verts of one obj lie in one run of the vert array. Obj 0 owns vert 0, so the run of obj
    // 1 starts at 1 and covers two verts.
    EXPECT_EQ(store.objs.rec[1].firstvert, 1);
    EXPECT_EQ(store.objs.rec[1].nverts, 2);
    EXPECT_EQ(store.objs.rec[1].group, 0) << "group 2 is the text's first group";
    const PointVertex& r = store.verts.rec[0];
    EXPECT_EQ(r.x, 1.5f);
    // tu and tv hold the position one step earlier, with 125 steps to the time unit: 1.5 - 125 /
    // 125 = 0.5 and 2.5 + 250 / 125 = 4.5.
    EXPECT_EQ(r.tu, 0.5f);
    EXPECT_EQ(r.tv, 4.5f);
    // The vert line has no level of its own; z is the depth of the obj it names.
    EXPECT_EQ(r.z, 0.75f);
    EXPECT_EQ(r.psize, 8 * shell.states.zoom);
    EXPECT_EQ(r.colour, 0xff00ff00u);
    // %41 is a hexadecimal escape for the byte 0x41, the letter A.
    EXPECT_EQ(std::string(store.verts.ctfn[0].bytes), "abA");
    EXPECT_EQ(store.verts.ctfn[2].bytes[0], 0) << "a vert line without a text has an empty one";
    EXPECT_EQ(store.verts.awake[0][1], kVertAwake);
    EXPECT_EQ(store.verts.heatidx[1], -1);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// Puts one obj and two verts in front of the given items. The vert ids are 7 and 8 while the
// indices in an empty store are 0 and 1, so references that were not translated stand out. The
// counts passed in must therefore begin with "1 2".
std::string TwoVerts(const std::string& counts, const std::string& items) {
    return Model(counts, "0 0 0 -1\r\n7 0 0 0 0 0 1\r\n8 10 0 0 0 0 1\r\n" + items);
}

TEST_F(Reader, RodsSticksSpringsPins) {
    ASSERT_EQ(Parse(TwoVerts("1 2 2 1 2 1 0 0 0 0 0 0 0",
                             "0 8 7 10 5\r\n1 7 7 0 -1\r\n"
                             "0 7 8 10 0.5 2 -1\r\n"
                             "3 7 8 10 10 1 4 0.25 0.5 -1\r\n4 8 7 5 0 0 -2 0 0 -1\r\n"
                             "0 7 8 -1\r\n")),
              1);
    // The line names 8 before 7, that is index 1 before 0, yet the stored pair equals PackV1V2(0,
    // 1): the order of the two ends is not kept.
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(0, 1));
    // The first rod adds one to each vert, and the second, running from 7 to 7, adds two more to
    // vert 0, giving 3 and 1.
    EXPECT_EQ(store.verts.nrods[0], 3u) << "a rod with both ends on one vert counts twice";
    EXPECT_EQ(store.verts.nrods[1], 1u);
    // The strength is converted on reading, 0.5 in the line becoming 4, whereas the explosiveness
    // of 2 is stored as written.
    EXPECT_EQ(store.sticks.strength[0], 4.0f);
    EXPECT_EQ(store.sticks.explosiveness[0], 2.0f);
    // Spring constants are scaled by kTenDt2 and damping by the step of 1/125, so the columns hold
    // values per step rather than those in the text.
    EXPECT_EQ(store.springs.k[0], 10 * kTenDt2);
    EXPECT_EQ(store.springs.d[0], 1.0f / 125);
    // Spring 3 links to id 4, whose line comes after it. Links can therefore be resolved only once
    // the ids of all spring lines are known.
    EXPECT_EQ(store.springs.spring[0], 1) << "linked spring resolved by id";
    // -2 is not an id to be looked up here; it passes through unchanged.
    EXPECT_EQ(store.springs.spring[1], -2);
    EXPECT_EQ(store.springs.k1[0], 0.25f);
    EXPECT_EQ(store.pins.V1V2[0], PackV1V2(0, 1));
    EXPECT_EQ(store.rods.group[0], 0);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// Covers the references that may fail without the text being refused. A slot whose carrier is
// missing and a rocket whose second vert is missing are still read, whereas a rod or an anchor
// naming no vert makes the whole text invalid.
TEST_F(Reader, AnchorsSlotsRocketsChargesHeats) {
    ASSERT_EQ(Parse(TwoVerts("1 2 0 0 0 0 1 3 1 2 1 1 0",
                             "0 7 1.5 2.5 -1\r\n"
                             "0 7 -1 3 -1\r\n1 8 7 8 -1\r\n2 8 7 99 -1\r\n"
                             "0 8 4 -1\r\n"
                             "0 7 8 90 10 -1\r\n1 8 55 0 0 -1\r\n"
                             "0 8 -3 -1\r\n"
                             "0 7 40 -1\r\n")),
              1);
    EXPECT_EQ(store.anchors.V[0], 0);
    EXPECT_EQ(store.anchors.x[0], 1.5f);
    // V1 of -1 marks a slot that is a fixed line, and V2 then holds its position, here 3.
    // Otherwise both are vert indices.
    EXPECT_EQ(store.hslots.V1[0], -1);
    EXPECT_EQ(store.hslots.V2[0], 3);
    EXPECT_EQ(store.hslots.V1[1], 0) << "carrier ids become indices";
    EXPECT_EQ(store.hslots.V2[1], 1);
    EXPECT_EQ(store.hslots.V1[2], -1) << "an unresolved carrier pair becomes a line";
    EXPECT_EQ(store.hslots.V2[2], 0);
    EXPECT_EQ(store.vslots.x[0], 4);
    EXPECT_EQ(store.rockets.Vrot[0], 1);
    EXPECT_EQ(store.rockets.angle[0], 90 * kDegToRad);
    EXPECT_EQ(store.rockets.force[0], 10 * kTenDt2);
    // No vert line bears id 55, so the rocket is kept with no vert to turn by instead of pointing
    // at a wrong one.
    EXPECT_EQ(store.rockets.Vrot[1], -1);
    EXPECT_EQ(store.charges.charge[0], -3);
    EXPECT_EQ(store.heats.heat[0], 40);
    // Each vert refers back to the heat acting on it; this index is derived from the heat line,
    // not read from the vert line.
    EXPECT_EQ(store.verts.heatidx[0], 0);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// What an operand refers to depends on the type of the logic: for REG, l1 names a vert and l2 and
// l3 name logics. The same number can thus mean two things, so each operand has to be looked up
// among the ids of its own kind.
TEST_F(Reader, LogicsResolveOperandsBySignature) {
    int32_t grew = 0;
    // Five verts already in the store push the text's verts to 5 and 6, which keeps an id, an
    // index within the text and an index in the store distinguishable.
    NewObj(&grew);
    for (int32_t i = 0; i < 5; ++i) NewVert(0, 0, 0, &grew);
    // REG: l1 a vert, l2 and l3 logics. Ids 50 and 51; the vert line bears id 7.
    std::string t = TwoVerts("1 2 0 0 0 0 0 0 0 0 0 0 4",
                             "50 1 2 3 4 5 0 1 0.5 0 7 51 3 51 6\r\n"
                             "51 0 0 0 4 5 ffffffff 0 0 200 7 -1 -1 -1 -1\r\n"
                             "52 0 0 0 4 5 0 256 0 183 7 99 -1 -7 -1\r\n"
                             "53 0 0 0 0 0 0 0 0 0 4 3 8 -1 -1\r\n");
    ASSERT_EQ(Parse(t), 1);
    const LogicColumns& c = store.logics;
    EXPECT_EQ(c.rec[0].z, 3);
    EXPECT_EQ(c.rec[0].tu, 4);
    EXPECT_EQ(c.rec[0].colour, 0xFFF0FFD0u) << "enabled logics get the enabled colour, not the line's";
    EXPECT_EQ(c.enabled[0], 1);
    EXPECT_EQ(c.edge[0], 0.5f);
    EXPECT_EQ(c.l1[0], 5) << "vert id 7 is the text's first vert, after the 5 in the store";
    EXPECT_EQ(c.l2[0], 1);
    // Four logics are read into a store that had none, so the raised count is 4. Id 3 is borne by
    // no line but lies below 4, and is kept as an index.
    EXPECT_EQ(c.l3[0], 3) << "an id no line bears stays when below the raised count";
    EXPECT_EQ(c.l4[0], 1);
    EXPECT_EQ(c.type[1], OP_REG) << "a type past the table reads as 0";
    EXPECT_EQ(c.rec[1].colour, 0xFFC0C0D0u);
    EXPECT_EQ(c.type[2], OP_DBQRY);
    EXPECT_EQ(c.rec[2].tu, 0) << "a DBQRY logic's value slots start empty";
    // The enabled value is 256 in the line but is kept in a byte, whose low eight bits are 0. The
    // colour has to follow that stored byte, otherwise the logic would look enabled while being
    // off.
    EXPECT_EQ(c.enabled[2], 0);
    EXPECT_EQ(c.rec[2].colour, 0xFFC0C0D0u) << "the colour follows the stored enabled byte";
    EXPECT_EQ(c.l2[2], -1) << "an id past the raised count becomes -1";
    EXPECT_EQ(c.l4[2], -1) << "a negative reference other than -1 becomes -1";
    EXPECT_EQ(c.l1[3], 4) << "REG l1 4: no vert line bears it, vert 4 exists";
    // Id 8 does exist among the verts, but l3 of a REG names a logic, so the vert does not count
    // as a match.
    EXPECT_EQ(c.l3[3], -1) << "logic id 8: no line bears it and it is past the 4 logics";
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(Reader, IdsNeedNotAscendAndDuplicatesResolveToTheFirstLine) {
    ASSERT_EQ(Parse(Model("1 3 2 0 0 0 0 0 0 0 0 0 0",
                          "-4 0 0 -1\r\n"
                          "30 0 0 0 0 -4 0\r\n-2 1 0 0 0 -4 0\r\n30 2 0 0 0 -4 0\r\n"
                          "0 30 -2 1 -1\r\n1 -2 30 1 -1\r\n")),
              1);
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(0, 1));
    EXPECT_EQ(store.rods.V1V2[1], PackV1V2(0, 1));
}

TEST_F(Reader, CommentsAreBlankedAndTrailingCommentsJoinLines) {
    // The comment after the counts joins the first obj line to the counts line.
    std::string t = std::string(kModelHead) + "\r\n// a comment line\r\n1 0 0 0 0 0 0 0 0 0 0 0 0 // note\r\n0 0 0 -1\r\n";
    // A comment takes its line end with it, so the counts line grows by the four numbers of the
    // obj line and no longer has the form expected.
    EXPECT_EQ(Parse(t), 0);
    // Blank lines and leading spaces around the counts are accepted. The trailing comment does no
    // harm here because no line follows for it to swallow.
    t = std::string(kModelHead) + "\r\n// a comment line\r\n  1 0 0 0 0 0 0 0 0 0 0 0 0\r\n\r\n0 0 0 -1 // trailing\r\n";
    EXPECT_EQ(Parse(t), 1);
}

TEST_F(Reader, GroupsGetNewNumbersInTheirSortedOrder) {
    editor.nextgroup = 10;
    // The distinct groups sorted are 3 and 7, so from 10 onwards 3 becomes 10 and 7 becomes 11,
    // although 7 appears first. The -1 of the obj means no group and uses up no number.
    ASSERT_EQ(Parse(TwoVerts("1 2 3 0 0 0 0 0 0 0 0 0 0", "0 7 8 1 7\r\n1 7 8 1 3\r\n2 7 8 1 7\r\n")), 1);
    EXPECT_EQ(store.rods.group[0], 11);
    EXPECT_EQ(store.rods.group[1], 10);
    EXPECT_EQ(store.rods.group[2], 11);
    EXPECT_EQ(store.objs.rec[0].group, -1);
    EXPECT_EQ(editor.nextgroup, 12);
}

// ---------------------------------------------------------------------------------------------
// Add mode
// ---------------------------------------------------------------------------------------------

TEST_F(Reader, AddModeCentresTheTextOnTheTarget) {
    // The single vert at (10, 20) is its own centre, so the shift is (90, 30). The previous
    // position moves along: 10 - 125 / 125 = 9 becomes 99, which preserves the velocity.
    ASSERT_EQ(Parse(Model("1 1 0 0 0 0 0 0 0 0 0 0 0", "0 0 0 -1\r\n0 10 20 125 0 0 0\r\n"), 1, 100, 50), 1);
    EXPECT_EQ(store.verts.rec[0].x, 100);
    EXPECT_EQ(store.verts.rec[0].y, 50);
    EXPECT_EQ(store.verts.rec[0].tu, 99);
    EXPECT_EQ(store.verts.rec[0].tv, 50);
    ASSERT_EQ(Parse(Model("1 2 0 0 0 0 0 0 0 0 0 0 0", "0 0 0 -1\r\n0 0 0 0 0 0 0\r\n1 10 0 0 0 0 0\r\n"), 1, 5, 5), 1);
    // The two verts span 0 to 10 in x, with the centre at 5, so the target x of 5 shifts them by
    // 0; y moves from 0 to 5. They sit at indices 1 and 2 because the vert of the first parse is
    // still there.
    EXPECT_EQ(store.verts.rec[1].x, 0);
    EXPECT_EQ(store.verts.rec[1].y, 5);
    EXPECT_EQ(store.verts.rec[2].x, 10);
    EXPECT_EQ(editor.sel[KIND_VERT].count, 2);
    EXPECT_EQ(editor.sel[KIND_VERT].items[0], 1);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// Adding a scene to an open one must not take over its view or settings. The states line is still
// parsed, but showverts alone is passed on, through a single message.
TEST_F(Reader, SceneTextAddedChangesOnlyShowverts) {
    std::string t = std::string(kSceneHead) +
                    "7 8 2 0 0 0 0 0 1 0 0 1 0 0 0 0 0 20 3 0 1 1 2 1 1 1 1 0 1 1 1 0 110 1 1 0 0 1 1 0 0 0 0 0 0 0 0 0 -1 -1\r\n"
                    "0 0 0 0 0 0 0 0 0 0 0 0 0\r\n";
    shell.states.showverts = 1;
    SceneStates before = shell.states;
    // Recording starts after the states were set by hand, so the call list contains nothing but
    // what the reader sends.
    mainwnd.recording = true;
    ASSERT_EQ(Parse(t, 1, 0, 0), 1);
    EXPECT_EQ(shell.states.showverts, 2);
    EXPECT_EQ(shell.states.gravity, before.gravity);
    EXPECT_EQ(shell.states.snapsize, before.snapsize);
    EXPECT_EQ(shell.states.x, before.x);
    ASSERT_EQ(mainwnd.calls.size(), 1u);
    EXPECT_EQ(mainwnd.calls[0].msg, UM_SET_SHOWVERTS);
}

// ---------------------------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------------------------

TEST_F(Reader, SceneStatesAreSentInOrderAndStoredDirectly) {
    std::string t = std::string(kSceneHead) +
                    "1.5 -2 3 1 0 0 0 1 0 3 2 0 1 1 1 1 1 20 4 1 0 0 2 0 0 0 0 1 0 0 0 0 115 0 0 3 2 0 0 1 390 1 1 1 1 1 1 1 640 480\r\n"
                    "0 0 0 0 0 0 0 0 0 0 0 0 0\r\n";
    mainwnd.recording = true;
    ASSERT_EQ(ReadScene(t, 0), 1);
    // Read as no file opened (a pasted scene): the window's size and fullscreen are not sent.
    const uint32_t order[] = {554, 503, 505, 504, 502, 506, 507, 514, 531, 532, 533, 515, 517, 530, 521, 509, 511,
                              512, 513, 510, 522, 518, 543, 544, 542, 536, 537, 523, 524, 540, 541, 546, 547, 548,
                              549, 550, 551, 545, 516};
    // The number of calls is asserted first, since the loop below would otherwise index past the
    // end of a shorter list.
    ASSERT_EQ(mainwnd.calls.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(mainwnd.calls[i].msg, kWmApp + order[i]) << i;
    EXPECT_EQ(mainwnd.calls[12].wParam, 1u) << "metaballics is the negation of nonmetaballic 0";
    const SceneStates& s = shell.states;
    EXPECT_EQ(s.x, 1.5f);
    EXPECT_EQ(s.y, -2);
    EXPECT_EQ(s.zoom, 3);
    EXPECT_EQ(s.physics, 0) << "the text's physics state is not applied";
    EXPECT_EQ(s.gravity, 0);
    EXPECT_EQ(s.inffrict, 1);
    EXPECT_EQ(s.showgrid, 3);
    EXPECT_EQ(s.speed, 2);
    // The step scale is derived from the speed: state 2 gives 8.
    EXPECT_EQ(shell.stepscale, 8);
    EXPECT_EQ(s.snapsize, 20);
    EXPECT_EQ(s.linewidth, 4);
    EXPECT_EQ(s.showverts, 2);
    EXPECT_EQ(s.metaballics, 1);
    EXPECT_EQ(s.curmode, 115);
    EXPECT_EQ(s.cleartext, 3);
    EXPECT_EQ(s.autorod, 2);
    EXPECT_EQ(s.itersextra, 390);
    EXPECT_EQ(s.autostart, 1);
    // The text asks for 640 by 480, but with the second argument 0 the size is not applied and
    // stays at -1.
    EXPECT_EQ(s.width, -1) << "the window keeps its size";
    EXPECT_EQ(mainwnd.snapsizetext, "20");
    EXPECT_EQ(mainwnd.linewidthtext, "4");
    EXPECT_EQ(mainwnd.menusyncs, 0) << "the text turned the menu bar off";
    EXPECT_EQ(mainwnd.busy, 0);
}

// When a file is opened, fullscreen and autostart are set aside in pending fields instead of being
// applied during the read. The stored fullscreen state therefore still reads 0 although the text
// asks for 1.
TEST_F(Reader, OpeningDefersFullscreenUntilTheWindowIsLaidOut) {
    std::string t = std::string(kSceneHead) +
                    "0 0 1 0 1 1 1 0 1 0 0 1 0 0 0 0 0 10 1 0 1 1 1 1 1 1 1 0 1 1 1 1 110 1 1 0 0 1 1 0 0 1 0 0 0 0 0 0 -1 -1\r\n"
                    "0 0 0 0 0 0 0 0 0 0 0 0 0\r\n";
    mainwnd.recording = true;
    ASSERT_EQ(ReadScene(t, 1), 1);
    EXPECT_EQ(mainwnd.calls[mainwnd.calls.size() - 2].msg, UM_SET_WINDOWSIZE);
    EXPECT_EQ(mainwnd.fullscreenpending, 1);
    EXPECT_EQ(mainwnd.pendingautostart, 1);
    EXPECT_EQ(mainwnd.pendingguiready, 1);
    EXPECT_EQ(mainwnd.guiready, 0);
    EXPECT_EQ(shell.states.fullscreen, 0);
    // A size of -1 by -1 in the text stands for a maximised window.
    EXPECT_TRUE(mainwnd.maximised);
    EXPECT_EQ(mainwnd.menusyncs, 1);
}

// Out-of-range states do not make the text invalid; they are brought to the nearest usable value
// or to a default. Each case alters one value of an otherwise ordinary states line.
TEST_F(Reader, UncheckedStatesAreBroughtIntoRange) {
    struct Case {
        const char* what;
        std::string x_y_zoom;
        int32_t slot;
        int32_t value;
        float zoom;
        int32_t expected;
    };
    const Case cases[] = {
        {"zoom 0 keeps the current zoom", "0 0 0", -1, 0, 1, 0},
        {"zoom nan", "0 0 nan", -1, 0, 1, 0},
        {"zoom -inf", "0 0 -inf", -1, 0, 1, 0},
        {"itersextra 10^9", "0 0 1", STATE_ITERSEXTRA, 1000000000, 1, kItersExtraLimit},
        {"itersextra -5", "0 0 1", STATE_ITERSEXTRA, -5, 1, 0},
        {"snapsize 0", "0 0 1", STATE_SNAPSIZE, 0, 1, 1},
        {"linewidth 500", "0 0 1", STATE_LINEWIDTH, 500, 1, 99},
        {"autorod 9", "0 0 1", STATE_AUTOROD, 9, 1, 2},
        {"curmode 7", "0 0 1", STATE_CURMODE, 7, 1, kFirstToolId},
        {"width 0", "0 0 1", STATE_WIDTH, 0, 1, -1},
        {"width 10^6", "0 0 1", STATE_WIDTH, 1000000, 1, kMaxWindowSide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs the fixture's setup again for each case, as all of them share one test and would
        // otherwise start from the states left by the case before.
        SetUp();
        int32_t v[kStateCount] = {0, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 10, 1, 0, 1, 1, 1, 1, 1,
                                  1, 1, 0, 1, 1, 1, 0, 110, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 800, 600};
        // Slot -1 leaves the integers alone and is used by the zoom cases, whose odd value comes
        // from x_y_zoom. The first three entries of v are placeholders, since the loop below
        // starts at the physics state.
        if (c.slot >= 0) v[c.slot] = c.value;
        std::string t = std::string(kSceneHead) + c.x_y_zoom;
        for (int32_t i = STATE_PHYSICS; i < kStateCount; ++i) t += " " + std::to_string(v[i]);
        t += "\r\n0 0 0 0 0 0 0 0 0 0 0 0 0\r\n";
        ASSERT_EQ(ReadScene(t, 1), 1);
        const SceneStates& s = shell.states;
        EXPECT_EQ(s.zoom, c.zoom);
        // For the zoom cases this falls through to c.expected, so the comparison below holds
        // trivially and the zoom check above is the one that counts.
        const int32_t got = c.slot == STATE_ITERSEXTRA ? s.itersextra
                            : c.slot == STATE_SNAPSIZE ? s.snapsize
                            : c.slot == STATE_LINEWIDTH ? s.linewidth
                            : c.slot == STATE_AUTOROD ? s.autorod
                            : c.slot == STATE_CURMODE ? s.curmode
                            : c.slot == STATE_WIDTH ? s.width
                                                    : c.expected;
        EXPECT_EQ(got, c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------------------------

std::string Repeat(const std::string& line, int32_t n) {
    std::string s;
    s.reserve(line.size() * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) s += line;
    return s;
}

// n distinct groups, on rods and sticks since one kind cannot hold that many.
std::string ManyGroups(int32_t n) {
    // For 65601 this gives 32800 rods and 32801 sticks. The group number runs on from the first
    // loop into the second, so no group is used twice, and neither kind exceeds its own limit,
    // leaving the number of groups as the reason for refusal.
    int32_t rods = n / 2, sticks = n - rods;
    std::string lines;
    for (int32_t i = 0; i < rods; ++i) lines += "0 0 0 1 " + std::to_string(i) + "\r\n";
    for (int32_t i = rods; i < n; ++i) lines += "0 0 0 1 0.5 0 " + std::to_string(i) + "\r\n";
    return Model("1 1 " + std::to_string(rods) + " " + std::to_string(sticks) + " 0 0 0 0 0 0 0 0 0",
                 "0 0 0 -1\r\n0 0 0 0 0 0 0\r\n" + lines);
}

// A text is checked completely before it may change anything, so a failure in the last line must
// leave as little trace as one in the first.
TEST_F(Reader, MalformedTextsAreRefusedWithTheStoreUnchanged) {
    const std::string vert = "0 0 0 0 0 0 0 \"\"\r\n";
    const std::string obj = "0 0 0 -1\r\n";
    struct Case {
        const char* what;
        std::string text;
    };
    // The numeric cases sit just past an edge. 4294967297 is 2^32 + 1: cut to 32 bits it would be
    // 1 and match the one vert line that follows, so it is caught only if the range is checked
    // before narrowing. 65537, 16385 and 1025 are each one more than the limit of their kind.
    const Case cases[] = {
        {"no magic", "// Rev Aruz model 1.2\r\n0 0 0 0 0 0 0 0 0 0 0 0 0\r\n"},
        {"magic on the second line", "\r\n// Rev Aruz model 1.9\r\n0 0 0 0 0 0 0 0 0 0 0 0 0\r\n"},
        {"no CR at all", "// Rev Aruz model 1.9\n0 0 0 0 0 0 0 0 0 0 0 0 0\n"},
        {"LF line ends", "// Rev Aruz model 1.9\r\n1 0 0 0 0 0 0 0 0 0 0 0 0\n0 0 0 -1\n"},
        {"no counts line", "// Rev Aruz model 1.9\r\n"},
        {"twelve counts", Model("0 0 0 0 0 0 0 0 0 0 0 0", "")},
        {"states line of 49 values", std::string(kSceneHead) + "0 0 1 0 1 1 1 0 1 0 0 1 0 0 0 0 0 10 1 0 1 1 1 1 1 1 1 0 1 1 1 0 110 1 1 0 0 1 1 0 0 0 0 0 0 0 0 0 -1\r\n0 0 0 0 0 0 0 0 0 0 0 0 0\r\n"},
        {"negative count", Model("-1 0 0 0 0 0 0 0 0 0 0 0 0", "")},
        {"count that would wrap", Model("1 2147483647 0 0 0 0 0 0 0 0 0 0 0", obj + vert)},
        {"count past the int range", Model("1 4294967297 0 0 0 0 0 0 0 0 0 0 0", obj + vert)},
        {"65537 verts", Model("1 65537 0 0 0 0 0 0 0 0 0 0 0", obj + vert)},
        {"16385 objs", Model("16385 0 0 0 0 0 0 0 0 0 0 0 0", obj)},
        {"1025 charges", Model("1 1 0 0 0 0 0 0 0 0 1025 0 0", obj + vert)},
        {"fewer lines than counted", Model("1 3 0 0 0 0 0 0 0 0 0 0 0", obj + vert + vert)},
        {"last line cut short", Model("1 1 0 0 0 0 0 0 0 0 0 0 0", obj + "0 0 0 0 0")},
        {"a bad number", Model("1 1 0 0 0 0 0 0 0 0 0 0 0", obj + "0 abc 0 0 0 0 0 \"\"\r\n")},
        {"an int too large", Model("1 1 0 0 0 0 0 0 0 0 0 0 0", obj + "99999999999 0 0 0 0 0 0 \"\"\r\n")},
        {"a nine-digit colour", Model("1 0 0 0 0 0 0 0 0 0 0 0 0", "0 fffffffff 0 -1\r\n")},
        {"a float beyond single precision", Model("1 0 0 0 0 0 0 0 0 0 0 0 0", "0 0 1e39 -1\r\n")},
        {"unclosed quote", Model("1 1 0 0 0 0 0 0 0 0 0 0 0", obj + "0 0 0 0 0 0 0 \"abc\r\n")},
        {"escape cut off", Model("1 1 0 0 0 0 0 0 0 0 0 0 0", obj + "0 0 0 0 0 0 0 \"ab%4\r\n")},
        {"text of 1025 bytes", Model("1 1 0 0 0 0 0 0 0 0 0 0 0", obj + "0 0 0 0 0 0 0 \"" + std::string(1025, 'a') + "\"\r\n")},
        {"vert naming no obj", Model("1 1 0 0 0 0 0 0 0 0 0 0 0", obj + "0 0 0 0 0 3 0 \"\"\r\n")},
        {"rod naming no vert", Model("1 1 1 0 0 0 0 0 0 0 0 0 0", obj + vert + "0 0 5 1 -1\r\n")},
        {"anchor naming no vert", Model("1 1 0 0 0 0 1 0 0 0 0 0 0", obj + vert + "0 4 0 0 -1\r\n")},
        {"verts out of obj order", Model("2 2 0 0 0 0 0 0 0 0 0 0 0", "0 0 0 -1\r\n1 0 0 -1\r\n0 0 0 0 0 1 0\r\n1 0 0 0 0 0 0\r\n")},
        {"hslot neither line nor carriers", Model("1 1 0 0 0 0 0 1 0 0 0 0 0", obj + vert + "0 0 -3 0 -1\r\n")},
        {"65601 distinct groups", ManyGroups(65601)},
    };
    // Starts from a filled store with a selection, because an empty one could hide a reader that
    // clears or overwrites existing items before it fails.
    BuildFullScene();
    editor.sel[KIND_VERT].count = 1;
    editor.sel[KIND_VERT].items[0] = 2;
    UpdateSelectionSummary();
    std::string before = Fingerprint();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both modes are tried, as adding also shifts positions and replaces the selection, which
        // a refused text must not do.
        EXPECT_EQ(Parse(c.text, 1, 3, 4), 0);
        EXPECT_EQ(Parse(c.text, 0), 0);
        EXPECT_EQ(FirstDifference(before, Fingerprint()), "");
    }
    // Every refused read must also release the busy state it may have entered.
    EXPECT_EQ(mainwnd.busy, 0);
}

// Of two heats on one vert the later line acts; deleting a heat, alone or with others, leaves the
// vert with one that acts as long as it has one.
TEST_F(Reader, TwoHeatsOnOneVertTheLaterActs) {
    // The heats get indices 0, 1 and 2 with values 10, 20 and 30; the first and last are on vert
    // 0, so index 2 acts there.
    const std::string text = Model("1 2 0 0 0 0 0 0 0 0 0 3 0", "0 0 0 -1\r\n0 0 0 0 0 0 0 \"\"\r\n1 5 0 0 0 0 0 \"\"\r\n"
                                                                "7 0 10 -1\r\n8 1 20 -1\r\n9 0 30 -1\r\n");
    struct Case {
        const char* what;
        std::vector<int32_t> deleted;  // heat indices, deleted together
        bool bulk;
        int32_t heats, acting;  // heats left, the heat of vert 0 afterwards
        float value;            // the acting heat's
    };
    // Deleting closes the gap by moving later heats down. With heat 0 gone, the acting heat moves
    // from index 2 to 1 and still has the value 30; with 0 and 1 gone it ends at 0.
    const Case cases[] = {
        {"nothing deleted", {}, false, 3, 2, 30},
        {"the acting heat", {2}, false, 2, 0, 10},
        {"the earlier heat", {0}, false, 2, 1, 30},
        {"both heats of the vert", {0, 2}, false, 1, -1, 0},
        {"the acting heat, in bulk", {2}, true, 2, 0, 10},
        {"the earlier heat and the other vert's, in bulk", {0, 1}, true, 1, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parse appends, so without a reset the heats of the previous case would remain and shift
        // the expected indices.
        ResetScene();
        ASSERT_EQ(Parse(text), 1);
        if (c.bulk) {
            DeletionMarks marks;
            SizeDeletionMarks(marks);
            for (int32_t h : c.deleted) marks.dead[KIND_HEAT][h] = 1;
            DeleteMarkedItems(marks, VertOrder::Descending);
        } else {
            // Goes from the highest index down, which relies on the list being ascending. Taking
            // {0, 2} forwards would delete heat 0 first, and the old heat 2 would by then be at
            // index 1.
            for (auto h = c.deleted.rbegin(); h != c.deleted.rend(); ++h) DeleteHeat(*h, nullptr, 0);
        }
        EXPECT_EQ(store.nof_heats, c.heats);
        EXPECT_EQ(store.verts.heatidx[0], c.acting);
        // An acting index of -1 means the vert has no heat left, so there is no value to look up.
        if (c.acting >= 0) {
            EXPECT_EQ(store.heats.heat[c.acting], c.value);
        }
        EXPECT_EQ(CheckStoreInvariants(), "");
    }
}

TEST_F(Reader, LimitsAreExactAndTextsOf1024BytesRead) {
    int32_t grew = 0;
    // The limit applies to the store and the text together: 16000 objs plus 385 make 16385 and are
    // refused, while 384 more reach 16384 exactly.
    for (int32_t i = 0; i < 16000; ++i) NewObj(&grew);
    std::string before = Fingerprint();
    EXPECT_EQ(Parse(Model("385 0 0 0 0 0 0 0 0 0 0 0 0", Repeat("0 0 0 -1\r\n", 385))), 0);
    EXPECT_EQ(Fingerprint(), before);
    EXPECT_EQ(Parse(Model("384 0 0 0 0 0 0 0 0 0 0 0 0", Repeat("0 0 0 -1\r\n", 384))), 1);
    EXPECT_EQ(store.nof_objs, 16384);
    EXPECT_EQ(store.cap_objs, 16384);
    EXPECT_EQ(CheckStoreInvariants(), "");

    ResetScene();
    std::string full = "0 0 0 0 0 0 0 \"" + std::string(1024, 'q') + "\"\r\n";
    // The length limit counts decoded bytes, not characters: 1023 letters and one %00 take 1026
    // characters between the quotes but decode to 1024 bytes.
    std::string zeroed = "1 0 0 0 0 0 0 \"" + std::string(1023, 'q') + "%00\"\r\n";
    ASSERT_EQ(Parse(Model("1 2 0 0 0 0 0 0 0 0 0 0 0", "0 0 0 -1\r\n" + full + zeroed)), 1);
    EXPECT_EQ(std::string(store.verts.ctfn[0].bytes, kVertTextBytes), std::string(1024, 'q'));
    EXPECT_EQ(store.verts.ctfn[1].bytes[1022], 'q');
    EXPECT_EQ(store.verts.ctfn[1].bytes[1023], 0);
}

// Capacity grows ahead of the count, so at the limit the spare room has to be cut off. The
// capacities must come out equal to the limits, and a further item must be turned down with -1.
TEST_F(Reader, KindsFilledToTheirLimitKeepCapacitiesWithinIt) {
    std::string t = Model("1 65536 65536 0 0 0 0 0 0 0 1024 0 0",
                          "0 0 0 -1\r\n" + Repeat("0 0 0 0 0 0 0\r\n", 65536) + Repeat("0 0 0 1 -1\r\n", 65536) +
                              Repeat("0 0 1 -1\r\n", 1024));
    ASSERT_EQ(Parse(t), 1);
    EXPECT_EQ(store.cap_verts, kItemLimit);
    EXPECT_EQ(store.cap_rods, kItemLimit);
    EXPECT_EQ(store.cap_charges, kChargeLimit);
    EXPECT_EQ(CheckStoreInvariants(), "");
    // Nothing more fits.
    int32_t grew = 0;
    EXPECT_EQ(NewRod(0, 0, &grew), -1);
    EXPECT_EQ(NewCharge(0, &grew), -1);
}

// Mode 0 decodes %XX escapes and mode 1 backslash escapes, so "50%" is ordinary text in mode 1.
// The count includes a closing zero: AB gives 3 and the empty text 1, but a%00 gives 2, the
// decoded zero already ending it.
TEST_F(Reader, QuotedTextDecoding) {
    struct Case {
        const char* line;
        int32_t mode;
        int32_t ok;
        std::string bytes;
        int32_t count;
    };
    const Case cases[] = {
        {"1 2 \"%41%42\" x", 0, 1, "AB", 3},
        {"\"%4a\"", 0, 1, "\x6a", 2},
        {"\"a%00\"", 0, 1, std::string("a\0", 2), 2},
        {"\"a\\\"b\"", 1, 1, "a\"b", 4},
        {"\"50%\"", 1, 1, "50%", 4},
        {"\"\"", 0, 1, "", 1},
        {"no quote", 0, 0, "", 0},
        {"\"open", 0, 0, "", 0},
        {"\"a%4", 0, 0, "", 0},
        {"\"a\\", 1, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        char buffer[16] = {1, 1, 1, 1};
        const char* content = nullptr;
        int32_t count = -1;
        ASSERT_EQ(ParseQuotedText(c.line, &content, &count, buffer, c.mode, sizeof buffer), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(count, c.count);
        // Compares by length instead of as a C string, so that a zero byte inside the decoded text
        // is compared too.
        EXPECT_EQ(std::string(buffer, c.bytes.size()), c.bytes);
        // The content pointer refers to the source line just behind the opening quote, where the
        // text is still escaped.
        EXPECT_EQ(content, std::strchr(c.line, '"') + 1);
        int32_t measured = 0;
        // Without a buffer the call only measures. It has to report the same count as the decoding
        // call, so that a caller can size its buffer from it.
        EXPECT_EQ(ParseQuotedText(c.line, nullptr, &measured, nullptr, c.mode), 1);
        EXPECT_EQ(measured, c.count);
    }
}

TEST_F(Reader, NextLineFindsTheCrAndCountsWhatRemains) {
    char text[] = "ab\r\ncd";
    int32_t remaining = 6;
    // The result points at the CR itself, and the remaining count includes it: 6 - 2 leaves the
    // four characters CR, LF, c and d.
    EXPECT_EQ(NextLine(text, &remaining), text + 2);
    EXPECT_EQ(remaining, 4);
    remaining = 2;
    // Without a CR in the rest there is no further line; the count is left as it was.
    EXPECT_EQ(NextLine(text + 4, &remaining), nullptr);
    EXPECT_EQ(remaining, 2);
    remaining = 0;
    EXPECT_EQ(NextLine(text, &remaining), nullptr);
}

// The physics flag must be back at 1 after a successful read and after a refused one alike, so the
// early return on failure has to restore it too.
TEST_F(Reader, ReadingWhileRunningPausesAndResumesUnlessServicing) {
    phys.physics.store(1);
    std::string t = Model("0 0 0 0 0 0 0 0 0 0 0 0 0", "");
    ASSERT_EQ(Parse(t), 1);
    EXPECT_EQ(phys.physics.load(), 1);
    EXPECT_EQ(Parse("nothing\r\n"), 0);
    EXPECT_EQ(phys.physics.load(), 1);
    phys.servicing.store(1);
    ASSERT_EQ(Parse(t), 1);
    EXPECT_EQ(phys.physics.load(), 1);
    // Clears the flag set above, so that it does not outlast this test.
    phys.servicing.store(0);
}

}  // namespace
