// The selection commands: growing the selection by references and attachments, inverting it and
// selecting everything shown.
#pragma once

#include <cstdint>

#include "model/selection.h"

// Adds what the selected items refer to; 1 when the selection grew.
int32_t SelectReferencedItems(int32_t nested, int32_t links, int32_t one_step);
// Adds what refers to or hangs on the selection, and whole objs; 1 when the selection grew.
int32_t ExtendSelection(int32_t objs, int32_t links, int32_t attached_only, int32_t no_attached);
// "E&xtend selection": the smallest step of the ladder that still adds something; 0 when none
// did (a beep when the selection was empty).
int32_t ExtendSelectionCommand();
void InvertSelection();
void SelectAll();
