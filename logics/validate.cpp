/*
 * Decides whether a logic may run by holding its operands against the signature of its opcode,
 * then applying extra rules for XCPY, XEQ, EDBOX and EDCLK. The first rule that fails ends the
 * check through Refuse, which disables the logic and replaces the error text. Passing is not free
 * of effects either: an edge-triggered logic can have its edge and fourth operand rewritten. The
 * error text is one buffer shared between threads, and its readers and writers take the same spin
 * lock.
 */
#include "logics/validate.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "logics/textbox.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/store.h"

namespace {

// The index is tested first, and && keeps the vert array from being read with a bad one.
bool HoldsTextBox(int32_t vert) { return IsVert(vert) && IsTextBox(store.verts.ctfn[vert].bytes); }

bool IsEdbox(int32_t i) { return IsLogic(i) && LogicType(i) == OP_EDBOX; }

// The referral rule: the operand logic must itself name an item of kind `letter`. Its own l1 must
// also lie inside that kind's count: an l1 that is merely set could name an item past the end when
// the referred logic is disabled (disabled logics are not checked) or was rewritten while disabled.
bool ReferralHolds(int32_t operand, char letter) {
    // A negative operand passes here because the caller has already decided, from the mask letter,
    // whether the operand may be missing.
    if (letter == '-' || operand < 0) return true;
    if (!IsLogic(operand)) return false;
    int32_t type = LogicType(operand);
    if (!IsOpcode(type) || L1Kind(type) != letter) return false;
    int32_t l1 = LogicOperand(operand, 1);
    return l1 >= 0 && l1 < CountOfKindLetter(letter);
}

// Fails the logic with its message: disabled, the disabled colour, the text replaced.
int32_t Refuse(int32_t logic, const char* format, int32_t a, int32_t b) {
    // The formats take the logic number and one or two values; where a message has a single value,
    // callers pass 0 for b and it goes unprinted. The result is 1 so that a check can return the
    // call directly.
    SetLogicEnabled(logic, 0);
    SetLogicColour(logic, kLogicDisabledColour);
    SetLogicErrorText(format, logic, a, b);
    return 1;
}

int32_t CheckEdbox(int32_t i, int32_t veb, int32_t lkp, int32_t lextra) {
    if (!HoldsTextBox(veb)) return Refuse(i, "EDBOX invalid tb (logic %d: Veb=%d).", veb, 0);
    if (!IsLogic(lkp) || !IsOpcode(LogicType(lkp)) || L1Kind(LogicType(lkp)) != 'V')
        return Refuse(i, "EDBOX invalid Lkp (logic %d: Lkp=%d).", lkp, 0);
    int32_t vundo = LogicOperand(lkp, 1);
    // A negative Vundo means there is none and is accepted; one that is set must hold a text box
    // just as Veb must.
    if (vundo >= 0 && !HoldsTextBox(vundo))
        return Refuse(i, "EDBOX invalid Lkp.Vundo (logic %d: Lkp.Vundo=%d).", vundo, 0);
    if (lextra >= 0) {
        if (!IsLogic(lextra)) return Refuse(i, "Invalid out1 parameter (logic %d: L3=%d).", lextra, 0);
        int32_t n = LogicOperand(lextra, 2);
        if (n >= 0) {
            // Lextra's opcode need not name a logic in l2, so nothing has bounded this index yet.
            if (!IsLogic(n)) return Refuse(i, "Invalid out1 parameter (logic %d: L3=%d).", lextra, 0);
            // Once Lextra names a logic in its l2, both neighbours are required: neither test
            // makes an exception for an operand left unset.
            int32_t shifttab = LogicOperand(n, 2), tab = LogicOperand(n, 3);
            if (!IsEdbox(shifttab))
                return Refuse(i, "EDBOX invalid shift-tab edbox pointer (logic %d: Lextra.L2.L2=%d).", shifttab, 0);
            if (!IsEdbox(tab))
                return Refuse(i, "EDBOX invalid tab edbox pointer (logic %d: Lextra.L2.L3=%d).", tab, 0);
        }
    }
    return 0;
}

}  // namespace

// Letters are case-sensitive: 's' counts sticks and 'S' springs. The -1 for an unknown letter
// makes an `index < count` test fail for 0 and up, and for a missing operand of -1 too.
int32_t CountOfKindLetter(char letter) {
    const Store& s = store;
    switch (letter) {
        case 'V': return s.nof_verts;
        case 'L': return s.nof_logics;
        case 'r': return s.nof_rods;
        case 's': return s.nof_sticks;
        case 'S': return s.nof_springs;
        case 'P': return s.nof_pins;
        case 'A': return s.nof_anchors;
        case 'C': return s.nof_charges;
        case 'H': return s.nof_heats;
        case 'h': return s.nof_hslots;
        case 'v': return s.nof_vslots;
        case 'R': return s.nof_rockets;
        case 'O': return s.nof_objs;
        default: return -1;
    }
}

