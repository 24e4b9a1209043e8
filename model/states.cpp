/*
 * Describes each scene state as one row of a constant table, and holds the small functions that
 * work from such rows. FitState brings an integer into the form its row allows, StateOfEditBox
 * finds the row behind an edit box, and SetSpeed and FrameIntervalOf put a speed or frame rate row
 * to use. The tables are checked while compiling, so a misplaced row or a doubled command stops
 * the build instead of misbehaving at run time. The `missing` column is independent of the
 * initialisers in SceneStates: `breaks` starts at 1 there and has 0 here, so changing one does not
 * change the other.
 */
#include "model/states.h"

#include <algorithm>

#include "model/app.h"

namespace {

using S = SceneStates;
using R = StateRule;
// Short names for the `apply` column. In the table, each kMsg row has a setter and its own `sent`
// number, and together these run from 1 to 38 without a gap, though not in row order: cleartext
// has 1 and gravity 2. The kNot and kStore rows have 0 there.
constexpr StateApply kNot = StateApply::None, kMsg = StateApply::Message, kStore = StateApply::Store;
// Short names for the `fit` column, which FitState acts on. The `lo` and `hi` columns matter to
// two of them: kRange uses both as limits and kMask uses `hi` as the bits to keep. Rows with
// another fit leave both at 0.
constexpr StateFit kAny = StateFit::Any, kRange = StateFit::Range, kMask = StateFit::Bits,
                   kTruth = StateFit::Truth, kTool = StateFit::Tool;
// Short names for the `menu` column. The command's name does not settle this value: adiabatics has
// an ID_M_SIMUL command and showmenus an ID_M_WINDOW one, yet both rows stand at kNoMenu.
constexpr StateMenu kNoMenu = StateMenu::None, kSimul = StateMenu::Simul, kOptions = StateMenu::Options,
                    kWindow = StateMenu::Window;
// Values for the `flags` column, combined with `|`. kNeg occurs once, in the nonmetaballic row,
// whose name says the opposite of the field it points to, `metaballics`.
constexpr uint8_t kM = kStateMerged, kNeg = kStateNegated;
// The `hi` of both the showgrid and the showverts row: 1 | 2 = 3, so FitState keeps the two lowest
// bits of either.
constexpr int32_t kShownBits = kGridShown | kWhiteBackground;  // also kVertsShown | kSpritesOff
// One mask can serve both rows only while the two pairs of bits cover the same positions. Moving
// or adding a bit in one pair stops the build here, and the rows then need a mask each.
static_assert(kShownBits == (kVertsShown | kSpritesOff));

}  // namespace

