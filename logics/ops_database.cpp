// Database opcodes and the scene's own user interface: DBQRY holds a connection, DBQRZ runs a
// query and stores its first field, EDBOX makes a text box live (focus, editing, clipboard,
// buttons, and the binding of its content to SQL user variables), EDCLK pushes a button.
//
// Every index taken from logic data is checked at the point of use: operands reached through
// other logics (the key source's, the extra operand's, the navigation logic's) are not covered by
// validation, and any of them may have changed since.
#include <cmath>
#include <cstring>

#include "engine/random.h"
#include "logics/database.h"
#include "logics/input.h"
#include "logics/interpreter.h"
#include "logics/objmotion.h"
#include "logics/textbox.h"
#include "logics/validate.h"
#include "model/convert.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/selection.h"
#include "platform/ui.h"

EdboxState edbox;

namespace {

constexpr uint32_t kHoverColour = 0xFFF8FCD8u;
constexpr uint32_t kFocusColour = 0xFFFFFFB0u;
constexpr uint32_t kEditColour = 0xFFD8FFD8u;

// These codes are compared with the low byte of the key source's value, so each must fit in 8
// bits.
constexpr int32_t kKeyCtrlC = 3, kKeyCtrlV = 22, kKeySpace = 32, kKeyDelete = 127, kKeyEnd = 130;
constexpr int32_t kKeyHome = 131, kKeyLeft = 132, kKeyRight = 134, kKeyBackspace = 136, kKeyTab = 137;
constexpr int32_t kKeyEnter = 138, kKeyEscape = 139, kKeyLeftDown = 146;
// Passed to KeyDownNow for the live keyboard state, not compared with the codes above.
constexpr int32_t kVkShift = 16;

// The -1 for a bad logic lets lookups be nested: Operand(Operand(x, 3), 3) ends in -1 as soon as
// one link is broken.
int32_t Operand(int32_t logic, int32_t n) { return IsLogic(logic) ? LogicOperand(logic, n) : -1; }
bool IsType(int32_t logic, int32_t type) { return IsLogic(logic) && LogicType(logic) == type; }
bool IsDbLogic(int32_t logic) { return IsType(logic, OP_DBQRY) || IsType(logic, OP_DBQRZ); }

// The counter goes up whether or not a beep hook is installed.
void Beep() {
    edbox.beeps.fetch_add(1, std::memory_order_relaxed);
    if (edbox.beep) edbox.beep();
}

void Redraw(int32_t vert) { RequestSpriteRedraw(vert, kRequestNextFrame); }

// A character a box accepts: the printable bytes of the program's single-byte encoding.
bool Typeable(int32_t ch) { return (ch >= 32 && ch <= 126) || (ch >= 160 && ch <= 255); }

// Sets the dirty flag of a database logic that is a DBQRZ.
void SetDirty(int32_t d) { MarkDbqryDirty(d); }

// The button action on A: a database logic runs its query into its L3; any other is validated and
// enabled so that it runs when its turn comes.
void ButtonAction(OpContext& c, int32_t a, bool querypart) {
    if (!IsLogic(a)) return;
    if (!IsDbLogic(a)) {
        // A nonzero result means validation failed: the logic is coloured as an error and not
        // enabled here, and the physics halts only if the machine is set to halt on bad logics.
        if (ValidateLogic(a, 1) != 0) {
            SetLogicColour(a, kLogicErrorColour);
            if (machine.haltbadlogic.load()) HaltPhysics();
        } else {
            SetLogicEnabled(a, 1);
            SetLogicColour(a, kLogicEnabledColour);
        }
        return;
    }
    (void)c;
    if (!querypart) return;
    st_mysql* conn = DbConnect(a, "ButtonClick2/SetVars");
    char buffer[kLogicTextBytes];
    const char* q = GetLogicText(Operand(a, 2), buffer);
    int32_t target = Operand(a, 3);
    if (DbQuery(conn, q, target, a, "ButtonClick2/Store")) {
        DbSetVars(target, conn, 0, a, "ButtonClick2/SetVars");
        // When the result went into another EDBOX, the logic bound to that box (the L3 of its
        // extra logic) is marked dirty, so a query that depends on the box's new content can
        // follow.
        if (IsType(target, OP_EDBOX) && IsLogic(Operand(target, 3))) MarkDbqryDirty(Operand(Operand(target, 3), 3));
        if (IsLogic(target)) Redraw(Operand(target, 1));
    }
}

// The state of one EDBOX run.
struct Box {
    OpContext& c;
    // t is the running EDBOX, v its vert, kp the key source and extra its L3, or -1. The action
    // logic a is the L3 of extra, and d equals a only when that is a database logic, else -1.
    // Boxes with the same kp share its operands: L1 names the undo vert, L2 the box with the
    // focus, L3 the box being edited.
    int32_t t, v, kp, extra, a, d;
    char* text;
    char* content;
    int32_t width;
    // A copy taken when the run starts; later writes to the state byte in text do not change it.
    char state;
    bool editbox;
    bool inert;

