// The request service on the GUI thread, without a physics thread: the requests are queued here
// as the frames would queue them, at the frame the test sets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "editor/selection.h"
#include "engine/create.h"
#include "engine/pause.h"
#include "engine/reset.h"
#include "engine/service.h"
#include "engine/sound.h"
#include "model/messages.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/shell.h"
#include "model/store.h"
#include "support.h"

namespace {

class ServiceTest : public StoreTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 0);
        StoreTest::SetUp();
        for (int32_t c = 0; c < kSoundClasses; ++c) InitSound(c, kSoundNames[c]);
        saved_ = service.sendmessage;
        shell.states.soundon = 1;
        phys.stopreq.store(0);
        obj_ = NewObj(nullptr);
        At(100);
    }
    void TearDown() override {
        for (int32_t c = 0; c < kSoundClasses; ++c) ReleaseSoundClass(c);
        service.sendmessage = saved_;
        phys.physics.store(0);
    }

    // The frame the physics is held at; what is due by then is served.
    void At(uint32_t pf) { phys.pf.store(pf); }
    int32_t Vert(float x, float y) { return NewVert(obj_, x, y, nullptr); }
    // Queues a deletion with its due frame (0: at the next service) and makes it due.
    void Delete(Kind kind, int32_t item, uint32_t due) {
        DueQueue& q = queues.delq[kind];
        int32_t n = q.count.load();
        q.item[n] = item;
        q.due[n] = due;
        q.count.store(n + 1);
        Due(due == 0 ? phys.pf.load() : due);
    }
    void Due(uint32_t frame) {
        uint32_t d = phys.nextdue.load();
        if (d == 0 || frame < d) phys.nextdue.store(frame);
    }
    void Request(RequestQueue& q, int32_t logic) {
        int32_t n = q.count.load();
        q.item[n] = logic;
        q.count.store(n + 1);
        Due(phys.pf.load());
    }
    // A logic holding a value, or naming vert v in its l1.
    int32_t ValueLogic(float value) {
        int32_t l = NewLogic(0, 0, nullptr);
        store.logics.rec[l].tu = value;
        return l;
    }
    int32_t VertLogic(int32_t v) {
        int32_t l = NewLogic(0, 0, nullptr);
        store.logics.type[l] = OP_VXR;
        store.logics.l1[l] = v;
        return l;
    }
    int32_t Requester(uint8_t type, int32_t l1, int32_t l2, int32_t l3) {
        int32_t l = NewLogic(0, 0, nullptr);
        store.logics.type[l] = type;
        store.logics.l1[l] = l1;
        store.logics.l2[l] = l2;
        store.logics.l3[l] = l3;
        return l;
    }
    uint32_t Played(int32_t cls) { return sound.classes[cls].played.load(); }

    int32_t obj_ = -1;
    intptr_t (*saved_)(uint32_t, uintptr_t, intptr_t) = nullptr;
};

TEST_F(ServiceTest, NothingIsDoneBeforeTheDueFrame) {
    int32_t a = Vert(0, 0), b = Vert(10, 0);
    int32_t rod = NewRod(a, b, nullptr);
    Delete(KIND_ROD, rod, 105);
    ServicePhysicsRequests();
    EXPECT_EQ(store.nof_rods, 1);
    At(104);
    ServicePhysicsRequests();
    EXPECT_EQ(store.nof_rods, 1);
    At(105);
    ServicePhysicsRequests();
    EXPECT_EQ(store.nof_rods, 0);
    EXPECT_EQ(phys.nextdue.load(), 0u);
}

TEST_F(ServiceTest, EveryDueEntryIsServedWhenAnEarlierEntryGoesWithItsItem) {
    // Rod a waits for a later batch and is also deleted now: its waiting entry, ahead of rod b's,
    // goes with it, and rod b's is still served in the same pass.
    int32_t v0 = Vert(0, 0), v1 = Vert(10, 0), v2 = Vert(20, 0);
    int32_t a = NewRod(v0, v1, nullptr), b = NewRod(v1, v2, nullptr);
    Delete(KIND_ROD, a, 105);
    Delete(KIND_ROD, a, 0);
    Delete(KIND_ROD, b, 0);
    ServicePhysicsRequests();
    EXPECT_EQ(store.nof_rods, 0);
    EXPECT_EQ(queues.delq[KIND_ROD].count.load(), 0);
    EXPECT_EQ(phys.nextdue.load(), 0u);  // nothing waits for frame 105 any more
}

