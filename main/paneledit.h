// Editing item values in the side panel: a click on a sunken field opens its editor over it,
// Enter stores the typed value into every item the panel stands for, Esc or a click elsewhere
// drops it, and Insert puts the index of the hovered item into it. GUI thread only.
//
// A number is read after the field's label and colon, the same way in every locale. Text that
// holds no number, a value that is not finite or beyond single precision, and a text left as the
// panel showed it (such as "k:*" over items that differ) store nothing: a plain open and Enter
// never changes an item.
#pragma once

#include <cstdint>
#include <string>

#include "model/store.h"

struct PanelEditState {
    int32_t openid = 0;           // the editor that is open (162 .. 182 even, 186), 0 none
    std::string openedtext;       // the field's text when it was opened
    uint32_t customcolours[16] = {};  // the colour chooser's custom colours, 0x00BBGGRR
    bool customready = false;
};

extern PanelEditState paneledit;

// Bytes before the first NUL, at most 1024.
int32_t GetCtfnLength(const char* text);
// Copies the text into the vert text slot, turning '%' and two hex digits (either case) into
// that byte; a '%' without two hex digits after it stays itself. Stops at the text's NUL or after
// 1023 bytes; the rest of the slot is zeroed. Returns the position after the last byte written.
int32_t DecodeCtfnEdit(const char* text, VertText& slot);
// The number after the first ':' (or the whole text); false when there is none or it is not a
// finite single-precision value.
bool ParsePanelNumber(const std::string& text, float* value);

// The main window's command for the panel: field clicks (161 .. 181 odd, 185), the swatch (183),
// the editor keys (1 Enter, 2 Esc, 45 Insert) while an editor is open, and an editor's focus
// loss. False when the command is none of these; `result` gets the window procedure's answer.
bool PanelEditCommand(int32_t id, uint32_t notification, intptr_t* result);

// Opens the editor of a sunken field; false for a flat or hidden one.
bool OpenPanelEditor(int32_t fieldid);
// Enter (commit true), Esc or focus loss (false) on the editor.
void ClosePanelEditor(int32_t editorid, bool commit);
// Insert: the hovered item's index after the editor's label, or a beep when nothing is hovered.
void InsertHoverIndex(int32_t editorid);
// Stores the editor's text the way the panel's mode and kind ask (Enter, after the undo step is
// made). False, with a beep, when the panel cannot read the text as the value its field takes:
// nothing was stored, and the step is not kept.
bool CommitPanelEdit(int32_t editorid, const std::string& text);
// The swatch: the colour chooser, then the obj's colour with an undo step.
void ChooseSwatchColour();
