// Merging scene text by id: only registered items change, and only their values.
#include <gtest/gtest.h>

#include "save/merge.h"
#include "text_fixture.h"

namespace {

// The text is copied into a writable, NUL-terminated buffer, so the caller's string can be
// compared or merged again afterwards.
int32_t Merge(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    return MergeModel(buffer.data());
}

// A model text with one section's lines; counts in file order.
std::string ModelText(int32_t section, const std::vector<std::string>& lines) {
    // The given section's count is the number of lines and all others are 0. One line for section
    // 1 gives counts that start "0 1 0", which a refusal case below relies on.
    std::string t = "// Rev Aruz model 1.9\r\n";
    for (int32_t s = 0; s < kSectionCount; ++s) t += (s ? " " : "") + std::to_string(s == section ? lines.size() : 0);
    t += "\r\n";
    for (const std::string& l : lines) t += l + "\r\n";
    return t;
}

// The references of the store, which no merge may change.
std::string References() {
    std::string f;
    // Counts and capacities are included, so a merge that added an item or grew an array would
    // show up even if every index stayed the same.
    for (int32_t k = 0; k <= kGrabList; ++k) {
        KindSizes z = SizesOf(static_cast<Kind>(k));
        f += std::to_string(*z.count) + "/" + std::to_string(*z.cap) + " ";
    }
    const Store& s = store;
    for (int32_t v = 0; v < s.nof_verts; ++v) f += std::to_string(s.verts.obj[v]) + ",";
    for (int32_t i = 0; i < s.nof_rods; ++i) f += std::to_string(s.rods.V1V2[i]) + "g" + std::to_string(s.rods.group[i]) + ",";
    for (int32_t i = 0; i < s.nof_springs; ++i) f += std::to_string(s.springs.spring[i]) + ",";
    for (int32_t i = 0; i < s.nof_rockets; ++i) f += std::to_string(s.rockets.Vrot[i]) + ",";
    // Operands and groups are listed, but values such as colour and position are left out, because
    // a merge is allowed to change those.
    for (int32_t i = 0; i < s.nof_logics; ++i)
        f += std::to_string(s.logics.l1[i]) + " " + std::to_string(s.logics.l2[i]) + " " + std::to_string(s.logics.l3[i]) +
             " " + std::to_string(s.logics.l4[i]) + " g" + std::to_string(s.logics.group[i]) + ",";
    for (int32_t o = 0; o < s.nof_objs; ++o) f += std::to_string(s.objs.rec[o].group) + ",";
    return f;
}

class MergeTest : public TextTest {};

TEST_F(MergeTest, SavedValuesComeBackAndReferencesStay) {
    BuildFullScene();
    // Enabled logics keep the enabled colour, as a merge gives them.
    for (int32_t i = 0; i < store.nof_logics; ++i)
        store.logics.rec[i].colour = store.logics.enabled[i] ? 0xFFF0FFD0u : 0xFFC0C0D0u;
    // Text and references are taken before the values are disturbed, so both describe the state
    // that the merge has to bring back.
    const std::string saved = SceneText(), refs = References();
    ResetRegistry();
    Store& s = store;
    // The changes below touch values only, no index or group, so the saved text can undo them all.
    // Flipping the low colour byte makes the colour differ whatever it was.
    for (int32_t v = 0; v < s.nof_verts; ++v) {
        s.verts.rec[v].x += 7;
        s.verts.rec[v].tv -= 1;
        s.verts.rec[v].colour ^= 0xFF;
    }
    s.objs.rec[1].colour = 0xFF123456u;
    s.objs.rec[0].depth = 0.9f;
    s.rods.len[0] = 99;
    s.sticks.explosiveness[0] = 3;
    s.springs.k1[1] = 8;
    s.anchors.x[0] = -4;
    s.vslots.x[0] = 44;
    s.rockets.force[1] = 0;
    s.charges.charge[0] = 5;
    s.heats.heat[0] = 1;
    s.logics.rec[0].tu = 77;
    s.logics.edge[1] = 9;
    ASSERT_EQ(Merge(saved), 1);
    EXPECT_EQ(FirstDifference(SceneText(), saved), "");
    EXPECT_EQ(References(), refs);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(MergeTest, EachLineChangesOnlyWhatItMay) {
    struct Case {
        const char* what;
        int32_t section;
        std::string line;
        // The checks capture nothing; they read the global store after the merge, so one table can
        // serve different kinds of item.
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"vert: values and the z of the obj it names", 1, "3 100 200 125 0 1 ff00ff00",
         [] {
             const PointVertex& p = store.verts.rec[3];
             EXPECT_EQ(p.x, 100);
             // The line's 125 comes off x as 1, so tu is 100 - 1 = 99.
             EXPECT_EQ(p.tu, 99);
             EXPECT_EQ(p.colour, 0xFF00FF00u);
             EXPECT_EQ(p.z, store.objs.rec[1].depth);
             EXPECT_EQ(store.verts.obj[3], 0);  // stays in its own obj
         }},
        {"vert naming no obj keeps its z", 1, "3 100 200 0 0 99999 ff00ff00",
         [] { EXPECT_EQ(store.verts.rec[3].z, store.objs.rec[0].depth); }},
        {"vert naming a negative obj keeps its z", 1, "3 100 200 0 0 -5 ff00ff00",
         [] { EXPECT_EQ(store.verts.rec[3].z, store.objs.rec[0].depth); }},
        {"unregistered vert changes nothing", 1, "500 100 200 0 0 0 ff00ff00",
         [] { EXPECT_NE(store.verts.rec[3].x, 100); }},
        {"hslot guiding line", 7, "0 5 -1 30 0",
         [] {
             EXPECT_EQ(store.hslots.V1[0], -1);
             EXPECT_EQ(store.hslots.V2[0], 30);
             // The line names vert 5, but V is a reference and stays at 1. Only the guiding line's
             // two values are taken.
             EXPECT_EQ(store.hslots.V[0], 1);
         }},
        {"hslot carriers stay", 7, "2 0 4 6 0", [] { EXPECT_EQ(store.hslots.V2[2], 5); }},
        {"hslot V1 that is no line form is passed over", 7, "0 5 -31 30 0",
         [] {
             // V1 and V2 are taken together or not at all: with -31 refused, the 30 beside it is
             // not stored either.
             EXPECT_NE(store.hslots.V1[0], -31);
             EXPECT_NE(store.hslots.V2[0], 30);
         }},
        {"spring keeps its link", 4, "0 0 0 3 10 125 -1 1 2 0",
         [] {
             // The line says -1 for the link, yet the spring stays linked to 1, while length, k
             // and d from the same line are taken.
             EXPECT_EQ(store.springs.spring[0], 1);
             EXPECT_EQ(store.springs.len[0], 3);
             EXPECT_EQ(store.springs.k[0], ReadPerStep(10));
             EXPECT_EQ(store.springs.d[0], 1);
         }},
        {"disabled logic takes the disabled colour", 12, "0 1 2 3 4 5 ffffffff 0 0.5 0 -1 -1 -1 -1 -1",
         [] {
             // The ffffffff in the line is not used: the colour follows from the enabled value,
             // here 0.
             EXPECT_EQ(store.logics.rec[0].colour, 0xFFC0C0D0u);
             EXPECT_EQ(store.logics.rec[0].tu, 4);
             EXPECT_EQ(store.logics.l1[0], 3);  // operands stay
         }},
        {"a type past the table becomes 0", 12, "1 1 2 3 4 5 0 257 0.5 250 -1 -1 -1 -1 -1",
         [] {
             // The line's 250 lies past the table, so the type falls back to OP_REG and the rest
             // of the line is still merged.
             EXPECT_EQ(store.logics.type[1], OP_REG);
             EXPECT_EQ(store.logics.enabled[1], 1);  // low 8 bits of 257
         }},
        {"a query logic drops its values", 12, "0 1 2 3 4 5 0 1 0.5 183 -1 -1 -1 -1 -1",
         [] {
             EXPECT_EQ(store.logics.type[0], OP_DBQRY);
             // The line gives 4 and 5 for these two, and type 183 makes both 0.
             EXPECT_EQ(store.logics.rec[0].tu, 0);
             EXPECT_EQ(store.logics.rec[0].tv, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases run inside one test, so the fixture is set up by hand for each. Otherwise a
        // case would start from what the one before it had changed.
        TextTest::SetUp();
        BuildFullScene();
        ResetRegistry();
        // Taken after the scene is built and before the merge, so it holds for this case's scene
        // alone.
        const std::string refs = References();
        const SceneStates before = shell.states;
        ASSERT_EQ(Merge(ModelText(c.section, {c.line})), 1);
        c.check();
        EXPECT_EQ(References(), refs);
        // A model text applies no state; showverts comes back through its message.
        EXPECT_EQ(shell.states.zoom, before.zoom);
        EXPECT_EQ(shell.states.snapsize, before.snapsize);
        EXPECT_EQ(shell.states.showverts, before.showverts);
    }
}

TEST_F(MergeTest, RefusalsLeaveTheSceneAsItWas) {
    BuildFullScene();
    ResetRegistry();
    const std::string scene = SceneText();
    std::string older = scene;
    // Only the version changes, and the length stays the same. Loading knows scene 2.2, but
    // merging takes the current version alone.
    older.replace(older.find("scene 2.3"), 9, "scene 2.2");
    std::string shortline = ModelText(1, {"3 100 200 0 0"});
    std::string missing = ModelText(1, {"3 100 200 0 0 0 ff"});
    // The count is raised to 2 while one line follows. The first match of "0 1 0" is in the counts
    // line, since the magic line holds no such digits.
    missing.replace(missing.find("0 1 0"), 5, "0 2 0");
    const std::string cases[] = {older, shortline, missing, ModelText(0, {"x"}), std::string("no magic\r\n")};
    for (const std::string& text : cases) {
        // Taken anew for each text, so a difference is reported against the text that caused it.
        const std::string before = Fingerprint();
        EXPECT_EQ(Merge(text), 0) << text.substr(0, 60);
        EXPECT_EQ(FirstDifference(Fingerprint(), before), "");
    }
    // A registry entry that names an item no longer there.
    SetRegistryEntry(KIND_VERT, 20, 7);
    store.verts.rec[7].x = 1;
    int32_t saved = registry.reg[KIND_VERT].entries[20];
    // Id 20 first gets a valid entry for vert 7, which is then overwritten with the count, one
    // past the last vert. The merge must refuse the whole text rather than write there.
    registry.reg[KIND_VERT].entries[20] = store.nof_verts;
    // This is taken after the entry was changed, so the comparison sees only what the merge does.
    const std::string before = Fingerprint();
    EXPECT_EQ(Merge(ModelText(1, {"20 5 5 0 0 0 ff"})), 0);
    EXPECT_EQ(Fingerprint(), before);
    // The entry is put back so that nothing running later finds an index past the end.
    registry.reg[KIND_VERT].entries[20] = saved;
}

TEST_F(MergeTest, SceneStatesGoOutAsTheirMessages) {
    BuildFullScene();
    ResetRegistry();
    shell.states.snapsize = 20;
    shell.states.gravity = 0;
    std::string text = SceneText();
    // The text holds 20 and the scene now has 5, so the 20 checked below can only come from the
    // merge.
    shell.states.snapsize = 5;
    // Recording starts just before the merge, so the calls hold its messages and none from
    // building the scene.
    mainwnd.recording = true;
    ASSERT_EQ(Merge(text), 1);
    EXPECT_EQ(shell.states.snapsize, 20);
    EXPECT_EQ(mainwnd.snapsizetext, "20");
    // 32 states, then showverts.
    ASSERT_EQ(mainwnd.calls.size(), 33u);
    EXPECT_EQ(mainwnd.calls[0].msg, UM_SET_CLEARTEXT);
    EXPECT_EQ(mainwnd.calls[1].msg, UM_SET_GRAVITY);
    // Gravity was 0 when the text was written, so its message carries 0.
    EXPECT_EQ(mainwnd.calls[1].wParam, 0u);
    EXPECT_EQ(mainwnd.calls[31].msg, UM_SET_SHOWMENUS);
    EXPECT_EQ(mainwnd.calls[32].msg, UM_SET_SHOWVERTS);
}

}  // namespace
