// The logic machine scene by scene: each row builds a tiny scene with logics named by opcode,
// runs whole frames of logic passes and checks values, colours, operands, counts and the error
// text. Rows whose result must not depend on the visiting order also run on four threads, and
// both runs must agree.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "engine/create.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "logic_scene.h"
#include "model/machine.h"
#include "model/queues.h"
#include "model/shell.h"
#include "model/store.h"
#include "model/units.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFFF0FFD0u, kGrey = 0xFFC0C0D0u;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Ids {
    int32_t at[16] = {};
    int32_t& operator[](int32_t i) { return at[i]; }
    int32_t operator[](int32_t i) const { return at[i]; }
};

struct Row {
    const char* name;
    int32_t frames;
    RunOptions options;
    bool orderfree;  // also run on 4 threads; both runs must end in the same state
    std::function<void(Ids&)> build;
    std::function<void(const Ids&)> check;
    // Called after the first frame, for changes that arrive between frames without an edit (as a
    // writer in another slice leaves them).
    std::function<void(const Ids&)> between = nullptr;
};

// A self-accumulating ADD: every run adds 1 to its own value.
int32_t Counter(LogicSpec spec = {}) {
    int32_t one = Reg(1);
    int32_t acc = AddLogic("ADD", -1, one, -1, spec);
    SetOperand(acc, 1, acc);
    return acc;
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    // --- trigger kinds: how often a logic runs per frame ---
    rows.push_back({"LevelLogicRunsInExecutePassAndEverySolverIteration", 2, {}, true,
                    [](Ids& x) { x[0] = Counter(); },
                    [](const Ids& x) {
                        EXPECT_EQ(Value(x[0]), 20);
                        EXPECT_EQ(Colour(x[0]), kGreen);
                    }});
    rows.push_back({"RigidPrecisionRunsALevelLogic400TimesAFrame", 1, {.itersextra = 390}, true,
                    [](Ids& x) { x[0] = Counter(); },
                    [](const Ids& x) { EXPECT_EQ(Value(x[0]), 400); }});
    rows.push_back({"LevelLogicIgnoresItsTriggerLogic", 1, {}, true,
                    [](Ids& x) {
                        int32_t trig = Reg(5);
                        x[0] = Counter({.l4 = trig});
                    },
                    [](const Ids& x) { EXPECT_EQ(Value(x[0]), 10); }});
    rows.push_back({"PositiveEdgeRunsOnceAFrameThenShowsDisabled", 3, {}, true,
                    [](Ids& x) {
                        int32_t trig = Reg(-1);
                        x[0] = Counter({.edge = 1, .l4 = trig});
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Value(x[0]), 3);
                        EXPECT_EQ(Colour(x[0]), kGrey);
                        EXPECT_EQ(store.logics.enabled[x[0]], 0);
                    }});
    rows.push_back({"NegativeEdgeRunsInExecutePassAndSolverWhileTriggerMatches", 2, {}, true,
                    [](Ids& x) {
                        int32_t trig = Reg(2);
                        x[0] = Counter({.edge = -2, .l4 = trig});
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Value(x[0]), 20);
                        EXPECT_EQ(Colour(x[0]), kGreen);
                        EXPECT_EQ(store.logics.enabled[x[0]], 1);
                    }});
    rows.push_back({"TriggerMismatchDisablesWithoutRunning", 2, {}, true,
                    [](Ids& x) {
                        int32_t trig = Reg(3);
                        x[0] = Counter({.edge = 2, .l4 = trig});
                        x[1] = Counter({.edge = kNaN, .l4 = trig});  // NaN matches nothing
                    },
                    [](const Ids& x) {
                        for (int32_t i : {x[0], x[1]}) {
                            EXPECT_EQ(Value(i), 0);
                            EXPECT_EQ(Colour(i), kGrey);
                        }
                    }});
    rows.push_back({"PrePassLogicRunsOncePerFrame", 3, {}, true,
                    [](Ids& x) {
                        x[0] = Counter({.edge = 1});
                        x[1] = Counter({.edge = kNaN});  // NaN counts as nonzero
                        x[2] = Reg(0);
                        x[3] = AddLogic("INC", x[2]);    // edge 0 is fixed up into a pre-pass logic
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Value(x[0]), 3);
                        EXPECT_EQ(Value(x[1]), 3);
                        EXPECT_EQ(Value(x[2]), 3);
                        EXPECT_EQ(store.logics.edge[x[3]], 1);
                        EXPECT_EQ(Operand(x[3], 4), -1);
                        EXPECT_EQ(Colour(x[0]), kGreen);  // the pre-pass keeps it enabled
                    }});
    rows.push_back({"DisabledAndUnknownTypesExecuteNothing", 2, {}, true,
                    [](Ids& x) {
                        x[0] = Counter({.enabled = false});
                        x[1] = Reg(7);
                        store.logics.type[x[1]] = 230;
                        store.logics.enabled[x[1]] = 0;  // a disabled logic is not checked
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Value(x[0]), 0);
                        EXPECT_EQ(Colour(x[0]), kGrey);
                        EXPECT_EQ(Value(x[1]), 7);
                        EXPECT_EQ(ErrorText(), "No error.");
                    }});

    // --- errors and the halt ---
    rows.push_back({"InvalidPcReddensAndTheFramesGoOn", 3, {}, true,
                    [](Ids& x) {
                        x[0] = Counter();
                        int32_t trig = Reg(1);
                        x[1] = Counter({.edge = 1, .l4 = trig});
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Value(x[0]), 30);
                        EXPECT_EQ(Value(x[1]), 1);
                        EXPECT_EQ(Colour(x[1]), kRed);
                        EXPECT_EQ(ErrorText(), "Invalid pc (logic " + std::to_string(x[1]) + ": pc=4000).");
                        EXPECT_EQ(phys.physics.load(), 1);
                    },
                    [](const Ids& x) { store.logics.l4[x[1]] = 4000; }});
    rows.push_back({"InvalidPcWithHaltStopsThePhysicsBeforeTheFrameEnds", 3, {.haltbadlogic = 1}, true,
                    [](Ids& x) {
                        x[0] = Counter();
                        int32_t trig = Reg(1);
                        x[1] = Counter({.edge = 1, .l4 = trig});
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Value(x[0]), 10);  // the halted frame ran no execute pass
                        EXPECT_EQ(Colour(x[1]), kRed);
                        EXPECT_EQ(phys.physics.load(), 0);
                        EXPECT_EQ(phys.stopreq.load(), 1u);
                        EXPECT_EQ(kern.frame.logicabort.load(), 1);
                        EXPECT_EQ(phys.pf.load(), 1u);
                    },
                    [](const Ids& x) { store.logics.l4[x[1]] = 4000; }});
    rows.push_back({"BadTypeIsRedAfterTheEditAndSkipped", 2, {}, true,
                    [](Ids& x) {
                        x[0] = Counter();
                        store.logics.type[x[0]] = 200;
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Colour(x[0]), kRed);
                        EXPECT_EQ(Value(x[0]), 0);
                        EXPECT_EQ(ErrorText(), "Invalid instruction type (logic " + std::to_string(x[0]) + ": type=200).");
                    }});
    rows.push_back({"DbqryTargetIsRefusedAndItsHandleKept", 2, {}, true,
                    [](Ids& x) {
                        int32_t v = AddVert(AddObj(), 0, 0);
                        x[0] = AddLogic("DBQRY", v, -1, -1, {.enabled = false});
                        store.logics.rec[x[0]].tu = std::bit_cast<float>(0x7FA01234u);
                        store.logics.rec[x[0]].tv = std::bit_cast<float>(0x00C0FFEEu);
                        x[1] = AddLogic("INC", x[0]);  // a pre-pass logic: stays red
                        int32_t trig = Reg(1);
                        int32_t one = Reg(1);
                        x[2] = AddLogic("CPYIF", x[0], one, Reg(0), {.edge = 1, .l4 = trig});  // level, runs once
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(std::bit_cast<uint32_t>(store.logics.rec[x[0]].tu), 0x7FA01234u);
                        EXPECT_EQ(std::bit_cast<uint32_t>(store.logics.rec[x[0]].tv), 0x00C0FFEEu);
                        EXPECT_EQ(Colour(x[1]), kRed);
                        // The after-execution rule repaints a positive-edge logic grey; the message stays.
                        EXPECT_EQ(Colour(x[2]), kGrey);
                    }});

    // --- logic links and operands ---
    rows.push_back({"XcpyCopiesAReferenceForwardAndBackward", 1, {}, false,
                    [](Ids& x) {
                        int32_t o = AddObj();
                        int32_t a = AddVert(o, 0, 0), b = AddVert(o, 5, 0);
                        x[0] = Holder(a);
                        x[1] = Holder(b);
                        x[2] = AddLogic("XCPY", x[0], x[1], Reg(-1), {.edge = 1});  // backward: Ls.V := Ld.V
                        x[3] = Holder(a);
                        x[4] = Holder(b);
                        x[5] = AddLogic("XCPY", x[3], x[4], -1, {.edge = 1});  // forward
                        x[6] = Holder(a);
                        x[7] = Holder(b);
                        x[8] = AddLogic("XCPY", x[6], x[7], Reg(0), {.edge = 1});  // no copy
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Operand(x[1], 1), Operand(x[0], 1));
                        EXPECT_EQ(Operand(x[0], 1), 0);
                        EXPECT_EQ(Operand(x[3], 1), 1);
                        EXPECT_EQ(Operand(x[6], 1), 0);
                        EXPECT_EQ(Operand(x[7], 1), 1);
                        EXPECT_EQ(phys.linkschanged.load(), 0);  // links not shown
                    }});
    rows.push_back({"XcpyRefusesADirectionOtherThanOneOrMinusOne", 1, {}, false,
                    [](Ids& x) {
                        int32_t o = AddObj();
                        x[0] = Holder(AddVert(o, 0, 0));
                        x[1] = Holder(AddVert(o, 1, 0));
                        x[2] = AddLogic("XCPY", x[0], x[1], Reg(2.7f), {.edge = 1});
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Colour(x[2]), kRed);
                        EXPECT_EQ(ErrorText(), "XCPY invalid Lrev par (logic " + std::to_string(x[2]) + ": Lrev=2).");
                        EXPECT_EQ(Operand(x[1], 1), 1);
                    }});
    rows.push_back({"Ll4wGivingATriggerPastTheEndFailsTheSweep", 2, {}, false,
                    [](Ids& x) {
                        x[0] = AddLogic("XNUL", 0, -1, -1, {.enabled = false});   // LL4: its l1 is copied
                        x[1] = AddLogic("XNUL", -1, -1, -1, {.enabled = false});  // LL: names the target
                        x[2] = AddLogic("LL4W", x[1], x[0], -1, {.edge = 1});
                        x[3] = Counter();
                        SetOperand(x[1], 1, x[3]);
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Operand(x[3], 4), 99999);
                        EXPECT_EQ(Colour(x[3]), kRed);
                        EXPECT_EQ(Colour(x[2]), kRed);  // its LL4 now names no logic
                        EXPECT_EQ(ErrorText(), "Invalid out2 parameter (logic " + std::to_string(x[3]) + ": pc=99999).");
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Operand(x[3], 4), 0);  // the first frame copied a valid index
                        store.logics.l1[x[0]] = 99999;
                    }});
    rows.push_back({"ReferenceReaderMakesAUsableReference", 1, {}, true,
                    [](Ids& x) {
                        int32_t o = AddObj();
                        for (int32_t i = 0; i < 8; ++i) AddVert(o, 10.0f * i, 0);
                        int32_t rod = NewRod(7, 3, nullptr);
                        int32_t lr = AddLogic("NEWR", rod, -1, -1, {.enabled = false});
                        x[0] = AddLogic("RV1R", 0, lr, -1, {.edge = 1});  // pre-pass: l1 := V1 = 3
                        x[1] = AddLogic("VXR", x[0], -1, -1, {.edge = 1, .l4 = Reg(1)});
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Operand(x[0], 1), 3);
                        EXPECT_EQ(Value(x[1]), 30);  // read in the execute pass, after the pre-pass
                    }});
    // --- item properties in file units ---
    rows.push_back({"VertWritesKeepVelocityAndReadsInUnitsPerSecond", 1, {}, true,
                    [](Ids& x) {
                        int32_t o = AddObj();
                        int32_t a = AddVert(o, 0, 0), b = AddVert(o, 0, 0);
                        store.verts.rec[a].tu = -2;  // moving at +250 units per second
                        x[0] = Holder(a);
                        x[1] = AddLogic("VXW", x[0], Reg(100), -1, {.edge = 1});
                        x[2] = Holder(b);
                        x[3] = AddLogic("VVXW", x[2], Reg(-125), -1, {.edge = 1});
                    },
                    [](const Ids& x) {
                        const PointVertex& a = store.verts.rec[Operand(x[0], 1)];
                        EXPECT_EQ(a.x, 100);
                        EXPECT_EQ((a.x - a.tu) * 125, 250);
                        const PointVertex& b = store.verts.rec[Operand(x[2], 1)];
                        EXPECT_EQ(b.x, 0);
                        EXPECT_EQ(b.tu, 1);
                    }});
    rows.push_back({"SpringAndStickValuesInFileUnits", 1, {}, true,
                    [](Ids& x) {
                        int32_t o = AddObj();
                        int32_t a = AddVert(o, 0, 0), b = AddVert(o, 30, 40);
                        int32_t sp = NewSpring(a, b, nullptr), st = NewStick(a, b, nullptr);
                        x[0] = sp;
                        x[1] = st;
                        int32_t ls = AddLogic("NEWSP", sp, -1, -1, {.enabled = false});
                        int32_t lt = AddLogic("NEWS", st, -1, -1, {.enabled = false});
                        AddLogic("SPKW", ls, Reg(1), -1, {.edge = 1});
                        AddLogic("SPDW", ls, Reg(250), -1, {.edge = 1});
                        AddLogic("SPLW", ls, Reg(20), -1, {.edge = 1});
                        AddLogic("SSW", lt, Reg(0.5f), -1, {.edge = 1});
                        int32_t trig = Reg(1);
                        x[2] = AddLogic("SPKR", ls, -1, -1, {.edge = 1, .l4 = trig});
                        x[3] = AddLogic("SPDR", ls, -1, -1, {.edge = 1, .l4 = trig});
                        x[4] = AddLogic("SSR", lt, -1, -1, {.edge = 1, .l4 = trig});
                        x[5] = AddLogic("SPCLR", ls, -1, -1, {.edge = 1, .l4 = trig});
                        x[6] = AddLogic("SPFR", ls, -1, -1, {.edge = 1, .l4 = trig});
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(store.springs.k[x[0]], kTenDt2);
                        EXPECT_EQ(store.springs.d[x[0]], 2.0f);
                        EXPECT_EQ(store.sticks.strength[x[1]], 4.0f);
                        EXPECT_EQ(Value(x[2]), 1.0f);
                        EXPECT_EQ(Value(x[3]), 250.0f);
                        EXPECT_EQ(Value(x[4]), 0.5f);
                        EXPECT_EQ(Value(x[5]), 50.0f);
                        EXPECT_EQ(Value(x[6]), -30.0f);  // 1 x (20 - 50)
                    }});
    rows.push_back({"ObjLevelAndColourReachEveryVertOfTheObj", 1, {}, true,
                    [](Ids& x) {
                        int32_t o = AddObj(), other = AddObj();
                        AddVert(o, 0, 0);
                        AddVert(o, 1, 0);
                        x[1] = AddVert(other, 2, 0);
                        x[0] = o;
                        int32_t lo = AddLogic("VOR", o, -1, -1, {.enabled = false});  // names the obj
                        int32_t red = AddLogic("RGB", Reg(255), Reg(0), Reg(0), {.edge = 1});  // pre-pass: before OCOLW
                        AddLogic("OCOLW", lo, red, -1, {.edge = 1, .l4 = Reg(1)});
                        AddLogic("OLW", lo, Reg(0), -1, {.edge = 1});
                        x[2] = AddLogic("OLR", lo, -1, -1, {.edge = 1, .l4 = Reg(1)});
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(store.objs.rec[x[0]].colour, 0xFFFF0000u);
                        EXPECT_EQ(store.verts.rec[0].colour, 0xFFFF0000u);
                        EXPECT_EQ(store.verts.rec[1].colour, 0xFFFF0000u);
                        EXPECT_NE(store.verts.rec[x[1]].colour, 0xFFFF0000u);
                        EXPECT_EQ(store.objs.rec[x[0]].depth, 0.5f);
                        EXPECT_EQ(store.verts.rec[1].z, 0.5f);
                        EXPECT_EQ(Value(x[2]), 0.0f);
                    }});
    rows.push_back({"ObjVelocityWriteKeepsTheRelativeMotion", 1, {}, true,
                    [](Ids& x) {
                        int32_t o = AddObj();
                        int32_t a = AddVert(o, 0, 0), b = AddVert(o, 10, 0);
                        // Moving at 10 units per second and turning: relative x speeds +-0.04 a frame.
                        store.verts.rec[a].tu = 0 - 0.08f - 0.04f;
                        store.verts.rec[b].tu = 10 - 0.08f + 0.04f;
                        x[0] = a;
                        x[1] = b;
                        int32_t lo = AddLogic("VOR", o, -1, -1, {.enabled = false});  // names the obj
                        AddLogic("OVXW", lo, Reg(0), -1, {.edge = 1});
                        x[2] = AddLogic("OVXR", lo, -1, -1, {.edge = 1, .l4 = Reg(1)});
                    },
                    [](const Ids& x) {
                        const PointVertex& a = store.verts.rec[x[0]];
                        const PointVertex& b = store.verts.rec[x[1]];
                        EXPECT_NEAR(Value(x[2]), 0.0f, 1e-4f);
                        EXPECT_NEAR((a.x - a.tu) + (b.x - b.tu), 0.0f, 1e-5f);
                        EXPECT_NEAR((b.x - b.tu) - (a.x - a.tu), -0.08f, 1e-5f);
                        EXPECT_EQ(a.x, 0.0f);
                    }});

    // --- requests ---
    rows.push_back({"CreationAndDeletionRequestsAreQueued", 1, {}, true,
                    [](Ids& x) {
                        int32_t o = AddObj();
                        int32_t a = AddVert(o, 0, 0);
                        x[0] = AddLogic("NEWV", -1, Reg(5), Reg(6), {.edge = 1});
                        int32_t holder = Holder(a);
                        x[1] = AddLogic("DELV", holder, -1, -1, {.edge = 1});
                        x[2] = AddLogic("DELV", holder, -1, -1, {.edge = 1, .l4 = Reg(1)});  // same vert again
                        x[3] = AddLogic("SMSG", Reg(1), Reg(2), Reg(3), {.edge = 1});
                        AddLogic("STOP", -1, -1, -1, {.edge = 1});
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(queues.newq[KIND_VERT].count.load(), 1);
                        EXPECT_EQ(queues.newq[KIND_VERT].item[0], x[0]);
                        EXPECT_EQ(queues.delq[KIND_VERT].count.load(), 1);  // the second finds it marked
                        EXPECT_EQ(queues.delq[KIND_VERT].item[0], 0);
                        EXPECT_EQ(queues.delq[KIND_VERT].due[0], 0u);
                        EXPECT_EQ(queues.delq[KIND_VERT].marks[0], 1);
                        EXPECT_EQ(queues.smsgq.count.load(), 1);
                        EXPECT_EQ(queues.smsgq.item[0], x[3]);
                        EXPECT_EQ(phys.stopreq.load(), 2u);
                        EXPECT_EQ(phys.nextdue.load(), 1u);  // requests of frame 0 are due at frame 1
                    }});

    // --- references that name nothing at the moment of use ---
    rows.push_back({"HolderPastTheEndFailsValidation", 1, {}, true,
                    [](Ids& x) {
                        AddVert(AddObj(), 0, 0);
                        x[0] = Holder(70000);  // disabled, so never checked itself
                        x[1] = AddLogic("VXW", x[0], Reg(1), -1, {.edge = 1});
                        x[2] = AddLogic("DELV", x[0], -1, -1, {.edge = 1});
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Colour(x[1]), kRed);
                        EXPECT_EQ(Colour(x[2]), kRed);
                        EXPECT_EQ(ErrorText(), "Invalid in1 parameter (logic " + std::to_string(x[2]) + ": L1=" +
                                                   std::to_string(x[0]) + ").");
                        EXPECT_EQ(queues.delq[KIND_VERT].count.load(), 0);
                    }});
    rows.push_back({"HolderRewrittenAfterValidationIsCheckedAtUse", 2, {}, true,
                    [](Ids& x) {
                        AddVert(AddObj(), 0, 0);
                        x[0] = Holder(0);
                        x[1] = AddLogic("VXW", x[0], Reg(1), -1, {.edge = 1});  // pre-pass: never re-enabled
                        x[2] = AddLogic("DELV", x[0], -1, -1, {.edge = 1});
                        x[3] = AddLogic("LL1R", -1, AddLogic("XNUL", x[0], -1, -1, {.enabled = false}), -1,
                                        {.edge = 1});
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Colour(x[1]), kRed);
                        EXPECT_EQ(Colour(x[2]), kRed);
                        EXPECT_EQ(Colour(x[3]), kRed);
                        EXPECT_EQ(queues.delq[KIND_VERT].count.load(), 1);  // from the first frame only
                        EXPECT_EQ(ErrorText().rfind("Invalid in", 0), 0u);
                    },
                    [](const Ids& x) {
                        store.logics.l1[x[0]] = 70000;
                        store.logics.l1[store.logics.l2[x[3]]] = 70000;
                    }});
    rows.push_back({"OperandRewrittenByAnotherSliceMidPass", 3, {.threads = 4}, false,
                    [](Ids& x) {
                        AddVert(AddObj(), 0, 0);  // the only vert
                        x[0] = Holder(0);
                        int32_t trig = Reg(1);
                        x[1] = store.nof_logics;  // first user
                        for (int32_t i = 0; i < 300; ++i) {
                            AddLogic("VXW", x[0], trig, -1, {.edge = 1, .l4 = trig});
                            AddLogic("DELV", x[0], -1, -1, {.edge = 1, .l4 = trig});
                        }
                        x[2] = store.nof_logics;  // past the last user
                        int32_t ll = AddLogic("XNUL", x[0], -1, -1, {.enabled = false});
                        int32_t seven = AddLogic("XNUL", 7, -1, -1, {.enabled = false});  // 7 names a logic, not a vert
                        x[3] = AddLogic("LL1W", ll, seven, -1, {.edge = 1, .l4 = trig});
                    },
                    [](const Ids& x) {
                        EXPECT_EQ(Operand(x[0], 1), 7);
                        for (int32_t i = x[1]; i < x[2]; ++i) {
                            uint32_t c = Colour(i);
                            ASSERT_TRUE(c == kGrey || c == kRed) << i;  // ran on vert 0, or refused
                        }
                        const DueQueue& q = queues.delq[KIND_VERT];
                        for (int32_t k = 0; k < q.count.load(); ++k) EXPECT_EQ(q.item[k], 0);
                        EXPECT_LE(q.count.load(), 300);
                    }});
    return rows;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class LogicRows : public LogicTest, public ::testing::WithParamInterface<Row> {};

