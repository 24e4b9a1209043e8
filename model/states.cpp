#include "model/states.h"

#include <algorithm>

namespace {

using S = SceneStates;
using R = StateRule;
constexpr StateApply kNot = StateApply::None, kMsg = StateApply::Message, kStore = StateApply::Store;
constexpr StateFit kAny = StateFit::Any, kRange = StateFit::Range, kMask = StateFit::Bits,
                   kTruth = StateFit::Truth, kTool = StateFit::Tool;
constexpr StateMenu kNoMenu = StateMenu::None, kSimul = StateMenu::Simul, kOptions = StateMenu::Options,
                    kWindow = StateMenu::Window;
constexpr uint8_t kM = kStateMerged, kNeg = kStateNegated;
constexpr uint32_t W = kWmApp;
constexpr int32_t kShownBits = kGridShown | kWhiteBackground;  // also kVertsShown | kSpritesOff
static_assert(kShownBits == (kVertsShown | kSpritesOff));

}  // namespace

// clang-format off
const SceneState kSceneStates[kStateCount] = {
//   name               field               apply  sent flags    word fit     lo  hi                 missing       getter   setter   rule          command cmd2 on  menu      editbox
    {"x",               nullptr,            kNot,   0, 0,        0,   kAny,   0,  0,                 0,            0,       0,       R::None,      0,      0,   0,  kNoMenu,  0},
    {"y",               nullptr,            kNot,   0, 0,        0,   kAny,   0,  0,                 0,            0,       0,       R::None,      0,      0,   0,  kNoMenu,  0},
    {"zoom",            nullptr,            kNot,   0, 0,        0,   kAny,   0,  0,                 1,            0,       0,       R::None,      0,      0,   0,  kNoMenu,  0},
    {"physics",         nullptr,            kNot,   0, 0,        0,   kAny,   0,  0,                 0,            W + 401, W + 501, R::Flag,      140,    0,   1,  kNoMenu,  0},
    {"gravity",         &S::gravity,        kMsg,   2, kM,       5,   kAny,   0,  0,                 1,            W + 403, W + 503, R::Flag,      142,    0,   1,  kNoMenu,  0},
    {"friction",        &S::friction,       kMsg,   3, kM,       6,   kAny,   0,  0,                 1,            W + 405, W + 505, R::Flag,      144,    0,   1,  kNoMenu,  0},
    {"earth",           &S::earth,          kMsg,   4, kM,       7,   kAny,   0,  0,                 1,            W + 404, W + 504, R::Flag,      143,    0,   1,  kNoMenu,  0},
    {"inffrict",        &S::inffrict,       kMsg,   5, kM,       8,   kAny,   0,  0,                 0,            W + 402, W + 502, R::Flag,      141,    0,   1,  kNoMenu,  0},
    {"edit",            &S::edit,           kMsg,   6, kM,       9,   kAny,   0,  0,                 1,            W + 406, W + 506, R::Flag,      145,    0,   1,  kNoMenu,  0},
    {"showgrid",        &S::showgrid,       kMsg,   7, kM,       12,  kMask,  0,  kShownBits,        2,            W + 407, W + 507, R::Bits,      303,    304, 0,  kOptions, 0},
    {"speed",           &S::speed,          kMsg,  15, kM,       13,  kAny,   0,  0,                 0,            W + 421, W + 521, R::Speed,     0,      0,   0,  kNoMenu,  0},
    {"breaks",          &S::breaks,         kMsg,  16, kM,       14,  kAny,   0,  0,                 0,            W + 409, W + 509, R::Flag,      281,    0,   1,  kSimul,   0},
    {"blackholes",      &S::blackholes,     kMsg,  17, kM,       15,  kAny,   0,  0,                 1,            W + 411, W + 511, R::Flag,      283,    0,   1,  kSimul,   0},
    {"weakgrav",        &S::weakgrav,       kMsg,  18, kM,       16,  kAny,   0,  0,                 0,            W + 412, W + 512, R::Flag,      284,    0,   1,  kSimul,   0},
    {"hiprec",          &S::hiprec,         kMsg,  20, kM,       17,  kAny,   0,  0,                 0,            W + 410, W + 510, R::Flag,      282,    0,   1,  kSimul,   0},
    {"deterministic",   &S::deterministic,  kMsg,  21, kM,       18,  kAny,   0,  0,                 0,            W + 422, W + 522, R::Flag,      294,    0,   1,  kSimul,   0},
    {"autojoin",        &S::autojoin,       kMsg,  22, kM,       10,  kAny,   0,  0,                 0,            W + 418, W + 518, R::Flag,      146,    0,   1,  kNoMenu,  0},
    {"snapsize",        &S::snapsize,       kStore, 0, kM,       45,  kRange, 1,  99,                10,           0,       0,       R::None,      0,      0,   0,  kNoMenu,  ID_S_SNAPSIZE},
    {"linewidth",       &S::linewidth,      kStore, 0, kM,       46,  kRange, 1,  99,                1,            0,       0,       R::None,      0,      0,   0,  kNoMenu,  ID_S_LINEWIDTH},
    {"adiabatics",      &S::adiabatics,     kMsg,  19, kM,       19,  kAny,   0,  0,                 0,            W + 413, W + 513, R::Unchanged, 285,    0,   0,  kNoMenu,  0},
    {"showrods",        &S::showrods,       kMsg,   8, kM,       20,  kAny,   0,  0,                 1,            W + 414, W + 514, R::Flag,      310,    0,   1,  kOptions, 0},
    {"showconstraints", &S::showconstraints, kMsg, 12, kM,       24,  kAny,   0,  0,                 1,            W + 415, W + 515, R::Flag,      313,    0,   1,  kOptions, 0},
    // Applied with the refresh that follows a read, not by the walk.
    {"showverts",       &S::showverts,      kNot,   0, 0,        25,  kMask,  0,  kShownBits,        1,            W + 416, W + 516, R::Bits,      308,    369, 0,  kOptions, 0},
    {"nonmetaballic",   &S::metaballics,    kMsg,  13, kM | kNeg, 27, kAny,   0,  0,                 1,            W + 417, W + 517, R::Flag,      302,    0,   1,  kOptions, 0},
    {"showlogics",      &S::showlogics,     kMsg,  14, kM,       26,  kAny,   0,  0,                 1,            W + 430, W + 530, R::Flag,      309,    0,   1,  kOptions, 0},
    {"showsticks",      &S::showsticks,     kMsg,   9, kM,       21,  kAny,   0,  0,                 1,            W + 431, W + 531, R::Flag,      311,    0,   1,  kOptions, 0},
    {"showsprings",     &S::showsprings,    kMsg,  10, kM,       22,  kAny,   0,  0,                 1,            W + 432, W + 532, R::Flag,      312,    0,   1,  kOptions, 0},
    {"showlconns",      &S::showlconns,     kMsg,  11, kM,       23,  kAny,   0,  0,                 0,            W + 433, W + 533, R::Flag,      305,    0,   1,  kOptions, 0},
    {"showtools",       &S::showtools,      kMsg,  23, kM,       32,  kAny,   0,  0,                 1,            W + 441, W + 543, R::Flag,      260,    0,   1,  kWindow,  0},
    {"showoptions",     &S::showoptions,    kMsg,  24, kM,       33,  kAny,   0,  0,                 1,            W + 442, W + 544, R::Flag,      261,    0,   1,  kWindow,  0},
    {"showmenus",       &S::showmenus,      kMsg,  38, kM,       43,  kAny,   0,  0,                 1,            W + 443, W + 545, R::Flag,      278,    0,   1,  kNoMenu,  0},
    // Applied with the window size, when a scene is opened.
    {"fullscreen",      &S::fullscreen,     kNot,   0, 0,        34,  kAny,   0,  0,                 0,            0,       W + 539, R::Flag,      276,    0,   1,  kWindow,  0},
    {"curmode",         &S::curmode,        kMsg,  25, kM,       48,  kTool,  0,  0,                 kFirstToolId, W + 440, W + 542, R::Tool,      0,      0,   0,  kNoMenu,  0},
    {"kbshorts1",       &S::kbshorts1,      kMsg,  26, kM,       35,  kAny,   0,  0,                 1,            W + 434, W + 536, R::Flag,      318,    0,   1,  kOptions, 0},
    {"kbshorts2",       &S::kbshorts2,      kMsg,  27, kM,       36,  kAny,   0,  0,                 1,            W + 435, W + 537, R::Flag,      319,    0,   1,  kOptions, 0},
    {"cleartext",       &S::cleartext,      kMsg,   1, kM,       31,  kAny,   0,  0,                 0,            W + 450, W + 554, R::ClearText, 367,    0,   kClearTextSized | kClearTextUnsmoothed, kOptions, 0},
    {"autorod",         &S::autorod,        kMsg,  28, kM,       11,  kRange, 0,  2,                 1,            0,       W + 523, R::Autorod,   0,      0,   0,  kNoMenu,  ID_S_AUTOROD},
    {"soundon",         &S::soundon,        kMsg,  29, kM,       28,  kAny,   0,  0,                 0,            W + 424, W + 524, R::Flag,      314,    0,   1,  kOptions, 0},
    {"autosleep",       &S::autosleep,      kMsg,  30, kM,       29,  kAny,   0,  0,                 0,            W + 438, W + 540, R::Flag,      296,    0,   1,  kSimul,   0},
    {"coloursleep",     &S::coloursleep,    kMsg,  31, kM,       30,  kAny,   0,  0,                 0,            W + 439, W + 541, R::Flag,      366,    0,   1,  kOptions, 0},
    {"itersextra",      &S::itersextra,     kStore, 0, kM,       47,  kRange, 0,  kItersExtraLimit,  0,            0,       0,       R::None,      0,      0,   0,  kNoMenu,  0},
    {"autostart",       &S::autostart,      kStore, 0, 0,        0,   kTruth, 0,  0,                 0,            0,       0,       R::None,      0,      0,   0,  kNoMenu,  0},
    {"nozoom",          &S::nozoom,         kMsg,  32, 0,        37,  kAny,   0,  0,                 0,            W + 444, W + 546, R::Stored,    0,      0,   0,  kNoMenu,  0},
    {"noxpan",          &S::noxpan,         kMsg,  33, 0,        38,  kAny,   0,  0,                 0,            W + 445, W + 547, R::Stored,    0,      0,   0,  kNoMenu,  0},
    {"noypan",          &S::noypan,         kMsg,  34, 0,        39,  kAny,   0,  0,                 0,            W + 446, W + 548, R::Stored,    0,      0,   0,  kNoMenu,  0},
    {"wheelpans",       &S::wheelpans,      kMsg,  35, 0,        40,  kAny,   0,  0,                 0,            W + 449, W + 549, R::Stored,    0,      0,   0,  kNoMenu,  0},
    {"nowsize",         &S::nowsize,        kMsg,  36, 0,        41,  kAny,   0,  0,                 0,            W + 447, W + 550, R::NoSize,    0,      0,   0,  kNoMenu,  0},
    {"nohsize",         &S::nohsize,        kMsg,  37, 0,        42,  kAny,   0,  0,                 0,            W + 448, W + 551, R::NoSize,    0,      0,   0,  kNoMenu,  0},
    // Applied with the window size, when a scene is opened; -1 -1 is maximised.
    {"width",           &S::width,          kNot,   0, 0,        0,   kAny,   0,  0,                 -1,           0,       0,       R::None,      0,      0,   0,  kNoMenu,  0},
    {"height",          &S::height,         kNot,   0, 0,        0,   kAny,   0,  0,                 -1,           0,       0,       R::None,      0,      0,   0,  kNoMenu,  0},
};
// clang-format on

const SceneState* StateOfEditBox(int32_t id) {
    for (const SceneState& row : kSceneStates)
        if (id != 0 && row.editbox == id) return &row;
    return nullptr;
}

int32_t FitState(const SceneState& row, int32_t v) {
    switch (row.fit) {
        case StateFit::Any: return v;
        case StateFit::Range: return std::clamp(v, row.lo, row.hi);
        case StateFit::Bits: return v & row.hi;
        case StateFit::Truth: return v != 0;
        case StateFit::Tool: return IsToolId(v & 0xFFFF) ? v : kFirstToolId;
    }
    return v;
}