// clang-format off
constexpr SceneState kSceneStates[kStateCount] = {
//   slot                    name                field                 apply    sent flags       word fit      lo  hi                 missing        getter                   setter                   rule           command                        cmd2                       on                                       menu       editbox
    {STATE_X,                "x",                nullptr,              kNot,    0,   0,          0,   kAny,    0,  0,                 0,             0,                       0,                       R::None,       0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_Y,                "y",                nullptr,              kNot,    0,   0,          0,   kAny,    0,  0,                 0,             0,                       0,                       R::None,       0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_ZOOM,             "zoom",             nullptr,              kNot,    0,   0,          0,   kAny,    0,  0,                 1,             0,                       0,                       R::None,       0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_PHYSICS,          "physics",          nullptr,              kNot,    0,   0,          0,   kAny,    0,  0,                 0,             UM_GET_PHYSICS,          UM_SET_PHYSICS,          R::Flag,       ID_O_PHYSICS,                  0,                         1,                                       kNoMenu,   0},
    {STATE_GRAVITY,          "gravity",          &S::gravity,          kMsg,    2,   kM,         5,   kAny,    0,  0,                 1,             UM_GET_GRAVITY,          UM_SET_GRAVITY,          R::Flag,       ID_O_GRAVITY,                  0,                         1,                                       kNoMenu,   0},
    {STATE_FRICTION,         "friction",         &S::friction,         kMsg,    3,   kM,         6,   kAny,    0,  0,                 1,             UM_GET_FRICTION,         UM_SET_FRICTION,         R::Flag,       ID_O_FRICTION,                 0,                         1,                                       kNoMenu,   0},
    {STATE_EARTH,            "earth",            &S::earth,            kMsg,    4,   kM,         7,   kAny,    0,  0,                 1,             UM_GET_EARTH,            UM_SET_EARTH,            R::Flag,       ID_O_EARTH,                    0,                         1,                                       kNoMenu,   0},
    {STATE_INFFRICT,         "inffrict",         &S::inffrict,         kMsg,    5,   kM,         8,   kAny,    0,  0,                 0,             UM_GET_INFFRICT,         UM_SET_INFFRICT,         R::Flag,       ID_O_INFFRICT,                 0,                         1,                                       kNoMenu,   0},
    {STATE_EDIT,             "edit",             &S::edit,             kMsg,    6,   kM,         9,   kAny,    0,  0,                 1,             UM_GET_EDIT,             UM_SET_EDIT,             R::Flag,       ID_O_EDIT,                     0,                         1,                                       kNoMenu,   0},
    {STATE_SHOWGRID,         "showgrid",         &S::showgrid,         kMsg,    7,   kM,         12,  kMask,   0,  kShownBits,        2,             UM_GET_SHOWGRID,         UM_SET_SHOWGRID,         R::Bits,       ID_M_OPTIONS_SHOWGRID,         ID_M_OPTIONS_WHITEBG,      0,                                       kOptions,  0},
    {STATE_SPEED,            "speed",            &S::speed,            kMsg,    15,  kM,         13,  kAny,    0,  0,                 0,             UM_GET_SPEED,            UM_SET_SPEED,            R::Speed,      0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_BREAKS,           "breaks",           &S::breaks,           kMsg,    16,  kM,         14,  kAny,    0,  0,                 0,             UM_GET_BREAKS,           UM_SET_BREAKS,           R::Flag,       ID_M_SIMUL_BREAKS,             0,                         1,                                       kSimul,    0},
    {STATE_BLACKHOLES,       "blackholes",       &S::blackholes,       kMsg,    17,  kM,         15,  kAny,    0,  0,                 1,             UM_GET_BLACKHOLES,       UM_SET_BLACKHOLES,       R::Flag,       ID_M_SIMUL_BLACKHOLES,         0,                         1,                                       kSimul,    0},
    {STATE_WEAKGRAV,         "weakgrav",         &S::weakgrav,         kMsg,    18,  kM,         16,  kAny,    0,  0,                 0,             UM_GET_WEAKGRAV,         UM_SET_WEAKGRAV,         R::Flag,       ID_M_SIMUL_WEAKGRAV,           0,                         1,                                       kSimul,    0},
    {STATE_HIPREC,           "hiprec",           &S::hiprec,           kMsg,    20,  kM,         17,  kAny,    0,  0,                 0,             UM_GET_HIPREC,           UM_SET_HIPREC,           R::Flag,       ID_M_SIMUL_HIPREC,             0,                         1,                                       kSimul,    0},
    {STATE_DETERMINISTIC,    "deterministic",    &S::deterministic,    kMsg,    21,  kM,         18,  kAny,    0,  0,                 0,             UM_GET_DETERMINISTIC,    UM_SET_DETERMINISTIC,    R::Flag,       ID_M_SIMUL_DETERMINISTIC,      0,                         1,                                       kSimul,    0},
    {STATE_AUTOJOIN,         "autojoin",         &S::autojoin,         kMsg,    22,  kM,         10,  kAny,    0,  0,                 0,             UM_GET_AUTOJOIN,         UM_SET_AUTOJOIN,         R::Flag,       ID_O_AUTOJOIN,                 0,                         1,                                       kNoMenu,   0},
    {STATE_SNAPSIZE,         "snapsize",         &S::snapsize,         kStore,  0,   kM,         45,  kRange,  1,  99,                10,            0,                       0,                       R::None,       0,                             0,                         0,                                       kNoMenu,   ID_S_SNAPSIZE},
    {STATE_LINEWIDTH,        "linewidth",        &S::linewidth,        kStore,  0,   kM,         46,  kRange,  1,  99,                1,             0,                       0,                       R::None,       0,                             0,                         0,                                       kNoMenu,   ID_S_LINEWIDTH},
    {STATE_ADIABATICS,       "adiabatics",       &S::adiabatics,       kMsg,    19,  kM,         19,  kAny,    0,  0,                 0,             UM_GET_ADIABATICS,       UM_SET_ADIABATICS,       R::Unchanged,  ID_M_SIMUL_ADIABATICS,         0,                         0,                                       kNoMenu,   0},
    {STATE_SHOWRODS,         "showrods",         &S::showrods,         kMsg,    8,   kM,         20,  kAny,    0,  0,                 1,             UM_GET_SHOWRODS,         UM_SET_SHOWRODS,         R::Flag,       ID_M_OPTIONS_SHOWRODS,         0,                         1,                                       kOptions,  0},
    {STATE_SHOWCONSTRAINTS,  "showconstraints",  &S::showconstraints,  kMsg,    12,  kM,         24,  kAny,    0,  0,                 1,             UM_GET_SHOWCONSTRAINTS,  UM_SET_SHOWCONSTRAINTS,  R::Flag,       ID_M_OPTIONS_SHOWCONSTRAINTS,  0,                         1,                                       kOptions,  0},
    // Applied with the refresh that follows a read, not by the walk.
    {STATE_SHOWVERTS,        "showverts",        &S::showverts,        kNot,    0,   0,          25,  kMask,   0,  kShownBits,        1,             UM_GET_SHOWVERTS,        UM_SET_SHOWVERTS,        R::Bits,       ID_M_OPTIONS_SHOWVERTS,        ID_M_OPTIONS_SHOWSPRITES,  0,                                       kOptions,  0},
    {STATE_NONMETABALLIC,    "nonmetaballic",    &S::metaballics,      kMsg,    13,  kM | kNeg,  27,  kAny,    0,  0,                 1,             UM_GET_METABALLICS,      UM_SET_METABALLICS,      R::Flag,       ID_M_OPTIONS_METABALLICS,      0,                         1,                                       kOptions,  0},
    {STATE_SHOWLOGICS,       "showlogics",       &S::showlogics,       kMsg,    14,  kM,         26,  kAny,    0,  0,                 1,             UM_GET_SHOWLOGICS,       UM_SET_SHOWLOGICS,       R::Flag,       ID_M_OPTIONS_SHOWLOGICS,       0,                         1,                                       kOptions,  0},
    {STATE_SHOWSTICKS,       "showsticks",       &S::showsticks,       kMsg,    9,   kM,         21,  kAny,    0,  0,                 1,             UM_GET_SHOWSTICKS,       UM_SET_SHOWSTICKS,       R::Flag,       ID_M_OPTIONS_SHOWSTICKS,       0,                         1,                                       kOptions,  0},
    {STATE_SHOWSPRINGS,      "showsprings",      &S::showsprings,      kMsg,    10,  kM,         22,  kAny,    0,  0,                 1,             UM_GET_SHOWSPRINGS,      UM_SET_SHOWSPRINGS,      R::Flag,       ID_M_OPTIONS_SHOWSPRINGS,      0,                         1,                                       kOptions,  0},
    {STATE_SHOWLCONNS,       "showlconns",       &S::showlconns,       kMsg,    11,  kM,         23,  kAny,    0,  0,                 0,             UM_GET_SHOWLCONNS,       UM_SET_SHOWLCONNS,       R::Flag,       ID_M_OPTIONS_SHOWLCONNS,       0,                         1,                                       kOptions,  0},
    {STATE_SHOWTOOLS,        "showtools",        &S::showtools,        kMsg,    23,  kM,         32,  kAny,    0,  0,                 1,             UM_GET_SHOWTOOLS,        UM_SET_SHOWTOOLS,        R::Flag,       ID_M_WINDOW_SHOWTOOLS,         0,                         1,                                       kWindow,   0},
    {STATE_SHOWOPTIONS,      "showoptions",      &S::showoptions,      kMsg,    24,  kM,         33,  kAny,    0,  0,                 1,             UM_GET_SHOWOPTIONS,      UM_SET_SHOWOPTIONS,      R::Flag,       ID_M_WINDOW_SHOWOPTIONS,       0,                         1,                                       kWindow,   0},
    {STATE_SHOWMENUS,        "showmenus",        &S::showmenus,        kMsg,    38,  kM,         43,  kAny,    0,  0,                 1,             UM_GET_SHOWMENUS,        UM_SET_SHOWMENUS,        R::Flag,       ID_M_WINDOW_SHOWMENUS,         0,                         1,                                       kNoMenu,   0},
    // Applied with the window size, when a scene is opened.
    {STATE_FULLSCREEN,       "fullscreen",       &S::fullscreen,       kNot,    0,   0,          34,  kAny,    0,  0,                 0,             0,                       UM_SET_FULLSCREEN,       R::Flag,       ID_M_WINDOW_FULLSCREEN,        0,                         1,                                       kWindow,   0},
    {STATE_CURMODE,          "curmode",          &S::curmode,          kMsg,    25,  kM,         48,  kTool,   0,  0,                 kFirstToolId,  UM_GET_CURMODE,          UM_SET_CURMODE,          R::Tool,       0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_KBSHORTS1,        "kbshorts1",        &S::kbshorts1,        kMsg,    26,  kM,         35,  kAny,    0,  0,                 1,             UM_GET_KBSHORTS1,        UM_SET_KBSHORTS1,        R::Flag,       ID_M_OPTIONS_KBSHORTS1,        0,                         1,                                       kOptions,  0},
    {STATE_KBSHORTS2,        "kbshorts2",        &S::kbshorts2,        kMsg,    27,  kM,         36,  kAny,    0,  0,                 1,             UM_GET_KBSHORTS2,        UM_SET_KBSHORTS2,        R::Flag,       ID_M_OPTIONS_KBSHORTS2,        0,                         1,                                       kOptions,  0},
    {STATE_CLEARTEXT,        "cleartext",        &S::cleartext,        kMsg,    1,   kM,         31,  kAny,    0,  0,                 0,             UM_GET_CLEARTEXT,        UM_SET_CLEARTEXT,        R::ClearText,  ID_M_OPTIONS_CLEARTEXT,        0,                         kClearTextSized | kClearTextUnsmoothed,  kOptions,  0},
    {STATE_AUTOROD,          "autorod",          &S::autorod,          kMsg,    28,  kM,         11,  kRange,  0,  2,                 1,             0,                       UM_SET_AUTOROD,          R::Autorod,    0,                             0,                         0,                                       kNoMenu,   ID_S_AUTOROD},
    {STATE_SOUNDON,          "soundon",          &S::soundon,          kMsg,    29,  kM,         28,  kAny,    0,  0,                 0,             UM_GET_SOUNDON,          UM_SET_SOUNDON,          R::Flag,       ID_M_OPTIONS_SOUNDON,          0,                         1,                                       kOptions,  0},
    {STATE_AUTOSLEEP,        "autosleep",        &S::autosleep,        kMsg,    30,  kM,         29,  kAny,    0,  0,                 0,             UM_GET_AUTOSLEEP,        UM_SET_AUTOSLEEP,        R::Flag,       ID_M_SIMUL_AUTOSLEEP,          0,                         1,                                       kSimul,    0},
    {STATE_COLOURSLEEP,      "coloursleep",      &S::coloursleep,      kMsg,    31,  kM,         30,  kAny,    0,  0,                 0,             UM_GET_COLOURSLEEP,      UM_SET_COLOURSLEEP,      R::Flag,       ID_M_OPTIONS_COLOURSLEEP,      0,                         1,                                       kOptions,  0},
    {STATE_ITERSEXTRA,       "itersextra",       &S::itersextra,       kStore,  0,   kM,         47,  kRange,  0,  kItersExtraLimit,  0,             0,                       0,                       R::None,       0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_AUTOSTART,        "autostart",        &S::autostart,        kStore,  0,   0,          0,   kTruth,  0,  0,                 0,             0,                       0,                       R::None,       0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_NOZOOM,           "nozoom",           &S::nozoom,           kMsg,    32,  0,          37,  kAny,    0,  0,                 0,             UM_GET_NOZOOM,           UM_SET_NOZOOM,           R::Stored,     0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_NOXPAN,           "noxpan",           &S::noxpan,           kMsg,    33,  0,          38,  kAny,    0,  0,                 0,             UM_GET_NOXPAN,           UM_SET_NOXPAN,           R::Stored,     0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_NOYPAN,           "noypan",           &S::noypan,           kMsg,    34,  0,          39,  kAny,    0,  0,                 0,             UM_GET_NOYPAN,           UM_SET_NOYPAN,           R::Stored,     0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_WHEELPANS,        "wheelpans",        &S::wheelpans,        kMsg,    35,  0,          40,  kAny,    0,  0,                 0,             UM_GET_WHEELPANS,        UM_SET_WHEELPANS,        R::Stored,     0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_NOWSIZE,          "nowsize",          &S::nowsize,          kMsg,    36,  0,          41,  kAny,    0,  0,                 0,             UM_GET_NOWSIZE,          UM_SET_NOWSIZE,          R::NoSize,     0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_NOHSIZE,          "nohsize",          &S::nohsize,          kMsg,    37,  0,          42,  kAny,    0,  0,                 0,             UM_GET_NOHSIZE,          UM_SET_NOHSIZE,          R::NoSize,     0,                             0,                         0,                                       kNoMenu,   0},
    // Applied with the window size, when a scene is opened; -1 -1 is maximised.
    {STATE_WIDTH,            "width",            &S::width,            kNot,    0,   0,          0,   kAny,    0,  0,                 -1,            0,                       0,                       R::None,       0,                             0,                         0,                                       kNoMenu,   0},
    {STATE_HEIGHT,           "height",           &S::height,           kNot,    0,   0,          0,   kAny,    0,  0,                 -1,            0,                       0,                       R::None,       0,                             0,                         0,                                       kNoMenu,   0},
};
// clang-format on

