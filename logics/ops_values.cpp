// Value and arithmetic opcodes: copies, arithmetic, comparisons, boolean operations, choice,
// functions, the frame counter, random numbers, colour composition and enabled flags.
//
// Values are single-precision IEEE floats; nothing here is reported but a write into a DBQRY
// logic, whose value slots hold its connection. Copies move values without arithmetic, so colour
// bits that happen to form a NaN stay as they are.
#include <bit>
#include <cmath>

#include "engine/pause.h"
#include "engine/random.h"
#include "logics/interpreter.h"
#include "logics/validate.h"
#include "model/convert.h"
#include "model/machine.h"
#include "model/opcodes.h"

namespace {

float Truth(bool b) { return b ? 1.0f : 0.0f; }
bool IsTrue(float v) { return v != 0.0f; }  // NaN is true

// Own-value opcodes of two operands: v := f(La.v, Lb.v).
template <float (*F)(float, float)>
void Binary(OpContext& c) {
    float a, b;
    if (!OperandValue(c, 0, &a) || !OperandValue(c, 1, &b)) return;
    SetLogicValue(c.t, F(a, b));
}

template <float (*F)(float)>
void Unary(OpContext& c) {
    float a;
    if (!OperandValue(c, 0, &a)) return;
    SetLogicValue(c.t, F(a));
}

float Add(float a, float b) { return a + b; }
float Sub(float a, float b) { return a - b; }
float Mul(float a, float b) { return a * b; }
float Div(float a, float b) { return a / b; }
float Eq(float a, float b) { return Truth(a == b); }
float Neq(float a, float b) { return Truth(a != b); }
float Lt(float a, float b) { return Truth(a < b); }
float Leq(float a, float b) { return Truth(a <= b); }
float Gt(float a, float b) { return Truth(a > b); }
float Geq(float a, float b) { return Truth(a >= b); }
float And(float a, float b) { return Truth(IsTrue(a) && IsTrue(b)); }
float Or(float a, float b) { return Truth(IsTrue(a) || IsTrue(b)); }
float Eor(float a, float b) { return Truth((a == 0.0f) != (b == 0.0f)); }
// Written out: std::min, std::max and fmin choose differently when a NaN is involved.
float Min(float a, float b) { return a < b ? a : b; }
float Max(float a, float b) { return a > b ? a : b; }

float Not(float a) { return Truth(a == 0.0f); }
float Trunc(float a) { return static_cast<float>(TruncateToInt(a)); }
float Exp(float a) { return std::exp(a); }
float Log(float a) { return std::log(a); }
float Abs(float a) { return std::bit_cast<float>(std::bit_cast<uint32_t>(a) & 0x7FFFFFFFu); }

// The logic at `operand` as a write target; a DBQRY target is refused with `message`.
bool WritableTarget(OpContext& c, int32_t operand, const char* message, int32_t* target) {
    if (!OperandLogic(c, operand, target)) return false;
    if (LogicType(*target) != OP_DBQRY) return true;
    LogicError(c, message, c.t, *target);
    return false;
}

void Cpy(OpContext& c) {
    int32_t d;
    float s;
    if (!WritableTarget(c, 0, "CPY to DBQRY forbidden (logic %d: Ld=%d).", &d) || !OperandValue(c, 1, &s)) return;
    SetLogicValue(d, s);
}

void CpyIf(OpContext& c) {
    int32_t d;
    float s, b;
    // The target is tested first, whatever the condition.
    if (!WritableTarget(c, 0, "CPYIF to DBQRY forbidden (logic %d: Ld=%d).", &d)) return;
    if (!OperandValue(c, 1, &s) || !OperandValue(c, 2, &b)) return;
    if (IsTrue(b)) SetLogicValue(d, s);
}

void If(OpContext& c) {
    float b, yes, no;
    if (!OperandValue(c, 0, &b) || !OperandValue(c, 1, &yes) || !OperandValue(c, 2, &no)) return;
    SetLogicValue(c.t, IsTrue(b) ? yes : no);
}

template <float (*F)(float)>
void GuardedUpdate(OpContext& c, const char* message) {
    int32_t l;
    if (!WritableTarget(c, 0, message, &l)) return;
    SetLogicValue(l, F(LogicValue(l)));
}
float PlusOne(float v) { return v + 1.0f; }
float MinusOne(float v) { return v - 1.0f; }
void Inc(OpContext& c) { GuardedUpdate<PlusOne>(c, "INC on DBQRY forbidden (logic %d: L=%d)."); }
void Dec(OpContext& c) { GuardedUpdate<MinusOne>(c, "DEC on DBQRY forbidden (logic %d: L=%d)."); }
void Inv(OpContext& c) { GuardedUpdate<Not>(c, "INV on DBQRY forbidden (logic %d: L=%d)."); }

void Pf(OpContext& c) { SetLogicValue(c.t, static_cast<float>(phys.pf.load(std::memory_order_relaxed))); }

void Lenw(OpContext& c) {
    int32_t l;
    float b;
    if (!OperandLogic(c, 0, &l) || !OperandValue(c, 1, &b)) return;
    if (!IsTrue(b)) {
        SetLogicEnabled(l, 0);
        SetLogicColour(l, kLogicDisabledColour);
        return;
    }
    // The disabled colour first: it lifts an error colour, so validation judges the logic anew.
    SetLogicColour(l, kLogicDisabledColour);
    if (ValidateLogic(l, 1)) {
        SetLogicColour(l, kLogicErrorColour);
        if (machine.haltbadlogic.load()) c.halted = HaltPhysics();
        return;
    }
    SetLogicEnabled(l, 1);
    SetLogicColour(l, kLogicEnabledColour);
}

void Lenr(OpContext& c) {
    int32_t l;
    if (!OperandLogic(c, 0, &l)) return;
    SetLogicValue(c.t, LogicEnabled(l) ? 1.0f : 0.0f);
}

void Rgb(OpContext& c) {
    float r, g, b;
    if (!OperandValue(c, 0, &r) || !OperandValue(c, 1, &g) || !OperandValue(c, 2, &b)) return;
    // Red is shifted unmasked, as a 32-bit pattern.
    uint32_t bits = 0xFF000000u | static_cast<uint32_t>(TruncateToInt(r)) << 16 |
                    (static_cast<uint32_t>(TruncateToInt(g)) & 255u) << 8 |
                    (static_cast<uint32_t>(TruncateToInt(b)) & 255u);
    SetLogicValue(c.t, std::bit_cast<float>(bits));
}

void Rand(OpContext& c) {
    if (!c.rng) return;
    // The generator gives a double below 1, but the 128 largest of its values round up to 1.0 in
    // single precision; they give the largest float below 1 instead, so a value scaled by n and
    // truncated stays below n.
    float v = static_cast<float>(RandomUnit(*c.rng));
    if (v >= 1.0f) v = std::nextafter(1.0f, 0.0f);
    SetLogicValue(c.t, v);
}

}  // namespace

