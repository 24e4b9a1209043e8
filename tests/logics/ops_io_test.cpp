// The input, view, print, sound and vert text opcodes, each family on a small scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/selection.h"
#include "engine/pause.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "logic_scene.h"
#include "logics/input.h"
#include "logics/interpreter.h"
#include "logics/textbox.h"
#include "model/machine.h"
#include "model/messages.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/ui.h"

namespace {

using namespace plat;

// Runs one logic's opcode the way the interpreter does, with the operands read first.
void Exec(int32_t t) {
    static OpHandler table[kOpcodeCount] = {};
    if (!table[OP_KPBR]) {
        AddInputHandlers(table);
        AddTextHandlers(table);
    }
    int32_t type = LogicType(t);
    ASSERT_NE(table[type], nullptr) << opcodes[type].name;
    OpContext c{t, type, {LogicOperand(t, 1), LogicOperand(t, 2), LogicOperand(t, 3), LogicOperand(t, 4)}, nullptr, 0};
    table[type](c);
}

float RunOp(int32_t t) {
    Exec(t);
    return Value(t);
}

class OpsTest : public LogicTest {
protected:
    void SetUp() override {
        LogicTest::SetUp();
        HeadlessReset();
        EmptyInputRings();
        phys.viewmoved.store(0);
        phys.viewzoomed.store(0);
        editor.viewwidth = 800;
        editor.viewheight = 600;
        obj = AddObj();
        vert = AddVert(obj, 0, 0);
        lv = Holder(vert);
    }
    void TearDown() override {
        phys.physicsbusy.store(0);
        HeadlessReset();
    }
    char* text() { return store.verts.ctfn[vert].bytes; }
    std::string Text(size_t n) const { return std::string(store.verts.ctfn[vert].bytes, n); }
    void SetText(const std::string& s) {
        std::memset(text(), 0, kVertTextBytes);
        std::memcpy(text(), s.data(), std::min<size_t>(s.size(), kVertTextBytes));
    }
    int32_t Redraws() const { return queues.spriteq.count.load(); }
    void Served() {  // what the request service leaves: the queue applied and the marks cleared
        queues.spriteq.count.store(0);
        std::memset(queues.spriteq.marks, 0, static_cast<size_t>(queues.spriteq.nof_marks));
    }
    int32_t obj = -1, vert = -1, lv = -1;
};

// ---------------------------------------------------------------------------------------------
// Rings
// ---------------------------------------------------------------------------------------------

void Type(uintptr_t c) { FilterLogicInput(1, {1, kMsgChar, c, 0, 0}); }
void Click(uint32_t message, int32_t px, int32_t py) { FilterLogicInput(1, {1, message, 0, PointLParam(px, py), 0}); }

TEST_F(OpsTest, KeyReaderTakesCapturedKeysInOrder) {
    int32_t undo = AddVert(obj, 0, 0);
    int32_t kpbr = AddLogic("KPBR", undo, -1, -1), kpbc = AddLogic("KPBC");
    EXPECT_EQ(RunOp(kpbr), 0);
    phys.physicsbusy.store(1);
    Type('a');
    Type('b');
    EXPECT_EQ(RunOp(kpbr), 97);
    EXPECT_EQ(RunOp(kpbr), 98);
    EXPECT_EQ(RunOp(kpbr), 0);
    Type('c');
    Type('d');
    Exec(kpbc);
    EXPECT_EQ(RunOp(kpbr), 0);
    Type(0xE9);  // bytes above 127 are codes too
    EXPECT_EQ(RunOp(kpbr), 233);
}

TEST_F(OpsTest, AClickReachesBothReadersAndItsPointStays) {
    shell.states.x = 10;
    shell.states.y = 20;
    shell.states.zoom = 4;
    int32_t kpbr = AddLogic("KPBR"), mcbr = AddLogic("MCBR", Reg(0)), mcbc = AddLogic("MCBC");
    int32_t mx = AddLogic("MCBRX"), my = AddLogic("MCBRY");
    phys.physicsbusy.store(1);
    Click(kMsgLButtonDown, 440, 280);  // 40 right of and 20 above the centre
    EXPECT_EQ(RunOp(kpbr), 146);
    EXPECT_EQ(RunOp(mcbr), 146);
    EXPECT_FLOAT_EQ(RunOp(mx), 20);
    EXPECT_FLOAT_EQ(RunOp(my), 25);
    Click(kMsgLButtonUp, 400, 300);
    Click(kMsgRButtonDown, 0, 0);
    EXPECT_EQ(RunOp(mcbr), 150);
    EXPECT_FLOAT_EQ(RunOp(mx), 10);
    EXPECT_FLOAT_EQ(RunOp(my), 20);
    // After clearing, the entry before the new tail is the newest click.
    Exec(mcbc);
    EXPECT_EQ(RunOp(mcbr), 0);
    EXPECT_FLOAT_EQ(RunOp(mx), 10 - 100);
    EXPECT_FLOAT_EQ(RunOp(my), 20 + 75);
}

// ---------------------------------------------------------------------------------------------
// Live input and shortcuts
// ---------------------------------------------------------------------------------------------

TEST_F(OpsTest, KeyStateOfATruncatedKeyCode) {
    SetKeyDown('A', true);
    SetKeyDown(kVkShift, true);
    struct Row {
        float key;
        float down;
    } rows[] = {{65, 1}, {65.9f, 1}, {16, 1}, {66, 0}, {-1, 0}, {300, 0}, {321, 0}, {NAN, 0}, {1e10f, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(RunOp(AddLogic("KSR", Reg(row.key))), row.down);
    }
    SetKeyDown('A', false);
    EXPECT_EQ(RunOp(AddLogic("KSR", Reg(65))), 0);
}

TEST_F(OpsTest, CursorAndViewReaders) {
    shell.states.x = 100;
    shell.states.y = -50;
    shell.states.zoom = 2;
    editor.mousex = 410;
    editor.mousey = 290;
    EXPECT_FLOAT_EQ(RunOp(AddLogic("MPXR")), 105);
    EXPECT_FLOAT_EQ(RunOp(AddLogic("MPYR")), -45);
    EXPECT_FLOAT_EQ(RunOp(AddLogic("POSXR")), 100);
    EXPECT_FLOAT_EQ(RunOp(AddLogic("POSYR")), -50);
    EXPECT_FLOAT_EQ(RunOp(AddLogic("ZOOMR")), 2);
}

TEST_F(OpsTest, ShortcutSwitches) {
    struct Row {
        float value;
        int32_t state;
    } rows[] = {{0, 0}, {1, 1}, {-3, 1}, {0.5f, 1}, {NAN, 1}, {-0.0f, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        shell.states.kbshorts1 = shell.states.kbshorts2 = 7;
        Exec(AddLogic("KEYS1", Reg(row.value)));
        EXPECT_EQ(shell.states.kbshorts1, row.state);
        EXPECT_EQ(shell.states.kbshorts2, 7);
        Exec(AddLogic("KEYS2", Reg(row.value)));
        EXPECT_EQ(shell.states.kbshorts2, row.state);
    }
}

// ---------------------------------------------------------------------------------------------
// View writers
// ---------------------------------------------------------------------------------------------

TEST_F(OpsTest, ViewMovesOnlyByMoreThanHalfAPixel) {
    struct Row {
        const char* opcode;
        float start, to;
        bool changes;
    } rows[] = {
        {"POSXW", 100, 100.2f, false},  // 0.4 pixels at zoom 2
        {"POSXW", 100, 100.5f, true},   // 1 pixel
        {"POSXW", 100, 99.5f, true},
        {"POSXW", 100, 100.25f, false},  // exactly half a pixel
        {"POSXW", 100, NAN, false},
        {"POSXW", 100, INFINITY, false},
        {"POSYW", 100, 100.2f, false},
        {"POSYW", 100, 101, true},
        {"ZOOMW", 2, 2.0004f, false},
        {"ZOOMW", 2, 2.001f, true},
        {"ZOOMW", 2, 1.99f, true},
        {"ZOOMW", 2, NAN, false},
        {"ZOOMW", 2, INFINITY, false},
        {"ZOOMW", 2, 0, false},
        {"ZOOMW", 2, -4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.opcode) + " " + std::to_string(row.to));
        bool zoom = row.opcode[0] == 'Z';
        bool y = row.opcode[3] == 'Y';
        shell.states.x = shell.states.y = 100;
        shell.states.zoom = 2;
        if (zoom) shell.states.zoom = row.start;
        phys.viewmoved.store(0);
        phys.viewzoomed.store(0);
        phys.nextdue.store(0);
        phys.pf.store(30);
        Exec(AddLogic(row.opcode, Reg(row.to)));
        float now = zoom ? shell.states.zoom : y ? shell.states.y : shell.states.x;
        if (row.changes) {
            EXPECT_EQ(now, row.to);
            EXPECT_EQ((zoom ? phys.viewzoomed : phys.viewmoved).load(), 1);
            EXPECT_EQ((zoom ? phys.viewmoved : phys.viewzoomed).load(), 0);
            EXPECT_EQ(phys.nextdue.load(), 31u);  // the service redraws at the next frame
        } else {
            EXPECT_EQ(now, row.start);
            EXPECT_EQ(phys.viewmoved.load() + phys.viewzoomed.load(), 0);
            EXPECT_EQ(phys.nextdue.load(), 0u);
        }
        EXPECT_EQ(zoom ? shell.states.x : shell.states.zoom, zoom ? 100 : 2);  // the others stay
    }
}

// ---------------------------------------------------------------------------------------------
// Print and sound
// ---------------------------------------------------------------------------------------------

std::string Header(int width, const std::string& name) {
    char h[64];
    std::snprintf(h, sizeof h, "<tb %03d 01 0e000 12 000000 FFFFFF 000 000 %02d>", width, static_cast<int>(name.size()));
    return h + name;
}

TEST_F(OpsTest, PrintPostsACopyOfTheBoxContent) {
    SetText(Header(20, "ab") + "out.pdf");
    int32_t print = AddLogic("PRINT", vert, -1, -1, {.v = 1});
    Exec(print);
    SetText("changed at once");  // the request keeps its own copy
    HeadlessPump();
    ASSERT_EQ(headless.delivered.size(), 1u);
    const PostedMessage& m = headless.delivered[0];
    EXPECT_EQ(m.message, UM_PRINT);
    EXPECT_EQ(m.wparam, 1u);
    EXPECT_TRUE(m.hastext);
    EXPECT_STREQ(m.text, "out.pdf");
}

TEST_F(OpsTest, PrintRequestsByValueAndWithoutName) {
    struct Row {
        float v;
        uintptr_t w;
    } rows[] = {{2, 2}, {1.9f, 1}, {0, 0}, {-1, ~uintptr_t{0}}, {NAN, uintptr_t{1} << 63}, {5e9f, 5000000000u}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.v);
        headless.delivered.clear();
        Exec(AddLogic("PRINT", -1, -1, -1, {.v = row.v}));
        HeadlessPump();
        ASSERT_EQ(headless.delivered.size(), 1u);
        EXPECT_EQ(headless.delivered[0].wparam, row.w);
        EXPECT_FALSE(headless.delivered[0].hastext);
    }
}

TEST_F(OpsTest, PrintWaitingMakesAnotherRedundant) {
    int32_t print = AddLogic("PRINT", -1, -1, -1, {.v = 2});
    for (int i = 0; i < 5; ++i) Exec(print);  // five frames before the GUI thread looks
    HeadlessPump();
    EXPECT_EQ(headless.delivered.size(), 1u);
    Exec(print);
    HeadlessPump();
    EXPECT_EQ(headless.delivered.size(), 2u);
}

TEST_F(OpsTest, PrintOfAnyTextReadsNothingOutsideIt) {
    // Name-length bytes that put the name past the text: no name.
    SetText(Header(20, "") .replace(42, 2, "\xFF\xFF"));
    Exec(AddLogic("PRINT", vert, -1, -1, {.v = 2}));
    HeadlessPump();
    // A plain text whose "content" runs to the end of the text without a NUL.
    std::memset(text(), 'x', kVertTextBytes);
    Exec(AddLogic("PRINT", vert, -1, -1, {.v = 3}));
    // No such vert: the logic error of its first operand.
    int32_t far = AddLogic("PRINT", 70000, -1, -1, {.v = 2});
    Exec(far);
    EXPECT_EQ(Colour(far), kLogicErrorColour);
    EXPECT_EQ(ErrorText(), "Invalid in1 parameter (logic " + std::to_string(far) + ": L1=70000).");
    HeadlessPump();
    ASSERT_EQ(headless.delivered.size(), 2u);
    EXPECT_FALSE(headless.delivered[0].hastext);
    // The name length reads ('x' - '0') * 11 = 792: the bytes after 45 + 792, up to the end.
    EXPECT_EQ(std::string(headless.delivered[1].text), std::string(kVertTextBytes - 45 - 792, 'x'));
}

class SoundOpsTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        setenv("ALSOFT_DRIVERS", "null", 0);
        for (int32_t c = 0; c < kSoundClasses; ++c) InitSound(c, kSoundNames[c]);
    }
    void TearDown() override {
        for (int32_t c = 0; c < kSoundClasses; ++c) ReleaseSoundClass(c);
        OpsTest::TearDown();
    }
};

