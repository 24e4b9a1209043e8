// The physics step on one thread: small scenes with known outcomes after a few frames.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "bench/scenes.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "engine/frame.h"
#include "engine/grid.h"
#include "engine/hooks.h"
#include "engine/integrate.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/relax.h"
#include "engine/service.h"
#include "model/queues.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/read.h"
#include "support.h"

namespace {

constexpr float kG = 0.0062784012f;

class KernelTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(AllocateKernels());
        // Friction picks the friction copies in about one pass in a hundred, which would blur
        // the exact positions the fixtures expect.
        shell.states.friction = 0;
        kern.counters.celloverflow.store(0);
        kern.collsound = CollisionSoundWindows{};
        enginehooks.logics = LogicHooks{};
        soundhooks = SoundHooks{};
        editor.dragging.store(0);
        SeedRandom(kern.rng, 17);
    }

    int32_t obj_ = -1;
    int32_t Obj() {
        if (obj_ < 0) obj_ = NewObj(nullptr);
        return obj_;
    }
    int32_t Vert(float x, float y) { return NewVert(Obj(), x, y, nullptr); }
    // A vert in an obj of its own at depth `depth`.
    int32_t VertAtDepth(float x, float y, float depth) {
        int32_t o = NewObj(nullptr);
        store.objs.rec[o].depth = depth;
        return NewVert(o, x, y, nullptr);
    }
    void Frames(int32_t n) {
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(StepFrame(), FRAME_DONE) << "frame " << i;
    }
    PointVertex& V(int32_t v) { return store.verts.rec[v]; }
    float Distance(int32_t a, int32_t b) { return std::hypot(V(b).x - V(a).x, V(b).y - V(a).y); }
    bool AllFinite() {
        for (int32_t v = 0; v < store.nof_verts; ++v)
            if (!std::isfinite(V(v).x) || !std::isfinite(V(v).y) || !std::isfinite(V(v).tu) ||
                !std::isfinite(V(v).tv))
                return false;
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// Gravity, the ground, sleep
// ---------------------------------------------------------------------------------------------

TEST_F(KernelTest, VertFallsUnderGravityAndLandsOnTheGround) {
    int32_t v = Vert(0, 100);
    // Verlet from rest: after n frames the vert has fallen g * n (n + 1) / 2.
    Frames(10);
    EXPECT_NEAR(V(v).y, 100 - kG * 55, 1e-3);
    EXPECT_EQ(V(v).x, 0);
    Frames(300);
    EXPECT_EQ(V(v).y, 4.0f);  // held exactly at the ground
    Frames(5);
    EXPECT_EQ(V(v).y, 4.0f);
}

TEST_F(KernelTest, WithoutGravityAVertKeepsItsVelocityExactly) {
    shell.states.gravity = 0;
    int32_t v = Vert(0, 100);
    V(v).tu = -0.5f;  // moving +0.5 per frame in x
    V(v).tv = 100.25f;
    Frames(20);
    EXPECT_NEAR(V(v).x, 10.0f, 1e-3);
    EXPECT_NEAR(V(v).y, 100 - 5.0f, 1e-3);
    EXPECT_NEAR(V(v).x - V(v).tu, 0.5f, 1e-5);
}

TEST_F(KernelTest, SlowVertFallsAsleepAndAMovedOneWakes) {
    shell.states.gravity = 0;
    int32_t v = Vert(0, 100);
    Frames(249);
    EXPECT_EQ(kern.frame.awakecur[v], 1);  // the counter the next frame reads
    Frames(2);
    EXPECT_EQ(store.verts.awake[0][v], 0);
    EXPECT_EQ(store.verts.awake[1][v], 0);
    Frames(20);
    EXPECT_EQ(V(v).x, 0.0f);
    // A move of 0.05 or more in squared step velocity sets it back to 250.
    V(v).tu = -1;
    Frames(1);
    EXPECT_EQ(kern.frame.awakecur[v], kVertAwake);
}

TEST_F(KernelTest, WithoutAutosleepAVertAsleepBeforeMovesAtOnce) {
    int32_t v = Vert(0, 100);
    store.verts.awake[0][v] = store.verts.awake[1][v] = 0;  // asleep when sleep goes off
    shell.states.autosleep = 0;
    float y = V(v).y;
    for (int32_t i = 0; i < 5; ++i) {
        Frames(1);
        EXPECT_LT(V(v).y, y) << "frame " << i;
        y = V(v).y;
    }
    EXPECT_EQ(store.verts.awake[0][v], kVertAwake);
    EXPECT_EQ(store.verts.awake[1][v], kVertAwake);
}

TEST_F(KernelTest, NeverSleepingVertStaysSoWhenWoken) {
    shell.states.gravity = 0;
    int32_t a = Vert(0, 100), b = Vert(0, 110);
    store.verts.awake[0][a] = store.verts.awake[1][a] = 255;
    int32_t r = NewRod(a, b, nullptr);
    store.rods.len[r] = 30;  // stretched hard: breaks and wakes both ends
    for (int32_t i = 0; i < 3 && StepFrame() == FRAME_DONE; ++i) {}
    EXPECT_EQ(store.verts.awake[0][a], 255);
    EXPECT_EQ(store.verts.awake[1][a], 255);
}

// ---------------------------------------------------------------------------------------------
// Collisions
// ---------------------------------------------------------------------------------------------

struct CollisionCase {
    const char* name;
    float x1, x2;      // two verts at y 100, 3 units apart
    bool samedepth;
    bool pinned;       // a pin between their objs (two far verts of those objs)
    bool bothrods;     // the two verts are of one obj and both carry rods
    bool collide;
};

TEST_F(KernelTest, CollisionsByDepthObjAndPin) {
    const CollisionCase cases[] = {
        {"same cell", 0, 3, true, false, false, true},
        {"across a cell border", 6, 9, true, false, false, true},
        {"different depth", 0, 3, false, false, false, false},
        {"objs joined by a pin", 0, 3, true, true, false, false},
        {"one obj, both carrying rods", 0, 3, true, false, true, false},
    };
    for (const CollisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTest::SetUp();
        obj_ = -1;
        shell.states.gravity = 0;
        shell.states.friction = 0;
        int32_t a, b;
        if (c.bothrods) {
            a = Vert(c.x1, 100);
            b = Vert(c.x2, 100);
            int32_t fa = Vert(c.x1 - 100, 300), fb = Vert(c.x2 + 100, 300);
            store.rods.len[NewRod(a, fa, nullptr)] = Distance(a, fa);
            store.rods.len[NewRod(b, fb, nullptr)] = Distance(b, fb);
        } else {
            a = VertAtDepth(c.x1, 100, 0.5f);
            b = VertAtDepth(c.x2, 100, c.samedepth ? 0.5f : 0.25f);
        }
        if (c.pinned) {
            int32_t oa = store.verts.obj[a], ob = store.verts.obj[b];
            int32_t pa = NewVert(oa, -500, 500, nullptr);
            int32_t pb = NewVert(ob, -500, 500, nullptr);
            // Objs taken first: inserting pa renumbers b. pb lies in the later obj, so pa keeps
            // its index.
            NewPin(pa, pb, nullptr);
        }
        // Find the two test verts again by position: inserting verts into lower objs renumbers.
        int32_t ta = -1, tb = -1;
        for (int32_t v = 0; v < store.nof_verts; ++v) {
            if (V(v).y != 100) continue;
            (ta < 0 ? ta : tb) = v;
        }
        Frames(1);
        float d = Distance(ta, tb);
        if (c.collide) {
            EXPECT_GT(d, 7.5f);
        } else {
            EXPECT_FLOAT_EQ(d, 3.0f);
        }
    }
}

TEST_F(KernelTest, CoincidentVertsEndEightApartAfterOneCorrection) {
    shell.states.gravity = 0;
    int32_t a = Vert(50, 100), b = Vert(50, 100);
    // The first pass puts them 8 apart; at 8 the later passes leave them.
    Frames(1);
    EXPECT_NEAR(Distance(a, b), 8.0f, 0.05f);
    EXPECT_TRUE(AllFinite());
}

// Touching verts share their heats; a heat below 0 gives heat without changing, and verts far
// apart or without a heat on both sides exchange nothing.
TEST_F(KernelTest, TouchingHeatsExchangeAndANegativeHeatGivesWithoutChanging) {
    shell.states.gravity = 0;
    auto heated = [&](float x, float y, float value) {
        const int32_t v = Vert(x, y);
        store.heats.heat[NewHeat(v, nullptr)] = value;
        return v;
    };
    const int32_t hot = heated(0, 100, 8), cold = heated(3, 100, 0);
    const int32_t source = heated(200, 100, -5), sink = heated(203, 100, 0);
    const int32_t lone = heated(400, 100, 6);
    Vert(403, 100);  // touching, but without a heat
    auto heat = [&](int32_t v) { return store.heats.heat[store.verts.heatidx[v]]; };
    Frames(1);
    EXPECT_LT(heat(hot), 8.0f);
    EXPECT_GT(heat(cold), 0.0f);
    EXPECT_NEAR(heat(hot) + heat(cold), 8.0f, 1e-4f);
    EXPECT_EQ(heat(source), -5.0f);
    EXPECT_GT(heat(sink), 0.0f);
    EXPECT_EQ(heat(lone), 6.0f);
}

TEST_F(KernelTest, FullCellDropsTheRestAndSaysSo) {
    shell.states.gravity = 0;
    for (int32_t i = 0; i < 256; ++i) Vert(0.05f * static_cast<float>(i % 16), 100 + 0.05f * static_cast<float>(i / 16));
    Frames(1);
    EXPECT_EQ(kern.counters.celloverflow.load(), 1);
    EXPECT_TRUE(AllFinite());
}

TEST_F(KernelTest, SleepingNeighboursFormNoPair) {
    shell.states.gravity = 0;
    int32_t a = Vert(0, 100), b = Vert(3, 100);
    store.verts.awake[0][a] = store.verts.awake[1][a] = 0;
    store.verts.awake[0][b] = store.verts.awake[1][b] = 0;
    // Frames where every vert counts as awake do pair them; look for a frame that does not.
    bool sawnone = false;
    for (int32_t i = 0; i < 20 && !sawnone; ++i) {
        Frames(1);
        if (!kern.frame.wakeall) sawnone = kern.frame.nof_pairs.load() == 0;
        store.verts.awake[0][a] = store.verts.awake[1][a] = 0;
        store.verts.awake[0][b] = store.verts.awake[1][b] = 0;
    }
    EXPECT_TRUE(sawnone);
}

// ---------------------------------------------------------------------------------------------
// Holding constraints
// ---------------------------------------------------------------------------------------------

TEST_F(KernelTest, AnchorHoldsItsVertExactly) {
    int32_t v = Vert(20, 200);
    NewAnchor(v, nullptr);
    Frames(50);
    EXPECT_EQ(V(v).x, 20.0f);
    EXPECT_EQ(V(v).y, 200.0f);
}

TEST_F(KernelTest, RodHoldsAHangingVertAtItsLength) {
    int32_t top = Vert(0, 300), bob = Vert(30, 300);
    NewAnchor(top, nullptr);
    int32_t r = NewRod(top, bob, nullptr);
    ASSERT_FLOAT_EQ(store.rods.len[r], 30);
    Frames(200);  // swings down under gravity
    EXPECT_NEAR(Distance(top, bob), 30.0f, 0.3f);
    EXPECT_LT(V(bob).y, 290.0f);
    EXPECT_EQ(queues.delq[KIND_ROD].count.load(), 0);
}

// The passes relax only the rods with an awake end; without autosleep every vert is awake.
TEST_F(KernelTest, RodsBetweenSleepingVertsAreLeftAlone) {
    shell.states.gravity = 0;
    const int32_t a1 = Vert(0, 100), a2 = Vert(40, 100);     // both asleep
    const int32_t b1 = Vert(0, 200), b2 = Vert(40, 200);     // b2 awake
    NewRod(a1, a2, nullptr);
    NewRod(b1, b2, nullptr);
    store.rods.len[0] = store.rods.len[1] = 30;
    auto sleep = [&](int32_t v) { store.verts.awake[0][v] = store.verts.awake[1][v] = 0; };
    for (const bool autosleep : {true, false}) {
        SCOPED_TRACE(autosleep);
        shell.states.autosleep = autosleep;
        // Frames where every vert counts as awake move them all; look for one that does not.
        bool checked = false;
        for (int32_t i = 0; i < 20 && !checked; ++i) {
            V(a1).x = V(a1).tu = 0;
            V(a2).x = V(a2).tu = 40;
            V(b1).x = V(b1).tu = 0;
            V(b2).x = V(b2).tu = 40;
            sleep(a1);
            sleep(a2);
            sleep(b1);
            Frames(1);
            if (kern.frame.wakeall) continue;
            checked = true;
            EXPECT_NEAR(Distance(b1, b2), 30.0f, 0.5f);
            if (autosleep) EXPECT_EQ(Distance(a1, a2), 40.0f);
            else EXPECT_NEAR(Distance(a1, a2), 30.0f, 0.5f);
        }
        EXPECT_TRUE(checked);
    }
}

TEST_F(KernelTest, StickHoldsALightLoad) {
    int32_t top = Vert(0, 300), bob = Vert(0, 280);
    NewAnchor(top, nullptr);
    NewStick(top, bob, nullptr);
    Frames(100);
    EXPECT_NEAR(Distance(top, bob), 20.0f, 0.2f);
    EXPECT_EQ(queues.delq[KIND_STICK].count.load(), 0);
}

TEST_F(KernelTest, PinJoinsTwoVertsOfDifferentObjs) {
    int32_t a = Vert(0, 300);
    NewAnchor(a, nullptr);
    int32_t o2 = NewObj(nullptr);
    int32_t b = NewVert(o2, 1, 300, nullptr);
    NewPin(a, b, nullptr);
    Frames(50);
    EXPECT_LT(Distance(a, b), 0.05f);
}

struct SlotCase {
    const char* name;
    bool vslot;
    float mode;     // hslot V1: -1 hold y, -2 hold x
    float where;    // hslot V2 or vslot x
    bool holdsx;
};

TEST_F(KernelTest, SlotsHoldOneCoordinateAndFreeTheOther) {
    const SlotCase cases[] = {
        {"hslot holding y", false, -1, 150, false},
        {"hslot holding x", false, -2, 40, true},
        {"vslot", true, 0, 40, true},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTest::SetUp();
        obj_ = -1;
        shell.states.friction = 0;
        shell.states.gravity = 0;
        int32_t v = Vert(c.holdsx ? c.where : 0, c.holdsx ? 100 : c.where);
        if (c.vslot) {
            int32_t s = NewVSlot(v, nullptr);
            store.vslots.x[s] = c.where;
        } else {
            int32_t s = NewHSlot(v, nullptr);
            store.hslots.V1[s] = c.mode;
            store.hslots.V2[s] = c.where;
        }
        // Moving diagonally: the held coordinate stays, the free one keeps moving.
        V(v).tu -= 0.5f;
        V(v).tv -= 0.5f;
        float free0 = c.holdsx ? V(v).y : V(v).x;
        Frames(10);
        if (c.holdsx) {
            EXPECT_EQ(V(v).x, c.where);
            EXPECT_NEAR(V(v).y, free0 + 5, 0.01f);
        } else {
            EXPECT_EQ(V(v).y, c.where);
            EXPECT_NEAR(V(v).x, free0 + 5, 0.01f);
        }
    }
}

TEST_F(KernelTest, HSlotOnCarriersKeepsItsVertOnTheirLine) {
    shell.states.gravity = 0;
    shell.states.breaks = 0;
    int32_t a = Vert(0, 100), b = Vert(100, 100), v = Vert(50, 103);
    NewAnchor(a, nullptr);
    NewAnchor(b, nullptr);
    int32_t s = NewHSlot(v, nullptr);
    store.hslots.V1[s] = static_cast<float>(a);
    store.hslots.V2[s] = static_cast<float>(b);
    Frames(20);
    EXPECT_NEAR(V(v).y, 100.0f, 0.01f);
    EXPECT_NEAR(V(v).x, 50.0f, 0.5f);
    EXPECT_EQ(V(a).y, 100.0f);
}

// ---------------------------------------------------------------------------------------------
// Forces
// ---------------------------------------------------------------------------------------------

TEST_F(KernelTest, SpringOscillatesAboutItsRestLength) {
    shell.states.gravity = 0;
    int32_t a = Vert(0, 100), b = Vert(30, 100);
    int32_t s = NewSpring(a, b, nullptr);
    store.springs.len[s] = 20;
    float lo = 1e9f, hi = 0;
    int32_t crossings = 0;
    bool above = Distance(a, b) > 20;
    for (int32_t i = 0; i < 300; ++i) {
        Frames(1);
        float d = Distance(a, b);
        lo = std::fmin(lo, d);
        hi = std::fmax(hi, d);
        if ((d > 20) != above) {
            above = d > 20;
            ++crossings;
        }
    }
    EXPECT_LT(lo, 15.0f);
    EXPECT_GT(hi, 25.0f);
    EXPECT_GE(crossings, 4);
    EXPECT_TRUE(AllFinite());
}

TEST_F(KernelTest, CoincidentSpringVertsGetADirectionNotNaN) {
    shell.states.gravity = 0;
    int32_t a = Vert(0, 100), b = Vert(0, 100);
    int32_t s = NewSpring(a, b, nullptr);
    store.springs.len[s] = 20;
    store.verts.obj[a] = store.verts.obj[b];
    Frames(5);
    EXPECT_TRUE(AllFinite());
    EXPECT_GT(Distance(a, b), 0);
}

TEST_F(KernelTest, LikeChargesRepelAndAnUnchargedOneIsPulled) {
    shell.states.gravity = 0;
    struct Case {
        float qa, qb;
        bool apart;
    } cases[] = {{1, 1, true}, {-1, -1, true}, {1, -1, false}, {0, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.qa << " " << c.qb);
        StoreTest::SetUp();
        obj_ = -1;
        shell.states.gravity = 0;
        shell.states.friction = 0;
        int32_t a = VertAtDepth(0, 100, 0.5f), b = VertAtDepth(20, 100, 0.25f);  // no collisions
        store.charges.charge[NewCharge(a, nullptr)] = c.qa;
        store.charges.charge[NewCharge(b, nullptr)] = c.qb;
        Frames(3);
        if (c.apart) {
            EXPECT_GT(Distance(a, b), 20.05f);
        } else {
            EXPECT_LT(Distance(a, b), 19.95f);
        }
    }
}

TEST_F(KernelTest, RocketPushesItsVert) {
    shell.states.gravity = 0;
    int32_t v = Vert(0, 100);
    int32_t r = NewRocket(v, nullptr);
    store.rockets.force[r] = 0.5f;  // straight up
    Frames(1);
    EXPECT_NEAR(V(v).y, 100.5f, 1e-3);
    Frames(1);
    EXPECT_NEAR(V(v).y, 101.5f, 1e-3);  // accelerating: 0.5 more each frame
    EXPECT_NEAR(V(v).x, 0.0f, 1e-3);
}

// ---------------------------------------------------------------------------------------------
// Breakage
// ---------------------------------------------------------------------------------------------

TEST_F(KernelTest, OverloadedStickBreaksAndIsQueuedForDeletion) {
    shell.states.gravity = 0;
    shell.states.breaks = 0;  // sticks break regardless
    int32_t a = Vert(0, 100), b = Vert(0, 145);
    NewAnchor(a, nullptr);
    int32_t s = NewStick(a, b, nullptr);
    store.sticks.len[s] = 45;
    store.sticks.explosiveness[s] = 3;
    store.sticks.strength[s] = 0.01f;
    V(b).y = 160;  // pulled 15 past its length, and put back there every frame
    uint32_t due = 0;
    for (int32_t i = 0; i < 20 && queues.delq[KIND_STICK].count.load() == 0; ++i) {
        Frames(1);
        V(b).y = 160;
    }
    DueQueue& q = queues.delq[KIND_STICK];
    ASSERT_EQ(q.count.load(), 1);
    EXPECT_EQ(q.item[0], s);
    due = q.due[0];
    EXPECT_GT(due, 0u);
    EXPECT_EQ(store.sticks.strength[s], 0);
    EXPECT_EQ(store.sticks.breakstrength[s], 0.01f);  // what its breaking sound follows
    EXPECT_FLOAT_EQ(store.sticks.explosiveness[s], 1.0f);  // a third: ceil(45 / 20) pieces
    EXPECT_EQ(phys.nextdue.load(), due);
    // Queued once: later frames do not queue it again; the frame at the due frame is held.
    while (phys.pf.load() < due) ASSERT_EQ(StepFrame(), FRAME_DONE);
    EXPECT_EQ(StepFrame(), FRAME_HELD);
    EXPECT_EQ(q.count.load(), 1);
}

TEST_F(KernelTest, ZeroLengthExplosiveStickKeepsAFiniteExplosiveness) {
    shell.states.gravity = 0;
    int32_t a = Vert(0, 100), b = Vert(0, 100);
    int32_t s = NewStick(a, b, nullptr);
    store.sticks.len[s] = 0;
    store.sticks.explosiveness[s] = 2;
    store.sticks.strength[s] = 1e-6f;
    V(b).y = 101;
    for (int32_t i = 0; i < 20 && queues.delq[KIND_STICK].count.load() == 0; ++i) Frames(1);
    ASSERT_EQ(queues.delq[KIND_STICK].count.load(), 1);
    EXPECT_FLOAT_EQ(store.sticks.explosiveness[s], 2.0f);
    EXPECT_TRUE(AllFinite());
}

TEST_F(KernelTest, BrokenStickIsQueuedWithoutBreaksButNotWhileDragging) {
    shell.states.gravity = 0;
    shell.states.breaks = 0;
    int32_t a = Vert(0, 100), b = Vert(0, 120);
    int32_t s = NewStick(a, b, nullptr);
    store.sticks.strength[s] = 0;
    editor.dragging.store(1);
    Frames(3);
    EXPECT_EQ(queues.delq[KIND_STICK].count.load(), 0);
    editor.dragging.store(0);
    Frames(1);
    ASSERT_EQ(queues.delq[KIND_STICK].count.load(), 1);
    EXPECT_EQ(store.sticks.breakstrength[s], 0);
    EXPECT_EQ(StepFrame(), FRAME_HELD);
    phys.nextdue.store(0);  // let frames run on without serving the queue
    Frames(3);
    EXPECT_EQ(queues.delq[KIND_STICK].count.load(), 1);  // the mark keeps it queued once
}

// A broken stick whose two ends are on one vert (as a join can leave it, and as a file can hold it)
// holds nothing, yet it goes as any broken stick does.
TEST_F(KernelTest, BrokenSticksGoAlsoWithBothEndsOnOneVert) {
    shell.states.gravity = 0;
    std::string text = "// Rev Aruz model 1.9\r\n1 2 0 2 0 0 0 0 0 0 0 0 0\r\n0 0 0 -1\r\n"
                       "0 0 100 0 0 0 1\r\n1 50 100 0 0 0 1\r\n"
                       "0 0 0 10 0 0 -1\r\n"   // both ends on vert 0, strength 0
                       "1 0 1 50 0 0 -1\r\n";  // between the two verts, strength 0
    ASSERT_EQ(ParseModel(text.data(), 0, 0, 0, 0), 1);
    ASSERT_EQ(store.nof_sticks, 2);
    for (int32_t frame = 0; frame < 20 && store.nof_sticks > 0; ++frame) {
        const FrameResult r = StepFrame();
        ASSERT_NE(r, FRAME_ABORTED);
        if (r == FRAME_HELD) ServicePhysicsRequests();
    }
    EXPECT_EQ(store.nof_sticks, 0) << "left: V1V2 " << std::hex << store.sticks.V1V2[0];
    EXPECT_EQ(store.nof_verts, 2);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(KernelTest, StretchedAnchorBreaksOnlyWithBreaksOn) {
    for (int32_t breaks : {0, 1}) {
        SCOPED_TRACE(breaks);
        StoreTest::SetUp();
        obj_ = -1;
        shell.states.friction = 0;
        shell.states.breaks = breaks;
        SeedRandom(kern.rng, 17);
        int32_t v = Vert(0, 100);
        int32_t an = NewAnchor(v, nullptr);
        store.anchors.y[an] = 103;  // 3 away: past the limit of 2
        Frames(1);
        if (breaks) {
            // 10 tests at 0.165 each: the chance of no break at all is 0.835^10 = 0.16, so use
            // a few frames; the outcome is fixed by the seed.
            for (int32_t i = 0; i < 10 && queues.delq[KIND_ANCHOR].count.load() == 0; ++i) {
                V(v).y = 100;
                Frames(1);
            }
            EXPECT_GE(queues.delq[KIND_ANCHOR].count.load(), 1);
        } else {
            EXPECT_EQ(queues.delq[KIND_ANCHOR].count.load(), 0);
            EXPECT_EQ(V(v).y, 103.0f);
        }
    }
}

TEST_F(KernelTest, BlackHoleQueuesAVertAtTheWorldEdge) {
    shell.states.gravity = 0;
    for (int32_t holes : {0, 1}) {
        SCOPED_TRACE(holes);
        StoreTest::SetUp();
        obj_ = -1;
        shell.states.gravity = 0;
        shell.states.blackholes = holes;
        int32_t v = Vert(-8000, 100);
        V(v).tu = -7990;  // moving left
        Frames(1);
        EXPECT_EQ(V(v).x, -8000.0f);
        EXPECT_EQ(V(v).tu, -8000.0f);  // lost its velocity
        EXPECT_EQ(queues.delq[KIND_VERT].count.load(), holes ? 1 : 0);
        // The deletion is applied at the next service, before any further frame.
        EXPECT_EQ(StepFrame(), holes ? FRAME_HELD : FRAME_DONE);
        if (holes) {
            EXPECT_EQ(queues.delq[KIND_VERT].due[0], 0u);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// NaN and the grid
// ---------------------------------------------------------------------------------------------

TEST_F(KernelTest, NaNPositionsNeverReachTheGrid) {
    shell.states.gravity = 0;
    const float nan = std::nanf("");
    int32_t a = Vert(0, 100), b = Vert(10, 100), c = Vert(20, 200);
    V(a).x = nan;                 // a position written as no number
    V(b).y = nan;
    V(b).tv = nan;                // previous position no number either
    V(c).x = V(c).tu = nan;
    int64_t before = kern.counters.nanverts.load();
    Frames(2);
    EXPECT_TRUE(AllFinite());
    EXPECT_EQ(kern.counters.nanverts.load() - before, 3);
    EXPECT_EQ(V(a).x, 0.0f);      // back on its previous position
}

TEST_F(KernelTest, HSlotOnCoincidentCarriersMakesNoNaN) {
    shell.states.breaks = 0;  // a break would hold the frames for the request service
    int32_t a = Vert(50, 100), b = Vert(50, 100), v = Vert(60, 120);
    int32_t s = NewHSlot(v, nullptr);
    store.hslots.V1[s] = static_cast<float>(a);
    store.hslots.V2[s] = static_cast<float>(b);
    Frames(30);
    EXPECT_TRUE(AllFinite());
}

TEST_F(KernelTest, ConcurrentBinningLosesNoVert) {
    shell.states.gravity = 0;
    // 2000 verts in about 15 cells, filed by eight slices at once, again and again.
    for (int32_t i = 0; i < 2000; ++i)
        Vert(static_cast<float>(i % 50) * 4.8f, 100 + static_cast<float>(i / 50) * 0.5f);
    kern.frame.awakecur = store.verts.awake[0].data();
    kern.frame.awakenext = store.verts.awake[1].data();
    for (int32_t round = 0; round < 100; ++round) {
        if (++kern.gridstamp == 0) kern.gridstamp = 1;
        kern.frame.nof_occupiedcells.store(0);
        OpenClaims(kern.claims, 8);
        std::vector<std::thread> threads;
        for (int32_t s = 0; s < 8; ++s)
            threads.emplace_back([s] {
                RandomState r;
                SeedRandom(r, static_cast<uint32_t>(s));
                BinVerts(kern.frame, s, 8, r);
            });
        for (std::thread& t : threads) t.join();
        GatherOccupiedCells(kern.frame, 8);
        std::set<int32_t> filed;
        for (int32_t k = 0; k < kern.frame.nof_occupiedcells.load(); ++k) {
            int32_t cell = kern.occupiedcells[k];
            uint64_t word = kern.cellword[cell].load();
            ASSERT_EQ(static_cast<uint32_t>(word >> 32), kern.gridstamp);
            for (uint32_t slot = 1; slot <= static_cast<uint32_t>(word); ++slot)
                filed.insert(kern.cells[static_cast<size_t>(cell) * kCellSlots + slot]);
        }
        ASSERT_EQ(static_cast<int32_t>(filed.size()), store.nof_verts) << "round " << round;
    }
}

// Slices that claim the verts to integrate, and those of the deterministic mode that keep to
// their own, move every vert once: as one slice alone would, with nothing counted twice.
TEST_F(KernelTest, IntegrationOnFourSlicesMovesEveryVertOnce) {
    shell.states.autosleep = 1;
    for (int32_t i = 0; i < 5000; ++i) {
        const int32_t v = Vert(static_cast<float>(i % 100) * 9, 100 + static_cast<float>(i / 100) * 9);
        V(v).tu = V(v).x - static_cast<float>(i % 7) * 0.1f;  // some moving, some slow
    }
    kern.frame.awakecur = store.verts.awake[0].data();
    kern.frame.awakenext = store.verts.awake[1].data();
    kern.frame.plan.packedpositions = true;
    kern.frame.wakeall = 0;
    const std::vector<PointVertex> start(store.verts.rec.data(), store.verts.rec.data() + store.nof_verts);
    const std::vector<uint8_t> awake(kern.frame.awakecur, kern.frame.awakecur + store.nof_verts);
    struct Result {
        std::vector<float> accx, accy, tu;
        std::vector<uint8_t> next;
        std::vector<Vec> packed;
    };
    auto integrate = [&](int32_t nslices, bool deterministic) {
        std::copy(start.begin(), start.end(), store.verts.rec.data());
        std::copy(awake.begin(), awake.end(), kern.frame.awakecur);
        std::fill(kern.accx, kern.accx + store.nof_verts, 0.0f);
        std::fill(kern.accy, kern.accy + store.nof_verts, 0.0f);
        shell.states.deterministic = deterministic;
        OpenClaims(kern.vertclaims, nslices);
        std::vector<std::thread> threads;
        for (int32_t s = 0; s < nslices; ++s)
            threads.emplace_back([s, nslices] {
                RandomState r;
                SeedRandom(r, static_cast<uint32_t>(s));
                IntegrateVerts(s, nslices, r);
            });
        for (std::thread& t : threads) t.join();
        shell.states.deterministic = false;
        Result out{{kern.accx, kern.accx + store.nof_verts}, {kern.accy, kern.accy + store.nof_verts}, {}, {}, {}};
        for (int32_t k = 0; k < store.nof_verts; ++k) {
            out.tu.push_back(V(VertAtSlot(k)).tu);
            out.next.push_back(kern.frame.awakenext[VertAtSlot(k)]);
            out.packed.push_back(kern.packedxy[k]);
        }
        return out;
    };
    const Result one = integrate(1, false);
    for (bool deterministic : {false, true}) {
        SCOPED_TRACE(deterministic ? "deterministic" : "claimed");
        const Result four = integrate(4, deterministic);
        EXPECT_EQ(four.accx, one.accx);
        EXPECT_EQ(four.accy, one.accy);
        EXPECT_EQ(four.tu, one.tu);
        EXPECT_EQ(four.next, one.next);
        for (int32_t k = 0; k < store.nof_verts; ++k) {
            ASSERT_EQ(four.packed[k].x, one.packed[k].x) << "slot " << k;
            ASSERT_EQ(four.packed[k].y, one.packed[k].y) << "slot " << k;
        }
    }
    kern.frame.plan.packedpositions = false;
}

// One relaxation call on chosen kinds, as a worker of slice s of N would make it.
void RelaxOnly(std::initializer_list<uint8_t> kinds, int32_t s, int32_t n, int32_t iteration) {
    kern.nof_solverkinds = 0;
    for (uint8_t k : kinds) kern.solverkinds[kern.nof_solverkinds++] = k;
    kern.frame.awakecur = store.verts.awake[0].data();
    kern.frame.awakenext = store.verts.awake[1].data();
    kern.frame.wakeall = 0;
    kern.frame.solveriter.store(iteration);
    RandomState r;
    SeedRandom(r, 1);
    RelaxConstraints(kern.frame, s, n, r);
}

TEST_F(KernelTest, RodsAndAnchorsAreRelaxedByTheSliceOwningTheirVerts) {
    shell.states.breaks = 0;
    // Sixteen verts over four slices: slice s owns verts 4s .. 4s + 3, and a rod joining two slices
    // belongs to the lower. No two rods share a vert.
    for (int32_t i = 0; i < 16; ++i) Vert(20 * static_cast<float>(i), 100);
    struct Rod {
        int32_t a, b, owner;
    } rods[] = {{0, 1, 0}, {4, 5, 1}, {10, 11, 2}, {14, 15, 3}, {2, 9, 0}, {6, 13, 1}};
    for (const Rod& r : rods) {
        int32_t i = NewRod(r.a, r.b, nullptr);
        store.rods.len[i] = 5;  // every rod pulls its verts together when relaxed
        kern.rodorder[i] = static_cast<uint16_t>(i);
    }
    int32_t an = NewAnchor(8, nullptr);
    store.anchors.y[an] = 101;  // owned by slice 2
    for (int32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        std::vector<PointVertex> before(store.verts.rec.data(), store.verts.rec.data() + store.nof_verts);
        RelaxOnly({SOLVE_RODS, SOLVE_ANCHORS}, s, 4, 0);
        for (int32_t i = 0; i < store.nof_rods; ++i) {
            int32_t a = V1Of(store.rods.V1V2[i]);
            bool moved = V(a).x != before[a].x;
            EXPECT_EQ(moved, rods[i].owner == s) << "rod " << i;
        }
        EXPECT_EQ(V(8).y == 101.0f, s == 2);
        for (int32_t v = 0; v < store.nof_verts; ++v) V(v) = before[v];
    }
}

TEST_F(KernelTest, SticksRestAfterTheTenthPass) {
    int32_t a = Vert(0, 100), b = Vert(30, 100);
    int32_t st = NewStick(a, b, nullptr);
    store.sticks.len[st] = 29;
    store.sticks.strength[st] = 1e6f;
    kern.stickorder[st] = static_cast<uint16_t>(st);
    RelaxOnly({SOLVE_STICKS}, 0, 1, 10);
    EXPECT_EQ(Distance(a, b), 30.0f);
    RelaxOnly({SOLVE_STICKS}, 0, 1, 9);
    EXPECT_LT(Distance(a, b), 30.0f);
}

TEST(CellIndex, WorldBoxEdgesAndCentre) {
    EXPECT_EQ(CellIndexOf(-8000, -8000), 10 + kGridSide * 10);
    EXPECT_EQ(CellIndexOf(8000, 8000), 677 + kGridSide * 677);
    EXPECT_EQ(CellIndexOf(0, 0), 343 + kGridSide * 343);
}

// ---------------------------------------------------------------------------------------------
// Frame order, statistics, sound, determinism
// ---------------------------------------------------------------------------------------------

TEST_F(KernelTest, RelaxationPassesPerFrame) {
    Vert(0, 100);
    struct Case {
        int32_t itersextra, passes;
    } cases[] = {{0, 10}, {390, 400}, {-50, 10}, {1000000, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itersextra);
        shell.states.itersextra = c.itersextra;
        int64_t before = kern.counters.cppcount.load();
        Frames(2);
        EXPECT_EQ(kern.counters.cppcount.load() - before, 2 * c.passes);
    }
}

TEST_F(KernelTest, SolverKindsListOnlyKindsPresent) {
    int32_t a = Vert(0, 100), b = Vert(20, 100);
    NewRod(a, b, nullptr);
    NewAnchor(a, nullptr);
    Frames(1);
    std::set<int32_t> kinds(kern.solverkinds, kern.solverkinds + kern.nof_solverkinds);
    EXPECT_EQ(kinds, (std::set<int32_t>{SOLVE_COLLISIONS, SOLVE_ANCHORS, SOLVE_RODS}));
}

int g_plays = 0;
float g_level = 0;
void CountPlay(int32_t cls, float volume) {
    if (cls == 0) ++g_plays;
    g_level = volume;
}

TEST_F(KernelTest, CollisionsSoundOnlyWithSoundOn) {
    for (int32_t on : {1, 0}) {
        SCOPED_TRACE(on);
        StoreTest::SetUp();
        obj_ = -1;
        shell.states.friction = 0;
        shell.states.soundon = on;
        kern.collsound = CollisionSoundWindows{};
        soundhooks.PlaySoundClass = CountPlay;
        g_plays = 0;
        // A column of verts dropped onto each other keeps colliding for a while.
        for (int32_t i = 0; i < 40; ++i) Vert(static_cast<float>(i % 4), 10 + 3 * static_cast<float>(i));
        Frames(60);
        if (on) {
            EXPECT_GT(g_plays, 0);
            EXPECT_GT(g_level, 0);
        } else {
            EXPECT_EQ(g_plays, 0);
        }
        EXPECT_EQ(kern.frame.collenergy.load(), 0);
    }
}

TEST_F(KernelTest, LogicHooksRunInFrameOrder) {
    static std::vector<int32_t> calls;
    calls.clear();
    enginehooks.logics.RunLogics = [](int32_t, int32_t, RandomState*, int32_t prepass) {
        calls.push_back(prepass ? 100 : kern.frame.solveriter.load());
    };
    enginehooks.logics.PrepareLogics = [] { calls.push_back(-100); return int32_t(0); };
    Vert(0, 100);
    NewLogic(0, 0, nullptr);
    kern.frame.logicsinsolver.store(0);
    Frames(1);
    // Preparation, pre-pass, enable pass (-1), execute pass (0); no solver passes without a
    // logic asking for them.
    EXPECT_EQ(calls, (std::vector<int32_t>{-100, 100, -1, 0}));
    // A halt in the preparation ends the frame before anything moved.
    phys.prepared.store(0);
    enginehooks.logics.PrepareLogics = [] { return int32_t(1); };
    uint32_t pf = phys.pf.load();
    EXPECT_EQ(StepFrame(), FRAME_ABORTED);
    EXPECT_EQ(phys.pf.load(), pf);
    EXPECT_EQ(phys.prepared.load(), 0);
}

// The deterministic mode draws from the physics thread's generator exactly what a frame is made
// of: the wake draw, the shuffles of the pairs, rods, sticks, springs, pins, hslots and kinds (each
// from its last entry down), and one friction draw per force pass. A model of that sequence on a
// generator of its own must end where the engine's does, with the same visiting orders.
TEST_F(KernelTest, DeterministicFramesFollowTheDrawSequence) {
    shell.states.deterministic = 1;
    shell.states.gravity = 0;
    shell.states.friction = 1;
    int32_t a = Vert(0, 100), b = Vert(300, 100), c = Vert(600, 100), d = Vert(900, 100);
    int32_t e = VertAtDepth(1200, 100, 0), f = VertAtDepth(1203, 100, 0);  // a collision pair
    for (auto [v1, v2] : {std::pair{a, b}, {b, c}, {c, d}}) NewRod(v1, v2, nullptr);
    NewStick(a, c, nullptr), NewStick(b, d, nullptr);
    NewSpring(a, d, nullptr), NewSpring(b, c, nullptr), NewSpring(a, b, nullptr);
    (void)e, (void)f;

    RandomState model;
    SeedRandom(model, 17);
    std::vector<int32_t> rods{0, 1, 2}, sticks{0, 1}, springs{0, 1, 2};
    std::vector<int32_t> kinds{SOLVE_COLLISIONS, SOLVE_RODS, SOLVE_STICKS};
    auto shuffle = [&](std::vector<int32_t>& order) {
        for (int32_t i = int32_t(order.size()) - 1; i >= 0; --i) std::swap(order[i], order[RandomRange(model, 0, i)]);
    };
    int32_t sawpairs = 0;
    for (int32_t frame = 0; frame < 20; ++frame) {
        Frames(1);
        RandomUnit(model);  // the wake draw
        const int32_t pairs = kern.frame.nof_pairs.load();
        sawpairs += pairs;
        for (int32_t i = pairs - 1; i >= 0; --i) RandomRange(model, 0, i);
        shuffle(rods), shuffle(sticks), shuffle(springs), shuffle(kinds);
        for (int32_t pass = 0; pass < 10; ++pass) RandomUnit(model);  // friction or not
        for (size_t i = 0; i < rods.size(); ++i) ASSERT_EQ(kern.rodorder[i], rods[i]) << "frame " << frame;
        for (size_t i = 0; i < sticks.size(); ++i) ASSERT_EQ(kern.stickorder[i], sticks[i]);
        for (size_t i = 0; i < springs.size(); ++i) ASSERT_EQ(kern.springorder[i], springs[i]);
        ASSERT_EQ(kern.nof_solverkinds, 3);
        for (size_t i = 0; i < kinds.size(); ++i) ASSERT_EQ(kern.solverkinds[i], kinds[i]);
        ASSERT_EQ(NextRandomBits(kern.rng), NextRandomBits(model)) << "frame " << frame;
    }
    EXPECT_GT(sawpairs, 0);
}

TEST_F(KernelTest, DeterministicRunsRepeat) {
    for (const char* scene : {"grid", "pile", "net"}) {
        SCOPED_TRACE(scene);
        uint64_t hash[2];
        for (uint64_t& h : hash) {
            shell.states.deterministic = 1;
            ASSERT_TRUE(BuildScene(scene, std::string(scene) == "net" ? 17000 : 900));
            shell.states.deterministic = 1;
            Frames(60);
            h = StateHash();
        }
        EXPECT_EQ(hash[0], hash[1]);
        EXPECT_TRUE(AllFinite());
    }
}

// The relaxation slices' blocks of the pair list follow what each cost per pair: a block whose
// pairs cost three times as much shrinks towards its equal share of the cost, half way a frame.
TEST(PairBlocks, SizedByTheirCostPerPair) {
    kern.pairblockcount = 0;
    SizePairBlocks(2, 1000);
    EXPECT_EQ(kern.pairblockbegin[0], 0);
    EXPECT_EQ(kern.pairblockbegin[1], 500);  // nothing measured: even shares
    EXPECT_EQ(kern.pairblockbegin[2], 1000);

    kern.blockcost[0] = {300, 500};  // 0.6 us a pair
    kern.blockcost[1] = {100, 500};  // 0.2 us a pair
    SizePairBlocks(2, 1000);
    // Equal cost (200 us each side) at 333 pairs; half way from 500.
    EXPECT_EQ(kern.pairblockbegin[1], 416);
    EXPECT_EQ(kern.pairblockbegin[2], 1000);
    EXPECT_EQ(kern.blockcost[0].us, 0);

    // Blocks that cost the same stay, scaled to a frame that found twice the pairs.
    kern.blockcost[0] = {100, 416};
    kern.blockcost[1] = {100, 584};
    SizePairBlocks(2, 2000);
    const ItemRange a = PairBlock(kern.frame, 0, 2), b = PairBlock(kern.frame, 1, 2);
    EXPECT_EQ(a.begin, 0);
    EXPECT_EQ(a.end, b.begin);
    EXPECT_EQ(b.end, 2000);
    EXPECT_EQ(b.begin, 832);

    // Another slicing has no costs yet.
    SizePairBlocks(3, 900);
    EXPECT_EQ(kern.pairblockbegin[1], 300);
    EXPECT_EQ(kern.pairblockbegin[2], 600);
    kern.pairblockcount = 0;
}

// A whole block's shuffle, its groups one after another.
void ShuffleBlock(uint32_t seed, int32_t begin, int32_t end) {
    std::vector<int32_t> place(static_cast<size_t>(PairGroups(begin, end)));
    PlacePairGroups(seed, begin, end, place.data());
    for (int32_t g = 0; g < PairGroups(begin, end); ++g) ShufflePairGroup(kern.frame, seed, begin, end, g, place[size_t(g)]);
}

// Each block of laid-out pairs is shuffled a group at a time: every pair and its heat flag end up
// somewhere in the block, the pairs of one group of laid-out pairs stand together, and another
// seed gives another order.
TEST(PairShuffle, MovesEachGroupOfLaidOutPairsAsOne) {
    ASSERT_TRUE(AllocateKernels());
    const bool packed = kern.frame.plan.packedpositions, heats = kern.frame.plan.pairheats;
    kern.frame.plan.packedpositions = false;
    kern.frame.plan.pairheats = true;
    // Three chunks found out of order by two slices: laid out, slice 0's two come first.
    constexpr int32_t kSizes[3] = {kPairGroup + 100, 2 * kPairGroup, 300};
    constexpr int32_t kSlices[3] = {1, 0, 0};
    int32_t first = 0;
    for (int32_t c = 0; c < 3; ++c) {
        kern.pairchunks[c] = {kSlices[c], first, kSizes[c], 0};
        first += kSizes[c];
    }
    kern.frame.nof_pairchunks.store(3);
    for (int32_t i = 0; i < first; ++i) {
        kern.foundpairs[i] = static_cast<uint32_t>(i);
        kern.foundheat[i] = static_cast<uint8_t>(i * 7);
    }
    LayOutPairs(kern.frame, 1);
    // Laid out: found pairs kSizes[0] .. first, then 0 .. kSizes[0]; the block starts inside the first.
    auto laidout = [&](int32_t at) { return at < first - kSizes[0] ? at + kSizes[0] : at - (first - kSizes[0]); };
    const int32_t begin = 50, end = first - 10, n = end - begin;
    std::vector<uint32_t> orders[2];
    for (uint32_t seed : {11u, 12u}) {
        ShuffleBlock(seed, begin, end);
        std::vector<int32_t> placeof(static_cast<size_t>(first), -1);
        for (int32_t k = begin; k < end; ++k) {
            const uint32_t vv = kern.pairs[k];
            ASSERT_LT(vv, static_cast<uint32_t>(first));
            ASSERT_EQ(placeof[vv], -1) << "pair " << vv << " stands twice";
            placeof[vv] = k;
            EXPECT_EQ(kern.pairheat[k], static_cast<uint8_t>(vv * 7));
            orders[seed - 11].push_back(vv);
        }
        for (int32_t g = 0; g * kPairGroup < n; ++g) {
            const int32_t from = begin + g * kPairGroup, to = std::min(end, from + kPairGroup);
            int32_t lo = end, hi = begin;
            for (int32_t at = from; at < to; ++at) {
                const int32_t k = placeof[laidout(at)];
                ASSERT_GE(k, begin) << "laid-out pair " << at << " is missing";
                lo = std::min(lo, k), hi = std::max(hi, k);
            }
            EXPECT_EQ(hi - lo, to - from - 1) << "group " << g << " is spread out";
        }
    }
    EXPECT_NE(orders[0], orders[1]);
    kern.frame.nof_pairchunks.store(0);
    kern.frame.plan.packedpositions = packed;
    kern.frame.plan.pairheats = heats;
}

// JOB_INTEGRATE's slices claim the groups of every block: each block gets the order its seed gives,
// whether one slice shuffles them all or four take them as they come.
TEST(PairShuffle, EachBlockGetsItsSeedsOrderWhicheverSlicesShuffleItsGroups) {
    ASSERT_TRUE(AllocateKernels());
    FramePlan& plan = kern.frame.plan;
    const bool packed = plan.packedpositions, heats = plan.pairheats, shuffled = plan.ordersshuffled;
    plan.packedpositions = false;
    plan.pairheats = true;
    plan.ordersshuffled = false;
    static constexpr int32_t kSlices = 4;
    constexpr int32_t kSizes[kSlices] = {3 * kPairGroup + 17, 5, 2 * kPairGroup, kPairGroup - 1};
    int32_t first = 0;
    for (int32_t c = 0; c < kSlices; ++c) {
        kern.pairchunks[c] = {kSlices - 1 - c, first, kSizes[c], 0};
        first += kSizes[c];
    }
    kern.frame.nof_pairchunks.store(kSlices);
    for (int32_t i = 0; i < first; ++i) {
        kern.foundpairs[i] = static_cast<uint32_t>(i);
        kern.foundheat[i] = static_cast<uint8_t>(i * 3);
    }
    kern.pairblockcount = 0;  // even blocks, cutting through the chunks
    LayOutPairs(kern.frame, kSlices);
    for (int32_t b = 0; b < kSlices; ++b) kern.shuffleseeds[b] = 100 + static_cast<uint32_t>(b);
    for (int32_t b = 0; b < kSlices; ++b) {
        const ItemRange ps = PairBlock(kern.frame, b, kSlices);
        ShuffleBlock(kern.shuffleseeds[b], ps.begin, ps.end);
    }
    const std::vector<uint32_t> want(kern.pairs, kern.pairs + first);
    const std::vector<uint8_t> wantheat(kern.pairheat, kern.pairheat + first);

    auto shuffle = [&](bool together) {
        std::fill(kern.pairs, kern.pairs + first, 0xFFFFFFFFu);
        PlaceShuffledPairGroups(kern.frame);
        OpenClaims(kern.claims, kSlices);
        if (!together) {
            ShuffleRelaxOrders(kern.frame, 2, kSlices);
            return;
        }
        std::vector<std::thread> threads;
        for (int32_t s = 0; s < kSlices; ++s) threads.emplace_back([s] { ShuffleRelaxOrders(kern.frame, s, kSlices); });
        for (std::thread& t : threads) t.join();
    };
    for (bool together : {false, true}) {
        shuffle(together);
        EXPECT_EQ(std::vector<uint32_t>(kern.pairs, kern.pairs + first), want) << (together ? "four slices" : "one slice");
        EXPECT_EQ(std::vector<uint8_t>(kern.pairheat, kern.pairheat + first), wantheat);
    }
    kern.frame.nof_pairchunks.store(0);
    plan.packedpositions = packed;
    plan.pairheats = heats;
    plan.ordersshuffled = shuffled;
}

}  // namespace
