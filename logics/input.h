// Keyboard and mouse input for logics, and clipboard text.
//
// Logics run on the physics threads and never see window messages. While the physics runs, the
// GUI thread's message pump copies key presses and mouse clicks into two small rings through
// FilterLogicInput; the key and click opcodes and the edit boxes take them out again.
//
// Ring discipline: only the GUI thread writes entries and moves the heads, storing the entry
// before it publishes the head; readers on the physics threads move the tails by compare-and-swap,
// so two readers never take the same code. Both ends start at 0; a ring is empty when head equals
// tail and full when 63 codes wait.
//
// Heads and tails count every code written and taken; the ring position is the count modulo 64.
// Were they kept modulo 64, a reader held up between reading an entry and swapping the tail could
// see the tail come round to the same position after 64 other reads, and its swap would succeed:
// one code taken twice, another lost.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/ui.h"

constexpr int32_t kInputRingSize = 64;

// Codes the rings carry besides typed characters (which are their own code, 1 .. 255).
constexpr uint8_t kCodeDelete = 127;
constexpr uint8_t kCodePageUp = 128, kCodePageDown = 129, kCodeEnd = 130, kCodeHome = 131;
constexpr uint8_t kCodeLeft = 132, kCodeUp = 133, kCodeRight = 134, kCodeDown = 135;
constexpr uint8_t kCodeBackspace = 136, kCodeTab = 137, kCodeEnter = 138, kCodeEsc = 139;
constexpr uint8_t kCodeLButtonDown = 146, kCodeRButtonDown = 147, kCodeMButtonDown = 148;
constexpr uint8_t kCodeLButtonDblClk = 149;
constexpr uint8_t kCodeLButtonUp = 150, kCodeRButtonUp = 151, kCodeMButtonUp = 152;

// The main window's command for the Insert key of a side-panel field editor.
constexpr uintptr_t kCmdPanelInsert = 45;

// A click and the world point under the cursor at that moment. Each field is atomic because a
// reader may look at an entry that the GUI thread is refilling (its tail swap then fails).
struct ClickEntry {
    std::atomic<uint8_t> code{0};
    std::atomic<float> x{0}, y{0};
};

struct LogicInput {
    std::atomic<uint8_t> keyring[kInputRingSize] = {};
    std::atomic<uint32_t> keyhead{0}, keytail{0};
    ClickEntry clickring[kInputRingSize];
    std::atomic<uint32_t> clickhead{0}, clicktail{0};
};

extern LogicInput logicinput;

// GUI thread: every message taken from the queue after the accelerator tables and before
// translation. Captures keys and clicks for the logics while the physics runs, routes Enter, Esc
// and Insert to an open side-panel field editor, and turns the editor's keys into UM_EDITKEY for
// the main window. Non-zero: the message was handled and is not dispatched.
intptr_t FilterLogicInput(plat::UiWindow mainwindow, const plat::UiMessage& msg);

// The ring code of a key or character message, 0 when it is not captured.
uint8_t KeyCodeOf(const plat::UiMessage& msg);
// The ring code of a mouse button message, 0 when it is not captured.
uint8_t ClickCodeOf(uint32_t message);

// Physics threads: the next code of a ring, 0 when it is empty.
uint8_t TakeKeyCode();
uint8_t TakeClickCode();
// The world point of the click before the read position: the one TakeClickCode took last.
float LastClickX();
float LastClickY();
// Empties a ring from the reading side: the tail jumps to the head (never back past codes that
// readers took meanwhile).
void ClearKeyRing();
void ClearClickRing();
// GUI thread, with the physics stopped: both rings empty and every position 0.
void EmptyInputRings();

// Any thread. A new NUL-terminated copy of the clipboard's text (AllocateAligned; free it with
// FreeClipboardText), or null when it holds no text.
char* GetClipboardText();
void FreeClipboardText(char* text);
// Any thread. Puts a copy of the NUL-terminated text on the clipboard.
void SetClipboardText(const char* text);
