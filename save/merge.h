// Merging scene text by id: the registered items of the scene take the values of a scene 2.3 or
// model 1.9 text's lines with their file ids. Nothing is added or removed, and references,
// groups, counts and capacities never change.
#pragma once

#include <cstdint>

// Merges `text` (writable, NUL-terminated; its comments are blanked in place). Lines whose id is
// not registered are passed over. 1 when merged; 0 when the text is refused (not the current
// version, a missing or short line, or a registry entry that names no item), with the scene
// exactly as it was. A scene text's states are applied as well.
int32_t MergeModel(char* text);
