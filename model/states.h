// The scene states as one table: a row each, in the order of the states line, that the text
// writer and readers, the snapshot, the state messages, the menu check marks and the option boxes
// walk. A state that is saved, read, restored or set by message is a field of SceneStates
// (model/shell.h) and a row here.
#pragma once

#include <cstdint>

#include "model/messages.h"
#include "model/shell.h"

// How a state message decides whether to send its command, and what the headless stand-in does
// instead.
enum class StateRule : uint8_t {
    None,       // no message sets it
    Flag,       // 0 or 1; any nonzero request asks for 1
    Bits,       // bits 0 and 1, each its own command
    SpeedIs,    // 1 while `speed` is `on`; the command selects that speed
    Speed,      // the speeds 0, 1, 2, 11, 12, 15, each its own command
    Stored,     // no command: the value is stored as given
    Always,     // the command is sent whatever the request; the result is 1
    Tool,       // the tool command named by the low word
    Autorod,    // 0, 1 or 2, through the autorod spin edit
    ClearText,  // bit 0 decides
    NoSize,     // stored; the main window's maximise box follows
    Unchanged,  // the command has no handler: nothing changes
};

// How reading a scene text applies the state's value.
enum class StateApply : uint8_t {
    None,     // not by the walk: the view (x, y, zoom), the run state, the window
    Message,  // sent with its setter, in the order of `sent`
    Store,    // stored as it stands
};

// What a read brings a value into before anything is applied.
enum class StateFit : uint8_t {
    Any,    // kept as read
    Range,  // clamped into lo .. hi
    Bits,   // only the bits of `hi` kept
    Truth,  // any nonzero value is 1
    Tool,   // a tool's command id in the low word, or else the first tool
};

// The menu popup whose item `command` shows the state's check mark (bit 0 of a Bits state).
enum class StateMenu : uint8_t { None, Simul, Options, Window };

struct SceneState {
    const char* name;             // in the states line's comment; null for a message-only row
    int32_t SceneStates::*field;  // null: x, y and zoom (floats), the physics run state
    StateApply apply;
    int8_t sent;                  // StateApply::Message: its place in the order of sending, from 1
    uint8_t flags;                // kStateMerged, kStateNegated
    int8_t word;                  // the snapshot header word, 5 to 48; 0: not in the snapshot
    StateFit fit;
    int32_t lo, hi;
    int32_t missing;              // what a text older than the state gives, saved form
    uint32_t getter, setter;      // the state messages; 0: none
    StateRule rule;
    int32_t command, command2;    // command2: the second bit's, for Bits
    int32_t on;                   // SpeedIs: the speed; Flag: the stand-in's value for "on"
    StateMenu menu;
    int32_t editbox;              // the option box that shows the value; 0: none
};

// Positions in the states line, the table's order.
enum StateSlot : int32_t {
    STATE_X, STATE_Y, STATE_ZOOM, STATE_PHYSICS, STATE_GRAVITY, STATE_FRICTION, STATE_EARTH,
    STATE_INFFRICT, STATE_EDIT, STATE_SHOWGRID, STATE_SPEED, STATE_BREAKS, STATE_BLACKHOLES,
    STATE_WEAKGRAV, STATE_HIPREC, STATE_DETERMINISTIC, STATE_AUTOJOIN, STATE_SNAPSIZE,
    STATE_LINEWIDTH, STATE_ADIABATICS, STATE_SHOWRODS, STATE_SHOWCONSTRAINTS, STATE_SHOWVERTS,
    STATE_NONMETABALLIC, STATE_SHOWLOGICS, STATE_SHOWSTICKS, STATE_SHOWSPRINGS, STATE_SHOWLCONNS,
    STATE_SHOWTOOLS, STATE_SHOWOPTIONS, STATE_SHOWMENUS, STATE_FULLSCREEN, STATE_CURMODE,
    STATE_KBSHORTS1, STATE_KBSHORTS2, STATE_CLEARTEXT, STATE_AUTOROD, STATE_SOUNDON,
    STATE_AUTOSLEEP, STATE_COLOURSLEEP, STATE_ITERSEXTRA, STATE_AUTOSTART, STATE_NOZOOM,
    STATE_NOXPAN, STATE_NOYPAN, STATE_WHEELPANS, STATE_NOWSIZE, STATE_NOHSIZE, STATE_WIDTH,
    STATE_HEIGHT
};
constexpr int32_t kStateCount = STATE_HEIGHT + 1;

// The rows, by slot (model/states.cpp).
extern const SceneState kSceneStates[kStateCount];

// Bits of SceneState::flags.
constexpr uint8_t kStateMerged = 1;   // a merge applies it too
constexpr uint8_t kStateNegated = 2;  // saved as 1 when the state is 0, else 0

// The value a text or a snapshot holds for the state's value `v`.
inline int32_t SavedState(const SceneState& row, int32_t v) { return row.flags & kStateNegated ? v == 0 : v; }
// The row of the state that the option box shows, or null.
const SceneState* StateOfEditBox(int32_t id);
// Brings a value read from outside into the row's range.
int32_t FitState(const SceneState& row, int32_t v);
