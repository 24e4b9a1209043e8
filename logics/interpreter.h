// The logic interpreter: the passes that run the scene's logics inside every physics frame, and the
// procedures the opcode handlers share (error, halt, revalidation sweep, sprite redraw request,
// checked operand access).
//
// Pass kinds, chosen by the caller:
//   pre-pass      RunLogics(0, 1, rng, 1) on the physics thread: logics with edge != 0 and no
//                 trigger logic (l4 < 0), the ring readers before the rest
//   enable pass   RunLogics(s, N, rng, 0) with solveriter -1 (JOB_BIN): triggered logics are enabled
//                 or disabled by their trigger's value; level logics only flag the solver
//   execute pass  RunLogics(s, N, rng, 0) with solveriter 0 (JOB_PAIRS): level and triggered logics run
//   solver        RunLogics(s, N, rng, 0) in iterations 1 .. itersextra + 9 while logicsinsolver
#pragma once

#include <cstdint>

#include "model/store.h"

struct RandomState;

// One pass over slice `slice` of `count` slices of the visiting order.
void RunLogics(int32_t slice, int32_t count, RandomState* rng, int32_t prepass);

// The preparation after an edit: identity visiting order, "No error.", every logic validated and
// coloured. Returns 1 when a failure halted the physics ("Halt on bad logic").
int32_t PrepareLogics();
// The per-frame Fisher-Yates shuffle of the visiting order, with the physics thread's generator.
void ShuffleLogicOrder(RandomState& rng);

// Fills the frame's logic hooks (`enginehooks.logics`) with the three functions above.
void InstallLogicHooks();

// ---------------------------------------------------------------------------------------------
// For the opcode handlers
// ---------------------------------------------------------------------------------------------

// The logic being run. Its operands are read once before the handler starts, so a handler works
// on one consistent set even while another slice rewrites them.
struct OpContext {
    int32_t t;           // the running logic
    int32_t type;
    int32_t l[4];        // l1 .. l4 as read at the start
    RandomState* rng;    // the running thread's generator
    int32_t halted;      // set when a halt ended the pass: the pass returns at once
};

using OpHandler = void (*)(OpContext& c);

// Each opcode family fills its rows of the handler table; a row left empty executes nothing.
void AddValueHandlers(OpHandler* table);
void AddReferenceHandlers(OpHandler* table);
void AddItemHandlers(OpHandler* table);
void AddRequestHandlers(OpHandler* table);
void AddInputHandlers(OpHandler* table);
void AddTextHandlers(OpHandler* table);

// The logic error procedure: disables and reddens the running logic, writes the message (its first
// number is always the running logic) and, with "Halt on bad logic", halts (c.halted set).
void LogicError(OpContext& c, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The halt procedure: abandon the frame, stop the physics, end the solver iterations and ask the
// GUI thread to pause. Returns 1.
int32_t HaltPhysics();

// The revalidation sweep after an operand changed: every enabled logic validated again, failures
// reddened; returns 1 when a failure halted (the pass must return).
int32_t RevalidateLogics();
// The same, noting a halt in the context.
void RevalidateAfterChange(OpContext& c);

// The link display refresh after a logic changed a drawn link, while links are shown.
void RequestLinkRefresh();

// Queues a rebuild of a vert's sprite from its text, once per vert until served.
void RequestSpriteRedraw(int32_t vert, int32_t requestclass);

// Checked access to what an operand names. Every index that comes out of logic data is checked
// against the current count before use: validation alone cannot vouch for it, since disabled
// logics are accepted unchecked and operands change while other slices run. A failed check is a
// logic error with the message of that operand ("Invalid in1 parameter ..." for l1, in2 for l2,
// out1 for l3) and returns false.
//   operand: 0, 1, 2 for l1, l2, l3.
bool OperandLogic(OpContext& c, int32_t operand, int32_t* logic);
// The item of kind `letter` that the operand logic refers to (its own l1).
bool ReferredItem(OpContext& c, int32_t operand, char letter, int32_t* item);
// The value of the operand logic.
bool OperandValue(OpContext& c, int32_t operand, float* value);
