// The opcode table of the logic machine.
//
// A logic's type byte is a row index into `opcodes`. Each row carries the texts the editor shows
// (name, operand labels, description) and the two short codes that validation reads: the
// nine-letter signature and the three-letter mask of required operands.
//
// Signature positions:
//   0      kind letter of the item l1 names (V L r s S P A C H h v R O), or '-' for nothing
//   1, 2   'L' when l2 / l3 name a logic, else '-'
//   3      'L' in every row: l4 is the trigger logic
//   4      'v' when the result is the logic's own value (informative only, nothing reads it)
//   5      '1' for edge-triggered opcodes, '-' for those that may run as level logics
//   6-8    for l1, l2, l3: when a kind letter stands here the operand is a logic that must itself
//          name an item of that kind (its own position 0 is that letter and its own l1 is set)
// Mask positions 0-2: the signature letter of l1, l2, l3 when the operand must be set, '-' when
// it may be -1.
#pragma once

#include <cstdint>
#include <string_view>

struct OpcodeEntry {
    const char* name;
    const char* signature;
    const char* mask;
    const char* label1;
    const char* label2;
    const char* label3;
    const char* description;
};

constexpr int32_t kOpcodeCount = 192;
constexpr int32_t kSignatureLength = 9;
constexpr int32_t kMaskLength = 3;

// Row index = opcode number. Types of kOpcodeCount and above name no opcode.
extern const OpcodeEntry opcodes[kOpcodeCount];

// One constant per row, in table order, so code can name opcodes instead of numbers.
enum Opcode : uint8_t {
    OP_REG = 0,
    OP_CPY = 1,
    OP_ADD = 2,
    OP_SUB = 3,
    OP_MUL = 4,
    OP_DIV = 5,
    OP_EQ = 6,
    OP_NEQ = 7,
    OP_LT = 8,
    OP_LEQ = 9,
    OP_GT = 10,
    OP_GEQ = 11,
    OP_IF = 12,
    OP_PF = 13,
    OP_INC = 14,
    OP_DEC = 15,
    OP_INV = 16,
    OP_NOT = 17,
    OP_AND = 18,
    OP_OR = 19,
    OP_EOR = 20,
    OP_LENW = 21,
    OP_LENR = 22,
    OP_CPYIF = 23,
    OP_VTWF = 24,
    OP_NEWV = 25,
    OP_DELV = 26,
    OP_XCPY = 27,
    OP_LL1R = 28,
    OP_LL2R = 29,
    OP_XEQ = 30,
    OP_XNUL = 31,
    OP_VXW = 32,
    OP_VYW = 33,
    OP_VVXW = 34,
    OP_VVYW = 35,
    OP_VXR = 36,
    OP_VYR = 37,
    OP_VVXR = 38,
    OP_VVYR = 39,
    OP_RGB = 40,
    OP_VCOLW = 41,
    OP_RAND = 42,
    OP_NEWR = 43,
    OP_DELR = 44,
    OP_RLW = 45,
    OP_NEWS = 46,
    OP_DELS = 47,
    OP_SLW = 48,
    OP_SSW = 49,
    OP_SXW = 50,
    OP_NEWSP = 51,
    OP_DELSP = 52,
    OP_SPLW = 53,
    OP_SPKW = 54,
    OP_SPDW = 55,
    OP_SPSW = 56,
    OP_SPAW = 57,
    OP_SPBW = 58,
    OP_VCOLR = 59,
    OP_RV1R = 60,
    OP_RV2R = 61,
    OP_RLR = 62,
    OP_SV1R = 63,
    OP_SV2R = 64,
    OP_SLR = 65,
    OP_SSR = 66,
    OP_SXR = 67,
    OP_SPV1R = 68,
    OP_SPV2R = 69,
    OP_SPLR = 70,
    OP_SPKR = 71,
    OP_SPDR = 72,
    OP_SPSR = 73,
    OP_SPAR = 74,
    OP_SPBR = 75,
    OP_LL3R = 76,
    OP_LL4R = 77,
    OP_SPCLR = 78,
    OP_VDIST = 79,
    OP_SPFR = 80,
    OP_NEWP = 81,
    OP_DELP = 82,
    OP_PV1R = 83,
    OP_PV2R = 84,
    OP_NEWA = 85,
    OP_DELA = 86,
    OP_AVR = 87,
    OP_AXW = 88,
    OP_AYW = 89,
    OP_AXR = 90,
    OP_AYR = 91,
    OP_NEWHS = 92,
    OP_DELHS = 93,
    OP_HSVR = 94,
    OP_HSV1R = 95,
    OP_HSV2R = 96,
    OP_HSV1W = 97,
    OP_HSV2W = 98,
    OP_HSYR = 99,
    OP_HSYW = 100,
    OP_NEWVS = 101,
    OP_DELVS = 102,
    OP_VSVR = 103,
    OP_VSXR = 104,
    OP_VSXW = 105,
    OP_NEWRT = 106,
    OP_DELRT = 107,
    OP_RTVR = 108,
    OP_RTVRR = 109,
    OP_RTVRW = 110,
    OP_RTAR = 111,
    OP_RTAW = 112,
    OP_RTFR = 113,
    OP_RTFW = 114,
    OP_NEWC = 115,
    OP_DELC = 116,
    OP_CVR = 117,
    OP_CCR = 118,
    OP_CCW = 119,
    OP_NEWH = 120,
    OP_DELH = 121,
    OP_HVR = 122,
    OP_HHR = 123,
    OP_HHW = 124,
    OP_KPBR = 125,
    OP_KPBC = 126,
    OP_VTWC = 127,
    OP_VTRC = 128,
    OP_VTRL = 129,
    OP_OCOLR = 130,
    OP_OCOLW = 131,
    OP_OLR = 132,
    OP_OLW = 133,
    OP_DELO = 134,
    OP_VOR = 135,
    OP_OXW = 136,
    OP_OYW = 137,
    OP_OVXW = 138,
    OP_OVYW = 139,
    OP_OXR = 140,
    OP_OYR = 141,
    OP_OVXR = 142,
    OP_OVYR = 143,
    OP_NEWL = 144,
    OP_DELL = 145,
    OP_LL1W = 146,
    OP_LL2W = 147,
    OP_LL3W = 148,
    OP_LL4W = 149,
    OP_LEDR = 150,
    OP_LTR = 151,
    OP_LEDW = 152,
    OP_LTW = 153,
    OP_LXW = 154,
    OP_LYW = 155,
    OP_LXR = 156,
    OP_LYR = 157,
    OP_LZW = 158,
    OP_LZR = 159,
    OP_VZW = 160,
    OP_VZR = 161,
    OP_VTWB = 162,
    OP_STOP = 163,
    OP_KEYS1 = 164,
    OP_KEYS2 = 165,
    OP_POSXR = 166,
    OP_POSYR = 167,
    OP_ZOOMR = 168,
    OP_POSXW = 169,
    OP_POSYW = 170,
    OP_ZOOMW = 171,
    OP_KSR = 172,
    OP_MPXR = 173,
    OP_MPYR = 174,
    OP_MCBR = 175,
    OP_MCBC = 176,
    OP_MCBRX = 177,
    OP_MCBRY = 178,
    OP_TRUNC = 179,
    OP_EXP = 180,
    OP_EDBOX = 181,
    OP_SMSG = 182,
    OP_DBQRY = 183,
    OP_DBQRZ = 184,
    OP_PRINT = 185,
    OP_EDCLK = 186,
    OP_SOUND = 187,
    OP_ABS = 188,
    OP_MIN = 189,
    OP_MAX = 190,
    OP_LOG = 191,
};