struct Snapshot {
    std::vector<uint32_t> values, colours;
    std::vector<int32_t> operands;
    std::vector<uint8_t> enabled;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take() {
    Snapshot s;
    for (int32_t i = 0; i < store.nof_logics; ++i) {
        s.values.push_back(ValueBits(i));
        s.colours.push_back(Colour(i));
        for (int32_t n = 1; n <= 4; ++n) s.operands.push_back(Operand(i, n));
        s.enabled.push_back(store.logics.enabled[i]);
    }
    return s;
}

void RunRow(const Row& row, const Ids& ids, RunOptions options) {
    if (!row.between) {
        RunLogicFrames(row.frames, options);
        return;
    }
    RunLogicFrames(1, options);
    row.between(ids);
    RunLogicFrames(row.frames - 1, options);
}

TEST_P(LogicRows, EndsAsExpected) {
    const Row& row = GetParam();
    Ids ids;
    row.build(ids);
    RunRow(row, ids, row.options);
    row.check(ids);
    if (!row.orderfree) return;
    Snapshot one = Take();
    SetUp();
    Ids again;
    row.build(again);
    RunOptions threaded = row.options;
    threaded.threads = 4;
    RunRow(row, again, threaded);
    SCOPED_TRACE("4 threads");
    row.check(again);
    EXPECT_TRUE(Take() == one);
}

INSTANTIATE_TEST_SUITE_P(Families, LogicRows, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
