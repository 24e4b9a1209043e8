// The reader of scene and model text: adds the items of a text to the scene store and, for a
// scene text opened as the scene, applies its states.
//
// Everything is checked before anything changes: the magic line, the states and counts lines,
// the kind limits, every item line and every reference that must resolve. A refused text leaves
// the store, the selection, `nextgroup` and the states as they were; only the text itself has its
// comments blanked.
#pragma once

#include <cstdint>

#include "save/format.h"

// Reads `text` (writable, NUL-terminated; its comments are blanked in place). `add` 0: scene
// mode, items keep their positions and a scene text's states are applied; `add` 1: the items are
// centred on (targetx, targety) and become the selection. `open`: the text is a file opened as
// the scene, whose window size and fullscreen are applied too. 1 when every item was added, 0 when the text was refused. Shows nothing.
int32_t ParseModel(char* text, int32_t add, float targetx, float targety, int32_t open);

// The first CR among the next *remaining bytes from pos, or null. When one is found, *remaining
// becomes the number of bytes from that CR, included, to the end of the text.
char* NextLine(char* pos, int32_t* remaining);

// Decodes the quoted vert text of a NUL-terminated line: from its first '"' to the next one,
// "%XX" escapes in mode 0, backslash escapes otherwise. `content` receives the position after the
// opening quote, `count` the decoded bytes plus the terminating NUL that is added unless a decoded
// byte was 0; `buffer` (null: only measure) receives them, at most `capacity` bytes. 1 when the
// text is closed, else 0.
int32_t ParseQuotedText(const char* line, const char** content, int32_t* count, char* buffer, int32_t mode,
                        int32_t capacity = INT32_MAX);

// Bounds of the states a reader applies; a text with another value gets the nearest one (zoom,
// x and y: the current value).
constexpr float kMinZoom = 1e-6f, kMaxZoom = 1e6f;
constexpr int32_t kMaxWindowSide = 32767;
// Distinct group numbers one text may hold.
constexpr int32_t kMaxTextGroups = 65600;

// Brings the states of a text into their range before anything is applied.
void ClampStates(StatesLine* t);

// Tells the main window the states of a text in their order; a merge skips the view locks.
void SendStateMessages(const StatesLine& t, bool merging);
// The view, the state messages, snap size, extra relaxation passes and line width of a text: what
// opening and merging a scene both apply.
void ApplyViewAndOptionStates(const StatesLine& t, bool merging);
uintptr_t StateWParam(int32_t v);
