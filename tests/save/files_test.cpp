// File dialogs with scripted answers, file titles, time stamps and obj colours.
#include <gtest/gtest.h>

#include "save/files.h"
#include "text_fixture.h"

namespace {

// Gives each test an untouched dialog script: a test queues answers, the Choose functions take
// them one by one, and every request they make is kept in asked for checking.
class Files : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        // The dialog state is global, so answers left unread, requests already recorded or a show
        // back end installed by an earlier test would otherwise shift the asked indexes here.
        filedialogs = FileDialogs{};
    }
};

TEST_F(Files, OpenAlwaysProposesTheExtensionAndSaveTheCurrentName) {
    std::string path = "D:\\a.raz";
    // One answer per dialog, in order: the open call accepts, the first save call is cancelled by
    // the empty string, and the second save call accepts.
    filedialogs.answers = {"/scenes/bridge.raz", "", "/scenes/b.raz"};
    ASSERT_EQ(ChooseOpenFile("Open", "raz", kOpenFilter, &path), 1);
    EXPECT_EQ(path, "/scenes/bridge.raz");
    ASSERT_EQ(filedialogs.asked.size(), 1u);
    const FileDialogRequest& open = filedialogs.asked[0];
    EXPECT_FALSE(open.save);
    EXPECT_EQ(open.title, "Open");
    // The path held D:\a.raz on entry, yet the open dialog offers the pattern; the save call
    // further down offers that same path.
    EXPECT_EQ(open.proposed, "*.raz");
    ASSERT_EQ(open.filters.size(), 3u);
    EXPECT_EQ(open.filters[1].first, "Rev Aruz models (*.duz)");
    EXPECT_EQ(open.filters[2].first, "All (*.*)");
    EXPECT_EQ(open.filters[2].second, "*.raz");

    path.clear();
    EXPECT_EQ(ChooseSaveFile("Save", "raz", kSaveSceneFilter, &path), 0) << "cancelled";
    EXPECT_EQ(path, "");
    EXPECT_EQ(filedialogs.asked[1].proposed, "*.raz") << "an empty buffer proposes the pattern";

    path = "D:\\a.raz";
    ASSERT_EQ(ChooseSaveFile("Save", "raz", kSaveSceneFilter, &path), 1);
    EXPECT_TRUE(filedialogs.asked[2].save);
    EXPECT_EQ(filedialogs.asked[2].proposed, "D:\\a.raz");
    EXPECT_EQ(filedialogs.asked[2].filters.size(), 2u);
}

// A path comes back whole, however long: the system, not the dialog, refuses one it cannot open.
TEST_F(Files, TypedNamesGetTheDefaultExtensionAndLongPathsComeBackWhole) {
    std::string path;
    const std::string longpath = "/" + std::string(5000, 'a') + "/name.duz";
    // The first two names lack an extension and get .duz; the third is 5010 characters long, far
    // above usual path buffers.
    filedialogs.answers = {"/x/model", "/x.y/model", longpath};
    ASSERT_EQ(ChooseSaveFile("Save selection", "duz", kSaveModelFilter, &path), 1);
    EXPECT_EQ(path, "/x/model.duz");
    ASSERT_EQ(ChooseSaveFile("Save selection", "duz", kSaveModelFilter, &path), 1);
    EXPECT_EQ(path, "/x.y/model.duz") << "a dot in a folder name is no extension";
    EXPECT_EQ(filedialogs.asked[1].proposed, "/x/model.duz") << "the save dialog proposes the path, whole";
    ASSERT_EQ(ChooseOpenFile("Insert", "duz", kInsertFilter, &path), 1);
    EXPECT_EQ(path, longpath) << "not cut";
    EXPECT_EQ(filedialogs.asked[2].filters.size(), 4u);
    EXPECT_EQ(filedialogs.asked[2].filters[2].second, "*.bmp");
}

