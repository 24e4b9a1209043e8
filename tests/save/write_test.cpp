// The writers: selections in index and registry mode, the text buffer, and saving to files.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/column.h"
#include "text_fixture.h"

namespace {

// What `run` returns, run with writes past `bytes` refused (as on a full disk, and for root too).
template <typename Run>
int32_t WithFileSizeLimit(rlim_t bytes, Run run) {
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = bytes;
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const int32_t result = run();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    return result;
}

class Writers : public TextTest {};

// The item lines of one section of a text, by title.
std::vector<std::string> Section(const std::string& text, const std::string& title) {
    std::vector<std::string> lines;
    size_t at = text.find("\r\n// " + title + ": ");
    if (at == std::string::npos) return lines;
    at = text.find("\r\n", at + 2) + 2;
    for (size_t cr; (cr = text.find("\r\n", at)) != std::string::npos && cr > at; at = cr + 2)
        lines.push_back(text.substr(at, cr - at));
    return lines;
}

std::string CountsLine(const std::string& text) {
    size_t at = text.find("\r\n// Model counts: ");
    at = text.find("\r\n", at + 2) + 2;
    return text.substr(at, text.find("\r\n", at) - at);
}

// Five objs of 20 verts each.
void BuildObjs() {
    int32_t grew = 0;
    for (int32_t o = 0; o < 5; ++o) {
        NewObj(&grew);
        for (int32_t i = 0; i < 20; ++i) NewVert(o, static_cast<float>(o * 100 + i), 0, &grew);
    }
    RefreshAfterBatch(1, true, true);
}

void Select(Kind kind, std::vector<int32_t> items) {
    SelectionList& list = editor.sel[kind];
    list.count = static_cast<int32_t>(items.size());
    for (size_t i = 0; i < items.size(); ++i) list.items[static_cast<int32_t>(i)] = items[i];
    UpdateSelectionSummary();
}

std::string Ids(const std::vector<std::string>& lines) {
    std::string ids;
    for (const std::string& l : lines) ids += l.substr(0, l.find(' ')) + " ";
    return ids;
}

TEST_F(Writers, SelectionWritesItsObjsOnceEachAndSortsTheLists) {
    BuildObjs();
    // A vert of obj 3, one of obj 1, another of obj 3.
    Select(KIND_VERT, {65, 23, 61});
    std::string t = SelectionText();
    EXPECT_EQ(CountsLine(t), "2 3 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(Ids(Section(t, "Objs")), "1 3 ");
    EXPECT_EQ(Ids(Section(t, "Verts")), "23 61 65 ");
    EXPECT_EQ(editor.sel[KIND_VERT].items[0], 23);
    EXPECT_EQ(editor.sel[KIND_VERT].items[2], 65);
}

TEST_F(Writers, SelectedRodKeepsItsUnselectedEndAsAnIndex) {
    BuildObjs();
    int32_t grew = 0;
    NewRod(17, 99, &grew);
    Select(KIND_VERT, {40, 17, 23});
    Select(KIND_ROD, {0});
    std::string t = SelectionText();
    EXPECT_EQ(Ids(Section(t, "Verts")), "17 23 40 ");
    ASSERT_EQ(Section(t, "Rods").size(), 1u);
    EXPECT_EQ(Section(t, "Rods")[0].substr(0, 8), "0 17 99 ");
}

TEST_F(Writers, RegistryModeWritesFileIdsOnlyWhenEveryItemHasOne) {
    BuildObjs();
    Select(KIND_VERT, {3, 5});
    std::string indexmode = SelectionText(false);
    ResetRegistry();
    EXPECT_EQ(SelectionText(), indexmode) << "an identity registry writes what index mode writes";

    // Verts 3 and 5 under file ids 40 and 41 (and vert 3 also under 90: the smallest id wins).
    ResetRegistry();
    SetRegistryEntry(KIND_VERT, 90, 3);
    SetRegistryEntry(KIND_VERT, 40, 3);
    SetRegistryEntry(KIND_VERT, 41, 5);
    SetRegistryEntry(KIND_OBJ, 30, 0);
    std::string t = SelectionText();
    EXPECT_EQ(Ids(Section(t, "Verts")), "3 5 ") << "ids 3 and 5 are still registered to themselves";
    SetRegistryEntry(KIND_VERT, 3, 0);
    SetRegistryEntry(KIND_VERT, 5, 0);
    t = SelectionText();
    EXPECT_EQ(Ids(Section(t, "Verts")), "40 41 ");
    EXPECT_EQ(Ids(Section(t, "Objs")), "0 ") << "obj 0 is registered under 0 and 30";
    EXPECT_NE(Section(t, "Verts")[0].find(" 0 ff"), std::string::npos) << "references stay indices";

    // One selected item without an entry: every id is an index.
    ResetScene();
    BuildObjs();
    Select(KIND_VERT, {3, 5});
    SetRegistryEntry(KIND_VERT, 40, 3);
    EXPECT_EQ(Ids(Section(SelectionText(), "Verts")), "3 5 ");
}

TEST_F(Writers, BufferGrowsInWholeStepsAndIsReusedByTheNextBuild) {
    BuildObjs();
    std::string first = SceneText();
    int64_t cap = writer.text.capacity;
    char* data = writer.text.data;
    EXPECT_EQ(cap % 4096, 0);
    EXPECT_GE(cap, static_cast<int64_t>(first.size()));
    EXPECT_EQ(SceneText(), first);
    EXPECT_EQ(writer.text.data, data);
    EXPECT_EQ(writer.text.capacity, cap);
}

TEST_F(Writers, FailedAllocationShowsTheMessageAndKeepsThePhysicsState) {
    BuildObjs();
    ReleaseModelTextBuffer();
    phys.physics.store(1);
    plat::allocationbudget.store(0);
    int32_t length = -5;
    char* t = MakeModel(&length);
    plat::allocationbudget.store(-1);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(length, -5);
    ASSERT_EQ(mainwnd.errorboxes.size(), 1u);
    EXPECT_EQ(mainwnd.errorboxes[0].rfind("save/MakeModel:\r\n\r\nUnable to allocate model memory (", 0), 0u);
    EXPECT_EQ(phys.physics.load(), 1);
    EXPECT_EQ(mainwnd.busy, 0);
}

class SaveFiles : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        char pattern[] = "/tmp/savetestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + folder).c_str()); }
    std::string folder;
};

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(SaveFiles, WritesTheWholeTextWithItsNul) {
    BuildFullScene();
    std::string path = folder + "/a.raz";
    ASSERT_EQ(SaveModelFile(path.c_str(), 0), 1);
    EXPECT_EQ(FileBytes(path), SceneText());
    Select(KIND_VERT, {1});
    ASSERT_EQ(SaveModelFile((folder + "/b.duz").c_str(), 1), 1);
    EXPECT_EQ(FileBytes(folder + "/b.duz"), SelectionText());
    EXPECT_FALSE(std::ifstream(path + ".saving~").good());
}

TEST_F(SaveFiles, FailedSavesLeaveTheOldFileAsItWas) {
    std::string path = folder + "/old.raz";
    { std::ofstream(path, std::ios::binary) << "the old scene"; }
    BuildFullScene();

    // The text cannot be built.
    ReleaseModelTextBuffer();
    plat::allocationbudget.store(0);
    EXPECT_EQ(SaveModelFile(path.c_str(), 0), 0);
    plat::allocationbudget.store(-1);
    EXPECT_EQ(FileBytes(path), "the old scene");

    // The write falls short: the file size limit stops it half way.
    const int32_t result = WithFileSizeLimit(1000, [&] { return SaveModelFile(path.c_str(), 0); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(FileBytes(path), "the old scene");
    EXPECT_FALSE(std::ifstream(path + ".saving~").good()) << "the partial file is removed";

    // The target cannot be replaced (it is a folder), or its folder does not exist.
    std::string sub = folder + "/sub.raz";
    mkdir(sub.c_str(), 0755);
    EXPECT_EQ(SaveModelFile(sub.c_str(), 0), 0);
    struct stat st;
    EXPECT_TRUE(stat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_EQ(SaveModelFile((folder + "/none/x.raz").c_str(), 0), 0);
}

TEST_F(SaveFiles, KeepsTheReplacedFilesPermissionsAndFollowsLinks) {
    std::string path = folder + "/p.raz", link = folder + "/l.raz";
    { std::ofstream(path) << "x"; }
    chmod(path.c_str(), 0600);
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(SaveModelFile(link.c_str(), 0), 1);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(FileBytes(path), SceneText());
}

// A link or a file at a name the save's own files take (a killed save's file, an earlier save's
// copy of the old text, something planted) is never written through: the save takes other names,
// for a file replaced by a new one and for one written in place (a second link). Only a killed
// save's unfinished file goes, which is never the only text.
TEST_F(SaveFiles, WhatStandsAtTheSavesNamesStaysAndIsNeverWrittenThrough) {
    BuildFullScene();
    const std::string path = folder + "/s.raz", other = folder + "/t.raz", victim = folder + "/victim";
    const std::string names[] = {path + kSaveTempSuffix, path + kSaveCopySuffix};
    const struct {
        const char* what;
        std::function<void(const std::string& at)> plant;
        bool link;
    } cases[] = {
        {"a link to another file", [&](const std::string& at) {
             std::ofstream(victim) << "precious";
             ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0);
         }, true},
        {"a link to no file yet", [&](const std::string& at) { ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0); }, true},
        {"an earlier save's file", [&](const std::string& at) { std::ofstream(at) << "the scene before"; }, false},
    };
    for (bool linked : {false, true}) {
        for (const std::string& at : names) {
            for (const auto& c : cases) {
                const std::string what = std::string(c.what) + " at " + at + (linked ? ", in place" : "");
                std::filesystem::remove_all(folder);
                std::filesystem::create_directory(folder);
                { std::ofstream(path) << "the old scene"; }
                if (linked) {
                    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
                }
                c.plant(at);
                const bool hadvictim = std::ifstream(victim).good();
                ASSERT_EQ(SaveModelFile(path.c_str(), 0), 1) << what;
                struct stat st;
                ASSERT_EQ(lstat(path.c_str(), &st), 0) << what;
                EXPECT_TRUE(S_ISREG(st.st_mode)) << what << ": the scene became a link";
                EXPECT_EQ(FileBytes(path), SceneText()) << what;
                if (linked) {
                    EXPECT_EQ(FileBytes(other), SceneText()) << what;
                }
                const bool unfinished = !c.link && at == names[0];
                if (unfinished) {
                    EXPECT_NE(lstat(at.c_str(), &st), 0) << what << ": an unfinished save's file was left";
                    continue;
                }
                ASSERT_EQ(lstat(at.c_str(), &st), 0) << what << ": removed";
                EXPECT_EQ(S_ISLNK(st.st_mode), c.link) << what;
                if (!c.link) {
                    EXPECT_EQ(FileBytes(at), "the scene before") << what;
                }
                if (hadvictim) {
                    EXPECT_EQ(FileBytes(victim), "precious") << what;
                } else {
                    EXPECT_FALSE(std::ifstream(victim).good()) << what << ": the link's target was made";
                }
                const int stand = 2 + linked + hadvictim;
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), stand)
                    << what << ": the save left a file of its own";
            }
        }
    }
}

