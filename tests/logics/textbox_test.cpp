// Text boxes in vert texts: the header, its guards, the selection, the database texts and the
// button push.
#include "logics/textbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/pause.h"
#include "logic_scene.h"
#include "model/queues.h"
#include "model/store.h"

namespace {

// Caret and anchor are the raw three-digit codes of the header, not offsets into the content.
// Width is the room reserved for the content, so it may exceed what is there: the default holds 5
// characters in a width of 10.
struct BoxSpec {
    int width = 10;
    std::string name = "abc";
    std::string content = "hello";
    int caret = 0, anchor = 0;
    char state = 'e';
};

// A header with every field set to something recognisable.
std::string Header(const BoxSpec& b) {
    // The header takes 45 characters plus its NUL. The remainders below keep each number within
    // its fixed digits, since one digit more would shift every field after it.
    char h[64];
    // Tests patch the result by byte position: width at 4, state at 12, anchor at 34, caret at 38,
    // name length at 42 and the closing mark at 44. The anchor is written before the caret.
    std::snprintf(h, sizeof h, "<tb:%03dc%02dr2%c101/%02d/12AB9f/00ff10/%03d/%03d/%02d>", b.width % 1000, 3, b.state, 14,
                  b.anchor % 1000, b.caret % 1000, static_cast<int>(b.name.size()) % 100);
    return h;
}

// A whole vert text: the bytes given, NUL after them up to 1024.
struct Text {
    char bytes[kVertTextBytes] = {};
    // Copies at most 1024 bytes, so a longer string fills the array and leaves it without a NUL.
    // Several tests depend on that.
    explicit Text(const std::string& s) { std::memcpy(bytes, s.data(), std::min<size_t>(s.size(), kVertTextBytes)); }
    Text(const BoxSpec& b) : Text(Header(b) + b.name + b.content) {}
};

// The values differ from field to field where they can, so a reader that swaps two neighbours such
// as anchor and caret fails here.
TEST(TextBox, HeaderFieldsAreReadOneByOne) {
    BoxSpec b{.width = 42, .name = "city", .content = "Paris", .caret = 7, .anchor = 3, .state = 'b'};
    Text t(b);
    ASSERT_EQ(std::strlen(Header(b).c_str()), 45u);
    TextBoxHeader h;
    ASSERT_TRUE(ReadTextBoxHeader(t.bytes, &h));
    EXPECT_EQ(h.caretflag, ':');
    EXPECT_EQ(h.width, 42);
    EXPECT_EQ(h.style, 'c');
    EXPECT_EQ(h.rows, 3);
    EXPECT_EQ(h.mode, 'r');
    EXPECT_EQ(h.align, '2');
    EXPECT_EQ(h.state, 'b');
    EXPECT_EQ(h.italic, 1);
    EXPECT_EQ(h.bold, 0);
    EXPECT_EQ(h.underline, 1);
    EXPECT_EQ(h.fontsize, 14);
    // The header spells this colour as 12AB9f, so upper and lower case hex digits must both be
    // read.
    EXPECT_EQ(h.textcolour, 0x12AB9Fu);
    EXPECT_EQ(h.backcolour, 0x00FF10u);
    EXPECT_EQ(h.anchor, 3);
    EXPECT_EQ(h.caret, 7);
    EXPECT_EQ(h.namelength, 4);
    EXPECT_EQ(TextBoxWidth(t.bytes), 42);
    EXPECT_EQ(TextBoxNameLength(t.bytes), 4);
    // The content follows the 45 header bytes and the 4 name bytes. Its length ends at the NUL
    // after "Paris", not at the width of 42.
    EXPECT_EQ(TextBoxContent(t.bytes), t.bytes + 49);
    EXPECT_EQ(TextBoxContentLength(t.bytes), 5);
    EXPECT_FALSE(ReadTextBoxHeader(Text("plain").bytes, &h));
}

TEST(TextBox, CaretPositionIsTheFieldMinusOne) {
    // Code 0 gives position -1, so callers must expect a negative result.
    for (int caret : {0, 1, 2, 7, 999}) {
        BoxSpec b;
        b.caret = caret;
        EXPECT_EQ(TextBoxCaretPos(Text(b).bytes), caret - 1);
    }
}

// Which texts are text boxes. Every case runs on a text of exactly 1024 bytes, so a test that
// looked past it would be caught by the sanitizer build.
TEST(TextBox, ValidTruncatedOversizedAndInconsistentHeaders) {
    // Overwrites bytes in place in its own copy, so the length and all later offsets stay as they
    // were.
    auto with = [](std::string s, int pos, const std::string& bytes) {
        s.replace(static_cast<size_t>(pos), bytes.size(), bytes);
        return s;
    };
    // The closing NUL is looked for at 45 + name length + width, here 45 + 3 + 10 = 58. The
    // shorter "hello" passes because zeros fill the rest.
    std::string ok = Header({}) + "abc" + "hello";  // width 10, name 3: the NUL must stand at 58
    std::string full = Header({}) + "abc" + "0123456789";  // content of exactly the width
    std::string longer = Header({}) + "abc" + "0123456789X";
    // 45 + 30 + 948 = 1023 puts the closing NUL on the last byte of the text. The next spec gives
    // 45 + 30 + 950 = 1025, which is outside.
    BoxSpec wide{.width = 948, .name = std::string(30, 'n'), .content = std::string(948, 'c')};
    BoxSpec over{.width = 950, .name = std::string(30, 'n'), .content = ""};
    struct Row {
        const char* what;
        std::string text;
        bool box;
    } rows[] = {
        {"width 10, name 3, NUL at 58", ok, true},
        {"content fills the width", full, true},
        {"no NUL at 58", longer, false},
        {"width 0, name 0", with(Header({}), 4, "000") .replace(42, 2, "00"), true},
        {"no magic", with(ok, 0, "<tc"), false},
        {"magic alone", "<tb", false},
        {"no end mark", with(ok, 44, "]"), false},
        {"header cut short", ok.substr(0, 30), false},
        {"width 948 + name 30, NUL at 1023", Header(wide) + wide.name + wide.content, true},
        {"width 950 + name 30 cannot close inside the text", Header(over) + over.name, false},
        {"name length of control bytes", with(with(ok, 4, "999"), 42, "\x01\x01"), false},
        {"width of blanks", with(ok, 4, "  5"), false},
        {"width of high bytes", with(ok, 4, "\xFF\xFF\xFF"), false},
        {"name length of high bytes", with(ok, 42, "\xFF\xFF"), false},
    };
    // The three functions must agree on each row, so that none of them accepts a header another
    // one refuses.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<char> text(kVertTextBytes, 0);
        std::memcpy(text.data(), row.text.data(), std::min<size_t>(row.text.size(), kVertTextBytes));
        EXPECT_EQ(IsTextBox(text.data()), row.box);
        EXPECT_EQ(CheckTextBox(text.data()), row.box);
        TextBoxHeader h;
        EXPECT_EQ(ReadTextBoxHeader(text.data(), &h), row.box);
    }
    EXPECT_FALSE(CheckTextBox(nullptr));
}