void AddValueHandlers(OpHandler* table) {
    table[OP_CPY] = Cpy;
    table[OP_ADD] = Binary<Add>;
    table[OP_SUB] = Binary<Sub>;
    table[OP_MUL] = Binary<Mul>;
    table[OP_DIV] = Binary<Div>;
    table[OP_EQ] = Binary<Eq>;
    table[OP_NEQ] = Binary<Neq>;
    table[OP_LT] = Binary<Lt>;
    table[OP_LEQ] = Binary<Leq>;
    table[OP_GT] = Binary<Gt>;
    table[OP_GEQ] = Binary<Geq>;
    table[OP_IF] = If;
    table[OP_PF] = Pf;
    table[OP_INC] = Inc;
    table[OP_DEC] = Dec;
    table[OP_INV] = Inv;
    table[OP_NOT] = Unary<Not>;
    table[OP_AND] = Binary<And>;
    table[OP_OR] = Binary<Or>;
    table[OP_EOR] = Binary<Eor>;
    table[OP_LENW] = Lenw;
    table[OP_LENR] = Lenr;
    table[OP_CPYIF] = CpyIf;
    table[OP_RGB] = Rgb;
    table[OP_RAND] = Rand;
    table[OP_TRUNC] = Unary<Trunc>;
    table[OP_EXP] = Unary<Exp>;
    table[OP_ABS] = Unary<Abs>;
    table[OP_MIN] = Binary<Min>;
    table[OP_MAX] = Binary<Max>;
    table[OP_LOG] = Unary<Log>;
}