// A pipe and a device node planted at the names of a killed save's unfinished files: the save
// neither opens them (a device's open may act, a pipe's may wait) nor removes them, and saves.
TEST_F(SaveFiles, APipeOrADeviceAtAnUnfinishedFilesNameIsNeverOpened) {
    BuildFullScene();
    const std::string path = folder + "/s.raz", pipe = path + kSaveTempSuffix,
                      device = path + kSaveTempSuffix + "0123abcd";
    { std::ofstream(path) << "the old scene"; }
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const bool devices = mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // as /dev/null
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_OPEN), 0);
    ASSERT_EQ(SaveModelFile(path.c_str(), 0), 1);
    EXPECT_EQ(FileBytes(path), SceneText());
    std::vector<std::string> opened;
    alignas(inotify_event) char events[8192];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
        for (char* e = events; e < events + n; e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len)
            if (const inotify_event* event = reinterpret_cast<inotify_event*>(e); event->len) opened.emplace_back(event->name);
    close(watch);
    for (const std::string& planted : {pipe, device}) {
        if (planted == device && !devices) continue;
        const std::string name = std::filesystem::path(planted).filename().string();
        EXPECT_EQ(std::count(opened.begin(), opened.end(), name), 0) << name << " was opened";
        struct stat st;
        EXPECT_EQ(lstat(planted.c_str(), &st), 0) << name << " was removed";
    }
    if (!devices) GTEST_SKIP() << "no device node could be made here: the pipe alone was tried";
}