// Digits are read as byte minus '0' without a check, so odd bytes give odd lengths. Two 0xFF bytes
// give 207 * 10 + 207 = 2277, and a blank followed by '0' gives -160. Either offset falls outside
// the text and must yield no content.
TEST(TextBox, ContentOffsetNeverLeavesTheText) {
    Text high(Header({}).replace(42, 2, "\xFF\xFF"));  // 45 + 2277
    EXPECT_EQ(TextBoxContent(high.bytes), nullptr);
    EXPECT_EQ(TextBoxContentLength(high.bytes), 0);
    Text negative(Header({}).replace(42, 2, " 0"));  // 45 - 160
    EXPECT_EQ(TextBoxContent(negative.bytes), nullptr);
    // A name length of '~' bytes still lands inside the text; its content is bounded by the end.
    Text tilde(Header({}).replace(42, 2, "~~") + std::string(kVertTextBytes, 'x'));
    // '~' is 126, so each digit counts 78 and the name length is 78 * 10 + 78 = 858. The content
    // starts at 903 and, with no NUL after it, runs for the remaining 121 bytes.
    EXPECT_EQ(TextBoxContent(tilde.bytes), tilde.bytes + 45 + 858);
    EXPECT_EQ(TextBoxContentLength(tilde.bytes), kVertTextBytes - 45 - 858);
}

