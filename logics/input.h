// Keyboard and mouse input for logics, and clipboard text.
//
// Logics run on the physics threads and never see window messages. While the physics runs, the
// GUI thread's message pump copies key presses and mouse clicks into two small rings through
// FilterLogicInput; the key and click opcodes and the edit boxes take them out again.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/input.h"
#include "platform/ui.h"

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

// Any thread. A new NUL-terminated copy of the clipboard's text (AllocateAligned; free it with
// FreeClipboardText), or null when it holds no text.
char* GetClipboardText();
void FreeClipboardText(char* text);
// Any thread. Puts a copy of the NUL-terminated text on the clipboard.
void SetClipboardText(const char* text);