inline bool IsOpcode(int32_t type) { return type >= 0 && type < kOpcodeCount; }

// The signature letter at `position` (0-8) of opcode `type`; '-' for a type that names no opcode
// or a position outside the signature, so callers can test letters without checking the type.
inline char SignatureLetter(int32_t type, int32_t position) {
    if (!IsOpcode(type) || position < 0 || position >= kSignatureLength) return '-';
    return opcodes[type].signature[position];
}

// The mask letter of operand `operand` (0 = l1, 1 = l2, 2 = l3); '-' when the operand may be
// unset, or when the type or operand is out of range.
inline char MaskLetter(int32_t type, int32_t operand) {
    if (!IsOpcode(type) || operand < 0 || operand >= kMaskLength) return '-';
    return opcodes[type].mask[operand];
}

// Kind letter of the item that l1 names, '-' for none.
inline char L1Kind(int32_t type) { return SignatureLetter(type, 0); }
inline bool L2NamesLogic(int32_t type) { return SignatureLetter(type, 1) == 'L'; }
inline bool L3NamesLogic(int32_t type) { return SignatureLetter(type, 2) == 'L'; }
inline bool IsEdgeTriggered(int32_t type) { return SignatureLetter(type, 5) == '1'; }

// Kind letter that the logic named by operand `operand` (0-2) must itself refer to, '-' for none.
inline char ReferralLetter(int32_t type, int32_t operand) {
    if (operand < 0 || operand >= kMaskLength) return '-';
    return SignatureLetter(type, 6 + operand);
}

// Index of the first row whose name equals `name` without regard to ASCII case, or -1.
// Opcode names are ASCII capitals and digits, so nothing else can match.
int32_t FindOpcode(std::string_view name);
