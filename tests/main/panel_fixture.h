// A scene fixture for the panel, overlay, option-command and panel-editing tests: a fresh store,
// selection and panel per test, the overlay arrays in place, no windows.
#pragma once

#include <cstdint>
#include <vector>

#include "model/store.h"
#include "support.h"

class PanelFixture : public StoreTest {
protected:
    void SetUp() override;

    // An obj of the next palette colour in the group (-1 none).
    static int32_t Obj(int32_t group = -1);
    // An obj of its own with one vert.
    static int32_t LoneVert(float x, float y, int32_t group = -1);
    // Appends the items to the kind's selection, then the summary.
    static void Select(Kind kind, std::vector<int32_t> items);
    // Empties the selection and selects the one item.
    static void SelectOnly(Kind kind, int32_t item);
    // The first opcode whose operand labels 1 .. 3 are all given (else the one with most); -1 none.
    static int32_t OpcodeWithLabels();
    // The first opcode whose signature begins with the letter (and the second, when given).
    static int32_t OpcodeWithFirst(char first, char second = 0);
};
