// The oldest text format: scene 1.4 and model 1.3.
#include <gtest/gtest.h>

#include <cmath>

#include "save/legacy.h"
#include "text_fixture.h"

namespace {

int32_t Legacy(const std::string& text, int32_t asmodel = 0, float x = 0, float y = 0) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    return ParseModelLegacy(buffer.data(), asmodel, x, y);
}

const char kFixture[] =
    "// Rev Aruz scene 1.4\r\n"
    "0 0 1 0 1 1 1 0 1 0\r\n"
    "1 2 1 0 0 0 0 0 0 0\r\n"
    "5 ff00ff00 0 3\r\n"
    "3 0 0 0 0 5\r\n"
    "9 10 0 125 0 5\r\n"
    "0 3 9 10 3\r\n";

std::string Model(const std::string& counts, const std::string& body) {
    return "// Rev Aruz model 1.3\r\n" + counts + "\r\n" + body;
}

class LegacyTest : public TextTest {};

TEST_F(LegacyTest, ReadsTheFixtureScene) {
    editor.nextgroup = 4;
    mainwnd.recording = true;
    ASSERT_EQ(Legacy(kFixture), 1);
    ASSERT_EQ(store.nof_objs, 1);
    ASSERT_EQ(store.nof_verts, 2);
    ASSERT_EQ(store.nof_rods, 1);
    EXPECT_EQ(store.objs.rec[0].group, 4);
    EXPECT_EQ(store.rods.group[0], 4);
    EXPECT_EQ(editor.nextgroup, 5);
    EXPECT_EQ(store.objs.rec[0].depth, 0.5f);
    for (int32_t v = 0; v < 2; ++v) {
        EXPECT_EQ(store.verts.obj[v], 0);
        EXPECT_EQ(store.verts.rec[v].colour, 0xFF00FF00u);
        EXPECT_EQ(store.verts.ctfn[v].bytes[0], 0);
        EXPECT_EQ(store.verts.nrods[v], 1u);
    }
    EXPECT_EQ(store.verts.rec[1].x, 10);
    EXPECT_EQ(store.verts.rec[1].tu, 9);
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(0, 1));
    EXPECT_EQ(store.rods.len[0], 10);
    EXPECT_EQ(CheckStoreInvariants(), "");
    // Six states from the text, twelve fixed, then the edit boxes; no menu sync.
    ASSERT_EQ(mainwnd.calls.size(), 18u);
    EXPECT_EQ(mainwnd.calls[0].msg, UM_SET_GRAVITY);
    EXPECT_EQ(mainwnd.calls[5].msg, UM_SET_SHOWGRID);
    EXPECT_EQ(mainwnd.calls[5].wParam, 0u);
    EXPECT_EQ(mainwnd.calls[6].msg, UM_SET_SHOWRODS);
    EXPECT_EQ(mainwnd.calls[17].msg, UM_SET_AUTOJOIN);
    EXPECT_EQ(mainwnd.menusyncs, 0);
    EXPECT_EQ(shell.states.snapsize, 10);
    EXPECT_EQ(shell.states.linewidth, 4);
    EXPECT_EQ(mainwnd.linewidthtext, "4");
}

