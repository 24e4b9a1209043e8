// A double click in the view as the display delivers it: the second press is the double click and
// nothing else, so the tool acts on the first press only and the selection grows to the whole objs
// of its verts with what hangs on them, and stays so after the release.
// What the program did is read from its panel (text trace), after a move that the program handles
// after the clicks, and from its message socket.
#include <gtest/gtest.h>

#include <string>

#include "e2e/view_program.h"
#include "engine/create.h"

namespace {

using namespace e2e;

class DoubleClickTest : public ViewProgramTest {
protected:
    // A chain of five verts 50 apart along y = 0, joined by rods: obj 0.
    void Chain() {
        const int32_t obj = NewObj(nullptr);
        for (int32_t k = 0; k < 5; ++k) NewVert(obj, -100.0f + 50.0f * k, 0, nullptr);
        for (int32_t k = 0; k < 4; ++k) NewRod(k, k + 1, nullptr);
    }
    // A double click at the pointer, then a move away from it: once the cursor part shows another
    // point, the program has handled both clicks.
    void DoubleClickThenMoveAway() {
        const std::string at = Shown()["status1"];
        Focus();
        Xdo("click --repeat 2 --delay 80 1");
        Xdo("mousemove_relative --sync 100 -100");
        ASSERT_NE(WaitShownWhen("status1", [&](const std::string& t) { return t != at; }), at);
    }
};

TEST_F(DoubleClickTest, TheSelectionToolsKeepTheWholeObjOfTheDoubleClickedVert) {
    struct Case {
        int32_t tool;
        const char* name;
    } cases[] = {{110, "Select"}, {111, "Sel vert"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetScene();
        Chain();
        shell.states.curmode = c.tool;
        ASSERT_NO_FATAL_FAILURE(StartOn("chain" + std::to_string(c.tool)));
        ASSERT_TRUE(PointAt(50, 0));
        ASSERT_NO_FATAL_FAILURE(DoubleClickThenMoveAway());
        // The whole obj and its rods: the obj alone would show as "Obj 0 (5 V)".
        EXPECT_EQ(Shown()["160"], "5V 4R");
    }
}

// The Vertex tool makes its vert at the first press; the second press only extends the selection
// to that vert's obj.
TEST_F(DoubleClickTest, TheVertexToolMakesOneVert) {
    shell.states.curmode = 112;
    ASSERT_NO_FATAL_FAILURE(StartOn("empty"));
    ASSERT_FALSE(HasVert(0));
    ASSERT_NO_FATAL_FAILURE(DoubleClickThenMoveAway());
    EXPECT_TRUE(HasVert(0));
    EXPECT_FALSE(HasVert(1)) << "the double click made a second vert";
    EXPECT_EQ(Shown()["160"], "Vert 0, O 0");  // one vert, its obj whole
}

}  // namespace
