// The written format: number forms, the vert text encoding, the headers and the empty texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "save/format.h"
#include "save/numbers.h"
#include "text_fixture.h"

namespace {

// AppendG12 returns a length, so the string is built from that count and needs no terminating
// zero. The buffer is filled while the arguments are evaluated, before the constructor copies from
// it.
std::string G(float v) {
    char out[kMaxNumberChars];
    return std::string(out, AppendG12(out, v));
}

// Uses the C library's %.12g as the reference and compares text, so signed zeros and NaNs, which
// equality of floats would blur or reject, are checked too.
TEST(NumberForms, G12MatchesPrintfOverRandomAndSpecialFloats) {
    // snprintf follows the process locale; with a decimal comma the expected strings would be
    // wrong.
    std::setlocale(LC_NUMERIC, "C");
    std::mt19937 rng(7);
    std::vector<float> values = {0.0f, -0.0f, 0.1f, 320, 1e20f, -12.7999992371f, 6.30584e-43f,
                                 std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), std::nanf(""), -std::nanf(""), 123456789012.0f};
    for (int i = 0; i < 200000; ++i) {
        // Any 32 bits form some float, so this reaches all exponents, denormals and NaNs, which a
        // uniform range of values would hardly touch. The fixed seed makes a failure repeatable.
        uint32_t bits = static_cast<uint32_t>(rng());
        float f;
        std::memcpy(&f, &bits, 4);
        values.push_back(f);
    }
    for (float f : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.12g", static_cast<double>(f));
        ASSERT_EQ(G(f), expected) << "bits of " << expected;
    }
}

// INT32_MIN is the edge case, since its magnitude does not fit an int32_t. Hex is lower case
// without leading zeros, and zero still needs one digit.
TEST(NumberForms, IntAndHex) {
    char out[kMaxNumberChars];
    EXPECT_EQ(std::string(out, AppendInt(out, -1)), "-1");
    EXPECT_EQ(std::string(out, AppendInt(out, INT32_MIN)), "-2147483648");
    EXPECT_EQ(std::string(out, AppendHex(out, 0xff8040c0u)), "ff8040c0");
    EXPECT_EQ(std::string(out, AppendHex(out, 0x1u)), "1");
    EXPECT_EQ(std::string(out, AppendHex(out, 0)), "0");
}

// One double serves all three forms, because it holds every int32_t, uint32_t and float exactly.
struct ScanCase {
    const char* text;
    char form;      // d, x or g
    bool ok;
    double value;   // the value read (x: as unsigned)
    int32_t used;   // characters taken
};

