// Text boxes: edit fields, buttons, check boxes and radio buttons kept in a vert's text.
//
// A text box is a vert text (1024 bytes, `ctfn`) that begins with a 45-character header:
//
//   pos    field         meaning
//   0-2    magic         "<tb"
//   3      caret flag    ' ' caret hidden; any other character shows it (':' while blinking on)
//   4-6    width         3 digits: characters of the content area (drawn width + 2 cells wide)
//   7      style         ' ' push-button frame; 'c' check box, 'k' ticked, 'r' radio, 's' selected
//   8-9    rows          2 digits: height in text lines
//   10     mode          'h' hidden, 'd' disabled, 'r' read-only look; anything else normal
//   11     alignment     '1' right, '2' centred, else left
//   12     state         'b' button up, 'p' pushed and not handled, 'q' pushed and handled,
//                        'e' edit box; anything else plain text
//   13-15  italic, bold, underline   one digit each
//   17-18  font size     2 digits
//   20-25  text colour   RRGGBB in hexadecimal
//   27-32  back colour   RRGGBB in hexadecimal
//   34-36  anchor        3 digits: the other end of the selection, a position code
//   38-40  caret         3 digits: the caret, a position code
//   42-43  name length   2 digits
//   44     end           '>'
//   16, 19, 26, 33, 37, 41: separators, never read.
//
// Then the name (name-length bytes), then the content: a NUL-terminated string of at most width
// characters, whose closing NUL at 45 + name length + width must lie inside the 1024 bytes.
//
// A digit field is read as the sum of (byte - '0') times its place value, without checking that
// the bytes are digits; bytes count as unsigned. Every offset computed from a header is checked
// against the 1024 bytes before it is used, so a header of any bytes reads nothing outside the
// text.
//
// Position codes: p >= 2 stands before content character p - 2; 0 and 1 place no caret (in the
// caret field 0 means no focus, 1 focus without editing). A selection exists when caret and
// anchor are both 2 or more and differ.
//
// Every function taking `text` expects a whole vert text of kVertTextBytes bytes.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/store.h"
#include "logics/database.h"  // dbok: GetLogicText gives nothing while it is 0

constexpr int32_t kTextBoxHeaderLength = 45;
// Width plus name length may not exceed this: the content's closing NUL must fit in the text.
constexpr int32_t kTextBoxMaxSpan = kVertTextBytes - kTextBoxHeaderLength - 1;  // 978
constexpr int32_t kTextBoxSelectionBytes = 1000;   // room a CopyTextBoxSelection buffer needs
constexpr int32_t kLogicTextBytes = kVertTextBytes + 1;  // room a GetLogicText buffer needs

// Header positions.
constexpr int32_t kTbCaretFlag = 3, kTbWidth = 4, kTbStyle = 7, kTbRows = 8, kTbMode = 10;
constexpr int32_t kTbAlign = 11, kTbState = 12, kTbItalic = 13, kTbBold = 14, kTbUnderline = 15;
constexpr int32_t kTbFontSize = 17, kTbTextColour = 20, kTbBackColour = 27, kTbAnchor = 34;
constexpr int32_t kTbCaret = 38, kTbNameLength = 42, kTbEnd = 44;

// Every field of a header, as read.
struct TextBoxHeader {
    char caretflag;
    int32_t width;
    char style;
    int32_t rows;
    char mode;
    char align;
    char state;
    int32_t italic, bold, underline;
    int32_t fontsize;
    uint32_t textcolour, backcolour;  // 0xRRGGBB
    int32_t anchor, caret;
    int32_t namelength;
};

// The decimal field of `digits` bytes at `pos` (0 .. 44), read as the header rules say.
int32_t TextBoxNumber(const char* text, int32_t pos, int32_t digits);
// The RRGGBB field at `pos` as 0xRRGGBB, each pair read as a base-16 number that ends at its
// first non-hexadecimal byte.
uint32_t TextBoxHexColour(const char* text, int32_t pos);
// Reads every header field; false (and `out` untouched) when the text is no text box.
bool ReadTextBoxHeader(const char* text, TextBoxHeader* out);

// "<tb" at 0, '>' at 44, width and name length not negative with a sum of at most 978, and a
// NUL at 45 + name length + width.
bool IsTextBox(const char* text);
// The same test for a text that may be missing (null: false).
bool CheckTextBox(const char* text);
int32_t TextBoxWidth(const char* text);
int32_t TextBoxNameLength(const char* text);
// The caret field minus 1: 1 is the start of the content; 0 or less places no caret.
int32_t TextBoxCaretPos(const char* text);
// The content, at 45 + name length; null when that offset lies outside the text.
const char* TextBoxContent(const char* text);
char* TextBoxContent(char* text);
// Length of the content up to its NUL or the end of the text; 0 without content.
int32_t TextBoxContentLength(const char* text);
// Copies the selected characters into `buffer` (kTextBoxSelectionBytes) and ends them with a NUL;
// an empty string when nothing is selected. Caret and anchor are held within the content.
// Returns `buffer`.
char* CopyTextBoxSelection(const char* text, char* buffer);

// The text a logic designates for the database link, copied into `buffer` (kLogicTextBytes), by
// the logic's value truncated (the store mode) on the text of its l1 vert: 0 the whole text;
// 1 and 2 the second string of the text; 3 a text box's content; 4 a text box's selection.
// Null for any other mode, a missing logic or vert, a text without the part asked for, or while
// the database does not run.
const char* GetLogicText(int32_t logic, char* buffer);
// Pushes the button of an EDBOX logic that has an extra operand: state 'b' becomes 'p' and the
// vert's sprite is rebuilt at the next frame. Anything else is left alone.
void PressEdboxButton(int32_t logic);