// The copies of the old text that saves stopped part way left beside the file: NAME.old~ and the
// numbered ones, in their order; nothing else.
TEST_F(SaveFiles, ACopyLeftByAStoppedSaveIsFound) {
    const std::string path = folder + "/s.raz";
    { std::ofstream(path) << "a scene"; }
    for (const char* extra : {"", "2", "17", "x", "2x"}) std::ofstream(path + kSaveCopySuffix + extra) << "old";
    std::ofstream(path + kSaveTempSuffix) << "half a new scene";
    std::ofstream(folder + "/t.raz" + kSaveCopySuffix) << "another file's";
    EXPECT_EQ(SavedCopiesOf(path.c_str()),
              (std::vector<std::string>{path + kSaveCopySuffix, path + kSaveCopySuffix + "2",
                                        path + kSaveCopySuffix + "17"}));
}

TEST_F(SaveFiles, WhatCannotBeRemovedAtTheNewFilesNameLeavesTheSaveANameOfItsOwn) {
    BuildFullScene();
    const std::string path = folder + "/s.raz", temp = path + kSaveTempSuffix;
    ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
    ASSERT_EQ(SaveModelFile(path.c_str(), 0), 1);
    EXPECT_EQ(FileBytes(path), SceneText());
    struct stat st;
    EXPECT_TRUE(stat(temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) entries += e.path() != path && e.path() != temp;
    EXPECT_EQ(entries, 0) << "the save's own new file is left behind";
}

// The file being written is the saver's alone until it has the old file's owner and mode; a new
// scene gets the mode of any new file.
TEST_F(SaveFiles, TheNewFileHasTheOldOnesOwnerAndModeOrTheUsualOnes) {
    BuildFullScene();
    const std::string path = folder + "/o.raz", fresh = folder + "/n.raz";
    { std::ofstream(path) << "x"; }
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 12345, 23456), 0);
    }
    ASSERT_EQ(SaveModelFile(path.c_str(), 0), 1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 23456u);
    }
    const mode_t mask = umask(022);
    ASSERT_EQ(SaveModelFile(fresh.c_str(), 0), 1);
    umask(mask);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, geteuid());
}

}  // namespace

