// Snapshots: exact sizes, byte identity through a reset and restore, the machine state around the
// scene, growth on restore, and refusal of damaged snapshots before anything changes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "editor/edit.h"
#include "editor/editcmds.h"
#include "editor/join.h"
#include "engine/delete.h"
#include "engine/physics_thread.h"
#include "engine/service.h"
#include "model/hooks.h"
#include "model/queues.h"
#include "model/render.h"
#include "model/selection.h"
#include "platform/column.h"
#include "save/snapshot.h"
#include "text_fixture.h"

namespace {

// Drives a binary snapshot of the whole model through making, checking and restoring, and compares
// the results byte for byte. The helpers below copy a made snapshot into a vector, so a test can
// keep it, damage it or hand it back after the global scene has changed. The tests share global
// state (the store, editor, queues, registry, shell and physics clock), so the order is to build a
// scene, take the snapshot, disturb or reset the state, restore, and then compare. Scenes come
// from the text fixture, and the expected sizes and byte offsets are worked out by hand from its
// item counts.
struct Bin {
    std::vector<uint8_t> bytes;
    bool made = false;
};

// Copies the block into the vector and frees it at once, so no test owns raw snapshot memory. When
// no snapshot could be made, made stays false and bytes is empty.
Bin Snapshot() {
    Bin b;
    int32_t size = -7;
    uint8_t* raw = MakeModelBin(&size);
    if (!raw) return b;
    b.bytes.assign(raw, raw + size);
    b.made = true;
    plat::FreeAligned(raw);
    return b;
}

// The index counts 32-bit words, so word 4 is bytes 16 to 19. There is no bounds check: the
// snapshot must hold at least 4 * (w + 1) bytes.
int32_t Word(const Bin& b, int32_t w) {
    int32_t v;
    std::memcpy(&v, b.bytes.data() + 4 * w, 4);
    return v;
}

// Restores as the history does: the snapshot in an aligned block of its own, a reset, the parse.
bool Restore(const Bin& b) {
    auto* raw = static_cast<uint8_t*>(plat::AllocateAligned(b.bytes.size(), false));
    std::memcpy(raw, b.bytes.data(), b.bytes.size());
    ResetScene();
    bool ok = ParseModelBin(raw, static_cast<int32_t>(b.bytes.size()));
    // The block is gone before the caller looks at the scene, so whatever the parse put in the
    // store must not point into it.
    plat::FreeAligned(raw);
    return ok;
}

class SnapshotTest : public TextTest {
protected:
    // A failed ASSERT leaves a test early, so the budget is put back here too; otherwise later
    // tests would inherit the failing allocations.
    void TearDown() override { plat::allocationbudget.store(-1); }
};

// Selections, registry entries, pending requests with their due frames and counters beside the
// scene of every kind.
void BuildMachineState() {
    BuildFullScene();
    // The order 3, 0 is deliberately not ascending, so a restore that sorted the list would show.
    // With the one logic and the one spring, four entries are selected in all.
    editor.sel[KIND_VERT].items[0] = 3, editor.sel[KIND_VERT].items[1] = 0, editor.sel[KIND_VERT].count = 2;
    editor.sel[KIND_LOGIC].items[0] = 1, editor.sel[KIND_LOGIC].count = 1;
    editor.sel[KIND_SPRING].items[0] = 2, editor.sel[KIND_SPRING].count = 1;
    UpdateSelectionSummary();
    // The arguments are kind, registry id and item: vert 7, the last of the eight, gets id 5. The
    // ids differ from the items, so mixing the two up would show.
    SetRegistryEntry(KIND_VERT, 5, 7);
    SetRegistryEntry(KIND_OBJ, 2, 1);
    SetRegistryEntry(KIND_LOGIC, 0, 3);
    SetRegistryEntry(KIND_ROCKET, 12, 1);
    phys.pf.store(1234);
    // The earliest due frame among the deletions queued below (1240 and 1250), and later than the
    // current frame 1234, so both are still pending when the snapshot is taken.
    phys.nextdue.store(1240);
    queues.delq[KIND_ROD].item[0] = 1, queues.delq[KIND_ROD].due[0] = 1240, queues.delq[KIND_ROD].count.store(1);
    queues.delq[KIND_OBJ].item[0] = 2, queues.delq[KIND_OBJ].due[0] = 1250, queues.delq[KIND_OBJ].count.store(1);
    queues.spriteq.item[0] = 4, queues.spriteq.due[0] = 0, queues.spriteq.count.store(1);
    // This queue holds items without a due frame, so its entry takes 4 bytes in the snapshot where
    // the others take 8.
    queues.newq[KIND_PIN].item[0] = 3, queues.newq[KIND_PIN].count.store(1);
    shell.states.x = 12.5f, shell.states.y = -3, shell.states.zoom = 2.25f;
    shell.states.snapsize = 7, shell.states.linewidth = 3, shell.states.itersextra = 2;
    shell.states.gravity = 0, shell.states.metaballics = 1, shell.states.showverts = 2;
    physthread.pps = 125, physthread.statpf = 1200, physthread.physicsbehind = 1;
}

int32_t devicresets = 0;
// Stands in for the device reset hook and counts the calls. A test zeroes the counter just before
// the step it measures.
int32_t CountDeviceReset() {
    ++devicresets;
    return 0;
}

TEST_F(SnapshotTest, SizesFollowTheCounts) {
    Bin empty = Snapshot();
    ASSERT_TRUE(empty.made);
    EXPECT_EQ(empty.bytes.size(), 520u);
    EXPECT_EQ(Word(empty, kSnapshotSizeWord), 520);

    for (int32_t n : {1, 5, 1100}) {  // 1100 verts: past the start capacity
        ResetScene();
        int32_t grew = 0, o = NewObj(&grew);
        for (int32_t i = 0; i < n; ++i) NewVert(o, float(i), 0, &grew);
        Bin b = Snapshot();
        // The header is 520 bytes, an obj 20 and a vert 1068: one vert gives 1608 bytes, five give
        // 5880. Only counts matter, so the 1100 verts that outgrow the start capacity add no bytes
        // for unused room.
        EXPECT_EQ(b.bytes.size(), 520u + 20u + 1068u * n) << n;
        EXPECT_EQ(Word(b, kSnapshotSizeWord), static_cast<int32_t>(b.bytes.size()));
        EXPECT_EQ(ModelBinSize(), static_cast<int64_t>(b.bytes.size()));
    }

    ResetScene();
    BuildMachineState();
    // Bytes per item times the counts BuildFullScene makes, in the order verts, logics, objs,
    // rods, sticks, springs, then the smaller kinds; the sum is 9106. A new column in a kind, or a
    // new item in that scene, has to be carried into this line.
    const int64_t items = 1068 * 8 + 58 * 4 + 20 * 3 + 12 * 2 + 20 * 1 + 32 * 3 + 8 * 1 + 14 * 1 + 14 * 3 + 10 * 1 +
                          18 * 2 + 10 * 1 + 10 * 1;
    // Three queue entries of item and due frame (24 bytes) plus one of item alone (4) make 28; the
    // four selected items make 16.
    const int64_t queued = 8 * 3 + 4 * 1, selected = 4 * 4;
    int64_t registered = 0;
    // Taken from the maps' own counts, not from the number of entries the setup made.
    for (const RegistryMap& m : registry.reg) registered += 4 * m.count;
    EXPECT_EQ(static_cast<int64_t>(Snapshot().bytes.size()), 520 + items + queued + selected + registered);
}

TEST_F(SnapshotTest, RestoreGivesTheSameBytesAndState) {
    BuildMachineState();
    // Logic 2 is the OP_DBQRY one. The restore must clear these two values, yet the bytes before
    // and after must match, which works only if the snapshot itself already leaves the handle out.
    // The same holds for the spare word set on the next line.
    store.logics.rec[2].tu = 3.5f, store.logics.rec[2].tv = -1;  // an open connection's handle
    store.verts.rec[3].spare = 0xDEADBEEF;
    UpdateView(0, -3);  // the point sizes the view gives, which the restore's view update gives again
    const std::string text = SceneText();
    Bin first = Snapshot();
    ASSERT_TRUE(first.made);

    ASSERT_TRUE(Restore(first));
    Bin second = Snapshot();
    ASSERT_EQ(first.bytes.size(), second.bytes.size());
    EXPECT_TRUE(first.bytes == second.bytes);
    EXPECT_EQ(CheckStoreInvariants(), "");
    EXPECT_EQ(store.logics.rec[2].tu, 0.f) << "no connection handle survives";
    EXPECT_EQ(store.logics.rec[2].tv, 0.f);
    // Logic 0 is an OP_REG, whose tu is an ordinary value, so the clearing has to depend on the
    // logic's type.
    EXPECT_EQ(store.logics.rec[0].tu, 1.5f) << "other logics keep their values";
    EXPECT_EQ(store.verts.rec[3].spare, 0u);

    EXPECT_EQ(phys.pf.load(), 1234u);
    EXPECT_EQ(physthread.pps.load(), 125);
    EXPECT_EQ(physthread.statpf, 1200u);
    EXPECT_EQ(phys.nextdue.load(), 1240u);
    EXPECT_EQ(queues.delq[KIND_ROD].count.load(), 1);
    EXPECT_EQ(queues.delq[KIND_ROD].due[0], 1240u);
    EXPECT_EQ(queues.delq[KIND_OBJ].item[0], 2);
    EXPECT_EQ(queues.newq[KIND_PIN].item[0], 3);
    EXPECT_EQ(queues.spriteq.item[0], 4);
    EXPECT_EQ(editor.sel[KIND_VERT].count, 2);
    EXPECT_EQ(editor.sel[KIND_VERT].items[0], 3);
    // The size test allows 4 bytes per selected item and nothing for flags, so the flag of vert 0,
    // the second entry of the list, has to be rebuilt from the list.
    EXPECT_EQ(editor.selflags[KIND_VERT][0], 1);
    EXPECT_EQ(GetRegistryEntry(KIND_VERT, 5), 7);
    EXPECT_EQ(GetRegistryEntry(KIND_ROCKET, 12), 1);
    EXPECT_EQ(GetRegistryEntry(KIND_LOGIC, 0), 3);
    EXPECT_EQ(shell.states.x, 12.5f);
    EXPECT_EQ(shell.states.zoom, 2.25f);
    EXPECT_EQ(shell.states.gravity, 0);
    EXPECT_EQ(shell.states.metaballics, 1);
    EXPECT_EQ(shell.states.curmode, 112);
    // The window's texts must follow the restored numbers 7 and 3, not just the states themselves.
    EXPECT_EQ(mainwnd.snapsizetext, "7");
    EXPECT_EQ(mainwnd.linewidthtext, "3");
}

TEST_F(SnapshotTest, StateMessagesGoOutInWordOrderWithoutTheWindowSize) {
    BuildMachineState();
    Bin b = Snapshot();
    // Recording starts after the snapshot is made, so the 40 messages counted below come from the
    // reset and the parse together.
    mainwnd.recording = true;
    mainwnd.calls.clear();
    ASSERT_TRUE(Restore(b));
    std::vector<uint32_t> msgs;
    for (const MainMessage& m : mainwnd.calls) msgs.push_back(m.msg);
    ASSERT_EQ(msgs.size(), 40u);
    EXPECT_EQ(msgs.front(), UM_SET_GRAVITY);
    EXPECT_EQ(msgs[22], UM_SET_METABALLICS);
    EXPECT_EQ(mainwnd.calls[22].wParam, 1u) << "metaballics 1 was stored as nonmetaballic 0";
    EXPECT_EQ(msgs[38], UM_SET_SHOWMENUS);
    EXPECT_EQ(msgs.back(), UM_SET_CURMODE);
    for (uint32_t m : msgs) EXPECT_NE(m, UM_SET_WINDOWSIZE);
}

// Checks both directions. With running 1, header word 4 holds 1, the run is still on after the
// snapshot, it is then switched off, and the restore must switch it on again.
TEST_F(SnapshotTest, RunFlagOfTheSnapshotDecidesTheRunAfterTheRestore) {
    for (int32_t running : {0, 1}) {
        ResetScene();
        BuildFullScene();
        phys.physics.store(running);
        Bin b = Snapshot();
        EXPECT_EQ(Word(b, 4), running);
        EXPECT_EQ(phys.physics.load(), running) << "the snapshot resumes what it paused";
        // Set to the opposite of the stored flag; otherwise a restore that ignored the flag would
        // pass.
        phys.physics.store(1 - running);
        ASSERT_TRUE(Restore(b));
        EXPECT_EQ(phys.physics.load(), running);
    }
    // The last round ends with the run flag at 1, so it is cleared for whatever follows.
    phys.physics.store(0);
}

// The run time a snapshot restores is the one its frame count was reached in, so that the average
// physics rate after an undo is the scene's own: the time run since then is not kept.
TEST_F(SnapshotTest, RunTimeComesBackWithTheFrameCount) {
    struct Case {
        const char* name;
        int32_t running;          // the run timer ran when the snapshot was taken
        uint32_t total, since;    // ms run before the timer's last start, and since it
        uint32_t want;
    };
    const Case cases[] = {
        {"stopped", 0, 60000, 0, 60000},
        {"running", 1, 1000, 59000, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetScene();
        BuildFullScene();
        phys.pf.store(6000);
        phys.runtimer = c.running;
        phys.runtimertotal = c.total;
        // Moves the timer's start back, so that the running case has 1000 ms banked and 59000 ms
        // since the start, 60000 in all, without waiting for it.
        phys.runtimerstart = plat::NowMs() - c.since;
        Bin b = Snapshot();
        const uint32_t stored = static_cast<uint32_t>(Word(b, kSnapshotRunTimeWord));
        EXPECT_GE(stored, c.want);
        // The clock goes on between setting the start and taking the snapshot, so the stored time
        // may lie a little above the wanted one; 2 seconds is the allowance.
        EXPECT_LT(stored, c.want + 2000);
        phys.pf.store(18000);  // a minute more of running, then an undo
        phys.runtimertotal = 180000;
        ASSERT_TRUE(Restore(b));
        EXPECT_EQ(phys.pf.load(), 6000u);
        // 6000 frames in 60000 ms is 100 per second. Had the later 180000 ms stayed, the same
        // frames would give about 33.
        EXPECT_EQ(phys.runtimertotal, stored) << "pf 6000 restored with the time that ran them";
    }
    phys.runtimer = 0, phys.runtimertotal = 0;
}

TEST_F(SnapshotTest, RestoreGrowsInWholeStepsWithinTheLimits) {
    int32_t grew = 0, o = NewObj(&grew);
    for (int32_t i = 0; i < 2100; ++i) NewVert(o, float(i), 0, &grew);
    for (int32_t i = 0; i < 40; ++i) NewCharge(i, &grew);
    for (int32_t i = 1; i < 2100; ++i) NewRod(i - 1, i, &grew);
    RefreshAfterBatch(1, true, true);
    Bin b = Snapshot();
    // Installed after the scene is built, so growth during building is not counted. Up to the line
    // that clears the hook, only EXPECT is used: a failing ASSERT would return with the hook set
    // and the block not freed.
    modelhooks.devicereset = CountDeviceReset;
    ResetScene();
    // Zeroed between the reset and the parse, so only the parse is measured. This is why the steps
    // are written out here and Restore is not used.
    devicresets = 0;
    auto* raw = static_cast<uint8_t*>(plat::AllocateAligned(b.bytes.size(), false));
    std::memcpy(raw, b.bytes.data(), b.bytes.size());
    EXPECT_TRUE(ParseModelBin(raw, static_cast<int32_t>(b.bytes.size())));
    EXPECT_EQ(devicresets, 1) << "grown columns reset the device once";
    // Within the start capacities only the draw order and line indices are rebuilt.
    Bin small;
    {
        ResetScene();
        int32_t g = 0, ob = NewObj(&g);
        NewVert(ob, 1, 2, &g);
        small = Snapshot();
        ResetScene();
        // The 1608 bytes of the small snapshot fit in the block allocated for the large one; the
        // length passed to the parse is the small one's.
        std::memcpy(raw, small.bytes.data(), small.bytes.size());
        devicresets = 0;
        EXPECT_TRUE(ParseModelBin(raw, static_cast<int32_t>(small.bytes.size())));
        EXPECT_EQ(devicresets, 0);
    }
    plat::FreeAligned(raw);
    modelhooks.devicereset = nullptr;
    ASSERT_TRUE(Restore(b));
    // 2100 verts need three steps of 1024, hence 3072. Likewise 40 charges end at a capacity of 64
    // and the 2099 rods at 4096.
    EXPECT_EQ(store.cap_verts, 3072);
    EXPECT_EQ(store.cap_charges, 64);
    EXPECT_EQ(store.cap_rods, 4096);
    // Two indices, one per end, for every rod and stick there is room for, so this buffer has to
    // grow along with both capacities.
    EXPECT_EQ(render.lineindices.capacity(), 2 * (store.cap_rods + store.cap_sticks));
    EXPECT_EQ(CheckStoreInvariants(), "");
    EXPECT_TRUE(Snapshot().bytes == b.bytes);

    // A full charge list stays at its limit.
    ResetScene();
    o = NewObj(&grew);
    // One vert for each charge, so the loop after it can fill the list exactly to its limit. The
    // restored capacity must then equal that limit, and one more charge must be refused with -1.
    for (int32_t i = 0; i < kChargeLimit; ++i) NewVert(o, float(i), 0, &grew);
    for (int32_t i = 0; i < kChargeLimit; ++i) ASSERT_GE(NewCharge(i, &grew), 0);
    Bin full = Snapshot();
    ASSERT_TRUE(Restore(full));
    EXPECT_EQ(store.cap_charges, kChargeLimit);
    EXPECT_EQ(NewCharge(0, &grew), -1);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// Damaged snapshots are refused by the check, and by the parse before it changes anything.
TEST_F(SnapshotTest, DamagedSnapshotsAreRefused) {
    BuildMachineState();
    Bin good = Snapshot();
    ASSERT_TRUE(CheckModelBin(good.bytes.data(), static_cast<int64_t>(good.bytes.size())));
    const int64_t n = static_cast<int64_t>(good.bytes.size());
    struct Case {
        const char* what;
        int32_t word;    // header word to change, or -1
        int32_t value;
        int64_t size;    // bytes handed over
    };
    // Word positions in the header, where the byte offset is four times the index: the rod count
    // is at byte 204. They are written out by hand and must move if the header layout does.
    const int32_t verts = 50, rods = 51, selverts = 62, regverts = 74, delrods = 108;
    const Case cases[] = {
        {"truncated", -1, 0, n - 1},
        {"below the header", -1, 0, 100},
        {"size word", kSnapshotSizeWord, static_cast<int32_t>(n + 4), n},
        {"negative count", rods, -1, n},
        {"count past the limit", verts, kItemLimit + 1, n},
        {"selection past its kind", selverts, 9, n},
        {"registry past its limit", regverts, kMaxRegistryId + 1, n},
        {"queue past its capacity", delrods, kQueueCapacity + 1, n},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so one damage does not add to the next. With word -1 the
        // bytes stay intact and only the size handed over is wrong.
        Bin bad = good;
        if (c.word >= 0) std::memcpy(bad.bytes.data() + 4 * c.word, &c.value, 4);
        EXPECT_FALSE(CheckModelBin(bad.bytes.data(), c.size)) << c.what;
    }
    EXPECT_FALSE(CheckModelBin(nullptr, n));

    // References out of their kinds: a rod end, an anchor's vert, a selection entry.
    const std::string before = Fingerprint();
    Bin bad = good;
    // The first rod's V1V2 follows the queues, the objs and the vert columns.
    size_t at = 520 + 8 * 3 + 4 * 1 + 20 * 3 + 1068 * 8;
    // Vert 1 exists, but 40 does not, since the scene has only verts 0 to 7; a single bad end must
    // be enough for a refusal.
    uint32_t pair = PackV1V2(1, 40);
    std::memcpy(bad.bytes.data() + at, &pair, 4);
    std::string reason;
    EXPECT_FALSE(CheckModelBin(bad.bytes.data(), n, &reason));
    EXPECT_EQ(reason, "Verts of rod 0 out of range");
    auto* raw = static_cast<uint8_t*>(plat::AllocateAligned(bad.bytes.size(), false));
    std::memcpy(raw, bad.bytes.data(), bad.bytes.size());
    mainwnd.errorboxes.clear();
    EXPECT_FALSE(ParseModelBin(raw, static_cast<int32_t>(n)));
    plat::FreeAligned(raw);
    EXPECT_EQ(Fingerprint(), before) << "a refused snapshot changes nothing";
    ASSERT_EQ(mainwnd.errorboxes.size(), 1u);
    EXPECT_EQ(mainwnd.errorboxes[0], "save/ParseModelBin:\r\n\r\nVerts of rod 0 out of range") << "the real reason";

    // Only an obj without verts may name no first vert.
    Bin nofirst = good;
    // The first obj record is at byte 548, right after the queues. Its first word is its first
    // vert and the next its number of verts, five in this scene, so -1 as first vert contradicts
    // the count.
    const size_t obj = 520 + 8 * 3 + 4 * 1;
    int32_t nverts = 0, none = -1;
    std::memcpy(&nverts, nofirst.bytes.data() + obj + 4, 4);
    ASSERT_GT(nverts, 0);
    std::memcpy(nofirst.bytes.data() + obj, &none, 4);
    EXPECT_FALSE(CheckModelBin(nofirst.bytes.data(), n, &reason));
    // rfind with position 0 tests for a prefix, so the number after the comma is left open.
    EXPECT_EQ(reason.rfind("Verts of obj 0 out of range (-1, ", 0), 0u) << reason;
}

// Scenes as the readers, the editor and the request service leave them, objs without verts
// among them, each snapshotted, checked and restored to the same bytes.
TEST_F(SnapshotTest, EveryMadeSceneRestores) {
    // Objs without verts first, between and last, as a file gives them.
    const std::string states =
        "0 0 1 0 1 1 1 0 1 2 0 1 0 0 0 0 0 10 1 0 1 1 1 1 1 1 1 0 1 1 1 0 110 1 1 0 0 1 1 0 0 0 0 0 0 0 0 0 -1 -1\r\n";
    // The line after the states gives the counts, objs before verts: two objs with one vert, three
    // with two, and one with none, so in each text at least one obj has no verts.
    const std::string texts[] = {
        "// Rev Aruz scene 2.3\r\n" + states + "2 1 0 0 0 0 0 0 0 0 0 0 0\r\n0 ff808080 0 -1\r\n1 ff808080 0 -1\r\n"
        "0 6 0 0 0 0 ff808080 \"\"\r\n",
        "// Rev Aruz scene 2.3\r\n" + states + "3 2 1 0 0 0 0 0 0 0 0 0 0\r\n0 ff808080 0 -1\r\n1 ff808080 0 -1\r\n"
        "2 ff808080 0 -1\r\n0 6 0 0 0 0 ff808080 \"\"\r\n1 16 0 0 0 2 ff808080 \"\"\r\n0 0 1 10 -1\r\n",
        "// Rev Aruz scene 2.3\r\n" + states + "1 0 0 0 0 0 0 0 0 0 0 0 0\r\n0 ff808080 0 -1\r\n",
    };
    // What a step does to the scene, by number.
    const char* kSteps[] = {"new obj",          "new vert",     "delete vert",    "delete obj",
                            "objectify",        "group",        "join",           "queued vert deletion",
                            "queued obj deletion"};
    // The fixed seed repeats the same walk on every run with the same standard library; the
    // distribution's results may differ between libraries. On a failure the trace lists the steps
    // taken so far.
    std::mt19937 rng(64);
    // Gives 0 to n - 1 and needs n of at least 1, which is why the steps below test for verts or
    // objs before they pick one.
    auto pick = [&](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(rng); };
    // Makes n draws and skips repeats, so fewer than n verts may end up selected, and none when
    // the scene has no verts.
    auto select = [&](int32_t n) {
        ClearSelection(0);
        std::vector<uint8_t> taken(static_cast<size_t>(store.nof_verts), 0);
        for (int32_t i = 0; i < n && store.nof_verts > 0; ++i) {
            const int32_t v = pick(store.nof_verts);
            if (!taken[v]) Append(editor.sel[KIND_VERT], v), taken[v] = 1;
        }
        UpdateSelectionSummary();
    };
    // Moves the clock on by one frame and makes the request due in that very frame, so the service
    // call carries it out at once: from frame 10, both the due frame and the next due frame become
    // 11.
    auto queue = [&](Kind kind, int32_t item) {
        DueQueue& q = queues.delq[kind];
        phys.pf.store(phys.pf.load() + 1);
        q.item[q.count] = item, q.due[q.count] = phys.pf.load(), q.count.store(q.count + 1);
        phys.nextdue.store(phys.pf.load());
        ServicePhysicsRequests();
    };
    for (const std::string& text : texts) {
        ASSERT_EQ(ReadScene(text), 1) << text;
        std::string done = "read";
        for (int32_t step = 0; step < 120; ++step) {
            SCOPED_TRACE(done);
            // Checks the scene as the read or the previous step left it. The next step then works
            // on the restored scene, so an error in the restore is carried into the later steps as
            // well.
            Bin made = Snapshot();
            ASSERT_TRUE(made.made);
            std::string reason;
            ASSERT_TRUE(CheckModelBin(made.bytes.data(), static_cast<int64_t>(made.bytes.size()), &reason)) << reason;
            ASSERT_TRUE(Restore(made));
            ASSERT_TRUE(Snapshot().bytes == made.bytes);
            ASSERT_EQ(CheckStoreInvariants(), "");

            // The 9 has to match the number of step names and the cases of the switch, which share
            // their numbering.
            const int32_t what = pick(9);
            done += std::string(", ") + kSteps[what];
            int32_t grew = 0;
            const int32_t objs = store.nof_objs, verts = store.nof_verts;
            switch (what) {
                case 0: NewObj(&grew); break;
                case 1:
                    if (objs > 0) NewVert(pick(objs), float(pick(200)), float(pick(200)), &grew);
                    break;
                case 2:
                    // The editor's Delete of one selected vert.
                    if (verts > 0) {
                        ClearSelection(0);
                        Append(editor.sel[KIND_VERT], pick(verts));
                        DeleteSelection();
                    }
                    break;
                case 3:
                    // The editor's Delete of every vert of an obj, which takes the obj along.
                    if (objs > 0) {
                        const int32_t o = pick(objs);
                        ClearSelection(0);
                        for (int32_t v = 0; v < verts; ++v)
                            if (store.verts.obj[v] == o) Append(editor.sel[KIND_VERT], v);
                        DeleteSelection();
                    }
                    break;
                case 4:
                    select(1 + pick(4));
                    // NewObj runs only when something is selected, so this step adds no obj for an
                    // empty selection.
                    if (store.nof_selected > 0) Objectify(NewObj(&grew));
                    break;
                case 5:
                    select(1 + pick(4));
                    GroupSelection();
                    break;
                case 6:
                    // A vert laid on another, of another obj where there is one, joined into it.
                    if (verts > 0 && objs > 0) {
                        const int32_t on = pick(verts);
                        // A copy, not a reference: NewVert inserts by obj, so afterwards the
                        // record at this index may be another vert's.
                        const PointVertex p = store.verts.rec[on];
                        const int32_t v = NewVert(pick(objs), p.x, p.y, &grew);
                        ClearSelection(0);
                        // Finds the old vert again after the insertion. With on 3, a new vert at 2
                        // pushes it to 4, while one at 5 leaves it at 3. If no vert could be made,
                        // the old one is selected alone.
                        Append(editor.sel[KIND_VERT], v < 0 ? on : v <= on ? on + 1 : on);
                        if (v >= 0) Append(editor.sel[KIND_VERT], v);
                        UpdateSelectionSummary();
                        JoinOverlapping();
                    }
                    break;
                case 7:
                    if (verts > 0) queue(KIND_VERT, pick(verts));
                    break;
                case 8:
                    if (objs > 0) queue(KIND_OBJ, pick(objs));
                    break;
            }
            RefreshAfterBatch(grew, true, true);
        }
    }
}

TEST_F(SnapshotTest, AllocationFailureGivesNoSnapshot) {
    BuildFullScene();
    // Set running, so the end of the test can tell whether the failing path starts the physics
    // again.
    phys.physics.store(1);
    mainwnd.errorboxes.clear();
    plat::allocationbudget.store(0);
    int32_t size = -7;
    uint8_t* raw = MakeModelBin(&size);
    // Lifted straight after the call, so only MakeModelBin meets the failing allocation.
    plat::allocationbudget.store(-1);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(size, -7) << "the size is not stored";
    ASSERT_EQ(mainwnd.errorboxes.size(), 1u);
    EXPECT_EQ(mainwnd.errorboxes[0].rfind("save/MakeModelBin:\r\n\r\nUnable to allocate model memory (", 0), 0u);
    EXPECT_EQ(phys.physics.load(), 1) << "the physics runs again";
    phys.physics.store(0);
}

}  // namespace