TEST(NumberForms, ScannerReadsAsSscanfAndRefusesWhatWouldWrap) {
    // Some rows worth knowing: "0xg" reads the 0 and stops before the x, so one character is used;
    // "-1" as hex wraps to 4294967295; "1,5" stops at the comma; 1e39 is too large for a float and
    // is refused, while 1e-50 underflows to an accepted 0.
    const ScanCase cases[] = {
        {" 42", 'd', true, 42, 3},
        {"\t-7x", 'd', true, -7, 3},
        {"+5", 'd', true, 5, 2},
        {"2147483647", 'd', true, 2147483647.0, 10},
        {"-2147483648", 'd', true, -2147483648.0, 11},
        {"2147483648", 'd', false, 0, 0},
        {"99999999999", 'd', false, 0, 0},
        {"abc", 'd', false, 0, 0},
        {"", 'd', false, 0, 0},
        {"-", 'd', false, 0, 0},
        {"ff8040c0", 'x', true, 0xff8040c0u, 8},
        {"0x1F", 'x', true, 0x1f, 4},
        {"-1", 'x', true, 4294967295.0, 2},
        {"0xg", 'x', true, 0, 1},
        {"1ffffffff", 'x', false, 0, 0},
        {"g", 'x', false, 0, 0},
        {"0.10000000149", 'g', true, 0.1f, 13},
        {"-12.7999992371", 'g', true, -12.7999992371f, 14},
        {"1e3", 'g', true, 1000, 3},
        {"+.5", 'g', true, 0.5, 3},
        {"0x1p3", 'g', true, 8, 5},
        {"inf", 'g', true, HUGE_VAL, 3},
        {"-infinity", 'g', true, -HUGE_VAL, 9},
        {"1e39", 'g', false, 0, 0},
        {"1e-50", 'g', true, 0, 5},
        {"6.30584e-43", 'g', true, 6.30584e-43f, 11},
        {"1,5", 'g', true, 1, 1},
        {"abc", 'g', false, 0, 0},
        {"  ", 'g', false, 0, 0},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* p = c.text;
        bool ok = false;
        double got = 0;
        if (c.form == 'd') {
            int32_t v = 0;
            ok = ScanInt(p, v);
            got = v;
        } else if (c.form == 'x') {
            uint32_t v = 0;
            ok = ScanHex(p, v);
            got = v;
        } else {
            float v = 0;
            ok = ScanFloat(p, v);
            got = v;
        }
        EXPECT_EQ(ok, c.ok);
        // A refused number must leave the pointer where it was, leading blanks included, so the
        // caller still stands at the offending text.
        if (!ok) {
            EXPECT_EQ(p, c.text);
            continue;
        }
        EXPECT_EQ(got, c.value);
        EXPECT_EQ(p - c.text, c.used);
    }
    // NaN is unequal to itself and cannot go through the table's comparison, so its class and sign
    // are tested separately.
    const char* nan = "-nan";
    float v = 0;
    ASSERT_TRUE(ScanFloat(nan, v));
    EXPECT_TRUE(std::isnan(v) && std::signbit(v));
}

TEST(NumberForms, IndependentOfTheLocale) {
    // setlocale returns null for a locale that is not installed, so the second name is tried only
    // if the first failed. On success the whole process uses a decimal comma, and the writer and
    // scanner must still use the point.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        // The set-up script installs one, so a CI run without it is a broken set-up.
        if (std::getenv("CI")) FAIL() << "no locale with a decimal comma is installed";
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    EXPECT_EQ(G(0.5f), "0.5");
    const char* p = "0.25";
    float v = 0;
    EXPECT_TRUE(ScanFloat(p, v));
    EXPECT_EQ(v, 0.25f);
    // The locale is process-wide, so later tests would inherit the comma. The checks above are
    // EXPECTs, which lets a failing run still get here.
    std::setlocale(LC_NUMERIC, "C");
}

// Compares bit patterns, since a constant that is off in its last bit would look right in decimal
// but alter written digits.
TEST(Conversions, ConstantsAreTheSinglePrecisionValues) {
    uint32_t bits;
    std::memcpy(&bits, &kDt2, 4);
    EXPECT_EQ(bits, 0x388637BEu);
    std::memcpy(&bits, &kTenDt2, 4);
    EXPECT_EQ(bits, 0x3A27C5AEu);
    std::memcpy(&bits, &kDegToRad, 4);
    EXPECT_EQ(bits, 0x3C8EFA35u);
    std::memcpy(&bits, &kRadToDeg, 4);
    EXPECT_EQ(bits, 0x42652EE0u);
}

TEST(Conversions, WrittenValuesOfTheDocumentedExamples) {
    // Levels are written relative to 0.5: 0.3 lies 0.2 below it, and 64 times that is about -12.8,
    // with the float's rounding visible in the digits.
    EXPECT_EQ(G(WrittenLevel(0.5f)), "0");
    EXPECT_EQ(G(WrittenLevel(0.3f)), "-12.7999992371");
    uint32_t kbits = 0x3BD1B71Au;
    float k;
    std::memcpy(&k, &kbits, 4);
    EXPECT_EQ(G(WrittenPerStep(k)), "10.0000009537");
    EXPECT_EQ(G(WrittenAngle(1.5707964f)), "90");
    EXPECT_EQ(G(0.1f), "0.10000000149");
    EXPECT_EQ(G(320), "320");
    // Two equal values mean no movement, so the result must be a plain 0 without a sign or
    // residue.
    EXPECT_EQ(G(WrittenVelocity(3.25f, 3.25f)), "0");
    // The drift that comes with the conversions: k settles after a cycle, angles creep.
    EXPECT_EQ(G(WrittenPerStep(ReadPerStep(10.0000009537f))), "10.0000019073");
    // Exact digits are pinned instead of a tolerance, so a change in the precision or order of the
    // conversions shows up here.
    EXPECT_EQ(G(WrittenAngle(ReadAngle(WrittenAngle(1.0f)))), "57.2957725525");
}