namespace {

// Lets a state's row be reached by using its StateSlot as the index, without a search. A row
// inserted or left out in the middle shifts the later ones off their slots and is caught here. The
// check covers the slot only: the nonzero `sent` and `word` numbers are also distinct as the table
// stands, but no assertion here watches over them.
constexpr bool RowsAtTheirSlots() {
    for (int32_t i = 0; i < kStateCount; ++i)
        if (kSceneStates[i].slot != i) return false;
    return true;
}
static_assert(RowsAtTheirSlots(), "each row of kSceneStates stands at its StateSlot");

// Compares the two message numbers of a row with the distance that GetterDistance gives for its
// setter. A row lacking either message is passed over: fullscreen and autorod have a setter but no
// getter, and snapsize has neither.
constexpr bool GettersAtTheirDistance() {
    for (const SceneState& row : kSceneStates)
        if (row.getter && row.setter && row.setter - row.getter != GetterDistance(row.setter)) return false;
    return true;
}
// When this fails, a row pairs a getter and a setter that do not belong together, or a message was
// renumbered without its partner.
static_assert(GettersAtTheirDistance(), "a getter off the distance model/messages.h gives");

// One row a speed, one a command; a lockstep speed is one that grants frames, and only it has no
// step scale of its own.
constexpr bool SpeedsApart() {
    for (const SpeedRow& row : kSpeeds) {
        // Compares addresses, not values: looking up a row's own speed and its own command must
        // lead back to that very row. If two rows shared a speed or a command, the lookup could
        // return just one of them, and the other would fail here.
        if (SpeedOf(row.speed) != &row || SpeedOfCommand(row.command) != &row) return false;
        // The `!=` between two truth values demands that both hold or neither does. A row that
        // grants frames but has an ordinary step scale fails, and so does a lockstep scale with no
        // frames. A negative scale is refused as well.
        if (IsLockstep(row.stepscale) != (row.lockstepframes > 0) || row.stepscale < 0) return false;
    }
    return true;
}
// Evaluated while compiling, so it costs nothing at run time. A new speed needs a number and a
// command of its own to pass.
static_assert(SpeedsApart());

// The same round trip for the frame rates: each row must be found again by its rate and by its
// command. The row's `interval` and `adapter` are not part of the check.
constexpr bool FrameRatesApart() {
    for (const FrameRateRow& row : kFrameRates)
        if (FrameRateOf(row.framerate) != &row || FrameRateOfCommand(row.command) != &row) return false;
    return true;
}
static_assert(FrameRatesApart());

}  // namespace

