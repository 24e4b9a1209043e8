// Keys typed into the running program as its logics read them: one key press gives its codes once,
// as the key table has them, the first Tab after the start among them, and an edit box edits by
// them. A KPBR reads the codes; per code a counter counts them and shows its count as its own x,
// read through the message socket. The arrow Up, typed after the keys of a check, is the marker:
// once its counter has gone up the codes before it have been read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "e2e/view_program.h"
#include "engine/create.h"
#include "logics/textbox.h"
#include "model/opcodes.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

using namespace e2e;

constexpr int kUp = 133;  // the marker's code

class LogicKeysTest : public ViewProgramTest {
protected:
    void SetUp() override {
        ViewProgramTest::SetUp();
        if (IsSkipped()) return;
        // The scene runs from its start, its plain keys going to its logics only.
        shell.states.autostart = 1;
        shell.states.kbshorts1 = 0;
        // The key reader runs once a frame in the execute pass, after every pre-pass logic: an
        // edit box in the pre-pass sees each code in exactly one frame.
        one_ = Logic(OP_REG, -1, -1, -1, 0, -1, 1);
        kpbr_ = Logic(OP_KPBR, -1, -1, -1, 1, one_, 0);
    }

    int32_t Logic(uint8_t type, int32_t l1, int32_t l2, int32_t l3, float edge, int32_t l4, float value,
                  bool enabled = true) {
        const int32_t i = NewLogic(0, 0, nullptr);
        LogicColumns& c = store.logics;
        c.type[i] = type;
        c.l1[i] = l1, c.l2[i] = l2, c.l3[i] = l3, c.l4[i] = l4;
        c.edge[i] = edge;
        c.enabled[i] = enabled ? 1 : 0;
        c.rec[i].tu = value;
        return i;
    }
    // A REG that counts the key reader's code `code` (an INC it triggers) and writes its count
    // into its own x in every frame.
    void Counter(int code) {
        const int32_t count = Logic(OP_REG, -1, -1, -1, 0, -1, 0);
        const int32_t inc = Logic(OP_INC, count, -1, -1, static_cast<float>(code), kpbr_, 0);
        Logic(OP_LXW, inc, count, -1, 1, -1, 0);
        counters_[code] = count;
    }
    // The x of a logic, as the socket gives it (x 1000).
    int32_t X(int32_t logic) { return std::atoi(Client("app+107 " + std::to_string(logic)).c_str()) / 1000; }
    int32_t Y(int32_t logic) { return std::atoi(Client("app+108 " + std::to_string(logic)).c_str()) / 1000; }
    std::map<int, int32_t> Counts() {
        std::map<int, int32_t> counts;
        for (const auto& [code, logic] : counters_) counts[code] = X(logic);
        return counts;
    }
    // Types `keys` and the marker twice, waiting for each marker: after the second one, every
    // logic of the scene has seen what the keys did.
    void TypeAndSettle(const std::string& keys) {
        const int32_t marks = X(counters_.at(kUp));
        Xdo("key --delay 40 " + keys + " Up");
        ASSERT_TRUE(WaitFor([&] { return X(counters_.at(kUp)) == marks + 1; }, 10000))
            << "the marker after '" << keys << "' was not counted";
        Xdo("key Up");
        ASSERT_TRUE(WaitFor([&] { return X(counters_.at(kUp)) == marks + 2; }, 10000))
            << "the second marker after '" << keys << "' was not counted";
    }
    void Start(const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(StartOn(name));
        Client("app+613");  // the registry: file ids are the indices
        ASSERT_TRUE(WaitFor([&] { return Client("app+401") == "1\n"; }, 10000)) << "the scene does not run";
    }

    int32_t one_ = -1, kpbr_ = -1;
    std::map<int, int32_t> counters_;  // code -> its counting REG
};