// The field is zero-filled and has no stored length, so trailing zeros are not part of the text
// while inner ones are. The input must fit kVertTextBytes; the output allows three characters per
// byte, the worst case when everything is escaped.
std::string Encoded(const std::string& bytes) {
    char field[kVertTextBytes] = {};
    std::memcpy(field, bytes.data(), bytes.size());
    char out[3 * kVertTextBytes];
    return std::string(out, EncodeVertText(out, field));
}

// Quotes, percent signs, control bytes, 7F and FF become a percent sign and two upper-case digits;
// the bytes 80 to FE, backslash, blank and tilde pass unchanged.
TEST(VertTextEncoding, Table) {
    EXPECT_EQ(Encoded("a\"b"), "a%22b");
    // The explicit length is needed, as a string built from the literal alone would end at the
    // zero.
    EXPECT_EQ(Encoded(std::string("a\0b", 3)), "a%00b");
    EXPECT_EQ(Encoded(""), "");
    EXPECT_EQ(Encoded("\x25\x7f\xff\x01\x1f"), "%25%7F%FF%01%1F");
    EXPECT_EQ(Encoded("\x80\xfe\\ ~"), "\x80\xfe\\ ~");
    EXPECT_EQ(Encoded(std::string(1024, 'x')), std::string(1024, 'x'));
    EXPECT_EQ(Encoded(std::string(1024, '\x01')).size(), 3072u);
    // A lone slash stands for itself; the second of two is escaped so no comment can start.
    EXPECT_EQ(Encoded("a/b"), "a/b");
    EXPECT_EQ(Encoded("a//b"), "a/%2Fb");
    // The third slash stays plain because what precedes it in the output is the escape, not a
    // slash.
    EXPECT_EQ(Encoded("///"), "/%2F/");
    EXPECT_EQ(Encoded("http://x"), "http:/%2Fx");
}

class EmptyTexts : public TextTest {};

// Splits at CR LF only, so a bare line feed stays inside a line and fails the comparison. What
// follows the last break is kept: "a\r\nb\r\n" gives a, b and an empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t cr; (cr = text.find("\r\n", at)) != std::string::npos; at = cr + 2) lines.push_back(text.substr(at, cr - at));
    lines.push_back(text.substr(at));
    return lines;
}

