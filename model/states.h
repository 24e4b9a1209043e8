// The scene states as one table: a row each, in the order of the states line, that the text
// writer and readers, the snapshot, the state messages, the menu check marks and the option boxes
// walk. A state that is saved, read, restored or set by message is a field of SceneStates
// (model/shell.h) and a row here.
//
// Beside it the speeds (kSpeeds) and the frame rates (kFrameRates), one row each, and the one test
// of frame lockstep.
#pragma once

#include <algorithm>
#include <cstdint>

#include "model/commands.h"
#include "model/messages.h"
#include "model/shell.h"

// How a state message decides whether to send its command, and what the headless stand-in does
// instead.
enum class StateRule : uint8_t {
    None,       // no message sets it
    Flag,       // 0 or 1; any nonzero request asks for 1
    Bits,       // bits 0 and 1, each its own command
    SpeedIs,    // 1 while `speed` is `on`; the command selects that speed
    Speed,      // a speed of kSpeeds, by its command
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

struct SceneState {
    int32_t slot;                 // its StateSlot (a check holds each row there); -1 off the line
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

// [SECTION] Speeds and frame rates

// The simulation speeds, a row each in the order of the Simul menu. A row is what every user of a
// speed reads: the speed command (main/optioncmds.cpp) sets its `speed` and `stepscale`; its
// command is the menu item, with its text, that selects it and carries its check mark
// (main/menus.cpp); the state messages send that command (UM_SET_SPEED and the three speed flags,
// model/messages.cpp); the recording takes its own speed and gives the user's back
// (main/filecmds.cpp); the physics paces by the step scale and, in lockstep, the main loop, the
// restarting resume and the scene reset grant the row's frames.
struct SpeedRow {
    int32_t speed;           // the `speed` state, as a scene saves it
    float stepscale;         // physics steps per 8 ms; 0: frame lockstep
    int32_t lockstepframes;  // in lockstep the frames each drawn frame grants; 0 otherwise
    int32_t command;         // the Simul item that selects the speed
    const char* text;        // the item's text
};

// clang-format off
inline constexpr SpeedRow kSpeeds[] = {
//   speed stepscale lockstep command                 text
    {1,    0.08f,    0,       ID_M_SIMUL_SLOWMOTION,  "&Slow-motion (10 pps)"},
    {0,    1.0f,     0,       ID_M_SIMUL_LOWSPEED,    "&Low speed (125 pps)"},
    {2,    8.0f,     0,       ID_M_SIMUL_HIGHSPEED,   "&High speed (1000 pps)"},
    {15,   0.0f,     5,       ID_M_SIMUL_LOCKSTEP5X,  "&5x frame rate lockstep"},
    {12,   0.0f,     2,       ID_M_SIMUL_LOCKSTEP2X,  "&2x frame rate lockstep"},
    {11,   0.0f,     1,       ID_M_SIMUL_LOCKSTEP1X,  "&1x frame rate lockstep"},
};
// clang-format on

// The first row of `table` whose `field` holds `value`; null for none.
template <typename Row, size_t N>
constexpr const Row* RowWhere(const Row (&table)[N], int32_t Row::*field, int32_t value) {
    for (const Row& row : table)
        if (row.*field == value) return &row;
    return nullptr;
}

// The row of a `speed` value, or of the command that selects it; null for none.
constexpr const SpeedRow* SpeedOf(int32_t speed) { return RowWhere(kSpeeds, &SpeedRow::speed, speed); }
constexpr const SpeedRow* SpeedOfCommand(int32_t command) { return RowWhere(kSpeeds, &SpeedRow::command, command); }

// Sets `speed` and its `stepscale` together, as the physics reads them; the caller pauses it.
void SetSpeed(const SpeedRow& row);

// Frame lockstep: the physics steps only the frames the main loop grants for each frame it draws.
// The one test of it, on the step scale the physics paces by, which is 0 exactly for the rows
// with lockstep frames.
constexpr bool IsLockstep(float stepscale) { return stepscale == 0; }
inline bool IsLockstep() { return IsLockstep(StepScale()); }
// The step scale real time runs at: a lockstep frame counts as a frame of the normal speed.
constexpr float PacedStepScale(float stepscale) { return IsLockstep(stepscale) ? 1.0f : stepscale; }
// How many frames a grant holds at `speed`: the row's lockstep frames, at least 1.
constexpr int32_t LockstepFrames(int32_t speed) {
    const SpeedRow* row = SpeedOf(speed);
    return std::max(1, row ? row->lockstepframes : 0);
}
// Whether a frame due to be drawn waits instead: the physics runs and `granted` still holds frames
// of the last grant, so it has not stepped what the last frame showed. A speed without lockstep
// frames never waits.
constexpr bool LockstepGrantPending(int32_t speed, int32_t granted, bool running) {
    const SpeedRow* row = SpeedOf(speed);
    return running && row && granted >= 1 && granted <= row->lockstepframes;
}

// The frame rates, a row each in the order of the Window menu: the frame-rate command
// (main/optioncmds.cpp) sets `framerate` and `frameinterval` from it; its command is the menu item,
// with its text, that selects it and carries its check mark (main/menus.cpp); UM_SET_FRAMERATE
// sends that command (main/privmsg.cpp) and the recording takes its own rate and gives the user's
// back (main/filecmds.cpp).
struct FrameRateRow {
    int32_t framerate;  // the `framerate` setting; 0 no frames (server mode)
    bool adapter;       // the display's rate: the interval is AdapterFrameInterval's
    double interval;    // ms between frames; 0 in server mode
    int32_t command;    // the Window item that selects the rate
    const char* text;   // the item's text
};

// clang-format off
inline constexpr FrameRateRow kFrameRates[] = {
//   framerate adapter interval           command                  text
    {-1,       true,   0,                 ID_M_WINDOW_ADAPTERFPS,  "&Adapter frame rate"},
    {60,       false,  16.66666603088379, ID_M_WINDOW_FPS60,       "Frame rate &60 fps"},  // 1000/60 in single precision
    {30,       false,  33.33333206176758, ID_M_WINDOW_FPS30,       "Frame rate &30 fps"},
    {25,       false,  40,                ID_M_WINDOW_FPS25,       "Frame rate &25 fps"},
    {1,        false,  1000,              ID_M_WINDOW_FPS1,        "Frame rate &1 fps"},
    {0,        false,  0,                 ID_M_WINDOW_SERVERMODE,  "Server mode (graphics off)"},
};
// clang-format on

// The row of a `framerate` value, or of the command that selects it; null for none.
constexpr const FrameRateRow* FrameRateOf(int32_t framerate) {
    return RowWhere(kFrameRates, &FrameRateRow::framerate, framerate);
}
constexpr const FrameRateRow* FrameRateOfCommand(int32_t command) {
    return RowWhere(kFrameRates, &FrameRateRow::command, command);
}

// Frame-rate interval for the display's rate: the rate halved, thirded ... until at most 90 Hz.
float AdapterFrameInterval(int32_t refreshrate);
// The interval of the row's frames on a display of `refreshrate` Hz.
double FrameIntervalOf(const FrameRateRow& row, int32_t refreshrate);
