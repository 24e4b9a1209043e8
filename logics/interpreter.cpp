#include "logics/interpreter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "engine/hooks.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/random.h"
#include "logics/database.h"
#include "logics/validate.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/shell.h"
#include "model/store.h"


namespace {

struct HandlerTable {
    OpHandler at[kOpcodeCount] = {};
    HandlerTable() {
        AddValueHandlers(at);
        AddReferenceHandlers(at);
        AddItemHandlers(at);
        AddRequestHandlers(at);
        AddInputHandlers(at);
        AddTextHandlers(at);
        AddDatabaseHandlers(at);
    }
};
const HandlerTable handlers;

// Stores only what changes: every enable pass disables the logics whose trigger does not match,
// and rewriting unchanged flags would dirty their lines for every other slice.
void SetState(int32_t t, uint8_t enabled, uint32_t colour) {
    if (LogicEnabled(t) != enabled) SetLogicEnabled(t, enabled);
    if (LogicColour(t) != colour) SetLogicColour(t, colour);
}

void Disable(int32_t t, uint32_t colour) { SetState(t, 0, colour); }

enum PassKind { PASS_PRE, PASS_ENABLE, PASS_EXECUTE, PASS_SOLVER };

// Runs t when it is enabled, then applies the after-execution rule: outside the pre-pass a logic
// with a positive edge runs once and is disabled again, also after an error. Returns 1 when a
// halt ended the pass.
int32_t Run(int32_t t, RandomState* rng, PassKind pass) {
    if (!LogicEnabled(t)) return 0;
    int32_t type = LogicType(t);
    if (IsOpcode(type) && handlers.at[type]) {
        // Only edge-triggered opcodes enable logics or change edges and triggers; one running in
        // the solver iterations can change what runs there, so the gathered lists no longer hold.
        if (pass == PASS_SOLVER && IsEdgeTriggered(type) && !machine.solverlistunusable.load(std::memory_order_relaxed))
            machine.solverlistunusable.store(1, std::memory_order_relaxed);
        OpContext c{t, type, {LogicOperand(t, 1), LogicOperand(t, 2), LogicOperand(t, 3), LogicOperand(t, 4)}, rng, 0};
        handlers.at[type](c);
        if (c.halted) return 1;
    }
    if (pass != PASS_PRE && LogicEdge(t) > 0.0f) Disable(t, kLogicDisabledColour);
    return 0;
}

void FlagSolver() {
    // Every enabled level logic passes here in every enable pass; test before writing so the
    // threads do not fight over the line.
    if (!kern.frame.logicsinsolver.load(std::memory_order_relaxed)) kern.frame.logicsinsolver.exchange(1);
}

// The enable rule for a triggered logic (edge != 0, l4 >= 0). Returns 1 when a halt ended the pass.
int32_t ApplyEnableRule(int32_t t, float edge, int32_t l4) {
    if (l4 >= store.nof_logics) {
        Disable(t, kLogicErrorColour);
        SetLogicErrorText("Invalid pc (logic %d: pc=%d).", t, l4);
        return machine.haltbadlogic.load() ? HaltPhysics() : 0;
    }
    float w = LogicValue(l4);
    if (!(w == edge || w == -edge)) {
        Disable(t, kLogicDisabledColour);
        return 0;
    }
    if (ValidateLogic(t, 1)) {
        Disable(t, kLogicErrorColour);
        return machine.haltbadlogic.load() ? HaltPhysics() : 0;
    }
    SetState(t, 1, kLogicEnabledColour);
    if (edge < 0.0f) FlagSolver();
    return 0;
}

// Selects and runs the logic at one position of the order. Returns 1 when a halt ended the pass.
int32_t Visit(int32_t t, int32_t n, RandomState* rng, PassKind pass) {
    // A halt in another slice abandons the frame; the rest of this slice would be wasted.
    if (kern.frame.logicabort.load(std::memory_order_relaxed)) return 1;
    if (t >= n) return 0;  // an order not rebuilt since the count changed
    if (LogicColour(t) == kLogicErrorColour) return 0;
    float edge = LogicEdge(t);
    int32_t l4 = LogicOperand(t, 4);
    if (pass == PASS_PRE) {
        if (edge == 0.0f || l4 >= 0) return 0;
        return Run(t, rng, pass);
    }
    if (edge == 0.0f) {
        if (pass == PASS_ENABLE) {
            if (LogicEnabled(t)) FlagSolver();
            return 0;
        }
    } else {
        if (l4 < 0) return 0;  // a pre-pass logic
        if (pass == PASS_ENABLE) return ApplyEnableRule(t, edge, l4);
    }
    return Run(t, rng, pass);
}

// Whether t can run in solver iteration 2 or later, judged right after its visit in iteration 1:
// an enabled logic that is not in error, level or with a negative (or NaN) edge and a trigger.
// Nothing but an edge-triggered opcode enables a logic, clears an error or changes an edge or a
// trigger, and one that runs in the solver iterations makes the lists unusable (Run); so what is
// left out here stays unable to run for the rest of the frame.
bool MayRunInLaterIterations(int32_t t) {
    if (!LogicEnabled(t) || LogicColour(t) == kLogicErrorColour) return false;
    float edge = LogicEdge(t);
    if (edge == 0.0f) return true;
    return !(edge > 0.0f) && LogicOperand(t, 4) >= 0;
}

// The logics that take codes out of the key and click rings, or empty them. The pre-pass runs
// them before its other logics, so that what reads their values in the same pass (an edit box
// the code its key reader took, MCBRX the point of the click MCBR took) gets this frame's: in
// one shuffled order a box ran before its reader in about half the frames and typed keys came
// twice or not at all. Within each group the shuffled order holds.
bool MovesARingTail(int32_t type) {
    return type == OP_KPBR || type == OP_KPBC || type == OP_MCBR || type == OP_MCBC;
}

// The pre-pass over positions start .. end - 1: the ring readers first, then the rest. Returns 1
// when a halt ended the pass.
int32_t RunPrePass(int32_t start, int32_t end, int32_t n, RandomState* rng) {
    for (bool readers : {true, false}) {
        for (int32_t pos = start; pos < end; ++pos) {
            int32_t t = machine.logicorder[pos];
            bool reader = t < n && MovesARingTail(LogicType(t));
            if (reader == readers && Visit(t, n, rng, PASS_PRE)) return 1;
        }
    }
    return 0;
}

const char* const kOperandMessages[3] = {
    "Invalid in1 parameter (logic %d: L1=%d).",
    "Invalid in2 parameter (logic %d: L2=%d).",
    "Invalid out1 parameter (logic %d: L3=%d).",
};

}  // namespace

