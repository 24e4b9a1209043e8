// The scene states table: what a new row must keep so that the writers, readers and the
// snapshot, which all walk it, stay in step.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "model/states.h"
#include "save/snapshot.h"

namespace {

TEST(SceneStatesTable, EverySnapshotStateWordHasExactlyOneRow) {
    std::map<int32_t, int32_t> rows;  // word -> rows holding it
    for (const SceneState& row : kSceneStates)
        if (row.word) ++rows[row.word];
    for (int32_t word = 5; word <= 48; ++word) {
        if (word == kSnapshotSizeWord) {
            EXPECT_EQ(rows.count(word), 0u);
            continue;
        }
        EXPECT_EQ(rows[word], 1) << "word " << word;
    }
    EXPECT_EQ(rows.size(), 43u);
}

TEST(SceneStatesTable, MessagesAreDistinctAndTheSendingOrderHasNoGaps) {
    std::set<uint32_t> getters, setters;
    std::set<int32_t> sent;
    int32_t messages = 0;
    for (const SceneState& row : kSceneStates) {
        SCOPED_TRACE(row.name);
        if (row.getter) {
            EXPECT_TRUE(getters.insert(row.getter).second);
        }
        if (row.setter) {
            EXPECT_TRUE(setters.insert(row.setter).second);
        }
        if (row.apply == StateApply::Message) {
            ++messages;
            EXPECT_NE(row.setter, 0u);
            EXPECT_TRUE(sent.insert(row.sent).second);
        }
        if (row.apply != StateApply::None || row.word) {
            EXPECT_NE(row.field, nullptr);
        }
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(*sent.begin(), 1);
    EXPECT_EQ(*sent.rbegin(), messages);
}

}  // namespace
