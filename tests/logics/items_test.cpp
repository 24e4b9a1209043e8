// Item property opcodes at their edges, the obj motion and sprite-box helpers, and the request
// opcodes with what the request service reads back from them.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "engine/create.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/service.h"
#include "logic_scene.h"
#include "logics/hooks.h"
#include "logics/interpreter.h"
#include "logics/objmotion.h"
#include "logics/validate.h"
#include "model/machine.h"
#include "model/queues.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

class ItemOps : public LogicTest {};

// An hslot's carriers are vert indices to the solver: a logic write never leaves one that names
// no vert.
TEST_F(ItemOps, HSlotWritesNeverLeaveACarrierPastTheLastVert) {
    int32_t o = AddObj();
    for (int32_t i = 0; i < 3; ++i) AddVert(o, 10.0f * i, 100);
    int32_t line = NewHSlot(0, nullptr);        // V1 -1, V2 = 100: a coordinate
    int32_t nearline = NewHSlot(0, nullptr);
    store.hslots.V2[nearline] = 2;              // a coordinate that happens to be a vert index
    int32_t carriers = NewHSlot(0, nullptr);
    store.hslots.V1[carriers] = 1;
    store.hslots.V2[carriers] = 2;
    int32_t lv = Holder(1);
    auto slot = [](int32_t h) { return AddLogic("NEWHS", h, -1, -1, {.enabled = false}); };
    AddLogic("HSV1W", slot(line), lv, -1, {.edge = 1});
    AddLogic("HSV1W", slot(nearline), lv, -1, {.edge = 1});
    int32_t toofar = AddLogic("HSYW", slot(carriers), Reg(1e6f), -1, {.edge = 1});
    RunLogicFrames(1);
    EXPECT_EQ(store.hslots.V1[line], 1);
    EXPECT_EQ(store.hslots.V2[line], 1);      // the coordinate 100 is no vert: the carrier twice
    EXPECT_EQ(store.hslots.V1[nearline], 1);
    EXPECT_EQ(store.hslots.V2[nearline], 2);
    EXPECT_EQ(store.hslots.V2[carriers], 2);  // 1e6 names no vert: not stored
    EXPECT_EQ(Colour(toofar), kLogicEnabledColour);

    SetUp();
    o = AddObj();
    for (int32_t i = 0; i < 3; ++i) AddVert(o, 0, 0);
    int32_t h = NewHSlot(0, nullptr);
    store.hslots.V1[h] = 0;
    store.hslots.V2[h] = 1;
    int32_t lh = slot(h);
    AddLogic("HSYW", lh, Reg(2.5f), -1, {.edge = 1});  // names vert 2 as the solver truncates it
    int32_t other = NewHSlot(0, nullptr);
    AddLogic("HSYW", slot(other), Reg(-75.5f), -1, {.edge = 1});  // a line slot takes any y
    RunLogicFrames(1);
    EXPECT_EQ(store.hslots.V2[h], 2.5f);
    EXPECT_EQ(store.hslots.V2[other], -75.5f);
}

TEST_F(ItemOps, HSlotReferenceReadOfALineSlotInvalidatesItsUsers) {
    int32_t v = AddVert(AddObj(), 0, 0);
    int32_t h = NewHSlot(v, nullptr);
    int32_t reader = AddLogic("HSV1R", 0, AddLogic("NEWHS", h, -1, -1, {.enabled = false}), -1, {.edge = 1});
    int32_t user = AddLogic("VXR", reader, -1, -1, {.edge = 1, .l4 = Reg(5)});
    RunLogicFrames(1);
    EXPECT_EQ(Operand(reader, 1), -1);
    EXPECT_EQ(Colour(user), kLogicErrorColour);
    EXPECT_EQ(ErrorText(), "Invalid in1 parameter (logic " + std::to_string(user) + ": L1=" + std::to_string(reader) + ").");
}