// A name with the filters' wildcards, as the dialog gives back its own proposal, is never taken:
// the dialog comes again, with the same proposal, until it gives a name or is cancelled. A
// folder's name may hold them.
TEST_F(Files, ANameWithWildcardsBringsTheDialogAgain) {
    std::string path;
    filedialogs.answers = {"/x/*.raz", "/x/a?.raz", "/x/named", "/x/*.duz", "", "/x*/a.raz"};
    ASSERT_EQ(ChooseSaveFile("Save", "raz", kSaveSceneFilter, &path), 1);
    EXPECT_EQ(path, "/x/named.raz");
    ASSERT_EQ(filedialogs.asked.size(), 3u);
    for (const FileDialogRequest& r : filedialogs.asked) EXPECT_EQ(r.proposed, "*.raz");
    EXPECT_EQ(ChooseOpenFile("Insert", "duz", kInsertFilter, &path), 0) << "a pattern, then cancelled";
    // The path still held /x/named.raz before this call, so a cancelled dialog clears the caller's
    // string instead of leaving the old name.
    EXPECT_EQ(path, "");
    ASSERT_EQ(ChooseOpenFile("Open", "raz", kOpenFilter, &path), 1);
    EXPECT_EQ(path, "/x*/a.raz");
}

TEST_F(Files, BackEndIsAskedWhenInstalled) {
    filedialogs.show = [](const FileDialogRequest& r, std::string* chosen) {
        *chosen = "/picked." + r.defext;
        // It fills in a name even when it returns false, so the second call below proves that a
        // name from a cancelled dialog is dropped.
        return r.title == "Insert/merge";
    };
    std::string path;
    EXPECT_EQ(ChooseOpenFile("Insert/merge", "duz", kInsertFilter, &path), 1);
    EXPECT_EQ(path, "/picked.duz");
    EXPECT_EQ(ChooseOpenFile("Open", "raz", kOpenFilter, &path), 0);
    EXPECT_EQ(path, "");
    // Requests are recorded only when answers are scripted; an installed back end bypasses the
    // list.
    EXPECT_TRUE(filedialogs.asked.empty());
}

// Both slash kinds end a folder, and only the last dot after the folder cuts: bridge.old.raz keeps
// .old, while the dot in work.old is ignored.
TEST(FileNames, TitleTable) {
    EXPECT_STREQ(FileTitle("D:\\scenes\\bridge.old.raz"), "bridge.old");
    EXPECT_STREQ(FileTitle("D:\\work.old\\bridge"), "bridge");
    EXPECT_STREQ(FileTitle("bridge"), "bridge");
    EXPECT_STREQ(FileTitle("/home/u/scenes/bridge.old.raz"), "bridge.old");
    EXPECT_STREQ(FileTitle("/home/u/work.old/bridge"), "bridge");
    EXPECT_STREQ(FileTitle(".raz"), "");
    EXPECT_STREQ(FileTitle(""), "");
}

TEST(FileNames, TimeStamp) {
    EXPECT_STREQ(FormatTimeStamp(2024, 5, 15, 9, 30, 5, 42), "240515_093005.042");
    // The clock's value is unknown, so only the shape is checked: 6 date digits, a mark, 6 time
    // digits, a point and 3 for milliseconds make 17.
    std::string now = TimeStampText();
    ASSERT_EQ(now.size(), 17u);
    EXPECT_EQ(now[6], '_');
    EXPECT_EQ(now[13], '.');
}

TEST_F(Files, ObjColourGoesToTheObjAndItsVertsWithFullAlpha) {
    int32_t grew = 0;
    NewObj(&grew);
    NewObj(&grew);
    NewObj(&grew);
    for (int32_t i = 0; i < 3; ++i) NewVert(0, 0, 0, &grew);
    for (int32_t i = 0; i < 2; ++i) NewVert(1, 0, 0, &grew);
    // Verts 0 to 2 belong to obj 0 and must keep this colour; verts 3 and 4 belong to obj 1.
    uint32_t other = store.verts.rec[0].colour;
    SetObjColour(1, 0x00123456u);
    EXPECT_EQ(store.objs.rec[1].colour, 0xFF123456u);
    EXPECT_EQ(store.verts.rec[3].colour, 0xFF123456u);
    EXPECT_EQ(store.verts.rec[4].colour, 0xFF123456u);
    EXPECT_EQ(store.verts.rec[2].colour, other);
    // The given alpha is replaced, not merged: 80 becomes FF here, as 00 did above.
    SetObjColour(2, 0x80000001u);
    EXPECT_EQ(store.objs.rec[2].colour, 0xFF000001u) << "an obj without verts";
    SetObjColour(7, 1);  // no such obj: nothing happens
    EXPECT_EQ(CheckStoreInvariants(), "");
}

}  // namespace