void RunLogics(int32_t slice, int32_t count, RandomState* rng, int32_t prepass) {
    int32_t n = store.nof_logics;
    if (count < 1 || slice < 0 || slice >= count) return;
    int32_t per = n / count;
    int32_t start = slice * per;
    int32_t end = slice == count - 1 ? n : start + per;
    int32_t iteration = kern.frame.solveriter.load();
    PassKind pass = prepass ? PASS_PRE : iteration < 0 ? PASS_ENABLE : iteration == 0 ? PASS_EXECUTE : PASS_SOLVER;
    bool listed = slice < kSolverListSlices;
    LogicMachine::SolverSlice* list = listed ? &machine.solverslices[slice] : nullptr;
    if (pass == PASS_PRE) {
        if (RunPrePass(start, end, n, rng)) return;
    } else if (pass == PASS_SOLVER && iteration >= 2 && listed && list->logics == n && list->slices == count &&
        !machine.solverlistunusable.load(std::memory_order_relaxed)) {
        for (int32_t k = 0; k < list->length; ++k)
            if (Visit(machine.logicorder[machine.solverlist[start + k]], n, rng, pass)) return;
    } else {
        bool gather = pass == PASS_SOLVER && iteration == 1 && listed;
        int32_t length = 0;
        for (int32_t pos = start; pos < end; ++pos) {
            int32_t t = machine.logicorder[pos];
            if (Visit(t, n, rng, pass)) return;
            if (gather && t < n && MayRunInLaterIterations(t)) machine.solverlist[start + length++] = static_cast<uint16_t>(pos);
        }
        if (listed && (pass == PASS_EXECUTE || gather)) {
            list->length = length;
            list->logics = gather ? n : -1;
            list->slices = count;
        }
        if (pass == PASS_EXECUTE) machine.solverlistunusable.store(0, std::memory_order_relaxed);
    }
    kern.counters.tpccount.fetch_add(end - start, std::memory_order_relaxed);
}