    // The number in the header carries the mode as well: 0 is no focus, 1 is focus without
    // editing, and from 2 up the box is being edited with the caret in front of content index
    // caret - 2. A caret of 5 stands before index 3.
    int32_t Caret() const { return TextBoxNumber(text, kTbCaret, 3); }
    void SetCaret(int32_t p) {
        // The header has three digits for the caret, so the value is held to 0..999; 47 is written
        // as "047".
        if (p < 0) p = 0;
        if (p > 999) p = 999;
        StoreShared(text[kTbCaret], static_cast<char>('0' + p / 100));
        StoreShared(text[kTbCaret + 1], static_cast<char>('0' + p / 10 % 10));
        StoreShared(text[kTbCaret + 2], static_cast<char>('0' + p % 10));
    }
    int32_t Length() const { return TextBoxContentLength(text); }
    void Colour(uint32_t colour) { StoreShared(store.verts.rec[v].colour, colour); }
    void ObjColour() {
        int32_t obj = store.verts.obj[v];
        // A vert without a valid obj keeps the colour it has.
        Colour(obj >= 0 && obj < store.nof_objs ? store.objs.rec[obj].colour : store.verts.rec[v].colour);
    }
    void SetVars(const char* context) {
        if (editbox) DbSetVars(t, nullptr, 1, d, context);
    }
    void SetEditing() { SetLogicOperand(kp, 3, t); }
    void EndEditing() { SetLogicOperand(kp, 3, -1); }
    void CaretFlag(char f) { StoreShared(text[kTbCaretFlag], f); }
    // The undo copy: Veb's whole text into Vundo.
    void SaveUndo() {
        int32_t undo = Operand(kp, 1);
        // The header is copied along with the content. A key source whose L1 names no vert, or
        // this very vert, gives no undo.
        if (IsVert(undo) && undo != v) std::memcpy(store.verts.ctfn[undo].bytes, text, kVertTextBytes);
    }
    void StartEditing(int32_t caret) {
        // The copy must come before the caret and content change, so callers also start editing
        // first and alter the text afterwards; Escape then brings back the text as it was before
        // the edit.
        SaveUndo();
        Colour(kEditColour);
        SetCaret(caret);
        SetEditing();
    }
    void SetContent(const char* s, int32_t n) {
        // Writes width + 1 bytes and fills the tail with zeros, so nothing of a longer old content
        // remains and the terminator is in place even at full width.
        for (int32_t i = 0; i <= width; ++i) StoreShared(content[i], i < n ? s[i] : '\0');
    }
    void ClearContent() {
        for (int32_t i = 0; i <= width; ++i) StoreShared(content[i], '\0');
    }
    void RemoveAt(int32_t i) {
        int32_t len = Length();
        // The last step copies the terminator down: removing index 1 from "abcd" leaves "acd". An
        // index at or past the length changes nothing.
        for (int32_t j = i; j < len; ++j) StoreShared(content[j], LoadShared(content[j + 1]));
    }
    void InsertAt(int32_t i, char ch) {
        int32_t len = Length();
        // Runs from the right so that no byte is overwritten before it is moved, and carries the
        // terminator to len + 1. The caller must have checked that the length is below the width.
        for (int32_t j = len + 1; j > i; --j) StoreShared(content[j], LoadShared(content[j - 1]));
        StoreShared(content[i], ch);
    }
};

// Hands the focus on by writing the key source's L2: the L2 of the navigation logic with Shift
// held, its L3 otherwise. This box does not tidy up here; it finds the focus gone on its next run
// and ends its editing there.
void TabMove(Box& b) {
    int32_t n = Operand(b.extra, 2);
    if (b.extra < 0 || !IsLogic(n)) return;
    SetLogicOperand(b.kp, 2, LogicOperand(n, plat::KeyDownNow(kVkShift) ? 2 : 3));
}

// Handles one key while the caret is 2 or more. Content changes go out to the SQL variables at
// each keystroke, but the bound query is marked dirty only on Enter, on Escape or when the focus
// is lost.
void EditingKeys(Box& b, int32_t k) {
    int32_t len = b.Length();
    // A caret code beyond the content would address bytes outside it.
    int32_t c = b.Caret();
    if (c > len + 2) c = len + 2, b.SetCaret(c);
    // The caret flag alternates between ' ' and ':' in halves of 600. Comparing with the current
    // flag asks for a redraw only when it flips, not on every run.
    uint32_t m = DbLoopTime() % 1200;
    char flag = LoadShared(b.text[kTbCaretFlag]);
    if (m > 599 && flag == ' ') b.CaretFlag(':'), Redraw(b.v);
    if (m <= 599 && flag != ' ') b.CaretFlag(' '), Redraw(b.v);
    int32_t ch = k & 0xFF;
    switch (ch) {
        case 0:
            b.Colour(kEditColour);
            return;
        case kKeyDelete:
            // There must be a character behind the caret: with length 3, caret 4 deletes index 2,
            // while caret 5 is the end and beeps.
            if (c - 2 < len) {
                b.RemoveAt(c - 2);
                b.SetVars("EDBOX/Backspace/SetVars");
                Redraw(b.v);
            } else {
                Beep();
            }
            return;
        case kKeyEnd:
        case kKeyHome:
            b.SetCaret(ch == kKeyEnd ? len + 2 : 2);
            b.CaretFlag(':');
            Redraw(b.v);
            return;
        case kKeyLeft:
            if (c >= 3) b.SetCaret(c - 1), b.CaretFlag(':'), Redraw(b.v);
            else Beep();
            return;
        case kKeyRight:
            if (c - 2 < len) b.SetCaret(c + 1), b.CaretFlag(':'), Redraw(b.v);
            else Beep();
            return;
        case kKeyBackspace:
            if (c >= 3) {
                // The character before the caret is at caret - 3: in "abc" with caret 4, index 1
                // ('b') goes and the caret becomes 3.
                b.RemoveAt(c - 3);
                b.SetCaret(c - 1);
                b.SetVars("EDBOX/Backspace/SetVars");
                Redraw(b.v);
            } else {
                Beep();
            }
            return;
        case kKeyTab:
            TabMove(b);
            return;
        case kKeyEnter:
            b.Colour(kFocusColour);
            b.SetCaret(1);
            b.EndEditing();
            // In an edit box the state is not 'p', so a database logic gets no query from
            // ButtonAction; it is served by the variables and the dirty flag set below.
            if (b.extra >= 0 && IsLogic(b.a)) {
                if (IsType(b.a, OP_EDBOX)) PressEdboxButton(b.a);
                else ButtonAction(b.c, b.a, b.state == 'p');
            }
            if (b.editbox) b.SetVars("EDBOX/Enter/SetVars"), SetDirty(b.d);
            Redraw(b.v);
            return;
        case kKeyEscape: {
            int32_t undo = Operand(b.kp, 1);
            if (IsVert(undo) && undo != b.v) std::memcpy(b.text, store.verts.ctfn[undo].bytes, kVertTextBytes);
            // The restored header may be no text box any more: only its caret and colour are set.
            b.Colour(kFocusColour);
            b.SetCaret(1);
            b.EndEditing();
            // The undo vert's text may have changed since it was saved, so the restored bytes are
            // checked again before their content is read for the variables.
            if (b.editbox && CheckTextBox(b.text)) b.SetVars("EDBOX/Escape/SetVars"), SetDirty(b.d);
            Redraw(b.v);
            return;
        }
        case kKeyLeftDown:
            return;
        default:
            // A full box refuses the key here, which is what keeps InsertAt inside width + 1
            // bytes.
            if (!Typeable(ch) || len >= b.width) {
                Beep();
                return;
            }
            b.InsertAt(c - 2, static_cast<char>(ch));
            b.SetCaret(c + 1);
            b.SetVars("EDBOX/keypress/SetVars");
            Redraw(b.v);
            return;
    }
}

// Handles one key while the box has the focus but is not being edited (caret 1). Here clipboard
// and Delete act on the whole content, and typing, Backspace or Enter start an edit. Only those
// starts save an undo copy; a paste or a Delete does not.
void FocusKeys(Box& b, int32_t k) {
    int32_t ch = k & 0xFF;
    int32_t len = b.Length();
    switch (ch) {
        case 0:
            b.Colour(kFocusColour);
            return;
        case kKeyCtrlC:
            if (b.editbox) {
                // Zeroed and one byte larger than a vert's text, so the copy is terminated
                // whatever its length.
                char copy[kVertTextBytes + 1] = {};
                for (int32_t i = 0; i < len; ++i) copy[i] = LoadShared(b.content[i]);
                SetClipboardText(copy);
            }
            return;
        case kKeyCtrlV:
            if (b.editbox) {
                char* clip = GetClipboardText();
                int32_t n = clip ? static_cast<int32_t>(std::strlen(clip)) : 0;
                // A paste replaces the content entirely or not at all: text longer than the width,
                // or with one character the box does not accept, only beeps.
                bool ok = clip && n <= b.width;
                for (int32_t i = 0; ok && i < n; ++i) ok = Typeable(static_cast<unsigned char>(clip[i]));
                if (ok) {
                    b.SetContent(clip, n);
                    b.SetVars("EDBOX/Ctrl-V/SetVars");
                    SetDirty(b.d);
                    Redraw(b.v);
                } else {
                    Beep();
                }
                if (clip) FreeClipboardText(clip);
            }
            return;
        case kKeyDelete:
            if (b.editbox) {
                if (len == 0) {
                    Beep();
                    return;
                }
                b.ClearContent();
                b.SetVars("EDBOX/Delete/SetVars");
                SetDirty(b.d);
                Redraw(b.v);
            }
            return;
        case kKeyTab:
            TabMove(b);
            return;
        case kKeyEnter:
            if (b.state == 'b') {
                if (b.extra >= 0) PressEdboxButton(b.t);
            } else if (b.editbox) {
                b.StartEditing(len + 2);
                Redraw(b.v);
            }
            return;
        case kKeyLeftDown:
            return;
        default:
            if (b.state == 'b') {
                if (ch == kKeySpace && b.extra >= 0) PressEdboxButton(b.t);
                return;
            }
            if (!b.editbox) return;
            if (ch == kKeyBackspace) {
                // Backspace acts on a content to shorten; on an empty one it is silent.
                if (len == 0) return;
                // Opens the edit with the caret where the shortened content will end: "abc" gives
                // caret 4, and after index 2 is removed that is the end of "ab".
                b.StartEditing(len + 1);
                b.RemoveAt(len - 1);
            } else {
                // With width 0 there is room for the terminator only, so no character may be
                // stored.
                if (!Typeable(ch) || b.width == 0) return;
                b.StartEditing(len + 2);
                // The first typed character replaces the old content. If the content is already
                // just that character it is left alone, and the caret is 3 either way.
                if (!(len == 1 && static_cast<unsigned char>(LoadShared(b.content[0])) == ch)) {
                    char one = static_cast<char>(ch);
                    b.SetContent(&one, 1);
                    b.SetCaret(3);
                }
            }
            b.SetVars("EDBOX/BS_Simple/SetVars");
            Redraw(b.v);
            return;
    }
}

// The random read of an edit box bound to a database logic.
void RandomRead(Box& b) {
    if (IsType(b.d, OP_DBQRZ)) {
        float p = LogicValue(b.d);
        int32_t q = Operand(b.d, 1);
        int32_t flag = IsType(q, OP_DBQRY) ? Operand(q, 2) : -1;
        // The flag is the logic named by the DBQRY's L2. Value 2 stops the reads; value 0 lets a
        // run through with a chance of |p|, so p = 0.25 reads in about one run of four. With
        // another value, with p = 0 or without a flag logic, no draw is made and the read goes
        // ahead.
        if (p != 0 && IsLogic(flag)) {
            float f = LogicValue(flag);
            if (f == 2.0f) return;
            if (f == 0.0f && RandomUnit(*b.c.rng) > std::fabs(p)) return;
        }
    }
    // A box being edited is not read into, since the result would overwrite what the user is
    // typing.
    if (b.Caret() >= 2) return;
    st_mysql* conn = DbConnect(b.d, "EDBOX/DbRndRead/Store");
    char buffer[kLogicTextBytes];
    const char* q = GetLogicText(Operand(b.d, 2), buffer);
    if (DbQuery(conn, q, b.t, b.d, "EDBOX/DbRndRead/Store")) {
        DbSetVars(b.t, conn, 0, b.d, "EDBOX/DbRndRead/SetVars");
        Redraw(b.v);
    }
}

// One run has two stages. The first advances a button's press cycle or refreshes a bound edit box;
// the second compares the key source's L2 with this logic to settle the focus, then passes the key
// to FocusKeys or EditingKeys according to the caret.
void EditBox(OpContext& c) {
    int32_t v = c.l[0], kp = c.l[1], extra = c.l[2];
    if (!IsVert(v) || !IsLogic(kp)) return;
    char* text = store.verts.ctfn[v].bytes;
    if (!CheckTextBox(text)) return;
    int32_t a = IsLogic(extra) ? LogicOperand(extra, 3) : -1;
    if (!IsLogic(a)) a = -1;
    char* content = TextBoxContent(text);
    Box b{c, c.t, v, kp, IsLogic(extra) ? extra : -1, a, IsDbLogic(a) ? a : -1, text, content,
          TextBoxWidth(text), LoadShared(text[kTbState]), false, false};
    b.editbox = b.state != 'b' && b.state != 'p' && b.state != 'q';
    char mode = LoadShared(text[kTbMode]);
    unsigned char first = static_cast<unsigned char>(LoadShared(content[0]));
    // A content of exactly one byte, 1 or 2, makes the box inert like modes 'd' and 'h'.
    bool special = (first == 1 || first == 2) && LoadShared(content[1]) == 0;
    b.inert = mode == 'r' || mode == 'd' || mode == 'h' || special;
    float cx = editor.cursorworld[0], cy = editor.cursorworld[1];
    bool hover = mode != 'r' && PointInSprite(v, cx, cy);
    int32_t k = TruncateToInt(LogicValue(kp));

    // A button moves one step per run, 'b' to 'p' to 'q' and back to 'b'. A click only sets 'p';
    // the action follows on the next run, and because 'p' becomes 'q' right after it, one press
    // acts once. An inert button stays in its state.
    switch (b.state) {
        case 'b':
            if (!b.inert && b.extra >= 0 && k == kKeyLeftDown && hover) StoreShared(text[kTbState], 'p'), Redraw(v);
            break;
        case 'p':
            if (!b.inert) {
                if (b.extra >= 0 && b.a >= 0) ButtonAction(c, b.a, true);
                StoreShared(text[kTbState], 'q');
            }
            break;
        case 'q':
            if (!b.inert) StoreShared(text[kTbState], 'b'), Redraw(v);
            break;
        default:
            if (b.d >= 0) RandomRead(b);
            break;
    }
    // A query may have rewritten the text.
    if (!CheckTextBox(text)) return;

    int32_t caret = b.Caret();
    // Mode 'r' is treated as unfocused even when the key source names this box, so it gives up a
    // focus it already had.
    if (mode == 'r' || LogicOperand(kp, 2) != c.t) {
        if (caret == 0) {
            if (hover) {
                b.Colour(kHoverColour);
                // Only claims the focus; the caret is still 0, and the next run turns it to 1.
                if (k == kKeyLeftDown) SetLogicOperand(kp, 2, c.t);
            } else {
                b.ObjColour();
            }
            return;
        }
        b.ObjColour();
        b.SetCaret(0);
        b.EndEditing();
        // Leaving during an edit keeps the typed text, as Enter does: it is stored in the
        // variables and the bound query is marked dirty.
        if (caret >= 2 && b.editbox) {
            DbSetVars(c.t, nullptr, 1, b.d, "EDBOX/LostFocus/SetVars");
            SetDirty(b.d);
        }
        Redraw(v);
        return;
    }
    // The focus has just arrived, by click or Tab. This run only sets up the focused look, and its
    // key is not acted on.
    if (caret == 0) {
        b.Colour(kFocusColour);
        b.SetCaret(1);
        b.EndEditing();
        Redraw(v);
    } else if (b.inert) {
        // Keys other than Tab are turned into "no key", so an inert box can be passed through but
        // not changed.
        FocusKeys(b, (k & 0xFF) == kKeyTab ? kKeyTab : 0);
    } else if (caret == 1) {
        FocusKeys(b, k);
    } else {
        EditingKeys(b, k);
    }
}

void Dbqrz(OpContext& c) {
    st_mysql* conn = DbConnect(c.t, kCtxDbqrzStore);
    char buffer[kLogicTextBytes];
    const char* q = GetLogicText(c.l[1], buffer);
    int32_t res = c.l[2];
    // After a failed query the target's variables and sprite are left untouched.
    if (!DbQuery(conn, q, res, c.t, kCtxDbqrzStore)) return;
    DbSetVars(res, conn, 0, c.t, kCtxDbqrzSetVars);
    if (IsType(res, OP_EDBOX)) {
        // Follows the target box to its extra logic and on to the logic bound there. If that is a
        // DBQRZ it is marked dirty, so one query's result can set off the next.
        int32_t next = Operand(Operand(res, 3), 3);
        if (IsType(next, OP_DBQRZ)) MarkDbqryDirty(next);
    }
    if (IsLogic(res)) Redraw(LogicOperand(res, 1));
}

// Nothing to execute: other logics read its operands, as RandomRead does with its L2.
void Dbqry(OpContext&) {}

void ClickButton(OpContext& c) { PressEdboxButton(c.l[0]); }

}  // namespace

void AddDatabaseHandlers(OpHandler* table) {
    table[OP_EDBOX] = EditBox;
    table[OP_DBQRY] = Dbqry;
    table[OP_DBQRZ] = Dbqrz;
    table[OP_EDCLK] = ClickButton;
}