// Each key, pressed once, adds its own codes once: the key's code for the keys the table names,
// and the character that the keyboard types with it where it types one.
TEST_F(LogicKeysTest, AKeyPressGivesEachOfItsCodesOnce) {
    for (int code : {8, 9, 10, 13, 27, 97, 127, 136, 137, 138, 139, kUp}) Counter(code);
    ASSERT_NO_FATAL_FAILURE(Start("keycounts"));
    struct Case {
        const char* keys;
        std::map<int, int32_t> adds;
    } cases[] = {
        {"Delete", {{127, 1}}},
        {"ctrl+Delete", {{127, 1}}},
        {"KP_Delete", {{127, 1}}},
        {"BackSpace", {{136, 1}}},
        {"ctrl+BackSpace", {{136, 1}, {127, 1}}},
        {"Return", {{138, 1}}},
        {"ctrl+Return", {{138, 1}, {10, 1}}},
        {"Escape", {{139, 1}}},
        {"ctrl+Escape", {{139, 1}, {27, 1}}},
        {"ctrl+Tab", {{137, 1}}},
        {"a", {{97, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::map<int, int32_t> want = Counts();
        for (const auto& [code, n] : c.adds) want[code] += n;
        want[kUp] += 2;
        ASSERT_NO_FATAL_FAILURE(TypeAndSettle(c.keys));
        EXPECT_EQ(Counts(), want);
    }
}

// The first Tab after the start, the window focused and a key typed, reaches the logics, and so
// does every Tab after it, with Shift too.
TEST_F(LogicKeysTest, TheFirstTabAfterTheStartReachesTheLogics) {
    for (int code : {9, 97, 137, kUp}) Counter(code);
    ASSERT_NO_FATAL_FAILURE(Start("tabs"));
    ASSERT_NO_FATAL_FAILURE(Focus());
    ASSERT_NO_FATAL_FAILURE(TypeAndSettle("a Tab"));
    EXPECT_EQ(X(counters_[137]), 1) << "the first Tab was lost";
    ASSERT_NO_FATAL_FAILURE(TypeAndSettle("Tab shift+Tab"));
    EXPECT_EQ(X(counters_[137]), 3);
    // The view alone on the screen, the keyboard's focus given to it: its first Tab too.
    Xdo("key alt+Return");
    uint32_t view = 0;
    ASSERT_TRUE(WaitFor([&] { return (view = plat::FindDesktopWindow("RevAruzDX", program_.pid)) != 0; }, 10000))
        << "no fullscreen view";
    window_ = view;
    ASSERT_NO_FATAL_FAILURE(Focus());
    ASSERT_NO_FATAL_FAILURE(TypeAndSettle("Tab"));
    EXPECT_EQ(X(counters_[137]), 4) << "the first Tab in fullscreen was lost";
    EXPECT_EQ(X(counters_[97]), 1);
    EXPECT_EQ(X(counters_[9]), 0);
}

// Home then Delete in an edit box being edited removes the content's first character, and only
// that one. The box's text length and first content character show as the x and y of a logic.
TEST_F(LogicKeysTest, HomeThenDeleteInAnEditBoxRemovesOneCharacter) {
    Counter(kUp);
    const int32_t obj = NewObj(nullptr);
    const int32_t box = NewVert(obj, 0, 0, nullptr);
    // Ten columns holding "abcdefgh", being edited with the caret at its end (caret code 8 + 2).
    const char head[] = "<tb:010 01n0x000 04 000000 FFFFFF 000 010 00>";
    ASSERT_EQ(std::strlen(head), static_cast<size_t>(kTextBoxHeaderLength));
    char* text = store.verts.ctfn[box].bytes;
    std::memset(text, 0, kVertTextBytes);
    std::memcpy(text, head, kTextBoxHeaderLength);
    std::memcpy(text + kTextBoxHeaderLength, "abcdefgh", 8);
    const int32_t edbox = Logic(OP_EDBOX, box, kpbr_, -1, 1, -1, 0);
    store.logics.l2[kpbr_] = edbox;  // the box has the focus
    store.logics.l3[kpbr_] = edbox;  // and is being edited
    const int32_t holder = Logic(OP_REG, box, -1, -1, 0, -1, 0, false);
    const int32_t length = Logic(OP_VTRL, holder, -1, -1, 1, -1, 0);
    const int32_t first = Logic(OP_VTRC, holder, Logic(OP_REG, -1, -1, -1, 0, -1, kTextBoxHeaderLength), -1, 1, -1, 0);
    const int32_t shows = Logic(OP_NOT, length, -1, -1, 0, -1, 0, false);  // names it as a logic
    Logic(OP_LXW, shows, length, -1, 1, -1, 0);
    Logic(OP_LYW, shows, first, -1, 1, -1, 0);
    ASSERT_NO_FATAL_FAILURE(Start("editbox"));
    ASSERT_NO_FATAL_FAILURE(TypeAndSettle(""));
    ASSERT_EQ(X(length), kTextBoxHeaderLength + 8);
    ASSERT_EQ(Y(length), 'a');
    ASSERT_NO_FATAL_FAILURE(TypeAndSettle("Home Delete"));
    EXPECT_EQ(X(length), kTextBoxHeaderLength + 7) << "not one character removed";
    EXPECT_EQ(Y(length), 'b') << "the content does not begin \"bcdefgh\"";
}

}  // namespace
