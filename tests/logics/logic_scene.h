// Small logic scenes built in code, and a runner that steps the logic passes of whole frames in
// the order the physics frame runs them, on one thread or spread over several.
#pragma once

#include <cstdint>
#include <string>

#include "support.h"

struct LogicSpec {
    float edge = 0;        // 0 level logic; != 0 triggered (l4 >= 0) or pre-pass (l4 < 0)
    int32_t l4 = -1;
    float v = 0;
    bool enabled = true;
};

struct RunOptions {
    int32_t threads = 1;     // slices of the enable, execute and solver passes
    int32_t itersextra = 0;  // 390 with rigid precision
    int32_t haltbadlogic = 0;
};

// A new obj; verts of it; a logic by opcode name (the name must exist).
int32_t AddObj();
int32_t AddVert(int32_t obj, float x, float y);
int32_t AddLogic(const char* name, int32_t l1 = -1, int32_t l2 = -1, int32_t l3 = -1, LogicSpec spec = {});
// A REG holding a value, or referring to an item through its l1.
int32_t Reg(float v, int32_t l1 = -1);
// A REG that refers to an item without being enabled: the usual holder of a reference.
int32_t Holder(int32_t l1);

// Runs `frames` frames of logic passes: the preparation of an edit first (once, or again after
// MarkEdited), then per frame the shuffle, pre-pass, enable pass, execute pass and the solver
// iterations, stopping like the physics thread when a halt cleared the run flag. Returns the
// number of frames completed.
int32_t RunLogicFrames(int32_t frames, RunOptions options = {});
void MarkEdited();

float Value(int32_t logic);
uint32_t ValueBits(int32_t logic);
uint32_t Colour(int32_t logic);
int32_t Operand(int32_t logic, int32_t n);  // 1 .. 4
std::string ErrorText();

// Empties the store and every piece of logic machine and frame state the runner touches.
class LogicTest : public StoreTest {
protected:
    void SetUp() override;
};

// Sets operand n (1 .. 4) of a logic after it was made (a logic that names itself).
void SetOperand(int32_t logic, int32_t n, int32_t value);