// The speed lives in two places, the number among the scene states and the step scale in the
// shell, and this sets both from one row. Writing `speed` alone would leave the physics pacing at
// the previous speed.
void SetSpeed(const SpeedRow& row) {
    shell.states.speed = row.speed;
    // Goes through the atomic store because the physics thread may be reading the scale at this
    // moment. The store is relaxed and orders nothing else, so a thread that sees the new scale
    // cannot conclude that it also sees the new speed.
    SetStepScale(row.stepscale);
}

// Gives the milliseconds per frame for a display's refresh rate, using every k-th refresh with the
// smallest k that brings the rate to 90 or less. At 60 the rate is used as it is, giving about
// 16.7 ms; at 144, k is 2 and the rate 72, giving about 13.9 ms.
float AdapterFrameInterval(int32_t refreshrate) {
    int32_t r = refreshrate, k = 1;
    // For 240 the steps are 240, 120 and 80, ending with k at 3 and an interval of 12.5 ms. A rate
    // of exactly 90 does not enter the loop. Whatever enters comes out between 45 and 90, the
    // lowest case being 91, which is halved to 45.
    while (r > 90) {
        ++k;
        // Divides the original rate each time, not the previous result; dividing `r` again would
        // take 240 to 120 and then to 40, skipping 80. Integer division drops the fraction, so 165
        // becomes 82 rather than 82.5, and the interval comes out slightly longer than two
        // refreshes.
        r = refreshrate / k;
    }
    // Catches a rate of zero or below, which passes the loop untouched. It counts as 1, so the
    // answer is 1000 ms instead of a division by zero or a negative interval.
    if (r <= 0) r = 1;
    return 1000.0f / static_cast<float>(r);
}

