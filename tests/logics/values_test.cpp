// The value opcodes bit for bit: IEEE rules for NaN, infinities and signed zeros, truth values,
// truncation, colour composition, the guarded writers, enabled flags and random numbers.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/kernels.h"
#include "engine/random.h"
#include "logic_scene.h"
#include "logics/interpreter.h"
#include "logics/validate.h"
#include "model/convert.h"
#include "model/machine.h"

namespace {

// Runs single opcodes on registers and checks what they leave in the store, mostly as raw bits,
// because comparing floats would miss the sign of a zero and can never confirm a NaN. Most tests
// build a scene and call RunLogicFrames; the random number test prepares the logics itself and
// calls RunLogics with its own generator state. The tests of guarded writers and of LENW also
// follow the colour, the error text and the enabled flag, since these show which pass touched a
// logic and whether it was refused. Tests that loop over rows call SetUp again for each row to
// start from an empty scene.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Reinterprets the float without converting it, so -0.0f gives 0x80000000 where a comparison would
// call it equal to 0.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float FromBits(uint32_t b) { return std::bit_cast<float>(b); }

// One opcode with up to three register inputs. Values past `operands` are placeholders: no
// register is made for them and the operand stays -1.
struct ValueCase {
    const char* op;
    float a, b, c;
    uint32_t expected;  // bits of the result
    int32_t operands;   // 1, 2 or 3
};

class ValueOps : public LogicTest {};

TEST_F(ValueOps, ResultsFollowIeeeRulesBitForBit) {
    const float one = 1, zero = 0;
    // Some rows worked out: RGB(255, 300, -1) keeps the low byte of each channel, FF, 2C and FF,
    // under an alpha of FF. MIN of -0 and 0 gives the second operand, because neither is less than
    // the other. ABS only clears the sign bit, so 0xFFC00001 becomes 0x7FC00001 with its payload
    // kept. TRUNC gives -2^31 for anything an int32 cannot hold, NaN included.
    const ValueCase cases[] = {
        {"ADD", 1.5f, 2.25f, 0, Bits(3.75f), 2},
        {"SUB", kInf, kInf, 0, Bits(kInf - kInf), 2},
        {"MUL", -0.0f, 5, 0, Bits(-0.0f), 2},
        {"DIV", 1, 0, 0, Bits(kInf), 2},
        {"DIV", -1, 0, 0, Bits(-kInf), 2},
        {"EQ", kNaN, kNaN, 0, Bits(zero), 2},
        {"EQ", 0.0f, -0.0f, 0, Bits(one), 2},
        {"NEQ", kNaN, kNaN, 0, Bits(one), 2},
        {"LT", kNaN, 1, 0, Bits(zero), 2},
        {"LEQ", 2, 2, 0, Bits(one), 2},
        {"GT", 3, 2, 0, Bits(one), 2},
        {"GEQ", kNaN, kNaN, 0, Bits(zero), 2},
        {"IF", kNaN, 7, 9, Bits(7.0f), 3},   // a NaN condition is true
        {"IF", 0, 7, 9, Bits(9.0f), 3},
        {"NOT", kNaN, 0, 0, Bits(zero), 1},
        {"NOT", -0.0f, 0, 0, Bits(one), 1},
        {"AND", kNaN, 1, 0, Bits(one), 2},
        {"AND", 1, 0, 0, Bits(zero), 2},
        {"OR", 0, 0, 0, Bits(zero), 2},
        {"OR", 0, -3, 0, Bits(one), 2},
        {"EOR", kNaN, 0, 0, Bits(one), 2},
        {"EOR", 2, 3, 0, Bits(zero), 2},
        {"MIN", kNaN, 2, 0, Bits(2.0f), 2},   // a NaN in either gives Lb.v
        {"MIN", 2, kNaN, 0, Bits(kNaN), 2},
        {"MIN", -0.0f, 0.0f, 0, Bits(0.0f), 2},
        {"MAX", kNaN, 2, 0, Bits(2.0f), 2},
        {"MAX", 5, 2, 0, Bits(5.0f), 2},
        {"ABS", -0.0f, 0, 0, 0u, 1},
        {"ABS", FromBits(0xFFC00001u), 0, 0, 0x7FC00001u, 1},
        {"TRUNC", -2.7f, 0, 0, Bits(-2.0f), 1},
        {"TRUNC", 3e9f, 0, 0, Bits(-2147483648.0f), 1},
        {"TRUNC", kNaN, 0, 0, Bits(-2147483648.0f), 1},
        {"TRUNC", -2147483648.0f, 0, 0, Bits(-2147483648.0f), 1},
        {"RGB", 255, 300, -1, 0xFFFF2CFFu, 3},
        {"RGB", 0, 0, 0, 0xFF000000u, 3},
        {"RGB", 1e10f, 0, 0, 0xFF000000u, 3},  // red out of range: INT32_MIN shifted away
        {"EXP", 0, 0, 0, Bits(1.0f), 1},
        {"LOG", 1, 0, 0, Bits(0.0f), 1},
        {"LOG", -1, 0, 0, Bits(std::log(-1.0f)), 1},
    };
    for (const ValueCase& k : cases) {
        SetUp();
        int32_t a = Reg(k.a), b = k.operands > 1 ? Reg(k.b) : -1, c = k.operands > 2 ? Reg(k.c) : -1;
        int32_t t = AddLogic(k.op, a, b, c);
        RunLogicFrames(1);
        // IEEE leaves the sign and payload of a computed NaN open, so being a NaN is enough for
        // those rows. ABS is held to exact bits because it must change nothing but the sign.
        if (std::isnan(FromBits(k.expected)) && std::string(k.op) != "ABS")
            EXPECT_TRUE(std::isnan(Value(t))) << k.op << " " << k.a << " " << k.b;
        else
            EXPECT_EQ(ValueBits(t), k.expected) << k.op << " " << k.a << " " << k.b << " " << k.c;
    }
}

TEST_F(ValueOps, CopiesKeepColourBitsThatFormSignallingNaNs) {
    // Read as a float this has all exponent bits set and the quiet bit clear. An operation that
    // quiets the NaN would turn it into 0xFFE00000, a red of 224 instead of 160, so copying has to
    // keep the bits as they are.
    const uint32_t colour = 0xFFA00000u;  // RGB(160, 0, 0)
    int32_t source = Reg(FromBits(colour));
    int32_t copy = Reg(0), chosen = Reg(0), ifed = AddLogic("IF", Reg(1), source, Reg(0));
    AddLogic("CPY", copy, source);
    AddLogic("CPYIF", chosen, source, Reg(1));
    int32_t made = AddLogic("RGB", Reg(160), Reg(0), Reg(0));
    RunLogicFrames(1);
    EXPECT_EQ(ValueBits(copy), colour);
    EXPECT_EQ(ValueBits(chosen), colour);
    EXPECT_EQ(ValueBits(ifed), colour);
    EXPECT_EQ(ValueBits(made), colour);
}

TEST_F(ValueOps, TruncateToIntEdges) {
    // Out of range, infinite and NaN inputs all give the smallest integer. -2^31 gives it too, but
    // as its true value, so the result alone does not tell an error from that input.
    EXPECT_EQ(TruncateToInt(2147483520.0f), 2147483520);  // the largest float below 2^31
    EXPECT_EQ(TruncateToInt(2147483648.0f), INT32_MIN);
    EXPECT_EQ(TruncateToInt(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(TruncateToInt(-0.99f), 0);
    EXPECT_EQ(TruncateToInt(kInf), INT32_MIN);
    EXPECT_EQ(TruncateToInt(-kInf), INT32_MIN);
    EXPECT_EQ(TruncateToInt64(kNaN), INT64_MIN);
    EXPECT_EQ(TruncateToInt64(-3.9f), -3);
    EXPECT_EQ(TruncateToInt64(1e19f), INT64_MIN);
}

TEST_F(ValueOps, GuardedWritersRefuseADbqryTargetEvenWhenNotCopying) {
    struct Row {
        const char* op;
        const char* message;
    } rows[] = {
        {"CPY", "CPY to DBQRY forbidden (logic %d: Ld=%d)."},
        {"CPYIF", "CPYIF to DBQRY forbidden (logic %d: Ld=%d)."},
        {"INC", "INC on DBQRY forbidden (logic %d: L=%d)."},
        {"DEC", "DEC on DBQRY forbidden (logic %d: L=%d)."},
        {"INV", "INV on DBQRY forbidden (logic %d: L=%d)."},
    };
    for (const Row& r : rows) {
        SetUp();
        int32_t v = AddVert(AddObj(), 0, 0);
        // The target is disabled, so it does not run itself and the only possible change to its
        // fields would come from the opcode under test.
        int32_t db = AddLogic("DBQRY", v, -1, -1, {.enabled = false});
        // Two distinct patterns fill both fields, so a write to either one shows in the checks at
        // the end.
        store.logics.rec[db].tu = FromBits(0x12345678u);
        store.logics.rec[db].tv = FromBits(0x9ABCDEF0u);
        std::string op = r.op;
        // The CPYIF condition is 0, so nothing would be copied anyway; the refusal must come from
        // the kind of the target and not from the attempt to write.
        int32_t t = op == "CPY" ? AddLogic("CPY", db, Reg(5), -1, {.edge = 1})
                  : op == "CPYIF" ? AddLogic("CPYIF", db, Reg(5), Reg(0), {.edge = 1})  // condition false
                                  : AddLogic(r.op, db);
        RunLogicFrames(1);
        char text[256];
        std::snprintf(text, sizeof text, r.message, t, db);
        EXPECT_EQ(ErrorText(), text);
        EXPECT_EQ(Colour(t), kLogicErrorColour) << r.op;  // a pre-pass logic keeps the red
        EXPECT_EQ(Bits(store.logics.rec[db].tu), 0x12345678u) << r.op;
        EXPECT_EQ(Bits(store.logics.rec[db].tv), 0x9ABCDEF0u) << r.op;
    }
}

TEST_F(ValueOps, LenwValidatesARedLogicBeforeEnablingIt) {
    int32_t fine = AddLogic("ADD", Reg(1), Reg(2));
    int32_t broken = AddLogic("ADD", Reg(1), Reg(2));
    int32_t dropped = AddLogic("ADD", Reg(1), Reg(2));
    int32_t on = Reg(1), off = Reg(0);
    AddLogic("LENW", fine, on, -1, {.edge = 1});
    AddLogic("LENW", broken, on, -1, {.edge = 1});
    AddLogic("LENW", dropped, off, -1, {.edge = 1});
    // The first frame gives all three their normal state and value before they are made red by
    // hand.
    RunLogicFrames(1);
    // Between frames, as an error of the last frame and a rewritten operand would leave them.
    for (int32_t l : {fine, broken, dropped}) {
        store.logics.rec[l].colour = kLogicErrorColour;
        // Clears the result 3 of the first frame, so that finding 3 again proves a second run.
        store.logics.rec[l].tu = 0;
    }
    // Now only this logic would fail validation. LENW must leave it disabled and red instead of
    // enabling it.
    store.logics.l2[broken] = -1;
    RunLogicFrames(1);
    EXPECT_EQ(Colour(fine), kLogicEnabledColour);
    EXPECT_EQ(store.logics.enabled[fine], 1);
    EXPECT_EQ(Value(fine), 3);  // enabled in the pre-pass, run in the execute pass
    EXPECT_EQ(Colour(broken), kLogicErrorColour);
    EXPECT_EQ(store.logics.enabled[broken], 0);
    EXPECT_EQ(ErrorText(), "Invalid in2 parameter (logic " + std::to_string(broken) + ": L2=-1).");
    // Switching off a red logic needs no validation: it simply takes the disabled colour, and its
    // value stays at the cleared 0.
    EXPECT_EQ(Colour(dropped), kLogicDisabledColour);
    EXPECT_EQ(store.logics.enabled[dropped], 0);
    EXPECT_EQ(Value(dropped), 0);
}

TEST_F(ValueOps, RandStaysBelowOneWhereTheDoubleRoundsUp) {
    int32_t r = AddLogic("RAND");
    // RunLogics is called directly below, without RunLogicFrames, so the logics have to be
    // prepared first.
    ASSERT_EQ(PrepareLogics(), 0);
    RandomState rng;
    SeedRandom(rng, 5);
    // The next draw is 1 - 2^-32, which rounds to 1.0 in single precision.
    rng.unit = std::bit_cast<double>(0x3FF0000000000000ull | (uint64_t(0xFFFFFFFFu) << 20));
    kern.frame.solveriter.store(0);
    RunLogics(0, 1, &rng, 0);
    EXPECT_LT(Value(r), 1.0f);
    EXPECT_EQ(Value(r), std::nextafter(1.0f, 0.0f));
    for (int32_t i = 0; i < 10000; ++i) {
        RunLogics(0, 1, &rng, 0);
        ASSERT_GE(Value(r), 0.0f);
        ASSERT_LT(Value(r), 1.0f);
    }
}

TEST_F(ValueOps, FrameCounterAndEnabledFlag) {
    int32_t pf = AddLogic("PF", -1, -1, -1, {.edge = 1});
    int32_t off = AddLogic("ADD", Reg(1), Reg(1), -1, {.enabled = false});
    // Starts at 5, so the expected 0 must have been written by LENR and cannot be a leftover.
    int32_t flag = AddLogic("LENR", off, -1, -1, {.edge = 1, .v = 5});
    int32_t flag2 = AddLogic("LENR", pf, -1, -1, {.edge = 1});
    RunLogicFrames(3);
    EXPECT_EQ(Value(pf), 2);  // read in the third frame, pf counts completed frames
    EXPECT_EQ(Value(flag), 0);
    EXPECT_EQ(Value(flag2), 1);
}

}  // namespace
