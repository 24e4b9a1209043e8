// Logic validation against the opcode table, and the logic error text.
#pragma once

#include <cstdint>
#include <string>

// 0 when logic `logic` may run, 1 when it may not. force != 0: a logic in error is refused at once,
// without a message. force == 0: a disabled logic is accepted at once, unchecked. On a failure the
// logic is disabled and given the disabled colour and the message replaces the logic error text;
// the caller then gives it the error colour. A passing edge-triggered logic gets its edge fixed up
// (edge 0 becomes a pre-pass logic, a negative edge with a trigger becomes positive).
int32_t ValidateLogic(int32_t logic, int32_t force);

// 1 when a or b names no logic, when either logic's type names no opcode, or when the two opcodes
// refer to different kinds (signature position 0); else 0.
int32_t XcpyKindsDiffer(int32_t a, int32_t b);

// The count that bounds a reference of kind `letter` (signature kind letters), -1 for '-' and
// for letters that name no kind.
int32_t CountOfKindLetter(char letter);

// Formats a message into the logic error text (at most 511 bytes kept). Safe on any thread.
void SetLogicErrorText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "No error.", as after every edit.
void ClearLogicErrorText();
// A copy of the current text.
std::string LogicErrorText();