// A row marked `adapter` takes its interval from the display, so its result changes with
// `refreshrate`. For the other rows that argument has no effect and the row's fixed `interval` is
// returned.
double FrameIntervalOf(const FrameRateRow& row, int32_t refreshrate) {
    return row.adapter ? AdapterFrameInterval(refreshrate) : row.interval;
}

// Searches the table in order and returns a pointer into it, which stays valid for the life of the
// program and must not be freed. The rows that name an edit box are snapsize, linewidth and
// autorod; for an id that matches none the result is null, which the caller has to test.
const SceneState* StateOfEditBox(int32_t id) {
    for (const SceneState& row : kSceneStates)
        if (id != 0 && row.editbox == id) return &row;
    return nullptr;
}

// Returns the adjusted value and stores nothing, so the caller has to write the result back. A
// value that does not fit is bent into shape rather than reported, and fitting the result a second
// time changes nothing.
int32_t FitState(const SceneState& row, int32_t v) {
    switch (row.fit) {
        case StateFit::Any: return v;
        // Both limits are allowed values. With snapsize's 1 and 99, 0 becomes 1 and 150 becomes
        // 99. `lo` must not exceed `hi`, as std::clamp requires.
        case StateFit::Range: return std::clamp(v, row.lo, row.hi);
        // Drops unknown bits instead of clamping. With `hi` at 3, a value of 6 becomes 2, where
        // clamping would have given 3 and switched on a bit that was not set. `lo` plays no part.
        case StateFit::Bits: return v & row.hi;
        // Any nonzero value becomes 1, negative ones included, so the result can be compared with
        // 1 directly.
        case StateFit::Truth: return v != 0;
        // Only the low 16 bits decide whether the value names a tool, but the whole value is
        // returned, high bits included. 0x0001006E is tested as 0x6E, or 110, and comes back
        // unchanged if that is a tool. Otherwise the first tool takes its place, which is also
        // what the curmode row has under `missing`.
        case StateFit::Tool: return IsToolId(v & 0xFFFF) ? v : kFirstToolId;
    }
    // A fit without a case above leaves the value as it came, so a new kind of fit has no effect
    // until it gets its own case.
    return v;
}