TEST_F(LegacyTest, ValuesGroupsPlacementAndReferences) {
    // Two verts (0,0) and (10,0) with the same-id trap, an anchor, hslots of both forms, a
    // stick, a spring and a rocket; groups 7, -1, 7, 3 in text order.
    const std::string text = Model("2 3 0 1 1 0 1 2 0 1",
                                   "1 ff0000ff 32 7\r\n"
                                   "2 ff00ff00 0 -1\r\n"
                                   "4 0 0 0 0 1\r\n"
                                   "4 10 0 0 0 1\r\n"
                                   "6 20 0 0 0 2\r\n"
                                   "0 4 6 1 0.5 2 7\r\n"
                                   "0 6 4 1 10 125 -1 0 0 3\r\n"
                                   "0 4 5 5 -1\r\n"
                                   "0 4 -1 20 -1\r\n"
                                   "1 4 4 6 -1\r\n"
                                   "0 6 4 90 1 -1\r\n");
    editor.nextgroup = 5;
    ASSERT_EQ(Legacy(text, 1, 100, 50), 1);
    // Mean x of the verts 10: offset (90, 50).
    EXPECT_EQ(store.verts.rec[0].x, 90);
    EXPECT_EQ(store.verts.rec[1].x, 100);
    EXPECT_EQ(store.verts.rec[0].y, 50);
    EXPECT_EQ(store.objs.rec[0].depth, 1.0f);
    EXPECT_EQ(store.objs.rec[0].group, 5);
    EXPECT_EQ(store.objs.rec[1].group, -1);
    EXPECT_EQ(store.sticks.group[0], 5);    // 7 again
    EXPECT_EQ(store.springs.group[0], 6);   // 3: first-appearance order, not sorted
    EXPECT_EQ(editor.nextgroup, 7);
    EXPECT_EQ(store.sticks.V1V2[0], PackV1V2(0, 2));  // id 4 is the first line bearing it
    EXPECT_EQ(store.sticks.strength[0], 4);
    EXPECT_EQ(store.springs.k[0], 10 * kTenDt2);
    EXPECT_EQ(store.springs.d[0], 1);
    EXPECT_EQ(store.anchors.x[0], 95);
    EXPECT_EQ(store.anchors.y[0], 55);
    EXPECT_EQ(store.hslots.V1[0], -1);
    EXPECT_EQ(store.hslots.V2[0], 70);
    EXPECT_EQ(store.hslots.V1[1], 0);  // carriers ids 4 and 6: verts 0 and 2
    EXPECT_EQ(store.hslots.V2[1], 2);
    EXPECT_EQ(store.rockets.angle[0], 90 * 0.017453292f);
    EXPECT_EQ(store.rockets.Vrot[0], 0);
    EXPECT_EQ(store.verts.rec[2].colour, 0xFF00FF00u);
    // The new items are the selection.
    EXPECT_EQ(editor.sel[KIND_VERT].count, 3);
    EXPECT_EQ(editor.sel[KIND_HSLOT].count, 2);
    EXPECT_EQ(editor.sel[KIND_LOGIC].count, 0);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(LegacyTest, LinesShortOfValuesTakeThemFromTheNextLine) {
    // The first vert line lacks its obj id: it takes the 1 that starts the next line, and the
    // next vert is still read from that line.
    const std::string text = Model("2 2 0 0 0 0 0 0 0 0",
                                   "0 ff 0 -1\r\n"
                                   "1 ff 0 -1\r\n"
                                   "0 5 5 0 0\r\n"
                                   "1 7 7 0 0 1\r\n");
    ASSERT_EQ(Legacy(text), 1);
    EXPECT_EQ(store.verts.obj[0], 1);
    EXPECT_EQ(store.verts.obj[1], 1);
    EXPECT_EQ(store.verts.rec[1].x, 7);
}

TEST_F(LegacyTest, RefusalsLeaveTheSceneAsItWas) {
    BuildFullScene();
    const std::string two = "2 2 0 0 0 0 0 0 0 0";
    const std::string objs = "0 ff 0 -1\r\n1 ff 0 -1\r\n";
    const std::string cases[] = {
        "// Rev Aruz scene 2.3\r\n0 0 1 0 1 1 1 0 1 0\r\n",
        Model(two, objs + "0 0 0 0 0 9\r\n1 0 0 0 0 1\r\n"),                  // obj id not in the text
        Model(two, objs + "0 0 0 0 0 1\r\n1 0 0 0 0 0\r\n"),                  // verts out of obj order
        Model(two, objs + "0 0 0 0 0 0\r\n"),                                 // a line missing
        Model("1 1 1 0 0 0 0 0 0 0", "0 ff 0 -1\r\n0 0 0 0 0 0\r\n0 0 3 1 -1\r\n"),  // rod end unknown
        Model("1 1 0 0 1 0 0 0 0 0", "0 ff 0 -1\r\n0 0 0 0 0 0\r\n0 0 0 1 1 1 4 0 0 -1\r\n"),  // link
        Model("1 1 0 0 0 0 0 1 0 0", "0 ff 0 -1\r\n0 0 0 0 0 0\r\n0 0 0 9 -1\r\n"),  // carrier
        Model("1 1 0 0 0 0 0 0 0 1", "0 ff 0 -1\r\n0 0 0 0 0 0\r\n0 0 8 0 0 -1\r\n"),  // Vrot
        Model("-1 0 0 0 0 0 0 0 0 0", ""),                                    // negative count
        Model("16384 0 0 0 0 0 0 0 0 0", ""),                                 // past the obj limit
        Model("0 0 0 0 0 0 0 0 0", ""),                                       // short counts line
        "// Rev Aruz scene 1.4\r\n0 0 1 0 1 1 1 0 1 0",                        // no CR after the states
    };
    for (const std::string& text : cases) {
        const std::string before = Fingerprint();
        EXPECT_EQ(Legacy(text, 1, 3, 4), 0) << text;
        EXPECT_EQ(FirstDifference(Fingerprint(), before), "") << text;
    }
}

TEST_F(LegacyTest, EmptyTexts) {
    BuildFullScene();
    ASSERT_EQ(Legacy(Model("0 0 0 0 0 0 0 0 0 0", ""), 1, 0, 0), 1);
    for (int32_t k = 0; k < kSelectableKinds; ++k) EXPECT_EQ(editor.sel[k].count, 0);
    ResetScene();
    ASSERT_EQ(Legacy("// Rev Aruz scene 1.4\r\n5 6 2 0 1 1 1 0 1 1\r\n0 0 0 0 0 0 0 0 0 0\r\n"), 1);
    EXPECT_EQ(shell.states.x, 5);
    EXPECT_EQ(shell.states.zoom, 2);
    EXPECT_EQ(shell.states.linewidth, 4);
}

}  // namespace
