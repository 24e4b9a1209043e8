// The logic machine's state: what the interpreter passes share across every physics thread.
//
// Logics run on all physics threads at once without locks. Any logic may read or write values,
// operands, flags and item fields that a logic of another slice touches in the same pass; each
// such access is a whole 8- or 32-bit load or store through LoadShared / StoreShared (relaxed
// atomics: plain moves on x86-64), so a reader sees the old or the new value and the program stays
// defined. Counters and flags that steer the frame change by atomic exchange or add.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/store.h"

// A logic's colour is also its state.
constexpr uint32_t kLogicErrorColour = 0xFFFF0000u;     // in error: skipped until the next edit
constexpr uint32_t kLogicEnabledColour = 0xFFF0FFD0u;
constexpr uint32_t kLogicDisabledColour = 0xFFC0C0D0u;

constexpr int32_t kLogicErrorTextSize = 512;
constexpr int32_t kSolverListSlices = 256;

// The frame values the passes steer by (`solveriter`, `logicsinsolver`, `logicabort`) belong to
// the physics frame's context (engine/kernels.h, `kern.frame`), the work counter `tpccount` to
// its statistics (`kern.counters`).
struct LogicMachine {
    uint16_t logicorder[kItemLimit];  // visiting order; identity after an edit, shuffled each frame
                                      // by the physics thread; read by every slice
    std::atomic<int32_t> haltbadlogic{0};    // menu setting "Halt on bad logic", not saved

    // The positions of `logicorder` that may still run in solver iterations 2 and later, gathered
    // per slice by the slice's first solver iteration (kept in the slice's own range, in order).
    // Only edge-triggered opcodes can make a logic runnable, and any of them running in a solver
    // iteration makes the lists unusable for the frame; so later iterations visit only these.
    // A slice's list is also unusable when its slice count or logic count differ.
    uint16_t solverlist[kItemLimit];
    struct alignas(64) SolverSlice {
        int32_t length = 0;
        int32_t logics = -1;  // nof_logics when gathered; -1: not gathered this frame
        int32_t slices = 0;
    } solverslices[kSolverListSlices];
    std::atomic<int32_t> solverlistunusable{0};

    // The last logic error message; "No error." after every edit. Writers format first and copy
    // under the flag, so a message is never interleaved with another.
    char errortext[kLogicErrorTextSize] = "No error.";
    std::atomic_flag errorlock = ATOMIC_FLAG_INIT;

};

extern LogicMachine machine;

// Fields of logic i, read and written as shared values. Callers have checked 0 <= i < nof_logics.
inline float LogicValue(int32_t i) { return LoadShared(store.logics.rec[i].tu); }
inline void SetLogicValue(int32_t i, float v) { StoreShared(store.logics.rec[i].tu, v); }
inline uint32_t LogicColour(int32_t i) { return LoadShared(store.logics.rec[i].colour); }
inline void SetLogicColour(int32_t i, uint32_t c) { StoreShared(store.logics.rec[i].colour, c); }
inline uint8_t LogicEnabled(int32_t i) { return LoadShared(store.logics.enabled[i]); }
inline void SetLogicEnabled(int32_t i, uint8_t e) { StoreShared(store.logics.enabled[i], e); }
inline float LogicEdge(int32_t i) { return LoadShared(store.logics.edge[i]); }
inline int32_t LogicType(int32_t i) { return LoadShared(store.logics.type[i]); }
// Operand n of logic i: 1 .. 4 for l1 .. l4.
inline int32_t* LogicOperandColumn(int32_t n) {
    LogicColumns& c = store.logics;
    return n == 1 ? c.l1.data() : n == 2 ? c.l2.data() : n == 3 ? c.l3.data() : c.l4.data();
}
inline int32_t LogicOperand(int32_t i, int32_t n) { return LoadShared(LogicOperandColumn(n)[i]); }
inline void SetLogicOperand(int32_t i, int32_t n, int32_t v) { StoreShared(LogicOperandColumn(n)[i], v); }
