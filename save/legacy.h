// The reader of the oldest scene text: scene 1.4 and model 1.3, with ten item kinds (no charges,
// heats or logics), verts without colour or text, and no section headings. Callers try it after
// ParseModel refused a text.
//
// Its lines are read the way that version's files were read: each line is scanned on through the
// text, so a line short of values takes them from the lines after it, while the next line is
// still sought after the line's own CR. Every line and reference is checked before the store
// changes, so a refused text leaves the scene exactly as it was.
#pragma once

#include <cstdint>

// Reads `text` (writable, NUL-terminated; its comments are blanked in place). `asmodel` 1: the
// items are centred on (targetx, targety) and become the selection; 0: they stand where the text
// puts them and a scene text's states are applied. 1 when read, 0 when refused. Shows nothing.
int32_t ParseModelLegacy(char* text, int32_t asmodel, float targetx, float targety);