namespace {

// A refused save says why, in the system's words or as "Not a regular file".
TEST_F(SaveFiles, ARefusedSaveGivesItsReason) {
    BuildFullScene();
    const std::string sub = folder + "/sub.raz";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    std::string past = folder;
    while (past.size() < PATH_MAX) past += "/" + std::string(200, 'd');
    past += "/x.raz";
    const struct {
        std::string path, reason;
    } cases[] = {
        {sub, "Not a regular file"},
        {"/dev/null", "Not a regular file"},
        {folder + "/none/x.raz", "No such file or directory"},
        {past, "File name too long"},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(SaveModelFile(c.path.c_str(), 0, &reason), 0) << c.path.substr(0, 80);
        EXPECT_EQ(reason, c.reason) << c.path.substr(0, 80);
    }
}

// A name near the system's limit for one name, at the end of a path near its limit for a path,
// saves: the new file beside it takes a shortened name.
TEST_F(SaveFiles, APathNearTheSystemsLimitsSaves) {
    BuildFullScene();
    std::string dir = folder;
    while (dir.size() + 201 + 1 + NAME_MAX < PATH_MAX) {
        dir += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    }
    const std::string path = dir + "/" + std::string(NAME_MAX - 4, 'n') + ".raz";
    ASSERT_LT(path.size(), static_cast<size_t>(PATH_MAX));
    for (int round = 0; round < 2; ++round) {  // a new file, then the replace of it
        std::string reason;
        ASSERT_EQ(SaveModelFile(path.c_str(), 0, &reason), 1) << reason;
        EXPECT_EQ(FileBytes(path), SceneText());
    }
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) entries += e.path() != path;
    EXPECT_EQ(entries, 0) << "the save's own file is left behind";
}

// Written in place, a save that fails leaves the old text under both links, and nothing beside.
TEST_F(SaveFiles, AFailedSaveInPlaceLeavesTheOldTextUnderEveryLink) {
    const std::string path = folder + "/l.raz", other = folder + "/m.raz";
    { std::ofstream(path, std::ios::binary) << "the old scene"; }
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    BuildFullScene();
    std::string reason;
    const int32_t result = WithFileSizeLimit(1000, [&] { return SaveModelFile(path.c_str(), 0, &reason); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(FileBytes(path), "the old scene");
    EXPECT_EQ(FileBytes(other), "the old scene");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_NE(lstat((path + kSaveTempSuffix).c_str(), &st), 0) << "the old text's copy is left behind";

    ASSERT_EQ(SaveModelFile(path.c_str(), 0), 1);
    EXPECT_EQ(FileBytes(other), SceneText()) << "the other link shows the saved scene";
    EXPECT_NE(lstat((path + kSaveTempSuffix).c_str(), &st), 0) << "the old text's copy is left behind";
}

}  // namespace
