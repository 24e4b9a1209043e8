// Reference and logic-field opcodes: references (the l1 operands) treated as data, the operands of
// referred logics read and written, and the position, type and enabled flag of referred logics.
//
// Every opcode that changes an operand ends with the revalidation sweep, which reddens whatever
// the change made invalid. LL.L below is the logic that operand logic LL refers to.
#include "logics/interpreter.h"
#include "model/convert.h"
#include "model/machine.h"
#include "model/opcodes.h"

namespace {

void Xcpy(OpContext& c) {
    int32_t d, s;
    if (!OperandLogic(c, 0, &d) || !OperandLogic(c, 1, &s)) return;
    bool forward = true;
    if (c.l[2] >= 0) {
        float dir;
        if (!OperandValue(c, 2, &dir)) return;
        int32_t k = TruncateToInt(dir);
        if (k == 0) return;
        if (k != 1 && k != -1) {
            LogicError(c, "XCPY invalid Lrev par (logic %d: Lrev=%d).", c.t, k);
            return;
        }
        forward = k == 1;
    }
    if (forward) SetLogicOperand(d, 1, LogicOperand(s, 1));
    else SetLogicOperand(s, 1, LogicOperand(d, 1));
    RevalidateAfterChange(c);
    if (!c.halted) RequestLinkRefresh();
}

// LLnR: own l1 := LL.L.Ln, with LL in l2.
template <int32_t N>
void ReadReferredOperand(OpContext& c) {
    int32_t target;
    if (!ReferredItem(c, 1, 'L', &target)) return;
    SetLogicOperand(c.t, 1, LogicOperand(target, N));
    RevalidateAfterChange(c);
}

// LLnW: LL.L.Ln := LLn.L1, with LL in l1 and LLn in l2.
template <int32_t N>
void WriteReferredOperand(OpContext& c) {
    int32_t target, source;
    if (!ReferredItem(c, 0, 'L', &target) || !OperandLogic(c, 1, &source)) return;
    SetLogicOperand(target, N, LogicOperand(source, 1));
    RevalidateAfterChange(c);
}

void Xeq(OpContext& c) {
    int32_t a, b;
    if (!OperandLogic(c, 0, &a) || !OperandLogic(c, 1, &b)) return;
    SetLogicValue(c.t, LogicOperand(a, 1) == LogicOperand(b, 1) ? 1.0f : 0.0f);
}

void Xnul(OpContext& c) {
    int32_t a;
    if (!OperandLogic(c, 0, &a)) return;
    SetLogicValue(c.t, LogicOperand(a, 1) < 0 ? 1.0f : 0.0f);
}

// LEDR reads the enabled flag, whatever its description says about the edge.
void Ledr(OpContext& c) {
    int32_t target;
    if (!ReferredItem(c, 0, 'L', &target)) return;
    SetLogicValue(c.t, LogicEnabled(target) ? 1.0f : 0.0f);
}

void Ltr(OpContext& c) {
    int32_t target;
    if (!ReferredItem(c, 0, 'L', &target)) return;
    SetLogicValue(c.t, static_cast<float>(LogicType(target)));
}

// LEDW and LTW store nothing: a rewritten type would reinterpret a logic's value slots (a DBQRY
// keeps its connection there). They keep their sweep.
void SweepOnly(OpContext& c) { RevalidateAfterChange(c); }

float& SymbolCoordinate(int32_t logic, int32_t axis) {
    PointVertex& r = store.logics.rec[logic];
    return axis == 0 ? r.x : axis == 1 ? r.y : r.z;
}

template <int32_t Axis>
void WriteSymbol(OpContext& c) {
    int32_t target;
    float v;
    if (!ReferredItem(c, 0, 'L', &target) || !OperandValue(c, 1, &v)) return;
    StoreShared(SymbolCoordinate(target, Axis), v);
}

template <int32_t Axis>
void ReadSymbol(OpContext& c) {
    int32_t target;
    if (!ReferredItem(c, 0, 'L', &target)) return;
    SetLogicValue(c.t, LoadShared(SymbolCoordinate(target, Axis)));
}

}  // namespace

void AddReferenceHandlers(OpHandler* table) {
    table[OP_XCPY] = Xcpy;
    table[OP_LL1R] = ReadReferredOperand<1>;
    table[OP_LL2R] = ReadReferredOperand<2>;
    table[OP_LL3R] = ReadReferredOperand<3>;
    table[OP_LL4R] = ReadReferredOperand<4>;
    table[OP_XEQ] = Xeq;
    table[OP_XNUL] = Xnul;
    table[OP_LL1W] = WriteReferredOperand<1>;
    table[OP_LL2W] = WriteReferredOperand<2>;
    table[OP_LL3W] = WriteReferredOperand<3>;
    table[OP_LL4W] = WriteReferredOperand<4>;
    table[OP_LEDR] = Ledr;
    table[OP_LTR] = Ltr;
    table[OP_LEDW] = SweepOnly;
    table[OP_LTW] = SweepOnly;
    table[OP_LXW] = WriteSymbol<0>;
    table[OP_LYW] = WriteSymbol<1>;
    table[OP_LZW] = WriteSymbol<2>;
    table[OP_LXR] = ReadSymbol<0>;
    table[OP_LYR] = ReadSymbol<1>;
    table[OP_LZR] = ReadSymbol<2>;
}