// The lower code minus 2 is the first offset and the higher code minus 2 the end, whichever of the
// two is the caret. Codes 5 and 2 select offsets 0 to 2, "abc". Equal codes, or a code below 2,
// select nothing.
TEST(TextBox, SelectionCopy) {
    struct Row {
        int caret, anchor;
        const char* selected;
    } rows[] = {
        {5, 2, "abc"}, {2, 5, "abc"}, {5, 5, ""}, {0, 5, ""}, {1, 5, ""}, {5, 1, ""},
        {3, 8, "bcdef"},
        {999, 2, "abcdef"},  // codes past the content's end stop at it
        {4, 999, "cdef"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caret * 1000 + row.anchor);
        BoxSpec b{.content = "abcdef", .caret = row.caret, .anchor = row.anchor};
        Text t(b);
        // The '#' filling makes a missing terminator show up as extra characters in the
        // comparison.
        std::vector<char> buffer(kTextBoxSelectionBytes, '#');
        EXPECT_EQ(CopyTextBoxSelection(t.bytes, buffer.data()), buffer.data());
        EXPECT_STREQ(buffer.data(), row.selected);
    }
}

TEST(TextBox, SelectionOfAMalformedHeaderStaysInsideTheBuffers) {
    // Caret and anchor of '~' bytes (8658) and a text without a NUL after the header.
    std::string s = Header({}).replace(34, 3, "~~~").replace(38, 3, "002").replace(42, 2, "00");
    // With name length 0 the content starts at 45, and the low code 2 selects from its first byte.
    // The end lies far past the text, so the copy must stop after 1024 - 45 = 979 bytes and still
    // add a NUL.
    s += std::string(kVertTextBytes, 'z');
    Text t(s);
    std::vector<char> buffer(kTextBoxSelectionBytes, '#');
    CopyTextBoxSelection(t.bytes, buffer.data());
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(kVertTextBytes - 45));
}

// ---------------------------------------------------------------------------------------------
// With logics
// ---------------------------------------------------------------------------------------------

class TextBoxLogicTest : public LogicTest {
protected:
    // Database texts are only given out while dbok is set, so it is raised here and lowered again
    // in TearDown.
    void SetUp() override {
        LogicTest::SetUp();
        dbok.store(1);
        obj = AddObj();
        vert = AddVert(obj, 0, 0);
    }
    void TearDown() override { dbok.store(0); }
    void SetText(const std::string& s) {
        // Clearing all the bytes first keeps the tail of a longer earlier text from being taken
        // for a second string or from covering the NUL that closes a box.
        std::memset(store.verts.ctfn[vert].bytes, 0, kVertTextBytes);
        std::memcpy(store.verts.ctfn[vert].bytes, s.data(), std::min<size_t>(s.size(), kVertTextBytes));
    }
    char* text() { return store.verts.ctfn[vert].bytes; }
    int32_t obj = -1, vert = -1;
};

// Keeps a null result apart from an empty text, and avoids building a string from a null pointer.
std::string Got(const char* text) { return text ? std::string(text) : std::string("<none>"); }

