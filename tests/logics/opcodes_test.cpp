/*
 * Checks the opcode table against the OP_ constants, against its own rules and through the helpers
 * that read it. A signature has nine positions: 0 to 2 give the kind of each operand, 3 is fixed,
 * 4 marks a value, 5 marks an edge-triggered opcode, and 6 to 8 give the kind of item that
 * operands 0 to 2 refer to. The mask repeats the letters of the operands that must be set. Most
 * tests walk all rows by index and name the failing opcode; the last ones pin literal rows and
 * lookups, so a deliberate table change has to be made here too.
 */
#include "model/opcodes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

namespace {

// Case matters: r and R, s and S, v and V, h and H are separate kinds.
constexpr const char* kKindLetters = "VLrsSPACHhvRO";

// strchr also finds the terminating NUL, so a '\0' would pass as a kind. Callers assert the
// string's length before they index it.
bool IsKindOrDash(char c) { return c == '-' || std::strchr(kKindLetters, c) != nullptr; }

std::string Lower(const char* s) {
    std::string out(s);
    // The cast matters because tolower is undefined for a negative char other than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The enum and the table are typed separately; every constant must name its own row.
struct NamedOpcode {
    int32_t value;
    const char* name;
};
// One typed word yields both the constant and its text: ROW(ADD) becomes {OP_ADD, "ADD"}, so the
// two cannot drift apart within this list.
#define ROW(op) NamedOpcode{OP_##op, #op}
// The place in this list is the expected index: ADD comes third, so OP_ADD must be 2 and table row
// 2 must be called ADD. A new opcode goes in at its own index.
const NamedOpcode kAllOpcodes[] = {
    ROW(REG), ROW(CPY), ROW(ADD), ROW(SUB), ROW(MUL), ROW(DIV),
    ROW(EQ), ROW(NEQ), ROW(LT), ROW(LEQ), ROW(GT), ROW(GEQ),
    ROW(IF), ROW(PF), ROW(INC), ROW(DEC), ROW(INV), ROW(NOT),
    ROW(AND), ROW(OR), ROW(EOR), ROW(LENW), ROW(LENR), ROW(CPYIF),
    ROW(VTWF), ROW(NEWV), ROW(DELV), ROW(XCPY), ROW(LL1R), ROW(LL2R),
    ROW(XEQ), ROW(XNUL), ROW(VXW), ROW(VYW), ROW(VVXW), ROW(VVYW),
    ROW(VXR), ROW(VYR), ROW(VVXR), ROW(VVYR), ROW(RGB), ROW(VCOLW),
    ROW(RAND), ROW(NEWR), ROW(DELR), ROW(RLW), ROW(NEWS), ROW(DELS),
    ROW(SLW), ROW(SSW), ROW(SXW), ROW(NEWSP), ROW(DELSP), ROW(SPLW),
    ROW(SPKW), ROW(SPDW), ROW(SPSW), ROW(SPAW), ROW(SPBW), ROW(VCOLR),
    ROW(RV1R), ROW(RV2R), ROW(RLR), ROW(SV1R), ROW(SV2R), ROW(SLR),
    ROW(SSR), ROW(SXR), ROW(SPV1R), ROW(SPV2R), ROW(SPLR), ROW(SPKR),
    ROW(SPDR), ROW(SPSR), ROW(SPAR), ROW(SPBR), ROW(LL3R), ROW(LL4R),
    ROW(SPCLR), ROW(VDIST), ROW(SPFR), ROW(NEWP), ROW(DELP), ROW(PV1R),
    ROW(PV2R), ROW(NEWA), ROW(DELA), ROW(AVR), ROW(AXW), ROW(AYW),
    ROW(AXR), ROW(AYR), ROW(NEWHS), ROW(DELHS), ROW(HSVR), ROW(HSV1R),
    ROW(HSV2R), ROW(HSV1W), ROW(HSV2W), ROW(HSYR), ROW(HSYW), ROW(NEWVS),
    ROW(DELVS), ROW(VSVR), ROW(VSXR), ROW(VSXW), ROW(NEWRT), ROW(DELRT),
    ROW(RTVR), ROW(RTVRR), ROW(RTVRW), ROW(RTAR), ROW(RTAW), ROW(RTFR),
    ROW(RTFW), ROW(NEWC), ROW(DELC), ROW(CVR), ROW(CCR), ROW(CCW),
    ROW(NEWH), ROW(DELH), ROW(HVR), ROW(HHR), ROW(HHW), ROW(KPBR),
    ROW(KPBC), ROW(VTWC), ROW(VTRC), ROW(VTRL), ROW(OCOLR), ROW(OCOLW),
    ROW(OLR), ROW(OLW), ROW(DELO), ROW(VOR), ROW(OXW), ROW(OYW),
    ROW(OVXW), ROW(OVYW), ROW(OXR), ROW(OYR), ROW(OVXR), ROW(OVYR),
    ROW(NEWL), ROW(DELL), ROW(LL1W), ROW(LL2W), ROW(LL3W), ROW(LL4W),
    ROW(LEDR), ROW(LTR), ROW(LEDW), ROW(LTW), ROW(LXW), ROW(LYW),
    ROW(LXR), ROW(LYR), ROW(LZW), ROW(LZR), ROW(VZW), ROW(VZR),
    ROW(VTWB), ROW(STOP), ROW(KEYS1), ROW(KEYS2), ROW(POSXR), ROW(POSYR),
    ROW(ZOOMR), ROW(POSXW), ROW(POSYW), ROW(ZOOMW), ROW(KSR), ROW(MPXR),
    ROW(MPYR), ROW(MCBR), ROW(MCBC), ROW(MCBRX), ROW(MCBRY), ROW(TRUNC),
    ROW(EXP), ROW(EDBOX), ROW(SMSG), ROW(DBQRY), ROW(DBQRZ), ROW(PRINT),
    ROW(EDCLK), ROW(SOUND), ROW(ABS), ROW(MIN), ROW(MAX), ROW(LOG),
};
#undef ROW

TEST(OpcodeTable, EnumNamesEveryRowInOrder) {
    // Both sizes are asserted first, since the loop indexes both arrays up to kOpcodeCount.
    ASSERT_EQ(std::size(opcodes), static_cast<std::size_t>(kOpcodeCount));
    ASSERT_EQ(std::size(kAllOpcodes), static_cast<std::size_t>(kOpcodeCount));
    for (int32_t i = 0; i < kOpcodeCount; ++i) {
        // A constant out of order fails here, while a table row out of order fails the name
        // comparison below.
        EXPECT_EQ(kAllOpcodes[i].value, i) << kAllOpcodes[i].name;
        EXPECT_STREQ(opcodes[i].name, kAllOpcodes[i].name) << "row " << i;
    }
}

TEST(OpcodeTable, EveryFieldIsPresentAndNamesAreUnique) {
    std::set<std::string> seen;
    for (int32_t i = 0; i < kOpcodeCount; ++i) {
        const OpcodeEntry& e = opcodes[i];
        // Fatal on purpose: strlen on a null field would crash the run before it could report the
        // row.
        ASSERT_TRUE(e.name && e.signature && e.mask && e.label1 && e.label2 && e.label3 && e.description)
            << "row " << i;
        std::size_t len = std::strlen(e.name);
        EXPECT_TRUE(len >= 2 && len <= 5) << e.name;
        // Names hold capitals and digits only, so folding ASCII case is enough for a lookup to
        // match them.
        for (const char* p = e.name; *p; ++p) EXPECT_TRUE((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) << e.name;
        // insert reports false in `second` when the name is already there, which would leave a
        // lookup by name with two candidate rows.
        EXPECT_TRUE(seen.insert(e.name).second) << "duplicate " << e.name;
        EXPECT_GT(std::strlen(e.description), 0u) << e.name;
    }
}

TEST(OpcodeTable, SignatureLettersFitTheirPositions) {
    for (int32_t i = 0; i < kOpcodeCount; ++i) {
        const char* s = opcodes[i].signature;
        // With the length asserted, positions 0 to 8 can be read below without meeting the
        // terminator.
        ASSERT_EQ(std::strlen(s), static_cast<std::size_t>(kSignatureLength)) << opcodes[i].name;
        EXPECT_TRUE(IsKindOrDash(s[0])) << opcodes[i].name;
        // Only the first operand may name something other than a logic; the second and third are a
        // logic or unused.
        EXPECT_TRUE(s[1] == 'L' || s[1] == '-') << opcodes[i].name;
        EXPECT_TRUE(s[2] == 'L' || s[2] == '-') << opcodes[i].name;
        EXPECT_EQ(s[3], 'L') << opcodes[i].name;
        EXPECT_TRUE(s[4] == 'v' || s[4] == '-') << opcodes[i].name;
        EXPECT_TRUE(s[5] == '1' || s[5] == '-') << opcodes[i].name;
        for (int p = 6; p < 9; ++p) EXPECT_TRUE(IsKindOrDash(s[p])) << opcodes[i].name << " pos " << p;
        // A referral letter describes the item a logic operand refers to, so the operand must
        // itself name a logic.
        for (int k = 0; k < 3; ++k) {
            // VXW has "LL-L-1V--": the V at position 6 says operand 0 refers to a vert, so
            // position 0 must be L. In NEWR, "rLLL-1-VV", positions 7 and 8 ask the same of
            // operands 1 and 2, while operand 0 names the rod itself.
            if (s[6 + k] != '-') {
                EXPECT_EQ(s[k], 'L') << opcodes[i].name << " operand " << k;
            }
        }
    }
}

TEST(OpcodeTable, MaskLettersRepeatTheSignature) {
    for (int32_t i = 0; i < kOpcodeCount; ++i) {
        const char* m = opcodes[i].mask;
        ASSERT_EQ(std::strlen(m), static_cast<std::size_t>(kMaskLength)) << opcodes[i].name;
        for (int k = 0; k < 3; ++k) {
            // The mask may drop a letter but not change it: EDBOX has "VLL" in its first three
            // signature positions and "VL-" as mask, so its third operand is optional. An operand
            // the signature leaves unused can therefore only have a dash.
            EXPECT_TRUE(m[k] == '-' || m[k] == opcodes[i].signature[k]) << opcodes[i].name << " operand " << k;
        }
    }
}

// Brackets mark the operands that may be left unset; operands an opcode does not use have no label.
TEST(OpcodeTable, LabelsFollowOperandUseAndMask) {
    for (int32_t i = 0; i < kOpcodeCount; ++i) {
        const OpcodeEntry& e = opcodes[i];
        const char* labels[3] = {e.label1, e.label2, e.label3};
        for (int k = 0; k < 3; ++k) {
            // Use is decided by the signature alone; the mask then separates required operands
            // from optional ones.
            bool used = e.signature[k] != '-';
            if (!used) {
                EXPECT_STREQ(labels[k], "") << e.name << " operand " << k;
                continue;
            }
            // Stops on an empty label, for which the length minus 1 below would wrap round to a
            // huge index.
            ASSERT_GT(std::strlen(labels[k]), 0u) << e.name << " operand " << k;
            bool bracketed = labels[k][0] == '[' && labels[k][std::strlen(labels[k]) - 1] == ']';
            // The equality checks both directions: a required operand must not have brackets and
            // an optional one must. NEWR with mask "-LL" has the labels "[r]", "LV1" and "LV2".
            EXPECT_EQ(bracketed, e.mask[k] == '-') << e.name << " operand " << k << " " << labels[k];
        }
    }
}

TEST(OpcodeTable, ExactlyTheLevelOpcodesAreNotEdgeTriggered) {
    // The expected set is spelled out by name, so making an opcode level or edge-triggered means
    // editing this list as well as its row.
    const std::set<std::string> level = {"REG", "CPY",   "ADD",  "SUB", "MUL",   "DIV", "EQ",  "NEQ",  "LT",   "LEQ",
                                         "GT",  "GEQ",   "IF",   "NOT", "AND",   "OR",  "EOR", "CPYIF", "XNUL", "RGB",
                                         "RAND", "TRUNC", "EXP", "DBQRY", "ABS", "MIN", "MAX", "LOG"};
    // A set swallows duplicates, so a name typed twice would show up here as a smaller size.
    ASSERT_EQ(level.size(), 28u);
    int32_t levelrows = 0;
    for (int32_t i = 0; i < kOpcodeCount; ++i) {
        bool edge = opcodes[i].signature[5] == '1';
        if (!edge) ++levelrows;
        // Three sources have to agree with the list: position 5 of the signature, the "(e)" that
        // opens the description, and IsEdgeTriggered.
        EXPECT_EQ(edge, level.count(opcodes[i].name) == 0) << opcodes[i].name;
        EXPECT_EQ(edge, std::strncmp(opcodes[i].description, "(e)", 3) == 0) << opcodes[i].name;
        EXPECT_EQ(IsEdgeTriggered(i), edge) << opcodes[i].name;
    }
    // Catches a listed name that belongs to no opcode: the loop never looks it up, but the rows
    // counted would then fall short of 28.
    EXPECT_EQ(levelrows, 28);
}

// A referral to kind X can only be met by a logic whose own l1 names an X, so some opcode must
// produce each referred kind in position 0; and each creator's kind is the one its family refers to.
TEST(OpcodeTable, EveryReferredKindHasAnOpcodeThatNamesIt) {
    std::set<char> named;
    // Collected in a pass of its own because a row may refer to a kind that only a later row
    // names. The set also takes in '-', which is why the loop below skips dashes.
    for (int32_t i = 0; i < kOpcodeCount; ++i) named.insert(opcodes[i].signature[0]);
    for (int32_t i = 0; i < kOpcodeCount; ++i) {
        for (int p = 6; p < 9; ++p) {
            char x = opcodes[i].signature[p];
            if (x != '-') {
                EXPECT_TRUE(named.count(x)) << opcodes[i].name << " refers to " << x;
            }
        }
    }
    // A NEWVS logic serves as the vslot operand of the vslot opcodes.
    for (int32_t op : {OP_DELVS, OP_VSXR, OP_VSXW}) EXPECT_EQ(ReferralLetter(op, 0), L1Kind(OP_NEWVS)) << opcodes[op].name;
    // VSVR takes the vslot as its second operand, hence index 1 where the others use 0.
    EXPECT_EQ(ReferralLetter(OP_VSVR, 1), L1Kind(OP_NEWVS));
    struct Pair { int32_t creator, deleter; };
    // NEWR's signature starts with r, so DELR must refer to an r through its first operand; the
    // creating logic can then be handed to the deleter as that operand. Changing one letter of a
    // pair without the other fails here.
    for (Pair p : {Pair{OP_NEWV, OP_DELV}, Pair{OP_NEWR, OP_DELR}, Pair{OP_NEWS, OP_DELS}, Pair{OP_NEWSP, OP_DELSP},
                   Pair{OP_NEWP, OP_DELP}, Pair{OP_NEWA, OP_DELA}, Pair{OP_NEWHS, OP_DELHS}, Pair{OP_NEWVS, OP_DELVS},
                   Pair{OP_NEWRT, OP_DELRT}, Pair{OP_NEWC, OP_DELC}, Pair{OP_NEWH, OP_DELH}, Pair{OP_NEWL, OP_DELL}}) {
        EXPECT_EQ(ReferralLetter(p.deleter, 0), L1Kind(p.creator)) << opcodes[p.deleter].name;
    }
}

TEST(OpcodeTable, RowsQuotedInProse) {
    // The index is a plain number rather than an OP_ constant, so the row's position is pinned
    // apart from the enum.
    struct Row { int32_t index; OpcodeEntry e; };
    // A sample chosen by hand, not the whole table. The strings are matched character by
    // character, case and brackets included, so rewording one of these descriptions in the table
    // needs the same edit here.
    const Row rows[] = {
        {0, {"REG", "VLLLv----", "---", "[V]", "[L1]", "[L2]", "{no operation}"}},
        {2, {"ADD", "LL-Lv----", "LL-", "La", "Lb", "", "v = La.v + Lb.v"}},
        {11, {"GEQ", "LL-Lv----", "LL-", "La", "Lb", "", "v = (La.v >= lb.v)"}},
        {12, {"IF", "LLLLv----", "LLL", "Lb", "Lc", "La", "v = (Lb.v) ? Lc.v : La.v"}},
        {19, {"OR", "LL-Lv----", "LL-", "La", "Lb", "", "v = (La.v) || (Lb.v)"}},
        {25, {"NEWV", "VLLL-1---", "-LL", "[V]", "Lx", "Ly", "(e) V = {new vert}"}},
        {31, {"XNUL", "L--Lv----", "L--", "L", "", "", "v = (L.{X} == -1})"}},
        {32, {"VXW", "LL-L-1V--", "LL-", "LV", "Lx", "", "(e) LV.V.x = Lx.v"}},
        {43, {"NEWR", "rLLL-1-VV", "-LL", "[r]", "LV1", "LV2", "(e) r = {new rod}"}},
        {101, {"NEWVS", "vL-L-1-V-", "-L-", "[vs]", "LV", "", "(e) vs = {new vslot}"}},
        {125, {"KPBR", "VLLLv1---", "---", "[Vundo]", "[Lfocus]", "[Ledit]", "(e) v = {buffered keypress}"}},
        {128, {"VTRC", "LL-L-1V--", "L--", "LV", "[Lpos]", "", "(e) v = {LV.V.sprite ascii}"}},
        {163, {"STOP", "---L-1---", "---", "", "", "", "(e) {stop physics}"}},
        {181, {"EDBOX", "VLLL-1---", "VL-", "Veb", "Lkp", "[Lextra]", "(e) {handle editbox Veb}"}},
        {182, {"SMSG", "LLLLv1---", "LLL", "Lmsg", "Lwparam", "Llparam", "(e) v = {sendmsg retval}"}},
        {183, {"DBQRY", "VL-L-----", "V--", "Vcon", "[Ldirty]", "", "{no operation (db conn)}"}},
        {184, {"DBQRZ", "LLLL-1VVV", "LLL", "Ldbq", "LVqry", "LVres", "(e) {db query/store}"}},
        {185, {"PRINT", "V--Lv1---", "---", "[Veb]", "", "", "(e) {print (v=1:A4, v=2:pdf)}"}},
    };
    for (const Row& r : rows) {
        const OpcodeEntry& e = opcodes[r.index];
        // STREQ compares the text; a plain comparison of these fields would compare pointers.
        EXPECT_STREQ(e.name, r.e.name) << r.index;
        EXPECT_STREQ(e.signature, r.e.signature) << r.e.name;
        EXPECT_STREQ(e.mask, r.e.mask) << r.e.name;
        EXPECT_STREQ(e.label1, r.e.label1) << r.e.name;
        EXPECT_STREQ(e.label2, r.e.label2) << r.e.name;
        EXPECT_STREQ(e.label3, r.e.label3) << r.e.name;
        EXPECT_STREQ(e.description, r.e.description) << r.e.name;
    }
}

TEST(OpcodeHelpers, ReadSignatureAndMaskSafely) {
    // The fields after `type` are the expected answers of L1Kind, L2NamesLogic, L3NamesLogic and
    // IsEdgeTriggered, in that order.
    struct Case { int32_t type; char l1kind; bool l2logic, l3logic, edge; };
    // 192 is the first number past the table, 255 the largest a logic's one-byte type can hold,
    // and -1 what FindOpcode returns for a miss. The helpers must answer '-' or false for all
    // three instead of indexing the table.
    const Case cases[] = {
        {OP_REG, 'V', true, true, false},    {OP_ADD, 'L', true, false, false}, {OP_PF, '-', false, false, true},
        {OP_NEWVS, 'v', true, false, true},  {OP_VOR, 'O', true, false, true},  {OP_VTWC, 'L', true, true, true},
        {OP_DBQRY, 'V', true, false, false}, {OP_STOP, '-', false, false, true},
        {192, '-', false, false, false},     {255, '-', false, false, false},   {-1, '-', false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(L1Kind(c.type), c.l1kind) << c.type;
        EXPECT_EQ(L2NamesLogic(c.type), c.l2logic) << c.type;
        EXPECT_EQ(L3NamesLogic(c.type), c.l3logic) << c.type;
        EXPECT_EQ(IsEdgeTriggered(c.type), c.edge) << c.type;
    }
    EXPECT_TRUE(IsOpcode(0));
    EXPECT_TRUE(IsOpcode(191));
    EXPECT_FALSE(IsOpcode(192));
    EXPECT_FALSE(IsOpcode(-1));
    // Position 8 is the last of a signature; 9 and -1 lie outside and give a dash, as an unused
    // position does, so callers cannot tell the two apart.
    EXPECT_EQ(SignatureLetter(OP_DBQRZ, 8), 'V');
    EXPECT_EQ(SignatureLetter(OP_DBQRZ, 9), '-');
    EXPECT_EQ(SignatureLetter(OP_DBQRZ, -1), '-');
    EXPECT_EQ(SignatureLetter(OP_PRINT, 4), 'v');
    EXPECT_EQ(SignatureLetter(OP_VTRC, 4), '-');
    EXPECT_EQ(MaskLetter(OP_EDBOX, 0), 'V');
    EXPECT_EQ(MaskLetter(OP_EDBOX, 2), '-');
    // A mask has three positions, so 3 is already outside, and so is type 200 below at any
    // position.
    EXPECT_EQ(MaskLetter(OP_EDBOX, 3), '-');
    EXPECT_EQ(MaskLetter(200, 0), '-');
    // Referral k is signature position 6 + k: for VXW, k = 0 reads the V in "LL-L-1V--". By the
    // same sum k = 3 would be position 9, hence the dash expected below.
    EXPECT_EQ(ReferralLetter(OP_VXW, 0), 'V');
    EXPECT_EQ(ReferralLetter(OP_HSV1W, 1), 'V');
    EXPECT_EQ(ReferralLetter(OP_HSV1W, 3), '-');
    EXPECT_EQ(ReferralLetter(250, 0), '-');
}

TEST(FindOpcode, MatchesNamesWithoutRegardToCase) {
    EXPECT_EQ(FindOpcode("add"), 2);
    EXPECT_EQ(FindOpcode("Dbqrz"), 184);
    EXPECT_EQ(FindOpcode("ADDX"), -1);
    // The round trip from row to name and back holds only while names are unique, and it is
    // repeated in lower case for every row.
    for (int32_t i = 0; i < kOpcodeCount; ++i) {
        EXPECT_EQ(FindOpcode(opcodes[i].name), i) << opcodes[i].name;
        EXPECT_EQ(FindOpcode(Lower(opcodes[i].name)), i) << opcodes[i].name;
    }
}

TEST(FindOpcode, RefusesAnythingButAWholeName) {
    // Near misses of real names: a prefix of ADD, blanks before, after and inside it, a trailing
    // newline, LL1 and KEYS cut short of LL1R and KEYS1, a digit no KEYS opcode has, and the
    // constant's own prefix. None may be trimmed or completed into a match.
    const char* misses[] = {"", "AD", "ADD ", " ADD", "A DD", "ADD\n", "LL1", "KEYS", "KEYS3", "DBQR", "OP_ADD"};
    for (const char* m : misses) EXPECT_EQ(FindOpcode(m), -1) << '"' << m << '"';
    // The length of the view counts, not a terminator behind it.
    EXPECT_EQ(FindOpcode(std::string_view("ADDX", 3)), OP_ADD);
    // The view is four characters long and its NUL counts as one of them, so this is not the name
    // ADD.
    EXPECT_EQ(FindOpcode(std::string_view("ADD\0", 4)), -1);
    // Folding is ASCII only: a byte that merely resembles a letter matches nothing.
    EXPECT_EQ(FindOpcode("\xC4" "DD"), -1);
}

}  // namespace