TEST_F(ItemOps, ObjMotionOfLargeAndEmptyObjs) {
    int32_t empty = AddObj();
    EXPECT_EQ(ReadObjMotion(empty, kObjMotionX), 0);
    EXPECT_EQ(WriteObjMotion(empty, kObjMotionX, 5, 1), 0);
    EXPECT_EQ(ReadObjMotion(12345, kObjMotionVx), 0);  // no such obj
    int32_t o = AddObj();
    // Near the edge of the world, moving at 1 unit per second: single-precision sums of the
    // positions alone would be off by whole units.
    double exact = 0;
    int32_t grew = 0;
    for (int32_t i = 0; i < 20000; ++i) {
        int32_t v = NewVert(o, 7999.0f - (i % 100) * 0.01f, 0, &grew);
        store.verts.rec[v].tu = store.verts.rec[v].x - 0.008f;
        exact += static_cast<double>(store.verts.rec[v].x) - store.verts.rec[v].tu;
    }
    RefreshAfterBatch(1, true, false);
    exact = exact / 20000 * 125;
    EXPECT_NEAR(ReadObjMotion(o, kObjMotionVx), exact, 1e-4);
    EXPECT_EQ(ReadObjMotion(o, 171), 0);
    float before = store.verts.rec[5].x - store.verts.rec[5].tu;
    EXPECT_EQ(WriteObjMotion(o, kObjMotionX, 100, 1), 1);
    EXPECT_NEAR(ReadObjMotion(o, kObjMotionX), 100, 1e-3);
    EXPECT_NEAR(store.verts.rec[5].x - store.verts.rec[5].tu, before, 1e-5);
    EXPECT_EQ(WriteObjMotion(o, kObjMotionVy, 50, 1), 0);
    EXPECT_NEAR(ReadObjMotion(o, kObjMotionVy), 50, 1e-2);
}

SpriteTexture* FakeTexture() {
    alignas(16) static char storage[16];
    return reinterpret_cast<SpriteTexture*>(storage);
}

bool Size64x32(const SpriteTexture*, int32_t* w, int32_t* h) {
    *w = 64;
    *h = 32;
    return true;
}

TEST_F(ItemOps, SpriteBoxFollowsTheTextureSizeAndTheView) {
    int32_t o = AddObj();
    int32_t plain = AddVert(o, 0, 0), sprite = AddVert(o, 100, 50);
    float l, b, r, t;
    EXPECT_EQ(GetSpriteBox(plain, &l, &b, &r, &t), 0);
    EXPECT_EQ(PointInSprite(plain, 0, 0), 0);
    EXPECT_EQ(GetSpriteBox(70000, &l, &b, &r, &t), 0);
    store.verts.spritetex[sprite] = FakeTexture();
    EXPECT_EQ(GetSpriteBox(sprite, &l, &b, &r, &t), 1);  // no size known yet: an empty box
    EXPECT_EQ(PointInSprite(sprite, 100, 50), 0);
    logicshooks.spritetexturesize = Size64x32;
    ASSERT_EQ(GetSpriteBox(sprite, &l, &b, &r, &t), 1);
    EXPECT_EQ(l, 96);
    EXPECT_EQ(r, 104);
    EXPECT_EQ(b, 48);
    EXPECT_EQ(t, 52);
    EXPECT_EQ(PointInSprite(sprite, 103.9f, 51.9f), 1);
    EXPECT_EQ(PointInSprite(sprite, 104, 50), 0);  // the border is outside
    shell.states.cleartext = 1;
    shell.states.zoom = 2;
    ASSERT_EQ(GetSpriteBox(sprite, &l, &b, &r, &t), 1);
    EXPECT_EQ(r - l, 32);
    EXPECT_EQ(t - b, 16);
    shell.states.zoom = 0;  // would be an endless box
    ASSERT_EQ(GetSpriteBox(sprite, &l, &b, &r, &t), 1);
    EXPECT_EQ(r - l, 8);
    logicshooks.spritetexturesize = nullptr;
    store.verts.spritetex[sprite] = nullptr;
}

class Requests : public LogicTest {};