TEST_F(TextBoxLogicTest, LogicTextByStoreMode) {
    BoxSpec b{.content = "abcdef", .caret = 5, .anchor = 2};
    std::string box = Header(b) + b.name + b.content;
    // The mode is the value of the logic and is cut to a whole number, so 2.9 acts as 2. Texts
    // with an inner NUL are built with an explicit length, because a plain literal would end at
    // the first NUL.
    struct Row {
        const char* what;
        std::string text;
        float mode;
        std::string want;
    } rows[] = {
        {"whole text", std::string("select 1\0second", 15), 0, "select 1"},
        {"second string", std::string("label\0select 2\0x", 16), 1, "select 2"},
        {"second string, mode 2", std::string("label\0select 2", 14), 2, "select 2"},
        {"truncated mode", std::string("label\0select 2", 14), 2.9f, "select 2"},
        {"content of a box", box, 3, "abcdef"},
        {"selection of a box", box, 4, "abc"},
        {"content of a plain text", "abcdef", 3, "<none>"},
        {"selection of a plain text", "abcdef", 4, "<none>"},
        {"mode -1", box, -1, "<none>"},
        {"mode 5", box, 5, "<none>"},
        {"mode NaN", box, std::nanf(""), "<none>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetText(row.text);
        int32_t logic = Reg(row.mode, vert);
        std::vector<char> buffer(kLogicTextBytes, '#');
        EXPECT_EQ(Got(GetLogicText(logic, buffer.data())), row.want);
        // The same logic and text are asked for again, so only the flag can account for the
        // missing result.
        dbok.store(0);
        EXPECT_EQ(Got(GetLogicText(logic, buffer.data())), "<none>");  // no database, no text
        dbok.store(1);
    }
}

TEST_F(TextBoxLogicTest, LogicTextOfMissingItemsAndFullTexts) {
    std::vector<char> buffer(kLogicTextBytes, '#');
    int32_t none = Reg(0, -1), far = Reg(0, 70000);
    EXPECT_EQ(GetLogicText(none, buffer.data()), nullptr);
    EXPECT_EQ(GetLogicText(far, buffer.data()), nullptr);
    EXPECT_EQ(GetLogicText(-1, buffer.data()), nullptr);
    // The logic count is the first index past the end, the nearest one that must be refused.
    EXPECT_EQ(GetLogicText(store.nof_logics, buffer.data()), nullptr);

    // 1024 bytes without a NUL: the whole text comes back terminated; there is no second string.
    std::memset(text(), 'q', kVertTextBytes);
    int32_t whole = Reg(0, vert), second = Reg(1, vert);
    // The vert text has no room for a terminator, so the buffer must hold 1024 characters and one
    // NUL more.
    EXPECT_EQ(Got(GetLogicText(whole, buffer.data())), std::string(kVertTextBytes, 'q'));
    EXPECT_EQ(GetLogicText(second, buffer.data()), nullptr);
    text()[1023] = 0;  // the first string ends at the last byte: still no room for a second
    EXPECT_EQ(GetLogicText(second, buffer.data()), nullptr);
    text()[1022] = 0;
    text()[1023] = 'r';  // one byte of second string, with no NUL of its own
    EXPECT_EQ(Got(GetLogicText(second, buffer.data())), "r");
}

TEST_F(TextBoxLogicTest, PressingAButtonPushesItOnceAndAsksForOneRedraw) {
    int32_t kp = Reg(0), extra = Reg(0);
    int32_t button = AddLogic("EDBOX", vert, kp, extra);
    phys.pf.store(40);
    SetText(Header({.state = 'b'}) + "abc" + "OK");
    PressEdboxButton(button);
    // Byte 12 is the state. The change from 'b' to 'p' is what makes the second press below do
    // nothing.
    EXPECT_EQ(text()[12], 'p');
    ASSERT_EQ(queues.spriteq.count.load(), 1);
    EXPECT_EQ(queues.spriteq.item[0], vert);
    EXPECT_EQ(queues.spriteq.due[0], 41u);  // the next frame
    EXPECT_EQ(queues.spriteq.marks[vert], 1);
    PressEdboxButton(button);  // already pushed
    EXPECT_EQ(queues.spriteq.count.load(), 1);

    // Only state 'b' can be pushed. The rows that keep 'b' each spoil one thing about the logic,
    // so the refusal can come from nothing else.
    struct Row {
        const char* what;
        char state;
        int32_t logic;
    } rows[] = {
        {"pushed, not handled", 'p', button},
        {"pushed and handled", 'q', button},
        {"edit box", 'e', button},
        {"no extra operand", 'b', AddLogic("EDBOX", vert, kp, -1)},
        {"not an EDBOX", 'b', AddLogic("REG", vert, kp, extra)},
        {"vert out of range", 'b', AddLogic("EDBOX", 70000, kp, extra)},
        {"no vert", 'b', AddLogic("EDBOX", -1, kp, extra)},
        {"no logic", 'b', -1},
        {"logic out of range", 'b', 70000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The successful press above left an entry and a mark in the queue. Both are cleared so
        // that the zero count below speaks for this row alone.
        queues.spriteq.count.store(0);
        queues.spriteq.marks[vert] = 0;
        SetText(Header({.state = row.state}) + "abc" + "OK");
        PressEdboxButton(row.logic);
        EXPECT_EQ(text()[12], row.state);
        EXPECT_EQ(queues.spriteq.count.load(), 0);
    }
}

}  // namespace
