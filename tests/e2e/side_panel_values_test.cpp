// The side panel's values with the real program: the obj colour swatch shows the obj's colour
// and follows a new one, and a value the panel refuses or an unchanged one leaves the scene
// unmodified (no undo step, the title without its mark). What the program shows is read from its
// text trace, the screen's pixels and the window title.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "e2e/view_program.h"
#include "engine/create.h"
#include "model/opcodes.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/desktop.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

class SidePanelValuesTest : public ViewProgramTest {
protected:
    // One obj of colour 80 40 c0: a rod across the middle of the view.
    void SetUp() override {
        ViewProgramTest::SetUp();
        if (IsSkipped()) return;
        const int32_t obj = NewObj(nullptr);
        store.objs.rec[obj].colour = 0xFF8040C0u;
        NewVert(obj, -200, 0, nullptr);
        NewVert(obj, 200, 0, nullptr);
        NewRod(0, 1, nullptr);
        AddToScene();
        ASSERT_NO_FATAL_FAILURE(StartOn("beam"));
    }
    virtual void AddToScene() {}

    // A point of the main window's client on the screen: it starts 122 pixels left of the view
    // and 12 above it.
    std::string ClientPoint(int32_t x, int32_t y) const {
        return std::to_string(left_ - 122 + x) + " " + std::to_string(top_ - 12 + y);
    }
    // The option column's left edge in the client: the tool column, the middle window, 10.
    int32_t OptionColumn() const { return 120 + width_ + 10; }

    // Sel vert and a click on the middle of the rod: the panel shows the rod's length.
    void PickTheRod() {
        EXPECT_EQ(Client("app+542 111"), "111\n");
        ASSERT_TRUE(PointAt(0, 0));
        EXPECT_EQ(WaitShown("status3", "Rod 0, V1=0, V2=1"), "Rod 0, V1=0, V2=1");
        Xdo("click 1");
        ASSERT_EQ(WaitShown("165", "l:400.0"), "l:400.0");
    }
    // The Select tool and a click on the rod's left vert: the panel shows the whole obj.
    void PickTheObj() {
        EXPECT_EQ(Client("app+542 110"), "110\n");
        ASSERT_TRUE(PointAt(-200, 0));
        EXPECT_EQ(WaitShown("status3", "Vert 0, O 0"), "Vert 0, O 0");
        Xdo("click 1");
        ASSERT_EQ(WaitShown("160", "Obj 0 (2 V)"), "Obj 0 (2 V)");
    }
    // Types into the field whose static stands at (x, y) of the client, 70 x 18, and presses Enter.
    void TypeIntoField(int32_t x, int32_t y, int32_t editorid, const std::string& text) {
        Focus();
        Xdo("mousemove --sync " + ClientPoint(x + 35, y + 9));
        Xdo("click 1");
        plat::SleepMs(300);  // the editor opens with its text selected: typing replaces it
        Xdo("type --delay 40 '" + text + "'");
        ASSERT_EQ(WaitShown(std::to_string(editorid), text), text);
        Xdo("key Return");
    }
    // The title once the program has handled the keys sent before: a pointer move after them
    // shows in the status bar only then (each time at another world point).
    std::string TitleAfterTheKeys() {
        moves_ += 10;
        EXPECT_TRUE(PointAt(static_cast<float>(moves_), 50)) << "the pointer move was not handled";
        return plat::DesktopWindowTitle(window_);
    }
    bool WaitTitle(const std::string& title) {
        for (int i = 0; i < 200; ++i, plat::SleepMs(50))
            if (plat::DesktopWindowTitle(window_) == title) return true;
        return false;
    }
    // The swatch's middle pixel once it is `want`; the last one seen otherwise.
    int64_t SwatchPixel(int64_t want) {
        int64_t p = -1;
        const int32_t x = left_ - 122 + OptionColumn() + 75 + 35, y = top_ - 12 + 210 + 9;
        for (int i = 0; i < 100 && (p = plat::DesktopPixel(x, y)) != want; ++i) plat::SleepMs(50);
        return p;
    }

    int32_t moves_ = 0;
};

TEST_F(SidePanelValuesTest, TheSwatchShowsTheObjsColourAndFollowsANewOne) {
    ASSERT_NO_FATAL_FAILURE(PickTheObj());
    EXPECT_EQ(WaitShown("163", "C:8040c0"), "C:8040c0");
    EXPECT_EQ(SwatchPixel(0x8040C0), 0x8040C0) << "the swatch does not show the obj's colour";
    // A colour typed into the colour field: the obj and the swatch take it.
    ASSERT_NO_FATAL_FAILURE(TypeIntoField(OptionColumn() + 75, 190, 164, "C:20a050"));
    EXPECT_EQ(WaitShown("163", "C:20a050"), "C:20a050");
    EXPECT_EQ(SwatchPixel(0x20A050), 0x20A050) << "the swatch does not follow the obj's new colour";
}