TEST_F(Requests, FullQueuesDropRequestsAndAStopKeepsAHalt) {
    int32_t v = AddVert(AddObj(), 0, 0);
    int32_t newv = AddLogic("NEWV", -1, Reg(1), Reg(2), {.edge = 1});
    AddLogic("DELV", Holder(v), -1, -1, {.edge = 1});
    AddLogic("STOP", -1, -1, -1, {.edge = 1});
    queues.delq[KIND_VERT].count.store(kQueueCapacity);
    queues.newq[KIND_VERT].count.store(kQueueCapacity);
    queues.newq[KIND_VERT].item[kQueueCapacity - 1] = 77;
    phys.stopreq.store(1);
    RunLogicFrames(1);
    EXPECT_EQ(queues.delq[KIND_VERT].count.load(), kQueueCapacity);
    EXPECT_EQ(queues.delq[KIND_VERT].marks[v], 0);
    EXPECT_EQ(queues.newq[KIND_VERT].count.load(), kQueueCapacity);
    EXPECT_EQ(queues.newq[KIND_VERT].item[kQueueCapacity - 1], 77);
    EXPECT_EQ(Operand(newv, 1), -1);
    EXPECT_EQ(phys.stopreq.load(), 1u);
}

TEST_F(Requests, DeletionOfALogicTakesTheLogicItsOperandRefersTo) {
    int32_t victim = Reg(3);
    int32_t ll = AddLogic("XNUL", victim, -1, -1, {.enabled = false});
    AddLogic("DELL", ll, -1, -1, {.edge = 1});
    int32_t lo = AddLogic("VOR", AddObj(), -1, -1, {.enabled = false});
    AddLogic("DELO", lo, -1, -1, {.edge = 1});
    RunLogicFrames(1);
    ASSERT_EQ(queues.delq[KIND_LOGIC].count.load(), 1);
    EXPECT_EQ(queues.delq[KIND_LOGIC].item[0], victim);
    ASSERT_EQ(queues.delq[KIND_OBJ].count.load(), 1);
    EXPECT_EQ(queues.delq[KIND_OBJ].item[0], 0);
}

// Through the request service: a creation and a deletion asked for in one frame, the deletion
// served first and clearing what the creation would have read.
TEST_F(Requests, ServedCreationsNameTheirItemOrNothing) {
    int32_t o = AddObj();
    int32_t a = AddVert(o, 0, 0), b = AddVert(o, 10, 0);
    int32_t ha = Holder(a), hb = Holder(b);
    int32_t newr = AddLogic("NEWR", -1, ha, hb, {.edge = 1});
    AddLogic("DELV", ha, -1, -1, {.edge = 1});
    int32_t newv = AddLogic("NEWV", -1, Reg(4), Reg(5), {.edge = 1});
    ASSERT_EQ(RunLogicFrames(1), 1);
    phys.physics.store(0);  // the service pauses nothing then
    ServicePhysicsRequests();
    EXPECT_EQ(store.nof_verts, 2);          // a deleted, the NEWV vert added
    EXPECT_EQ(store.nof_rods, 0);           // its first end was gone
    EXPECT_EQ(store.logics.l1[newr], -1);
    int32_t made = store.logics.l1[newv];
    ASSERT_GE(made, 0);
    EXPECT_EQ(store.verts.rec[made].x, 4);
    EXPECT_EQ(store.verts.rec[made].y, 5);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(Requests, LinkChangesRefreshTheDisplayOnlyWhileLinksAreShown) {
    int32_t o = AddObj();
    int32_t d = Holder(AddVert(o, 0, 0)), s = Holder(AddVert(o, 1, 0));
    AddLogic("XCPY", d, s, -1, {.edge = 1});
    shell.states.showlconns = 1;
    RunLogicFrames(1);
    EXPECT_EQ(phys.linkschanged.load(), 1);
    EXPECT_NE(queues.nextlinkdue, 0u);
}

TEST_F(Requests, SpriteRedrawIsQueuedOncePerVert) {
    int32_t v = AddVert(AddObj(), 0, 0);
    RequestSpriteRedraw(v, kRequestRedraw);
    RequestSpriteRedraw(v, kRequestRedraw);
    RequestSpriteRedraw(70000, kRequestRedraw);
    RequestSpriteRedraw(-1, kRequestRedraw);
    ASSERT_EQ(queues.spriteq.count.load(), 1);
    EXPECT_EQ(queues.spriteq.item[0], v);
    EXPECT_EQ(queues.spriteq.marks[v], 1);
}

}  // namespace
