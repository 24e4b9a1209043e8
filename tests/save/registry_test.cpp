// The id registry through the main window's messages, the id maps, and the state messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "text_fixture.h"

namespace {

// Sends registry and state messages to the main window and checks their results together with the
// maps and states behind them. A registry map takes a file id to the index of an item in the
// store, one map per kind; setting returns the file id, getting returns the index, and INT_MIN
// reports a refusal. Items must exist before they can be registered, so the tests fill the store
// first. The id maps are tested directly, as sorted key and value pairs searched by key.
class Registry : public TextTest {
protected:
    void AddVerts(int32_t n) {
        int32_t grew = 0;
        if (store.nof_objs == 0) NewObj(&grew);
        for (int32_t i = 0; i < n; ++i) NewVert(0, static_cast<float>(i), 0, &grew);
    }
};

// Goes through the signed pointer type first, so that -1 is sign-extended over the full width of
// the message parameter and arrives as a negative number.
uintptr_t W(int64_t v) { return static_cast<uintptr_t>(static_cast<intptr_t>(v)); }

// The count is the highest file id plus one, so id 20 makes it 21, and the capacity goes from 8 to
// 24, the next step of 8 that holds it. The ids skipped over are filled with -1.
TEST_F(Registry, SetGrowsTheMapInStepsAndFillsTheGap) {
    AddVerts(6);
    for (int32_t f = 0; f < 3; ++f) ASSERT_EQ(SendMainMessage(UM_SET_REG_VERT, W(f), f), f);
    ASSERT_EQ(registry.reg[KIND_VERT].cap, 8);
    EXPECT_EQ(SendMainMessage(UM_SET_REG_VERT, W(20), 5), 20);
    const RegistryMap& map = registry.reg[KIND_VERT];
    EXPECT_EQ(map.cap, 24);
    EXPECT_EQ(map.count, 21);
    for (int32_t f = 3; f < 20; ++f) EXPECT_EQ(map.entries[f], -1);
    EXPECT_EQ(SendMainMessage(UM_GET_REG_VERT, W(20), 0), 5);
    // Two answers must be kept apart: -1 for an id inside the map that was not set, INT_MIN for
    // one beyond its count.
    EXPECT_EQ(SendMainMessage(UM_GET_REG_VERT, W(7), 0), -1);
    EXPECT_EQ(SendMainMessage(UM_GET_REG_VERT, W(21), 0), INT_MIN);
}

TEST_F(Registry, RefusalsChangeNothing) {
    AddVerts(6);
    struct Case {
        const char* what;
        int64_t fileid, index;
    };
    // With six verts the valid indices are 0 to 5. The value 1 << 40 has zeros in its low 32 bits,
    // so narrowing it to int before the check would turn it into a valid 0.
    const Case cases[] = {
        {"index equal to the count", 1, 6},
        {"negative index", 1, -1},
        {"negative file id", -1, 0},
        {"file id past the largest", kMaxRegistryId, 0},
        {"file id near INT_MAX", INT32_MAX, 0},
        {"file id beyond the int range", int64_t{1} << 40, 0},
        {"index beyond the int range", 1, int64_t{1} << 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SendMainMessage(UM_SET_REG_VERT, W(c.fileid), static_cast<intptr_t>(c.index)), INT_MIN);
        EXPECT_EQ(registry.reg[KIND_VERT].count, 0);
        EXPECT_EQ(registry.reg[KIND_VERT].cap, 8);
    }
    EXPECT_EQ(SendMainMessage(UM_GET_REG_VERT, W(-1), 0), INT_MIN);
}

// The message numbers do not follow the order of the Kind enumeration, so each has to be mapped to
// its kind. Registering item 0 under a different file id per kind shows in the count which map was
// reached.
TEST_F(Registry, MessagesNameTheirKindsInTheirOwnOrder) {
    int32_t grew = 0;
    AddVerts(2);
    NewRod(0, 1, &grew);
    NewCharge(0, &grew);
    NewHSlot(0, &grew);
    NewLogic(0, 0, &grew);
    // verts 601, rods 602, ... charges 607, heats 608, hslots 609, ..., objs 612; logics 626.
    EXPECT_EQ(SendMainMessage(UM_SET_REG_VERT + 1, W(3), 0), 3);
    EXPECT_EQ(registry.reg[KIND_ROD].count, 4);
    EXPECT_EQ(SendMainMessage(UM_SET_REG_VERT + 6, W(2), 0), 2);
    EXPECT_EQ(registry.reg[KIND_CHARGE].count, 3);
    EXPECT_EQ(SendMainMessage(UM_SET_REG_VERT + 7, W(2), 0), INT_MIN) << "no heat exists";
    EXPECT_EQ(SendMainMessage(UM_SET_REG_VERT + 8, W(1), 0), 1);
    EXPECT_EQ(registry.reg[KIND_HSLOT].count, 2);
    EXPECT_EQ(SendMainMessage(UM_SET_REG_OBJ, W(0), 0), 0);
    EXPECT_EQ(SendMainMessage(UM_SET_REG_LOGIC, W(5), 0), 5);
    EXPECT_EQ(SendMainMessage(UM_GET_REG_LOGIC, W(5), 0), 0);
    EXPECT_EQ(SendMainMessage(UM_GET_REG_VERT + 6, W(2), 0), 0);
    EXPECT_EQ(SendMainMessage(UM_GET_REG_OBJ, W(0), 0), 0);
}

// A reset discards what was registered, here id 40, and maps each index to itself. Id 9 gives 9,
// and id 10 is past the ten verts.
TEST_F(Registry, ResetIsTheIdentityOverTheCurrentItems) {
    AddVerts(10);
    SendMainMessage(UM_SET_REG_VERT, W(40), 3);
    EXPECT_EQ(SendMainMessage(UM_RESET_REG, 0, 0), 0);
    EXPECT_EQ(registry.reg[KIND_VERT].cap, store.cap_verts);
    EXPECT_EQ(SendMainMessage(UM_GET_REG_VERT, W(9), 0), 9);
    EXPECT_EQ(SendMainMessage(UM_GET_REG_VERT, W(10), 0), INT_MIN);
    EXPECT_EQ(SendMainMessage(UM_GET_REG_OBJ, W(0), 0), 0);
    // Resetting the scene empties the maps as well; otherwise old ids would lead to items that no
    // longer exist.
    ResetScene();
    EXPECT_EQ(SendMainMessage(UM_GET_REG_VERT, W(0), 0), INT_MIN);
}

TEST_F(Registry, ReadersRegisterNothing) {
    AddVerts(3);
    ResetRegistry();
    // The store now has four verts but the registry still covers three: items read from a text are
    // not entered by themselves.
    ASSERT_EQ(Parse("// Rev Aruz model 1.9\r\n1 1 0 0 0 0 0 0 0 0 0 0 0\r\n0 0 0 -1\r\n0 0 0 0 0 0 0\r\n", 1), 1);
    EXPECT_EQ(registry.reg[KIND_VERT].count, 3);
}

// The search returns the position in the map, not the value stored there: key 2 in the dense map
// gives 2, not 12. Missing keys give -1, whether they fall in a gap, before the first key, after
// the last or in an empty map.
TEST(IdMaps, FindIdIndexTable) {
    std::vector<IdPair> dense = {{0, 10}, {1, 11}, {2, 12}, {3, 13}};
    std::vector<IdPair> sparse = {{3, 0}, {5, 1}, {9, 2}};
    EXPECT_EQ(FindIdIndex(dense.data(), 4, 2), 2);
    EXPECT_EQ(FindIdIndex(sparse.data(), 3, 5), 1);
    EXPECT_EQ(FindIdIndex(sparse.data(), 3, 4), -1);
    EXPECT_EQ(FindIdIndex(sparse.data(), 3, 2), -1);
    EXPECT_EQ(FindIdIndex(sparse.data(), 3, 10), -1);
    EXPECT_EQ(FindIdIndex(sparse.data(), 0, 3), -1);
    std::vector<IdPair> dups = {{1, 0}, {4, 3}, {4, 1}, {4, 2}, {4, 5}, {7, 4}};
    // Equal keys are ordered by value, so the entries for 4 carry 1, 2, 3 and 5 from position 1
    // on. The first match is thus the one with the lowest value.
    SortIdPairs(dups);
    int32_t first = FindFirstIdIndex(dups.data(), 6, 4);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(dups[first].value, 1);
}

TEST(IdMaps, AgreesWithLowerBoundOnRandomMaps) {
    std::mt19937 rng(3);
    for (int round = 0; round < 2000; ++round) {
        int32_t n = static_cast<int32_t>(rng() % 40);
        std::vector<IdPair> map;
        // Keys run from -10 to 49, so duplicates are common. The probes below go from -12 to 51
        // and also hit keys outside the range on both sides.
        for (int32_t i = 0; i < n; ++i) map.push_back({static_cast<int32_t>(rng() % 60) - 10, i});
        SortIdPairs(map);
        for (int32_t key = -12; key < 52; ++key) {
            auto it = std::lower_bound(map.begin(), map.end(), key, [](const IdPair& p, int32_t k) { return p.key < k; });
            bool present = it != map.end() && it->key == key;
            int32_t at = FindIdIndex(map.data(), n, key);
            ASSERT_EQ(at >= 0, present) << key;
            if (present) {
                // With duplicates FindIdIndex may land on any of the equal entries, so only the
                // key is compared; the exact position is required of FindFirstIdIndex alone.
                ASSERT_EQ(map[at].key, key);
                ASSERT_EQ(FindFirstIdIndex(map.data(), n, key), it - map.begin());
            }
        }
    }
}

class StateMessages : public TextTest {};

// A set message returns the state as it stands afterwards, so a refused value shows up as the old
// one. The steps build on each other: the refused speed 3 returns the 1 set before it.
TEST_F(StateMessages, EachStateFollowsItsOwnRule) {
    SceneStates& s = shell.states;
    EXPECT_EQ(SendMainMessage(UM_SET_GRAVITY, 0, 0), 0);
    EXPECT_EQ(SendMainMessage(UM_SET_GRAVITY, 5, 0), 1) << "a toggle ends as 0 or 1";
    s.showgrid = 1;
    EXPECT_EQ(SendMainMessage(UM_SET_SHOWGRID, 2, 0), 2) << "each bit switched apart";
    EXPECT_EQ(SendMainMessage(UM_SET_SHOWVERTS, 6, 0), 2);
    EXPECT_EQ(SendMainMessage(UM_SET_METABALLICS, 1, 0), 1);
    EXPECT_EQ(s.metaballics, 1);
    EXPECT_EQ(SendMainMessage(UM_SET_SPEED, 1, 0), 1);
    EXPECT_EQ(shell.stepscale, 0.08f);
    EXPECT_EQ(SendMainMessage(UM_SET_SPEED, 3, 0), 1) << "no such speed";
    EXPECT_EQ(SendMainMessage(UM_SET_SPEED, 15, 0), 15);
    EXPECT_EQ(shell.stepscale, 0);
    // The sum has a bit set above the low 16, which is dropped, leaving tool 120.
    EXPECT_EQ(SendMainMessage(UM_SET_CURMODE, 0x10000 + 120, 0), 120) << "the low word";
    EXPECT_EQ(mainwnd.checkedtool, 120);
    EXPECT_EQ(SendMainMessage(UM_SET_CURMODE, 7, 0), 120) << "no such tool";
    EXPECT_EQ(SendMainMessage(UM_SET_CURMODE, 139, 0), 139);
    EXPECT_EQ(mainwnd.checkedtool, 0) << "139 has no button";
    EXPECT_EQ(SendMainMessage(UM_SET_AUTOROD, 2, 0), 2);
    EXPECT_EQ(SendMainMessage(UM_SET_NOZOOM, 7, 0), 7) << "stored as given";
    s.adiabatics = 0;
    EXPECT_EQ(SendMainMessage(UM_SET_ADIABATICS, 1, 0), 0) << "has no command";
    EXPECT_EQ(SendMainMessage(UM_SET_CLEARTEXT, 1, 0), 3);
    EXPECT_EQ(SendMainMessage(UM_SET_SHOWMENUS, 0, 0), 0);
    EXPECT_FALSE(MainWindowHasMenu());
    EXPECT_EQ(SendMainMessage(UM_SET_WINDOWSIZE, 800, 600), 1);
    int32_t w = 0, h = 0;
    MainWindowSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    SendMainMessage(UM_SET_WINDOWSIZE, W(-1), -1);
    MainWindowSize(&w, &h);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(SendMainMessage(UM_SET_SLOWMOTION, 1, 0), 1) << "selects slow motion";
    EXPECT_EQ(SendMainMessage(UM_SET_SLOWMOTION, 0, 0), 1) << "0 never changes the speed";
    // Both messages return the speed: 1 is slow motion and 2 high speed. Choosing high speed ends
    // slow motion, so the query after it gives 0.
    EXPECT_EQ(SendMainMessage(UM_SET_HIGHSPEED, 1, 0), 2);
    EXPECT_EQ(SendMainMessage(UM_GET_SLOWMOTION, 0, 0), 0);
    EXPECT_EQ(SendMainMessage(kWmApp + 423, 1, 0), 0) << "a number no handler knows";
    EXPECT_EQ(SendMainMessage(kWmApp + 437, 1, 0), 0);
}

}  // namespace