TEST_F(EmptyTexts, SceneTextIsHeaderStatesCountsAndThirteenEmptySections) {
    // Values unlike the usual ones show that each state lands in its own place: x is 1st, zoom 3rd
    // and curmode 33rd in the line of values.
    shell.states.x = 1.5f;
    shell.states.zoom = 2;
    shell.states.curmode = 112;
    std::string t = SceneText();
    ASSERT_FALSE(t.empty());
    // The returned text counts a closing zero byte in its size. It is cut off before splitting, or
    // the last line would hold that byte instead of being empty.
    ASSERT_EQ(t.back(), '\0');
    ASSERT_EQ(t.substr(t.size() - 3), std::string("\r\n\0", 3));
    std::vector<std::string> l = Lines(t.substr(0, t.size() - 1));
    // Spelled out: the table's order is the format's.
    const std::string names =
        "x y zoom physics gravity friction earth inffrict edit showgrid speed breaks blackholes weakgrav hiprec "
        "deterministic autojoin snapsize linewidth adiabatics showrods showconstraints showverts nonmetaballic "
        "showlogics showsticks showsprings showlconns showtools showoptions showmenus fullscreen curmode kbshorts1 "
        "kbshorts2 cleartext autorod soundon autosleep coloursleep itersextra autostart nozoom noxpan noypan "
        "wheelpans nowsize nohsize width height";
    const std::vector<std::string> head = {
        "// Rev Aruz scene 2.3 (the first line must contain this magic id string)", "",
        l[2], "", "", "// SCENE STRUCTURE", "",
        "// A scene is a model prepended by machine state information.",
        "// States:\t\t" + names, "", "// MODEL STRUCTURE", "",
        std::string("// Counts:\t\t") + kCountNames,
        "// Objs:\t\tid colour level group",
        "// Verts:\t\tid x y vx vy obj colour \"ctfn\"",
        "// Rods:\t\tid V1 V2 len group",
        "// Sticks:\t\tid V1 V2 len strength explosiveness group",
        "// Springs:\tid V1 V2 len k d spring k1 k2 group",
        "// Pins:\t\tid V1 V2 group",
        "// Anchors:\tid V x y group",
        "// HSlots:\t\tid V V1 V2 group",
        "// VSlots:\t\tid V x group",
        "// Rockets:\tid V Vrot angle force group",
        "// Charges:\tid V charge group",
        "// Heats:\t\tid V heat group",
        "// Logics:\t\tid x y z val1 val2 col enabled edge type l1 l2 l3 l4 group",
        "", "",
        "// Scene states: " + names,
        "1.5 0 2 0 1 1 1 0 1 2 0 1 0 0 0 0 1 10 1 0 1 1 1 1 1 1 1 0 1 1 1 0 112 1 1 0 1 1 1 0 0 0 0 0 0 0 0 0 -1 -1",
        "", std::string("// Model counts: ") + kCountNames, "0 0 0 0 0 0 0 0 0 0 0 0 0",
    };
    ASSERT_GE(l.size(), head.size());
    for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(l[i], head[i]) << "line " << i + 1;
    EXPECT_EQ(l[2].rfind("// ", 0), 0u);
    EXPECT_EQ(l[2].find("Rev Aruz"), std::string::npos);
    size_t at = head.size();
    // Each of the 13 sections is a blank line and a title line, with no item lines because the
    // store is empty.
    for (const SectionFormat& s : kSections) {
        EXPECT_EQ(l[at++], "");
        EXPECT_EQ(l[at++], std::string("// ") + s.title + ": " + s.fields);
    }
    EXPECT_EQ(l[at++], "");
    // Nothing may follow the last section's title but the empty remainder after its line break.
    EXPECT_EQ(at, l.size());
}