int32_t ValidateLogic(int32_t i, int32_t force) {
    if (!IsLogic(i)) return 1;
    if (force != 0) {
        // This return leaves the error text as it is, so the message of the earlier failure is not
        // overwritten.
        if (LogicColour(i) == kLogicErrorColour) return 1;
    } else if (!LogicEnabled(i)) {
        return 0;
    }
    int32_t type = LogicType(i);
    if (!IsOpcode(type)) return Refuse(i, "Invalid instruction type (logic %d: type=%d).", type, 0);

    int32_t l1 = LogicOperand(i, 1), l2 = LogicOperand(i, 2), l3 = LogicOperand(i, 3), l4 = LogicOperand(i, 4);
    char kind = L1Kind(type);
    if (kind != '-') {
        // The mask letter '-' makes the operand optional. With a count of 10, an l1 of -1 then
        // passes, 9 passes if its referral holds, and 10 fails. The range is tested before
        // ReferralHolds looks at the operand's logic.
        bool ok = (l1 >= 0 || MaskLetter(type, 0) == '-') && l1 < CountOfKindLetter(kind) &&
                  ReferralHolds(l1, ReferralLetter(type, 0));
        if (!ok) return Refuse(i, "Invalid in1 parameter (logic %d: L1=%d).", l1, 0);
    }
    if (L2NamesLogic(type)) {
        bool ok = (l2 >= 0 || MaskLetter(type, 1) == '-') && l2 < store.nof_logics &&
                  ReferralHolds(l2, ReferralLetter(type, 1));
        if (!ok) return Refuse(i, "Invalid in2 parameter (logic %d: L2=%d).", l2, 0);
    }
    if (L3NamesLogic(type)) {
        bool ok = (l3 >= 0 || MaskLetter(type, 2) == '-') && l3 < store.nof_logics &&
                  ReferralHolds(l3, ReferralLetter(type, 2));
        if (!ok) return Refuse(i, "Invalid out1 parameter (logic %d: L3=%d).", l3, 0);
    }
    // Only the upper bound is tested, whatever the opcode: a negative l4 means that no logic is
    // named.
    if (l4 >= store.nof_logics) return Refuse(i, "Invalid out2 parameter (logic %d: pc=%d).", l4, 0);
    // XcpyKindsDiffer also answers 1 for an operand that names no logic, so these two opcodes
    // cannot pass with one missing.
    if ((type == OP_XCPY || type == OP_XEQ) && XcpyKindsDiffer(l1, l2))
        return Refuse(i, "XCPY/XEQ parameter mismatch (logic %d: Ld=%d, Ls=%d).", l1, l2);
    // CheckEdbox has already called Refuse with a more exact message; a second Refuse here would
    // replace it.
    if (type == OP_EDBOX && CheckEdbox(i, l1, l2, l3)) return 1;
    if (type == OP_EDCLK && !IsEdbox(l1)) return Refuse(i, "EDCLK invalid Ledbox (logic %d: Ledbox=%d).", l1, 0);

    // Reached after the checks above have passed, so a refused logic keeps its edge and l4. Edge 0
    // becomes 1 and drops the trigger. Edge -2.5 becomes 2.5 when l4 is 7, but stays -2.5 when l4
    // is -1.
    if (IsEdgeTriggered(type)) {
        float edge = LogicEdge(i);
        if (edge == 0.0f) {
            StoreShared(store.logics.edge[i], 1.0f);
            SetLogicOperand(i, 4, -1);
        } else if (edge < 0.0f && l4 >= 0) {
            StoreShared(store.logics.edge[i], -edge);
        }
    }
    return 0;
}

int32_t XcpyKindsDiffer(int32_t a, int32_t b) {
    if (!IsLogic(a) || !IsLogic(b)) return 1;
    int32_t ta = LogicType(a), tb = LogicType(b);
    if (!IsOpcode(ta) || !IsOpcode(tb)) return 1;
    return L1Kind(ta) != L1Kind(tb) ? 1 : 0;
}

void SetLogicErrorText(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Formatting happens before the lock is taken, so other threads wait for a short copy only. A
    // message too long for `text` is cut here and once more to the size of the shared buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    size_t length = std::strlen(text);
    if (length > sizeof machine.errortext - 1) length = sizeof machine.errortext - 1;
    // Spins until the flag was clear. The acquire pairs with the release in clear, so each holder
    // sees the previous holder's text whole.
    while (machine.errorlock.test_and_set(std::memory_order_acquire)) {
    }
    std::memcpy(machine.errortext, text, length);
    machine.errortext[length] = '\0';
    machine.errorlock.clear(std::memory_order_release);
}

void ClearLogicErrorText() { SetLogicErrorText("No error."); }

std::string LogicErrorText() {
    while (machine.errorlock.test_and_set(std::memory_order_acquire)) {
    }
    // The string is built while the lock is held, since a writer could otherwise change the bytes
    // during the copy.
    std::string copy(machine.errortext);
    machine.errorlock.clear(std::memory_order_release);
    return copy;
}
