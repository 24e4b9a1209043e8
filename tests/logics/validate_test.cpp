// Validation of logics against the opcode table: every message word for word, the edge fix-up,
// and the side effects of a failure.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/create.h"
#include "logic_scene.h"
#include "logics/validate.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/store.h"

namespace {

// Checks ValidateLogic by giving it one small logic at a time and comparing its return code, the
// last error text, the enabled flag and the colour with what is expected. A case table holds a
// builder and a message function per row; the parameterised test builds first and forms the
// message afterwards, since the wording depends on the indexes and operands then in the store.
// Separate tests cover the edge and trigger values that validation rewrites, the opcodes that take
// a NEWVS logic as their slot, and XcpyKindsDiffer on good and bad indexes. Everything goes
// through the global store, so literal indexes such as 0 and 1 rely on a freshly set up scene.
std::string Msg(const char* format, int32_t a, int32_t b, int32_t c = 0) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// Reads the operand live from the store. The message functions use it because an operand built
// inside a nested call has an index that depends on the order in which the compiler evaluates the
// arguments.
int32_t L1(int32_t l) { return store.logics.l1[l]; }
int32_t L2(int32_t l) { return store.logics.l2[l]; }

// Adds a new object for each vert. In a fresh scene the first call gives vert 0, which is what the
// cases with Holder(0) and Holder(1) count on.
int32_t SomeVert() { return AddVert(AddObj(), 0, 0); }

// A vert whose text is a text box: width 10, name "ab", empty content.
int32_t TextBoxVert() {
    int32_t v = SomeVert();
    const char* header = "<tb 010 01 0e000 10 000000 FFFFFF 000 000 02>ab";
    // The copy below leaves out the terminating zero, so the cleared bytes are what ends the text
    // after "ab".
    std::memset(store.verts.ctfn[v].bytes, 0, kVertTextBytes);
    std::memcpy(store.verts.ctfn[v].bytes, header, std::strlen(header));
    return v;
}

// An EDBOX on a text-box vert with a KPBR key logic; `extra` as its Lextra.
int32_t Edbox(int32_t extra = -1) {
    // The key logic leaves its first operand, the undo vert, at -1. That is accepted, so an EDBOX
    // built here can only be refused for its `extra`.
    int32_t kp = AddLogic("KPBR", -1, -1, -1, {.edge = 1});
    return AddLogic("EDBOX", TextBoxVert(), kp, extra, {.edge = 1});
}

// One row of the table. An empty text covers two outcomes, acceptance and the silent refusal of a
// red logic; the test tells them apart by the colour the logic has before validation.
struct Case {
    const char* name;
    // Passed on as the second argument of ValidateLogic. With 0 a disabled logic is accepted
    // without a look at its contents; with 1 it is checked anyway.
    int32_t force;
    std::function<int32_t()> build;        // the logic to validate
    std::function<std::string(int32_t)> text;  // "" for no message
};

// This runs while the tests are being registered, before any fixture has set up a scene. It may
// therefore only store the lambdas; the store must not be touched until the test calls them.
std::vector<Case> Cases() {
    using S = std::string;
    std::vector<Case> c;
    c.push_back({"TypeAboveTheTable", 1,
                 [] {
                     // Four registers go first, so in a fresh store the tested logic has index 4
                     // and the message has to read "logic 4: type=200".
                     for (int32_t i = 0; i < 4; ++i) Reg(0);
                     int32_t l = Reg(0);
                     // AddLogic finds the type by opcode name, so a type outside the table has to
                     // be written over a valid one.
                     store.logics.type[l] = 200;
                     return l;
                 },
                 [](int32_t l) { return Msg("Invalid instruction type (logic %d: type=%d).", l, 200); }});
    // The first operand is a valid register, so the check gets as far as the second, where ADD
    // does not accept -1.
    c.push_back({"RequiredSecondOperandUnset", 1, [] { return AddLogic("ADD", Reg(1), -1); },
                 [](int32_t l) { return Msg("Invalid in2 parameter (logic %d: L2=%d).", l, -1); }});
    // The same -1 that ADD refuses passes here: whether an operand may be unset depends on the
    // opcode and the position.
    c.push_back({"OptionalFirstOperandUnset", 1, [] { return AddLogic("NEWV", -1, Reg(1), Reg(2), {.edge = 1}); },
                 [](int32_t) { return S(); }});
    c.push_back({"FirstOperandPastTheKindCount", 1, [] { return AddLogic("REG", 3); },
                 [](int32_t l) { return Msg("Invalid in1 parameter (logic %d: L1=%d).", l, 3); }});
    // The message names VXW's own L1, the index of the holder, and not the -1 that the holder
    // contains.
    c.push_back({"ReferredLogicNamesNoVert", 1, [] { return AddLogic("VXW", Holder(-1), Reg(1), -1, {.edge = 1}); },
                 [](int32_t l) { return Msg("Invalid in1 parameter (logic %d: L1=%d).", l, L1(l)); }});
    // The index is valid and the ADD is a sound logic, but its result is a number and refers to no
    // vert. The wording is the same as for an index out of range.
    c.push_back({"ReferredLogicIsNoVertReference", 1,
                 [] { return AddLogic("VXW", AddLogic("ADD", Reg(1), Reg(2)), Reg(1), -1, {.edge = 1}); },
                 [](int32_t l) { return Msg("Invalid in1 parameter (logic %d: L1=%d).", l, L1(l)); }});
    // A disabled holder is never checked itself; its reference is bounded where it is used.
    c.push_back({"DisabledHolderPastTheLastVert", 1,
                 [] {
                     // With one vert in the scene the reference has a real bound to exceed: 70000
                     // against a count of 1.
                     SomeVert();
                     return AddLogic("VXW", Holder(70000), Reg(1), -1, {.edge = 1});
                 },
                 [](int32_t l) { return Msg("Invalid in1 parameter (logic %d: L1=%d).", l, L1(l)); }});
    c.push_back({"SecondOperandRefersPastTheLastVert", 1,
                 [] {
                     // One vert makes Holder(0) valid and Holder(1) the first reference past the
                     // end, so the first operand passes and only in2 is reported.
                     SomeVert();
                     return AddLogic("VDIST", Holder(0), Holder(1), -1, {.edge = 1});
                 },
                 [](int32_t l) { return Msg("Invalid in2 parameter (logic %d: L2=%d).", l, L2(l)); }});
    // The third operand is called out1 in messages even for IF, which reads it as an input. Three
    // logics exist here, so 99 is out of range.
    c.push_back({"ThirdOperandPastTheLastLogic", 1, [] { return AddLogic("IF", Reg(1), Reg(2), 99); },
                 [](int32_t l) { return Msg("Invalid out1 parameter (logic %d: L3=%d).", l, 99); }});
    // The trigger is bounded only from above: -7 passes just as the usual -1 does.
    c.push_back({"NegativeTriggerIsAccepted", 1, [] { return AddLogic("ADD", Reg(1), Reg(2), -1, {.l4 = -7}); },
                 [](int32_t) { return S(); }});
    c.push_back({"TriggerAtTheLogicCount", 1,
                 [] {
                     int32_t l = AddLogic("ADD", Reg(1), Reg(2));
                     // Set after creation so that the count includes the logic itself. With three
                     // logics the valid indexes are 0 to 2, and the trigger 3 is the first one
                     // refused; the message prints it as pc.
                     store.logics.l4[l] = store.nof_logics;
                     return l;
                 },
                 [](int32_t l) { return Msg("Invalid out2 parameter (logic %d: pc=%d).", l, store.nof_logics); }});
    c.push_back({"XcpyOfDifferentKinds", 1,
                 [] {
                     int32_t a = Holder(SomeVert());
                     // Both operands exist and are in range, but this one refers to a logic while
                     // the other refers to a vert, so the kinds are all that can be refused.
                     int32_t b = AddLogic("XNUL", a, -1, -1, {.enabled = false});
                     return AddLogic("XCPY", a, b, -1, {.edge = 1});
                 },
                 [](int32_t l) { return Msg("XCPY/XEQ parameter mismatch (logic %d: Ld=%d, Ls=%d).", l, L1(l), L2(l)); }});
    c.push_back({"XeqOfTheSameKind", 1,
                 [] {
                     int32_t v = SomeVert();
                     return AddLogic("XEQ", Holder(v), Holder(v), -1, {.edge = 1});
                 },
                 [](int32_t) { return S(); }});
    c.push_back({"DisabledLogicIsAcceptedUnchecked", 0,
                 [] {
                     int32_t l = AddLogic("REG", -1, -1, -1, {.enabled = false});
                     // A forced check would refuse this type as it refuses 200. With force 0 the
                     // disabled flag settles the matter before the type is read.
                     store.logics.type[l] = 255;
                     return l;
                 },
                 [](int32_t) { return S(); }});
    c.push_back({"RedLogicIsRefusedSilentlyWhenForced", 1,
                 [] {
                     int32_t l = AddLogic("ADD", Reg(1), Reg(2));
                     // A red logic returns 1 even though its operands are fine, and keeps its
                     // colour, its enabled flag and the old error text.
                     store.logics.rec[l].colour = kLogicErrorColour;
                     return l;
                 },
                 [](int32_t) { return S(); }});
    c.push_back({"EdclkOfALogicThatIsNoEdbox", 1, [] { return AddLogic("EDCLK", Reg(1), -1, -1, {.edge = 1}); },
                 [](int32_t l) { return Msg("EDCLK invalid Ledbox (logic %d: Ledbox=%d).", l, L1(l)); }});
    c.push_back({"EdclkOfAnEdbox", 1, [] { return AddLogic("EDCLK", Edbox(), -1, -1, {.edge = 1}); },
                 [](int32_t) { return S(); }});
    // The vert exists, so the general operand check passes it; it is refused because its text has
    // no text box header.
    c.push_back({"EdboxOnAPlainText", 1,
                 [] { return AddLogic("EDBOX", SomeVert(), AddLogic("KPBR", -1, -1, -1, {.edge = 1}), -1, {.edge = 1}); },
                 [](int32_t l) { return Msg("EDBOX invalid tb (logic %d: Veb=%d).", l, L1(l)); }});
    c.push_back({"EdboxWithAnArithmeticKeyLogic", 1,
                 [] { return AddLogic("EDBOX", TextBoxVert(), AddLogic("ADD", Reg(1), Reg(2)), -1, {.edge = 1}); },
                 [](int32_t l) { return Msg("EDBOX invalid Lkp (logic %d: Lkp=%d).", l, L2(l)); }});
    c.push_back({"EdboxWhoseUndoVertIsNoTextBox", 1,
                 [] {
                     int32_t tb = TextBoxVert();
                     // The undo vert is read from the key logic's L1. It is a real vert, so only
                     // the text box check can fail, and the message prints that inner operand.
                     int32_t plain = SomeVert();
                     return AddLogic("EDBOX", tb, AddLogic("KPBR", plain, -1, -1, {.edge = 1}), -1, {.edge = 1});
                 },
                 [](int32_t l) { return Msg("EDBOX invalid Lkp.Vundo (logic %d: Lkp.Vundo=%d).", l, L1(L2(l))); }});
    c.push_back({"EdboxWithoutShiftTabTarget", 1,
                 [] {
                     // The tab targets are reached through Lextra.L2, called N here: N.L2 is the
                     // shift-tab target and N.L3 the tab target. N.L3 is a proper EDBOX, so the
                     // unset N.L2 is the one reported. The ring logics are disabled because they
                     // serve only as links.
                     int32_t ring = AddLogic("IF", Reg(0), -1, Edbox(), {.enabled = false});  // N: l2 unset
                     return Edbox(AddLogic("ADD", Reg(0), ring, -1, {.enabled = false}));
                 },
                 [](int32_t l) { return Msg("EDBOX invalid shift-tab edbox pointer (logic %d: Lextra.L2.L2=%d).", l, -1); }});
    c.push_back({"EdboxWithoutTabTarget", 1,
                 [] {
                     // The reverse of the case before: N.L2 is an EDBOX, while N.L3 is an existing
                     // logic of the wrong opcode.
                     int32_t ring = AddLogic("IF", Reg(0), Edbox(), Reg(0), {.enabled = false});  // N.L3: no EDBOX
                     return Edbox(AddLogic("ADD", Reg(0), ring, -1, {.enabled = false}));
                 },
                 [](int32_t l) {
                     // Walks the same chain as the validator, from the EDBOX's L3 to Lextra, from
                     // its L2 to N, and then to N.L3.
                     return Msg("EDBOX invalid tab edbox pointer (logic %d: Lextra.L2.L3=%d).", l,
                                store.logics.l3[L2(store.logics.l3[l])]);
                 }});
    c.push_back({"EdboxWithAFullTabRing", 1,
                 [] {
                     int32_t ring = AddLogic("IF", Reg(0), Edbox(), Edbox(), {.enabled = false});
                     return Edbox(AddLogic("ADD", Reg(0), ring, -1, {.enabled = false}));
                 },
                 [](int32_t) { return S(); }});
    // Lextra's own l2 is never validated (its opcode need not name a logic there).
    c.push_back({"EdboxWhoseTabRingPointsPastTheLastLogic", 1,
                 [] { return Edbox(AddLogic("KPBR", -1, 5000, -1, {.enabled = false})); },
                 [](int32_t l) { return Msg("Invalid out1 parameter (logic %d: L3=%d).", l, store.logics.l3[l]); }});
    return c;
}

class Validation : public LogicTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Validation, ReportsItsMessageWordForWord) {
    const Case& k = GetParam();
    int32_t l = k.build();
    // Colour and flag are saved before the call because a refusal with a message overwrites both.
    uint32_t colour = store.logics.rec[l].colour;
    uint8_t enabled = store.logics.enabled[l];
    std::string expected = k.text(l);
    // Only a red logic is refused without a message.
    bool red = colour == kLogicErrorColour;
    // Zero is expected only with no message and a logic that was not red; a red logic returns 1
    // with an empty message.
    EXPECT_EQ(ValidateLogic(l, k.force), expected.empty() && !red ? 0 : 1);
    if (expected.empty()) {
        EXPECT_EQ(LogicErrorText(), "No error.");
        EXPECT_EQ(store.logics.rec[l].colour, colour);
        EXPECT_EQ(store.logics.enabled[l], enabled);
    } else {
        EXPECT_EQ(LogicErrorText(), expected);
        EXPECT_EQ(store.logics.enabled[l], 0);
        EXPECT_EQ(store.logics.rec[l].colour, kLogicDisabledColour);  // the caller reddens it
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, Validation, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class ValidationFixUp : public LogicTest {};

TEST_F(ValidationFixUp, EdgeTriggeredOpcodesNeverKeepALevelOrNegativeTriggeredEdge) {
    // The trigger decides about a negative edge: -2 with trigger 3 becomes 2, while -2 without a
    // trigger stays. An edge of 0 becomes 1 and its trigger is dropped to -1.
    struct Row {
        const char* name;
        float edge;
        int32_t l4;
        float edgeafter;
        int32_t l4after;
    } rows[] = {
        {"VTWC", 0, 3, 1, -1},   // becomes a pre-pass logic
        {"VTWC", -2, 3, 2, 3},   // runs once when triggered
        {"VTWC", -2, -1, -2, -1},  // a pre-pass logic keeps its sign
        {"CPY", -2, 3, -2, 3},   // not edge-triggered: unchanged
        {"CPY", 0, 3, 0, 3},
    };
    for (const Row& r : rows) {
        // Each row needs an empty scene again, because the operands 0 and 1 below are meant to be
        // the first two holders.
        SetUp();
        int32_t v = SomeVert();
        // Four holders take the indexes 0 to 3, which also makes the trigger 3 of the rows a valid
        // logic.
        for (int32_t i = 0; i < 4; ++i) Holder(v);
        int32_t l = std::string(r.name) == "VTWC" ? AddLogic("VTWC", 0, 1, -1, {.edge = r.edge, .l4 = r.l4})
                                                  : AddLogic("CPY", 0, 1, -1, {.edge = r.edge, .l4 = r.l4});
        ASSERT_EQ(ValidateLogic(l, 1), 0) << r.name;
        EXPECT_EQ(store.logics.edge[l], r.edgeafter) << r.name << " " << r.edge;
        EXPECT_EQ(store.logics.l4[l], r.l4after) << r.name << " " << r.edge;
    }
}

TEST_F(ValidationFixUp, ANewVslotLogicServesAsTheSlotOfItsReaders) {
    int32_t v = SomeVert();
    int32_t vs = NewVSlot(v, nullptr);
    // NEWVS takes a slot index itself and is in turn accepted where a logic referring to a slot is
    // needed. DELVS, VSXR and VSXW take it as their first operand, VSVR as its second.
    int32_t newvs = AddLogic("NEWVS", vs, Holder(v), -1, {.edge = 1});
    for (const char* reader : {"DELVS", "VSXR"}) EXPECT_EQ(ValidateLogic(AddLogic(reader, newvs, -1, -1, {.edge = 1}), 1), 0) << reader;
    EXPECT_EQ(ValidateLogic(AddLogic("VSVR", -1, newvs, -1, {.edge = 1}), 1), 0);
    EXPECT_EQ(ValidateLogic(AddLogic("VSXW", newvs, Reg(1), -1, {.edge = 1}), 1), 0);
}

TEST_F(ValidationFixUp, XcpyKindsDifferTellsKindsApart) {
    int32_t v = SomeVert();
    int32_t a = Holder(v), b = Holder(v);
    int32_t logicref = AddLogic("XNUL", a, -1, -1, {.enabled = false});
    int32_t badtype = Reg(0);
    // A type without a table entry must count as a different kind and must not be used to look one
    // up.
    store.logics.type[badtype] = 192;
    EXPECT_EQ(XcpyKindsDiffer(a, b), 0);
    EXPECT_EQ(XcpyKindsDiffer(a, logicref), 1);
    EXPECT_EQ(XcpyKindsDiffer(a, badtype), 1);
    EXPECT_EQ(XcpyKindsDiffer(-1, b), 1);
    // The count is the first index past the end. Like -1 above, it has to give 1 before anything
    // is read from the store.
    EXPECT_EQ(XcpyKindsDiffer(a, store.nof_logics), 1);
}

}  // namespace