int32_t PrepareLogics() {
    ClearLogicErrorText();
    for (LogicMachine::SolverSlice& list : machine.solverslices) list.logics = -1;
    int32_t halted = 0;
    for (int32_t i = 0; i < store.nof_logics; ++i) {
        machine.logicorder[i] = static_cast<uint16_t>(i);
        if (ValidateLogic(i, 0)) {
            SetLogicColour(i, kLogicErrorColour);
            if (machine.haltbadlogic.load()) halted = HaltPhysics();
        } else {
            SetLogicColour(i, LogicEnabled(i) ? kLogicEnabledColour : kLogicDisabledColour);
        }
    }
    return halted;
}

void ShuffleLogicOrder(RandomState& rng) { ShuffleIndices(rng, machine.logicorder, store.nof_logics); }

int32_t HaltPhysics() {
    kern.frame.logicabort.exchange(1);
    phys.physics.exchange(0);
    // To the end of the frame's relaxation passes, which ends them.
    if (kern.frame.solveriter.load() >= 0) kern.frame.solveriter.exchange(kern.frame.plan.passes);
    phys.stopreq.exchange(1);
    return 1;
}

void LogicError(OpContext& c, const char* format, ...) {
    Disable(c.t, kLogicErrorColour);
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    SetLogicErrorText("%s", text);
    if (machine.haltbadlogic.load()) c.halted = HaltPhysics();
}

int32_t RevalidateLogics() {
    for (int32_t i = 0; i < store.nof_logics; ++i) {
        if (!ValidateLogic(i, 0)) continue;
        SetLogicColour(i, kLogicErrorColour);
        if (machine.haltbadlogic.load()) return HaltPhysics();
    }
    return 0;
}

void RevalidateAfterChange(OpContext& c) {
    if (RevalidateLogics()) c.halted = 1;
}

void RequestLinkRefresh() {
    if (!LoadShared(shell.states.showlconns)) return;
    ScheduleRequest(kRequestLinks);
    phys.linkschanged.exchange(1);
}

void RequestSpriteRedraw(int32_t vert, int32_t requestclass) {
    if (vert < 0 || vert >= store.nof_verts) return;
    EnqueueDue(queues.spriteq, vert, requestclass, false, true);
}

bool OperandLogic(OpContext& c, int32_t operand, int32_t* logic) {
    int32_t i = c.l[operand];
    if (IsLogic(i)) {
        *logic = i;
        return true;
    }
    LogicError(c, kOperandMessages[operand], c.t, i);
    return false;
}

bool ReferredItem(OpContext& c, int32_t operand, char letter, int32_t* item) {
    int32_t holder;
    if (!OperandLogic(c, operand, &holder)) return false;
    int32_t i = LogicOperand(holder, 1);
    if (i >= 0 && i < CountOfKindLetter(letter)) {
        *item = i;
        return true;
    }
    LogicError(c, kOperandMessages[operand], c.t, c.l[operand]);
    return false;
}

bool OperandValue(OpContext& c, int32_t operand, float* value) {
    int32_t i;
    if (!OperandLogic(c, operand, &i)) return false;
    *value = LogicValue(i);
    return true;
}

void InstallLogicHooks() {
    enginehooks.logics.RunLogics = RunLogics;
    enginehooks.logics.PrepareLogics = PrepareLogics;
    enginehooks.logics.ShuffleLogicOrder = ShuffleLogicOrder;
}