TEST_F(EmptyTexts, ModelTextOfNothingSelected) {
    std::string t = SelectionText();
    std::vector<std::string> l = Lines(t.substr(0, t.size() - 1));
    EXPECT_EQ(l[0], "// Rev Aruz model 1.9 (the first line must contain this magic id string)");
    EXPECT_EQ(l[5], "// MODEL STRUCTURE");
    EXPECT_EQ(l[7], std::string("// Counts:\t\t") + kCountNames);
    EXPECT_EQ(l[8], "// Objs:\t\tid colour level group");
    EXPECT_EQ(l[20], "// Logics:\t\tid x y z val1 val2 col enabled edge type l1 l2 l3 l4 group");
    EXPECT_EQ(l[21], "");
    EXPECT_EQ(l[22], "");
    EXPECT_EQ(l[23], std::string("// Model counts: ") + kCountNames);
    EXPECT_EQ(l[24], "0 0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(t.find("Scene states"), std::string::npos);
    // 25 header lines, two for each of the 13 sections and the empty remainder make 52.
    EXPECT_EQ(l.size(), 25u + 2 * 13 + 1);
}

TEST_F(EmptyTexts, StatesLineCarriesRunStateWindowAndNegatedMetaballics) {
    // The file stores the opposite flag, so 1 here must be written as nonmetaballic 0.
    shell.states.metaballics = 1;
    // Without this window set-up the scene test above gets -1 -1 as the last two values.
    mainwnd.maximised = false;
    mainwnd.outerwidth = 800;
    mainwnd.outerheight = 600;
    phys.physics.store(1);
    std::string t = SceneText();
    EXPECT_EQ(phys.physics.load(), 1) << "a save while running leaves the physics running";
    std::vector<std::string> l = Lines(t);
    // Index 29 is the line of values right below the "Scene states" names.
    const std::string& states = l[29];
    std::vector<std::string> v;
    for (size_t at = 0, sp; at <= states.size(); at = sp + 1) {
        sp = states.find(' ', at);
        // The last value has no blank after it; ending it at the line's size lets it be stored,
        // and the next start lies beyond the size, which ends the loop.
        if (sp == std::string::npos) sp = states.size();
        v.push_back(states.substr(at, sp - at));
    }
    // Stops the test on a wrong count, since the indexes below would be shifted or out of range. A
    // doubled blank would add an empty value and fail here.
    ASSERT_EQ(v.size(), 50u);
    EXPECT_EQ(v[STATE_PHYSICS], "1");
    EXPECT_EQ(v[STATE_NONMETABALLIC], "0");
    EXPECT_EQ(v[STATE_WIDTH], "800");
    EXPECT_EQ(v[STATE_HEIGHT], "600");
    phys.physics.store(0);
    // The first four values are x, y, zoom and physics, so the 4th has followed the run state back
    // to 0. The comparison includes the blank after it.
    EXPECT_EQ(Lines(SceneText())[29].substr(0, 8), "0 0 1 0 ");
}

TEST_F(EmptyTexts, ItemLinesOfEveryKind) {
    BuildFullScene();
    std::string t = SceneText();
    // A few lines whose every character is fixed by the format.
    EXPECT_NE(t.find("\r\n1 ff8040c0 16 1\r\n"), std::string::npos) << "obj: colour without zeros, level, group";
    // The breaks on both sides make this match a whole line: id 2, colour 1 in hex, level 0 and
    // group -1, meaning none.
    EXPECT_NE(t.find("\r\n2 1 0 -1\r\n"), std::string::npos) << "obj colour with no leading zeros";
    EXPECT_NE(t.find("\r\n1 1 2 "), std::string::npos) << "rod ends written smaller first";
    EXPECT_NE(t.find("\"a%22b%25c%01%7F%FF\x80/\\ /%2Fx/%2F/\""), std::string::npos);
    EXPECT_NE(t.find("\"zero%00inside\""), std::string::npos);
    EXPECT_NE(t.find("\"http:/%2Fexample.org/a/%2Fb\""), std::string::npos);
    EXPECT_NE(t.find("\"" + std::string(1024, 'x') + "\""), std::string::npos);
    EXPECT_NE(t.find("\r\n0 3 4 "), std::string::npos);
    EXPECT_NE(t.find(" 0 1 1 0 0 -1\r\n"), std::string::npos) << "spring: k 0, d 1, link 1, k1 k2 0, no group";
    EXPECT_NE(t.find("\r\n1 6 7 45 0.5 -1\r\n"), std::string::npos) << "rocket: Vrot, angle in degrees, force";
    EXPECT_NE(t.find("\r\n2 3 4 5 -1\r\n"), std::string::npos) << "hslot with carriers";
    // The -2 in V1's place marks the vertical line, and the next field then holds the position
    // 12.5 instead of a vert.
    EXPECT_NE(t.find("\r\n1 2 -2 12.5 -1\r\n"), std::string::npos) << "hslot on a vertical line";
    EXPECT_NE(t.find("\r\n0 2 100 2\r\n"), std::string::npos) << "heat";
    EXPECT_NE(t.find("\r\n0 7 -3 -1\r\n"), std::string::npos) << "charge";
    // All 15 fields are present: both values are 0, the type is 183, l1 is 7 and the unused links
    // and the group are -1. The z shows -0.001 as the nearest float in 12 digits.
    EXPECT_NE(t.find("\r\n2 0 0 -0.0010000000475 0 0 ffc0c0d0 0 0 183 7 -1 -1 -1 -1\r\n"), std::string::npos)
        << "a DBQRY logic writes no value slots";
}

}  // namespace