TEST_F(ServiceTest, DeletionsPlayTheSoundOfTheirKindOnlyWhenSomethingBroke) {
    struct Case {
        const char* what;
        Kind kind;
        uint32_t due;
        int32_t sound;  // -1 none
    };
    const Case cases[] = {
        {"a rod a logic deleted", KIND_ROD, 0, -1},
        {"a rod the relaxation broke", KIND_ROD, 100, SOUND_SNAP},
        {"a breaking spring", KIND_SPRING, 100, SOUND_SNAP},
        {"a breaking anchor", KIND_ANCHOR, 100, SOUND_SNAP},
        {"a breaking rocket", KIND_ROCKET, 100, SOUND_BREAK},
        {"a breaking stick", KIND_STICK, 100, SOUND_WOOD},
        {"a stick a logic deleted", KIND_STICK, 0, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int32_t a = Vert(0, 0), b = Vert(10, 0);
        int32_t item = -1;
        if (k.kind == KIND_ROD) item = NewRod(a, b, nullptr);
        if (k.kind == KIND_SPRING) item = NewSpring(a, b, nullptr);
        if (k.kind == KIND_ANCHOR) item = NewAnchor(a, nullptr);
        if (k.kind == KIND_ROCKET) item = NewRocket(a, nullptr);
        if (k.kind == KIND_STICK) {
            item = NewStick(a, b, nullptr);
            store.sticks.strength[item] = 0;  // as the relaxation leaves a broken stick
        }
        const int32_t before = *SizesOf(k.kind).count;
        std::vector<uint32_t> played;
        for (int32_t c = 0; c < kSoundClasses; ++c) played.push_back(Played(c));
        Delete(k.kind, item, k.due);
        ServicePhysicsRequests();
        EXPECT_EQ(*SizesOf(k.kind).count, before - 1);
        for (int32_t c = 0; c < kSoundClasses; ++c)
            EXPECT_EQ(Played(c), played[c] + (c == k.sound ? 1u : 0u)) << "class " << c;
    }
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(ServiceTest, AnExplosiveStickBurnsDownFiveFramesAStep) {
    const struct { float len; uint32_t due; std::vector<float> lengths; } cases[] = {
        {50, 100, {30, 10}},  // the third step deletes it
        {40, 100, {20}},      // the second step deletes it
        // A stick a logic deleted (due 0) burns the same way, not in one go.
        {50, 0, {30, 10}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.len);
        ResetScene();
        obj_ = NewObj(nullptr);
        At(100);
        int32_t a = Vert(0, 0), b = Vert(0, 40);
        int32_t s = NewStick(a, b, nullptr);
        store.sticks.len[s] = k.len;
        store.sticks.explosiveness[s] = 10;
        Delete(KIND_STICK, s, k.due);
        uint32_t frame = 100;
        for (size_t step = 0; step <= k.lengths.size(); ++step) {
            const uint32_t explosions = Played(SOUND_EXPLODE);
            const float vb = store.verts.rec[b].y - store.verts.rec[b].tv;
            ServicePhysicsRequests();
            EXPECT_EQ(Played(SOUND_EXPLODE), explosions + 1);
            // Every step pushes the verts apart along the stick by e / 10 * 4 per frame.
            if (store.nof_verts == 2) {
                EXPECT_FLOAT_EQ(store.verts.rec[b].y - store.verts.rec[b].tv, vb + 4);
            }
            if (step < k.lengths.size()) {
                ASSERT_EQ(store.nof_sticks, 1);
                EXPECT_FLOAT_EQ(store.sticks.len[0], k.lengths[step]);
                EXPECT_EQ(phys.nextdue.load(), frame + 5);
                ServicePhysicsRequests();  // not due again before its next step
                EXPECT_FLOAT_EQ(store.sticks.len[0], k.lengths[step]);
                frame += 5;
                At(frame);
            }
        }
        EXPECT_EQ(store.nof_sticks, 0);
    }
}

TEST_F(ServiceTest, BurningVertsOnOnePointArePushedApartWithoutNaN) {
    int32_t a = Vert(5, 5), b = Vert(5, 5);
    int32_t s = NewStick(a, b, nullptr);
    store.sticks.len[s] = 30;
    store.sticks.explosiveness[s] = 5;
    Delete(KIND_STICK, s, 100);
    ServicePhysicsRequests();
    for (int32_t v : {a, b}) {
        EXPECT_TRUE(std::isfinite(store.verts.rec[v].tu));
        EXPECT_TRUE(std::isfinite(store.verts.rec[v].tv));
    }
    EXPECT_NE(store.verts.rec[a].tv, store.verts.rec[b].tv);
}

TEST_F(ServiceTest, TheWoodLevelComesFromTheStrengthTheStickHad) {
    EXPECT_FLOAT_EQ(WoodLevel(16), (std::log(16.0f) + 10) / 10);
    EXPECT_FLOAT_EQ(WoodLevel(0), 1.0f);  // no strength left to tell: full level
    EXPECT_FLOAT_EQ(ExplosionLevel(50, 10), (std::log(3.0f) + 10) / 10);
}

TEST_F(ServiceTest, AVertWhoseObjEmptiesTakesTheObjWithIt) {
    int32_t v = Vert(0, 0);
    int32_t other = NewObj(nullptr);
    NewVert(other, 20, 0, nullptr);
    NewVert(other, 30, 0, nullptr);
    Delete(KIND_VERT, v, 0);
    Delete(KIND_VERT, store.nof_verts - 1, 0);  // leaves one vert in the other obj
    ServicePhysicsRequests();
    EXPECT_EQ(store.nof_objs, 1);
    EXPECT_EQ(store.nof_verts, 1);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(ServiceTest, NewVertRequestsOfOneLogicChainIntoOneObj) {
    const int32_t objs = store.nof_objs;
    int32_t x = ValueLogic(7), y = ValueLogic(9);
    int32_t L = Requester(OP_NEWV, -1, x, y);
    for (int i = 0; i < 3; ++i) Request(queues.newq[KIND_VERT], L);
    ServicePhysicsRequests();
    EXPECT_EQ(store.nof_verts, 3);
    EXPECT_EQ(store.nof_objs, objs + 1);
    EXPECT_EQ(store.objs.rec[objs].nverts, 3);
    EXPECT_EQ(store.logics.l1[L], 2);  // the last vert made
    EXPECT_FLOAT_EQ(store.verts.rec[2].x, 7);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(ServiceTest, CreationsWriteTheNewIndexIntoTheRequestingLogic) {
    int32_t a = Vert(0, 0), b = Vert(10, 0);
    int32_t la = VertLogic(a), lb = VertLogic(b);
    int32_t newrod = Requester(OP_NEWR, -1, la, lb);
    int32_t newanchor = Requester(OP_NEWA, -1, la, -1);
    Request(queues.newq[KIND_ROD], newrod);
    Request(queues.newq[KIND_ANCHOR], newanchor);
    ServicePhysicsRequests();
    ASSERT_EQ(store.nof_rods, 1);
    EXPECT_EQ(store.logics.l1[newrod], 0);
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(a, b));
    EXPECT_EQ(store.logics.l1[newanchor], 0);
    EXPECT_EQ(store.anchors.V[0], a);
}

TEST_F(ServiceTest, OperandsRemovedEarlierInTheSameServiceAreRefused) {
    int32_t a = Vert(0, 0), b = Vert(10, 0);
    int32_t la = VertLogic(a), lb = VertLogic(b);
    int32_t newrod = Requester(OP_NEWR, -1, la, lb);
    int32_t x = ValueLogic(1), y = ValueLogic(2);
    int32_t smsg = Requester(OP_SMSG, x, y, y);
    store.logics.rec[x].tu = static_cast<float>(UM_SET_GRAVITY);
    Request(queues.newq[KIND_ROD], newrod);
    Request(queues.smsgq, smsg);
    // A DELV of the rod's first vert and a DELL of a message operand, served before them.
    Delete(KIND_VERT, a, 0);
    Delete(KIND_LOGIC, y, 0);
    int calls = 0;
    static int* sent;
    sent = &calls;
    service.sendmessage = [](uint32_t, uintptr_t, intptr_t) -> intptr_t { ++*sent; return 1; };
    const uint64_t refused = service.refused;
    ServicePhysicsRequests();
    EXPECT_EQ(store.nof_rods, 0);
    EXPECT_EQ(store.logics.l1[newrod], -1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(service.refused, refused + 2);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(ServiceTest, StaleQueueEntriesAreDroppedNotFollowed) {
    Vert(0, 0);
    Delete(KIND_VERT, 7, 0);      // no vert 7
    Delete(KIND_ROD, -3, 0);
    Request(queues.newq[KIND_ROD], 40);  // no logic 40
    Request(queues.smsgq, 41);
    queues.spriteq.item[0] = 99;
    queues.spriteq.due[0] = 0;
    queues.spriteq.count.store(1);
    ServicePhysicsRequests();
    EXPECT_EQ(store.nof_verts, 1);
    for (Kind k : {KIND_VERT, KIND_ROD}) EXPECT_EQ(queues.delq[k].count.load(), 0);
    EXPECT_EQ(queues.spriteq.count.load(), 0);
    EXPECT_EQ(phys.nextdue.load(), 0u);
}

TEST_F(ServiceTest, TheMainWindowsReplyBecomesTheMessageLogicsValue) {
    int32_t number = ValueLogic(static_cast<float>(UM_SET_GRAVITY));
    int32_t w = ValueLogic(0), l = ValueLogic(0);
    int32_t first = Requester(OP_SMSG, number, w, l);
    int32_t second = Requester(OP_SMSG, number, w, l);
    Request(queues.smsgq, first);
    Request(queues.smsgq, second);
    static std::vector<MainMessage> sent;
    sent.clear();
    service.sendmessage = [](uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
        sent.push_back({m, wp, lp, 0});
        return 12345678;
    };
    store.logics.rec[w].tu = -2;  // arrives as its two's complement
    store.logics.rec[l].tu = -7.9f;
    ServicePhysicsRequests();
    ASSERT_EQ(sent.size(), 2u);  // once per request
    EXPECT_EQ(sent[0].msg, UM_SET_GRAVITY);
    EXPECT_EQ(sent[0].wParam, static_cast<uintptr_t>(-2));
    EXPECT_EQ(sent[0].lParam, -7);
    EXPECT_FLOAT_EQ(store.logics.rec[first].tu, 12345678.0f);
    EXPECT_FLOAT_EQ(store.logics.rec[second].tu, 12345678.0f);
}

TEST_F(ServiceTest, MessagesThatCarryPointersOrCloseTheWindowAreRefused) {
    struct Case {
        uint32_t msg;
        uintptr_t wParam;
        bool refused;
    };
    const Case cases[] = {
        {UM_OPEN, 0, true}, {UM_PRINT, 2, true} /* a PDF named by an address */,
        {0x0010, 0, true} /* close */, {0x0002, 0, true} /* destroy */, {0x0012, 0, true} /* quit */,
        {0x000C, 0, true} /* set text */, {0x0111, 209, true} /* a raw command */,
        {0x0005, 0, true} /* size */, {0x000F, 0, true} /* paint */,
        {kWmApp + 304, 0, true} /* the view's zoom, not the main window's */,
        {kWmApp + 100, 0, true}, {kWmApp + 109, 0, true}, {kWmApp + 628, 0, true}, {kWmUser + 100, 0, true},
        {UM_PRINT, 0, false}, {UM_PRINT, 1, false}, {UM_SET_GRAVITY, 0, false}, {UM_COPY, 0, false},
        {UM_PASTE, 0, false}, {UM_GET_REG_VERT, 0, false}, {UM_EDITKEY, 37, false},
        {kWmApp + 101, 0, false}, {kWmApp + 215, 0, false}, {kWmApp + 450, 0, false}, {UM_SET_CLEARTEXT, 0, false},
        {UM_GET_REG_LOGIC, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(SmsgRefused(c.msg, c.wParam), c.refused) << c.msg << " " << c.wParam;

    int32_t number = ValueLogic(static_cast<float>(UM_OPEN));
    int32_t w = ValueLogic(0), l = ValueLogic(4096);
    int32_t L = Requester(OP_SMSG, number, w, l);
    store.logics.rec[L].tu = 5;
    Request(queues.smsgq, L);
    static int calls;
    calls = 0;
    service.sendmessage = [](uint32_t, uintptr_t, intptr_t) -> intptr_t { return ++calls; };
    ServicePhysicsRequests();
    EXPECT_EQ(calls, 0);
    EXPECT_FLOAT_EQ(store.logics.rec[L].tu, 0);
    // A number that is no integer is refused the same way.
    store.logics.rec[number].tu = std::nanf("");
    Request(queues.smsgq, L);
    ServicePhysicsRequests();
    EXPECT_EQ(calls, 0);
}

TEST_F(ServiceTest, AMessageThatResetsTheSceneGetsNoReplyWritten) {
    // Many logics, so the reset shrinks the logic columns under the requester.
    std::vector<int32_t> logics;
    for (int i = 0; i < 200; ++i) logics.push_back(ValueLogic(0));
    int32_t number = ValueLogic(static_cast<float>(UM_SET_GRAVITY));
    int32_t L = Requester(OP_SMSG, number, logics[0], logics[1]);
    Request(queues.smsgq, L);
    Request(queues.smsgq, L);
    static int calls;
    calls = 0;
    static bool reload;
    service.sendmessage = [](uint32_t, uintptr_t, intptr_t) -> intptr_t {
        ++calls;
        ResetScene();
        // As when the message opened another scene: logics again, at the same indices.
        if (reload)
            for (int i = 0; i < 300; ++i) NewLogic(0, 0, nullptr);
        return 77;
    };
    reload = false;
    ServicePhysicsRequests();  // under the address sanitizer: no write past the logic columns
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(store.nof_logics, 0);
    EXPECT_EQ(phys.nextdue.load(), 0u);

    // The same with a new scene in place: the reply belongs to no logic of it.
    At(100);
    for (int i = 0; i < 200; ++i) ValueLogic(0);
    number = ValueLogic(static_cast<float>(UM_SET_GRAVITY));
    L = Requester(OP_SMSG, number, 0, 1);
    Request(queues.smsgq, L);
    Request(queues.smsgq, L);
    reload = true;
    calls = 0;
    ServicePhysicsRequests();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(store.nof_logics, 300);
    EXPECT_FLOAT_EQ(store.logics.rec[L].tu, 0);
    EXPECT_EQ(phys.servicing.load(), 0);
    EXPECT_EQ(phys.nextdue.load(), 0u);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(ServiceTest, ASpriteOnlyServiceAsksForTheMarksOnly) {
    Vert(0, 0);
    queues.spriteq.item[0] = 0;
    queues.spriteq.due[0] = 0;
    queues.spriteq.count.store(1);
    Due(100);
    phys.prepared.store(1);
    ServicePhysicsRequests();
    EXPECT_EQ(phys.prepared.load(), 0);
    EXPECT_EQ(phys.marksonly.load(), 1);
    int32_t a = Vert(0, 0), b = Vert(1, 0);
    Delete(KIND_ROD, NewRod(a, b, nullptr), 0);
    ServicePhysicsRequests();
    EXPECT_EQ(phys.marksonly.load(), 0);
}

TEST_F(ServiceTest, StopRequestsPauseThePhysics) {
    phys.physics.store(1);
    phys.stopreq.store(1);
    int32_t a = Vert(0, 0), b = Vert(1, 0);
    Delete(KIND_ROD, NewRod(a, b, nullptr), 0);
    ServicePhysicsRequests();  // a halt pauses at once and serves nothing
    EXPECT_EQ(phys.physics.load(), 0);
    EXPECT_EQ(phys.stopreq.load(), 0u);
    EXPECT_EQ(store.nof_rods, 1);
    phys.physics.store(1);
    phys.stopreq.store(2);
    ServicePhysicsRequests();  // STOP: served first, then paused
    EXPECT_EQ(store.nof_rods, 0);
    EXPECT_EQ(phys.physics.load(), 0);
    EXPECT_EQ(phys.stopreq.load(), 0u);
}

}  // namespace
