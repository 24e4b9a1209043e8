// Older versions of the scene text, one small text per version class, each read to the expected
// store and states, then carried to the current version and read back unchanged.
#include <gtest/gtest.h>

#include "text_fixture.h"

namespace {

const std::string kBody =
    "1 2 1 0 0 0 0 0 0 0 0 0\r\n"
    "0 ff808080 0 -1\r\n"
    "0 0 0 0 0 0 ff808080 \"A%41\"\r\n"
    "1 10 0 0 0 0 ff808080 \"\"\r\n"
    "0 0 1 10 -1\r\n";

class OlderVersions : public TextTest {
protected:
    // The current text stays the same once written, read and written again.
    void ExpectStableUpgrade() {
        std::string t1 = SceneText();
        ASSERT_EQ(ReadScene(t1), 1);
        std::string t2 = SceneText();
        ASSERT_EQ(ReadScene(t2), 1);
        EXPECT_EQ(FirstDifference(SceneText(), t2), "");
    }
};

TEST_F(OlderVersions, Scene16) {
    ASSERT_EQ(ReadScene("// Rev Aruz scene 1.6\r\n0 0 1 0 1 1 1 0 1 1 0 0 1 0 0 0 0 10 1\r\n" + kBody), 1);
    ASSERT_EQ(store.nof_verts, 2);
    EXPECT_STREQ(store.verts.ctfn[0].bytes, "AA");
    ASSERT_EQ(store.nof_rods, 1);
    EXPECT_EQ(store.verts.nrods[0], 1u);
    EXPECT_EQ(shell.states.metaballics, 0);
    EXPECT_EQ(shell.states.snapsize, 10);
    EXPECT_EQ(shell.states.linewidth, 1);
    EXPECT_EQ(mainwnd.snapsizetext, "10");
    EXPECT_EQ(CheckStoreInvariants(), "");
    ExpectStableUpgrade();
}

TEST_F(OlderVersions, Scene20ShowsSticksWithRodsAndSpringsWithConstraints) {
    mainwnd.recording = true;
    ASSERT_EQ(ReadScene("// Rev Aruz scene 2.0\r\n0 0 1 0 1 1 1 0 1 1 0 0 1 0 0 0 0 10 1 0 0 1 1 1\r\n" + kBody), 1);
    EXPECT_STREQ(store.verts.ctfn[0].bytes, "AA");
    bool sawsticks = false, sawsprings = false;
    for (const MainMessage& m : mainwnd.calls) {
        if (m.msg == UM_SET_SHOWSTICKS) {
            sawsticks = true;
            EXPECT_EQ(m.wParam, 0u);
        } else if (m.msg == UM_SET_SHOWSPRINGS) {
            sawsprings = true;
            EXPECT_EQ(m.wParam, 1u);
        } else if (m.msg == UM_SET_SHOWLCONNS) {
            EXPECT_EQ(m.wParam, 0u);
        } else if (m.msg == UM_SET_CURMODE) {
            EXPECT_EQ(m.wParam, 110u);
        } else if (m.msg == UM_SET_WINDOWSIZE) {
            EXPECT_EQ(static_cast<intptr_t>(m.wParam), -1);
        }
    }
    EXPECT_TRUE(sawsticks);
    EXPECT_TRUE(sawsprings);
    ExpectStableUpgrade();
}

TEST_F(OlderVersions, Scene21EscapesWithBackslashes) {
    const std::string states28 = "0 0 1 0 1 1 1 0 1 1 0 0 1 0 0 0 0 10 1 0 1 1 1 1 1 1 1 0\r\n";
    const std::string body =
        "1 1 0 0 0 0 0 0 0 0 0 0 0\r\n"
        "0 ff808080 0 -1\r\n"
        "0 0 0 0 0 0 ff808080 \"\\\"q\\\\%41\"\r\n";
    ASSERT_EQ(ReadScene("// Rev Aruz scene 2.1\r\n" + states28 + body), 1);
    EXPECT_STREQ(store.verts.ctfn[0].bytes, "\"q\\%41");
    const std::string plain = "1 1 0 0 0 0 0 0 0 0 0 0 0\r\n0 ff808080 0 -1\r\n0 0 0 0 0 0 ff808080 \"%41\"\r\n";
    ASSERT_EQ(ReadScene("// Rev Aruz scene 2.1\r\n" + states28 + plain), 1);
    EXPECT_STREQ(store.verts.ctfn[0].bytes, "%41");
    ASSERT_EQ(ReadScene("// Rev Aruz scene 2.2\r\n" + states28 + plain), 1);
    EXPECT_STREQ(store.verts.ctfn[0].bytes, "A");
    ExpectStableUpgrade();
}

TEST_F(OlderVersions, ModelsWithoutTextsOrColours) {
    // 1.5: colour and no text, even where a quote follows.
    ASSERT_EQ(Parse("// Rev Aruz model 1.5\r\n1 1 0 0 0 0 0 0 0 0 0 0\r\n0 ff808080 0 -1\r\n0 0 0 0 0 0 ff00ff00 \"x\"\r\n", 1, 0, 0), 1);
    EXPECT_EQ(store.verts.rec[0].colour, 0xFF00FF00u);
    EXPECT_EQ(store.verts.ctfn[0].bytes[0], 0);
    // 1.4: the vert takes its obj's colour; a seventh value is ignored.
    ResetScene();
    ASSERT_EQ(Parse("// Rev Aruz model 1.4\r\n1 1 0 0 0 0 0 0 0 0 0 0\r\n0 ff123456 0 -1\r\n0 0 0 0 0 0 7\r\n", 1, 0, 0), 1);
    EXPECT_EQ(store.verts.rec[0].colour, 0xFF123456u);
    // 1.7: twelve counts; a thirteenth is ignored and no logic is read.
    ResetScene();
    ASSERT_EQ(Parse("// Rev Aruz model 1.7\r\n1 1 0 0 0 0 0 0 0 0 0 0 5\r\n0 ff808080 0 -1\r\n0 0 0 0 0 0 ff \"\"\r\n", 1, 0, 0), 1);
    EXPECT_EQ(store.nof_logics, 0);
    EXPECT_EQ(store.nof_verts, 1);
    // Model 1.3 is the oldest reader's, not this one's.
    ResetScene();
    EXPECT_EQ(Parse("// Rev Aruz model 1.3\r\n1 1 0 0 0 0 0 0 0 0 0 0\r\n0 ff808080 0 -1\r\n0 0 0 0 0 0\r\n", 1, 0, 0), 0);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

}  // namespace