TEST_F(SoundOpsTest, SoundPlaysTheTruncatedClass) {
    struct Row {
        float cls;
        int played;  // -1: none
    } rows[] = {{4.9f, 4}, {0, 0}, {-0.5f, 0}, {2, 2}, {5, -1}, {7, -1}, {-1, -1}, {NAN, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cls);
        uint32_t before[kSoundClasses];
        for (int32_t c = 0; c < kSoundClasses; ++c) before[c] = sound.classes[c].played.load();
        Exec(AddLogic("SOUND", Reg(row.cls), Reg(1)));
        for (int32_t c = 0; c < kSoundClasses; ++c)
            EXPECT_EQ(sound.classes[c].played.load(), before[c] + (c == row.played ? 1 : 0)) << "class " << c;
    }
    int32_t novolume = AddLogic("SOUND", Reg(1), 70000);  // a volume operand that names nothing
    Exec(novolume);
    EXPECT_EQ(Colour(novolume), kLogicErrorColour);
}

// ---------------------------------------------------------------------------------------------
// Vert texts
// ---------------------------------------------------------------------------------------------

TEST_F(OpsTest, NumbersWrittenAsQuotedText) {
    struct Row {
        float n;
        bool precise;
        float p;
        const char* text;
    } rows[] = {
        {3.14159f, false, 0, "\"3\""},
        {3.14159f, true, 2, "\"3.14\""},
        {3.14159f, true, -3, "\"3.14\""},
        {3.14159f, true, 20, "\"3.141590118408\""},  // the float's value, twelve decimals
        {3.14159f, true, -20, "\"3.14159011841\""},
        {3.14159f, true, NAN, "\"3.14159011841\""},  // the most negative precision: 12 digits
        {3.14159f, true, 0, "\"3\""},
        {2.5f, false, 0, "\"2\""},                    // halves round to even
        {-7.75f, true, 1, "\"-7.8\""},
        {NAN, false, 0, "\"NaN\""},
        {NAN, true, 3, "\"NaN\""},
        {INFINITY, false, 0, "\"inf\""},
        {1e38f, true, 12, "\"99999996802856924650656260769173209088.000000000000\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::memset(text(), 'x', kVertTextBytes);
        int32_t w = AddLogic("VTWF", lv, Reg(row.n), row.precise ? Reg(row.p) : -1);
        Exec(w);
        size_t n = std::strlen(row.text);
        EXPECT_EQ(Text(n), row.text);
        EXPECT_EQ(std::string(text() + n, kVertTextBytes - n), std::string(kVertTextBytes - n, '\0'));
    }
}

TEST_F(OpsTest, TheSameNumberTwiceAsksForOneRebuild) {
    int32_t value = Reg(42);
    int32_t w = AddLogic("VTWF", lv, value);
    phys.pf.store(100);
    Exec(w);
    ASSERT_EQ(Redraws(), 1);
    EXPECT_EQ(queues.spriteq.item[0], vert);
    EXPECT_EQ(queues.spriteq.marks[vert], 1);
    Served();
    Exec(w);  // "42" is there already
    EXPECT_EQ(Redraws(), 0);
    SetLogicValue(value, 43);
    Exec(w);
    EXPECT_EQ(Redraws(), 1);
    EXPECT_EQ(Text(5), std::string("\"43\"\0", 5));
}

TEST_F(OpsTest, CharactersWrittenAtTheStartOrAtAPosition) {
    struct Row {
        const char* what;
        float ch;
        int pos;  // -1: no position operand
        std::string text;
        int redraws;
    } rows[] = {
        {"A alone", 65, -1, std::string("A\0llo", 5), 1},
        {"A at 1", 65, 1, "HAllo", 1},
        {"same byte", 'e', 1, "Hello", 0},
        {"H alone over Hello", 'H', -1, std::string("H\0llo", 5), 1},
        {"300 keeps its low byte", 300, 4, "Hell,", 1},
        {"at the last byte", 'z', 1023, "Hello", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetText("Hello");
        Served();
        int32_t w = AddLogic("VTWC", lv, Reg(row.ch), row.pos >= 0 ? Reg(static_cast<float>(row.pos)) : -1);
        Exec(w);
        EXPECT_EQ(Text(5), row.text);
        EXPECT_EQ(Redraws(), row.redraws);
        EXPECT_NE(Colour(w), kLogicErrorColour);
    }
    EXPECT_EQ(text()[1023], 'z');
    // A value outside a byte never matches the stored byte: every run is a change.
    SetText("Hello");
    int32_t w = AddLogic("VTWC", lv, Reg(300), Reg(4));
    Exec(w);
    Served();
    Exec(w);
    EXPECT_EQ(Redraws(), 1);
}

TEST_F(OpsTest, PositionsOutsideTheTextAreLogicErrors) {
    struct Row {
        const char* opcode;
        bool reader;
        float pos;
        int shown;
    } rows[] = {
        {"VTWC", false, 1024, 1024}, {"VTWC", false, -1, -1},   {"VTWB", false, 1024, 1024},
        {"VTWB", false, NAN, INT32_MIN}, {"VTRC", true, 1024, 1024}, {"VTRC", true, -5.5f, -5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.opcode) + " " + std::to_string(row.pos));
        SetText("Hello");
        Served();
        int32_t pos = Reg(row.pos);
        int32_t t = row.reader ? AddLogic(row.opcode, lv, pos, -1, {.v = 9}) : AddLogic(row.opcode, lv, Reg('Z'), pos);
        Exec(t);
        EXPECT_EQ(Colour(t), kLogicErrorColour);
        EXPECT_EQ(ErrorText(), std::string(row.opcode) + " invalid Lpos (logic " + std::to_string(t) +
                                   ": Lpos.v=" + std::to_string(row.shown) + ").");
        EXPECT_EQ(Text(6), std::string("Hello\0", 6));
        EXPECT_EQ(Redraws(), 0);
        if (row.reader) {
            EXPECT_EQ(Value(t), 9);
        }
    }
}

TEST_F(OpsTest, BytesWrittenAnywhereWithoutARebuild) {
    SetText(Header(10, "n") + "hi");
    Exec(AddLogic("VTWB", lv, Reg('p'), Reg(12)));  // a header byte: the box's state
    Exec(AddLogic("VTWB", lv, Reg(256 + 'q'), Reg(13)));
    EXPECT_EQ(text()[12], 'p');
    EXPECT_EQ(text()[13], 'q');
    EXPECT_EQ(Redraws(), 0);
}

TEST_F(OpsTest, BytesAndLengthReadBack) {
    SetText(std::string("A\xC8z", 3));
    EXPECT_EQ(RunOp(AddLogic("VTRC", lv)), 'A');
    EXPECT_EQ(RunOp(AddLogic("VTRC", lv, Reg(1))), 200);  // unsigned
    EXPECT_EQ(RunOp(AddLogic("VTRC", lv, Reg(3))), 0);
    EXPECT_EQ(RunOp(AddLogic("VTRC", lv, Reg(1023))), 0);
    int32_t length = AddLogic("VTRL", lv);
    EXPECT_EQ(RunOp(length), 3);
    SetText("");
    EXPECT_EQ(RunOp(length), 0);
    std::memset(text(), 'w', kVertTextBytes);
    EXPECT_EQ(RunOp(length), 1024);
}

TEST_F(OpsTest, ATextOperandThatNamesNoVertChangesNothing) {
    int32_t nothing = Holder(70000);
    SetText("Hello");
    for (const char* opcode : {"VTWF", "VTWC", "VTWB", "VTRC", "VTRL"}) {
        SCOPED_TRACE(opcode);
        int32_t t = AddLogic(opcode, nothing, Reg(1), Reg(1), {.v = 5});
        Exec(t);
        EXPECT_EQ(Colour(t), kLogicErrorColour);
        EXPECT_EQ(Value(t), 5);
    }
    EXPECT_EQ(Text(6), std::string("Hello\0", 6));
    EXPECT_EQ(Redraws(), 0);
}

// Through the interpreter's own passes: the opcodes are edge-triggered, so validation makes them
// pre-pass logics that run once per frame.
TEST_F(OpsTest, OpcodesRunThroughTheInterpreter) {
    phys.physicsbusy.store(1);
    Type('k');
    int32_t kpbr = AddLogic("KPBR");
    int32_t w = AddLogic("VTWC", lv, Reg('k'));
    int32_t length = AddLogic("VTRL", lv);
    SetText("");
    ASSERT_EQ(RunLogicFrames(1), 1);
    EXPECT_EQ(Value(kpbr), 'k');
    EXPECT_EQ(store.logics.edge[w], 1);
    EXPECT_EQ(Operand(w, 4), -1);
    EXPECT_EQ(text()[0], 'k');
    // The pre-pass order is shuffled: by the second frame the reader has seen the first's write.
    ASSERT_EQ(RunLogicFrames(1), 1);
    EXPECT_EQ(Value(length), 1);
    EXPECT_EQ(Value(kpbr), 0);
    EXPECT_EQ(Redraws(), 1);  // written once, the same character afterwards
}

// ---------------------------------------------------------------------------------------------
// The pre-pass order
// ---------------------------------------------------------------------------------------------

// Frames of the pre-pass alone, each after its own shuffle, from one generator seeded as the
// deterministic physics thread seeds its own.
class PrePassTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        SeedRandom(rng, 17);
        phys.physicsbusy.store(1);
    }
    void Frames(int32_t n) {
        if (!prepared) {
            ASSERT_EQ(PrepareLogics(), 0);
            prepared = true;
        }
        for (int32_t f = 0; f < n; ++f) {
            ShuffleLogicOrder(rng);
            RunLogics(0, 1, &rng, 1);
        }
    }
    RandomState rng;
    bool prepared = false;
};

