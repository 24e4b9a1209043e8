// The editor's test harness, for every editor test program: a scene fixture builder on the store
// primitives, an invariant checker for the selection, hover, grab list and gesture state, and a
// headless driver that plays the mouse and keys into the real view window procedure.
//
// Use: derive the test class from EditorTest; build the scene with the fixture functions (each
// returns the new item's index); drive the view with Press/Move/Release/Drag/Wheel/... in world
// coordinates (the view is 800 x 600 at zoom 1 around (0, 0), so world (x, y) is pixel
// (x + 400, 300 - y)); every driver call checks the invariants after its message (turn that off
// with `checkeach = false`), and CheckIdle() checks that no gesture is left over.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/selection.h"
#include "model/store.h"
#include "support.h"

class EditorTest : public StoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // [SECTION] Fixture builder: store primitives, one item each; -1 where the store refuses.
    static int32_t Obj(int32_t group = -1);
    static int32_t Vert(int32_t obj, float x, float y);
    // An obj of its own with one vert.
    static int32_t LoneVert(float x, float y, int32_t group = -1);
    static int32_t Rod(int32_t a, int32_t b, int32_t group = -1);
    static int32_t Stick(int32_t a, int32_t b, int32_t group = -1);
    static int32_t Spring(int32_t a, int32_t b, int32_t group = -1);
    static int32_t Pin(int32_t a, int32_t b, int32_t group = -1);
    static int32_t Anchor(int32_t v, int32_t group = -1);
    static int32_t Charge(int32_t v, int32_t group = -1);
    static int32_t Heat(int32_t v, int32_t group = -1);
    static int32_t HSlot(int32_t v, int32_t group = -1);
    static int32_t VSlot(int32_t v, int32_t group = -1);
    static int32_t Rocket(int32_t v, int32_t group = -1);
    static int32_t Logic(float x, float y, int32_t type = 0, int32_t group = -1);
    // The first opcode whose signature begins with the letter (and, when given, whose second
    // letter is `second`); -1 when none.
    static int32_t OpcodeWithFirstLetter(char first, char second = 0);

    // [SECTION] Selection helpers
    static void Select(Kind kind, std::vector<int32_t> items);  // appends, then the summary
    static std::vector<int32_t> Selected(Kind kind);
    static std::vector<int32_t> Picked(Kind kind);

    // [SECTION] Driver: messages into ViewWndProc. Modifiers are plat::kMod* flags.
    static intptr_t Send(uint32_t message, uintptr_t wparam, intptr_t lparam);
    static intptr_t PointOf(float wx, float wy);  // the lParam of a world point
    void Press(float wx, float wy, uint32_t mods = 0);
    void Move(float wx, float wy, uint32_t mods = 0);
    void Release(float wx, float wy, uint32_t mods = 0);
    // Press at the first point, move through the others, release at the last.
    void Drag(const std::vector<std::pair<float, float>>& points, uint32_t mods = 0);
    void Click(float wx, float wy, uint32_t mods = 0) { Drag({{wx, wy}}, mods); }
    void DoubleClick(float wx, float wy, uint32_t mods = 0);
    void RightPress(float wx, float wy);
    void RightRelease(float wx, float wy);
    void Wheel(int32_t delta, uint32_t mods = 0);
    void HWheel(int32_t delta);
    void Leave();
    void Tool(int32_t id);  // as the tool command sets it
    void Caps(bool on);
    // Pixels of a world point at the current view.
    static int32_t PixelX(float wx);
    static int32_t PixelY(float wy);

    // [SECTION] History
    static std::vector<uint8_t> SceneBytes();  // the scene's binary snapshot
    static int32_t UndoPos();                  // steps pushed since the test began, less undos
    // Undoes every step pushed since the test began.
    static void UndoAll();

    // [SECTION] Checks
    void Check();  // the invariants, as a test failure naming the message
    void CheckIdle();

    bool checkeach = true;
    std::string lastmessage;
};

// Empty when the editor state is consistent with the store; otherwise the first broken rule:
// the store's own invariants; every selection and pick list names existing items once; flags
// exact for the selected kinds; the summary counts; hover slots in range, at most one item slot;
// the grab list names existing verts and is empty while no drag holds it; the drawn path within
// its room and its verts existing.
std::string CheckEditorInvariants();
// Empty when no gesture is in progress: the four gesture flags, the drag, the grabs, the drawn
// path, the arc and the capture all idle.
std::string CheckGesturesIdle();