// A length the panel cannot read is refused; one typed as it stood changes nothing. Neither is
// an undo step, so the title keeps its unmodified form.
TEST_F(SidePanelValuesTest, ARefusedOrUnchangedValueLeavesTheSceneUnmodified) {
    ASSERT_NO_FATAL_FAILURE(PickTheRod());
    const int32_t x = OptionColumn(), y = 210;  // field 3, the rod's length
    for (const char* text : {"l:abc", "l:400.0"}) {
        SCOPED_TRACE(text);
        ASSERT_NO_FATAL_FAILURE(TypeIntoField(x, y, 166, text));
        EXPECT_EQ(WaitShown("165", "l:400.0"), "l:400.0");
        EXPECT_EQ(TitleAfterTheKeys(), "beam - Rev Aruz");
    }
    // The panel still takes a length it can read, and that is an edit.
    ASSERT_NO_FATAL_FAILURE(TypeIntoField(x, y, 166, "l:250"));
    EXPECT_EQ(WaitShown("165", "l:250.0"), "l:250.0");
    EXPECT_TRUE(WaitTitle("beam* - Rev Aruz")) << plat::DesktopWindowTitle(window_);
}

// Clicks in the view reach the logics' key ring, press and release alike, also while a side-panel
// field's editor has the keyboard. A KPBR reads the codes; per code a counter counts them and
// shows its count as its own x, read through the message socket.
class PanelEditClicksTest : public SidePanelValuesTest {
protected:
    void AddToScene() override {
        shell.states.gravity = 0;
        const int32_t one = Logic(OP_REG, -1, -1, -1, 0, -1, 1);
        const int32_t kpbr = Logic(OP_KPBR, -1, -1, -1, 1, one, 0);
        for (int code : {146, 150}) {
            const int32_t count = Logic(OP_REG, -1, -1, -1, 0, -1, 0);
            Logic(OP_LXW, Logic(OP_INC, count, -1, -1, static_cast<float>(code), kpbr, 0), count, -1, 1, -1, 0);
            counters_[code] = count;
        }
    }
    int32_t Logic(uint8_t type, int32_t l1, int32_t l2, int32_t l3, float edge, int32_t l4, float value) {
        // Away from the rod and from the view's clicks.
        const int32_t i = NewLogic(-3000, 3000, nullptr);
        LogicColumns& c = store.logics;
        c.type[i] = type;
        c.l1[i] = l1, c.l2[i] = l2, c.l3[i] = l3, c.l4[i] = l4;
        c.edge[i] = edge;
        c.enabled[i] = 1;
        c.rec[i].tu = value;
        return i;
    }
    int32_t Count(int code) { return std::atoi(Client("app+107 " + std::to_string(counters_[code])).c_str()) / 1000; }
    std::map<int, int32_t> counters_;
};

TEST_F(PanelEditClicksTest, AClickInTheViewReachesTheKeyRingWhileAFieldEditorIsOpen) {
    Client("app+613");  // the registry: file ids are the indices
    ASSERT_NO_FATAL_FAILURE(PickTheRod());
    // The rod's length field opens its editor, which takes the keyboard.
    Focus();
    Xdo("mousemove --sync " + ClientPoint(OptionColumn() + 35, 210 + 9));
    Xdo("click 1");
    ASSERT_EQ(WaitShown("166", "l:400.0"), "l:400.0") << "no editor opened";
    Client("app+501 1");
    ASSERT_TRUE(WaitFor([&] { return Client("app+401") == "1\n"; }, 10000)) << "the scene does not run";
    // A counter stands at its place off the view until the logics' first frame writes its count.
    ASSERT_TRUE(WaitFor([&] { return Count(146) >= 0 && Count(150) >= 0; }, 10000)) << "the logics do not run";
    const int32_t presses = Count(146), releases = Count(150);
    ASSERT_TRUE(PointAt(0, 150));
    Xdo("click 1");
    EXPECT_TRUE(WaitFor([&] { return Count(146) > presses && Count(150) > releases; }, 10000))
        << Count(146) - presses << " presses, " << Count(150) - releases << " releases";
    EXPECT_EQ(Count(150) - releases, Count(146) - presses);
}

}  // namespace