// A focused edit box and its key reader, both in the pre-pass as a form has them: each key typed,
// with a few frames between keys as at a person's pace, reaches the box exactly once, whichever of
// the two the shuffle visits first.
TEST_F(PrePassTest, AnEditBoxTakesEveryTypedKeyOnce) {
    SetText("<tb:020 01n0e000 04 000000 FFFFFF 000 000 00>");
    const int32_t kpbr = AddLogic("KPBR", -1, -1, -1, {.edge = 1});
    const int32_t box = AddLogic("EDBOX", vert, kpbr, -1, {.edge = 1});
    SetOperand(kpbr, 2, box);  // the box has the focus
    for (int32_t i = 0; i < 4; ++i) Reg(i);  // more logics for the shuffle to place
    ASSERT_NO_FATAL_FAILURE(Frames(2));
    // Each string replaces the last: a character typed into the focused box starts a new text;
    // Enter ends the edit.
    for (const std::string typed : {"abcdefghij", "klmnopqrst", "xy"}) {
        for (char k : typed) {
            Type(static_cast<unsigned char>(k));
            ASSERT_NO_FATAL_FAILURE(Frames(3));
        }
        FilterLogicInput(1, {1, kMsgKeyDown, kVkEnter, 0, 0});
        ASSERT_NO_FATAL_FAILURE(Frames(3));
        EXPECT_EQ(std::string(text() + kTextBoxHeaderLength), typed);
        EXPECT_EQ(std::string(text() + kTbCaret, 3), "001") << typed << ": the edit did not end";
    }
}

// A click reader and the readers of the point it took, all in the pre-pass: every frame's click
// point is read in the frame that took it.
TEST_F(PrePassTest, TheClickPointIsThatOfThisFramesClick) {
    shell.states.x = 0;
    shell.states.y = 0;
    shell.states.zoom = 1;
    const int32_t mcbr = AddLogic("MCBR", Reg(0), -1, -1, {.edge = 1});
    const int32_t mx = AddLogic("MCBRX", -1, -1, -1, {.edge = 1});
    const int32_t my = AddLogic("MCBRY", -1, -1, -1, {.edge = 1});
    for (int32_t i = 0; i < 4; ++i) Reg(i);
    for (int32_t f = 0; f < 30; ++f) {
        SCOPED_TRACE(f);
        Click(kMsgLButtonDown, 400 + f, 300 - f);  // f right of and f above the view's centre
        ASSERT_NO_FATAL_FAILURE(Frames(1));
        ASSERT_EQ(Value(mcbr), 146);
        EXPECT_FLOAT_EQ(Value(mx), static_cast<float>(f));
        EXPECT_FLOAT_EQ(Value(my), static_cast<float>(f));
    }
}

}  // namespace
