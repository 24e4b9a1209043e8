// The scene and model text format, current versions "Rev Aruz scene 2.3" and "Rev Aruz model 1.9".
//
// Bytes, 8 bits; every line ends with CR LF; a point is the decimal separator in every locale.
// Written text ends with one NUL after the last CR LF, and files keep it. "//" starts a comment
// that runs to the end of its line; readers blank comments before they parse, so nothing depends
// on comment wording except the magic id, which must stand on the first line (before the first CR).
//
// Order of a scene text                         A model text
//   scene header comment (27 lines)              model header comment (22 lines)
//   CR LF, "// Scene states: <50 names>", states line
//   CR LF, "// Model counts: <13 names>", counts line    (the same)
//   13 blocks: CR LF, "// <Title>: <fields>", one line per item  (the same)
//   NUL                                          NUL
//
// States line: x y zoom with "%.12g", the other 47 states with "%d", single blanks between, in the
// order of the scene states table (model/states.h).
// Counts line: 13 "%d", in section order.
//
// | section | title   | fields                                          | item line (then CR LF)                              |
// |---------|---------|-------------------------------------------------|-----------------------------------------------------|
// | objs    | Objs    | id colour level group                           | %d %x %.12g %d                                      |
// | verts   | Verts   | id x y vx vy obj colour "ctfn"                  | %d %.12g %.12g %.12g %.12g %d %x "<encoded text>"    |
// | rods    | Rods    | id V1 V2 len group                              | %d %d %d %.12g %d                                   |
// | sticks  | Sticks  | id V1 V2 len strength explosiveness group       | %d %d %d %.12g %.12g %.12g %d                       |
// | springs | Springs | id V1 V2 len k d spring k1 k2 group             | %d %d %d %.12g %.12g %.12g %d %.12g %.12g %d        |
// | pins    | Pins    | id V1 V2 group                                  | %d %d %d %d                                         |
// | anchors | Anchors | id V x y group                                  | %d %d %.12g %.12g %d                                |
// | hslots  | HSlots  | id V V1 V2 group                                | %d %d %.12g %.12g %d                                |
// | vslots  | VSlots  | id V x group                                    | %d %d %.12g %d                                      |
// | rockets | Rockets | id V Vrot angle force group                     | %d %d %d %.12g %.12g %d                             |
// | charges | Charges | id V charge group                               | %d %d %.12g %d                                      |
// | heats   | Heats   | id V heat group                                 | %d %d %.12g %d                                      |
// | logics  | Logics  | id x y z val1 val2 col enabled edge type l1..l4 group | %d %.12g*5 %x %d %.12g %d %d %d %d %d %d      |
//
// "%x" is lower case without leading zeros; "%.12g" prints the single-precision value widened to
// double. Written value = f(stored), all in single precision, and what readers store back:
//
// | field             | written                    | read back                      |
// |-------------------|----------------------------|--------------------------------|
// | obj level         | (depth - 0.5) * 64         | level * 0.015625 + 0.5         |
// | vert vx, vy       | (x - xold) * 125           | xold = x - vx / 125            |
// | stick strength    | sqrt(stored) * 0.25        | (4 * s)^2                      |
// | spring k, force   | (stored / dt2) / 10        | value * 0.0006400001 (10 dt2)  |
// | spring d          | stored * 125               | d / 125                        |
// | rocket angle      | radians * 57.2957763671875 | degrees * 0.017453292          |
// | V1, V2            | low, high half of V1V2     | packed smaller low             |
//
// Ids: a scene text numbers each section 0, 1, 2 ... in store order and every reference is an
// index. A model text from a selection writes each item under its index (or its registered file
// id) in ascending index order, and references as stored.
//
// Vert text: the bytes up to the last nonzero one; bytes 0-31, '"', '%', 127 and 255 become "%XX"
// (upper-case hex), and so does a '/' that would follow another '/', so that no vert text reads
// back as a comment; every other byte stands for itself. At most 3072 characters.
#pragma once

#include <cmath>
#include <cstdint>

#include "model/states.h"
#include "model/store.h"
#include "model/units.h"

constexpr char kSceneMagic[] = "Rev Aruz scene 2.3";
constexpr char kModelMagic[] = "Rev Aruz model 1.9";
constexpr int32_t kMagicLength = 18;

constexpr int32_t kSectionCount = 13;

// Section order of the counts line and the body.
constexpr Kind kFileOrder[kSectionCount] = {
    KIND_OBJ, KIND_VERT, KIND_ROD, KIND_STICK, KIND_SPRING, KIND_PIN, KIND_ANCHOR,
    KIND_HSLOT, KIND_VSLOT, KIND_ROCKET, KIND_CHARGE, KIND_HEAT, KIND_LOGIC};

struct SectionFormat {
    Kind kind;
    const char* title;
    const char* fields;
    int32_t headertabs;  // tabs after the colon in the header comment
};

constexpr SectionFormat kSections[kSectionCount] = {
    {KIND_OBJ, "Objs", "id colour level group", 2},
    {KIND_VERT, "Verts", "id x y vx vy obj colour \"ctfn\"", 2},
    {KIND_ROD, "Rods", "id V1 V2 len group", 2},
    {KIND_STICK, "Sticks", "id V1 V2 len strength explosiveness group", 2},
    {KIND_SPRING, "Springs", "id V1 V2 len k d spring k1 k2 group", 1},
    {KIND_PIN, "Pins", "id V1 V2 group", 2},
    {KIND_ANCHOR, "Anchors", "id V x y group", 1},
    {KIND_HSLOT, "HSlots", "id V V1 V2 group", 2},
    {KIND_VSLOT, "VSlots", "id V x group", 2},
    {KIND_ROCKET, "Rockets", "id V Vrot angle force group", 1},
    {KIND_CHARGE, "Charges", "id V charge group", 1},
    {KIND_HEAT, "Heats", "id V heat group", 2},
    {KIND_LOGIC, "Logics", "id x y z val1 val2 col enabled edge type l1 l2 l3 l4 group", 2},
};

// The values of one states line: the three floats, and the ints by slot (slots 0 to 2 unused).
struct StatesLine {
    float x = 0, y = 0, zoom = 1;
    int32_t v[kStateCount] = {};
};

constexpr const char* kCountNames =
    "nof_objs nof_verts nof_rods nof_sticks nof_springs nof_pins nof_anchors nof_hslots "
    "nof_vslots nof_rockets nof_charges nof_heats nof_logics";

constexpr float kRadToDeg = 57.2957763671875f;     // 180 / single-precision pi, rounded
constexpr float kDegToRad = 0.017453292f;

// Written values from stored ones.
inline float WrittenLevel(float depth) { return (depth - 0.5f) * 64.0f; }
inline float WrittenVelocity(float pos, float old) { return (pos - old) * 125.0f; }
inline float WrittenStrength(float stored) { return std::sqrt(stored) * 0.25f; }
inline float WrittenPerStep(float stored) { return stored / kDt2 / 10.0f; }  // spring k, force
inline float WrittenDamping(float stored) { return stored * 125.0f; }
inline float WrittenAngle(float radians) { return radians * kRadToDeg; }

// Stored values from read ones.
inline float ReadDepth(float level) { return level * 0.015625f + 0.5f; }
inline float ReadOld(float pos, float velocity) { return pos - velocity / 125.0f; }
inline float ReadStrength(float s) {
    float t = 4.0f * s;
    return t * t;
}
inline float ReadPerStep(float value) { return value * kTenDt2; }
inline float ReadDamping(float d) { return d / 125.0f; }
inline float ReadAngle(float degrees) { return degrees * kDegToRad; }
