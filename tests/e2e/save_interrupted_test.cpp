// Saves that stop part way, as a kill or a power loss stops them, and saves beside what earlier
// ones left: the old text or the new one always stands whole, under the file's name or in a copy
// that the next open names; a later save never takes such a copy; and a file the user may write is
// saved also where its folder takes no new files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "e2e/scene_program.h"
#include "save/write.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

// The second user's saves run through setpriv as nobody; a CI run without root or setpriv has a
// broken set-up.
#define NEED_SECOND_USER()                                                                  \
    do {                                                                                    \
        if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0) {     \
            if (std::getenv("CI")) FAIL() << "needs root and setpriv to save as another user"; \
            GTEST_SKIP() << "needs root and setpriv to save as another user";                 \
        }                                                                                   \
    } while (0)

constexpr char kAsNobody[] = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
constexpr uid_t kNobody = 65534;

// The states of the sample grid scene.
constexpr char kStates[] =
    "0 0 1 0 1 1 1 0 1 2 0 1 0 0 0 0 0 10 1 0 1 1 1 1 1 1 1 0 1 1 1 0 110 1 1 0 0 1 1 0 0 0 0 0 0 0 0 0 -1 -1";

// A scene of one obj with `verts` verts, each with a text of 1000 `letter`s: a megabyte per
// thousand verts.
std::string BigScene(char letter, int verts) {
    std::string s = std::string("// Rev Aruz scene 2.3\r\n") + kStates + "\r\n1 " + std::to_string(verts) +
                    " 0 0 0 0 0 0 0 0 0 0 0\r\n0 ff808080 0 -1\r\n";
    const std::string text(1000, letter);
    for (int i = 0; i < verts; ++i)
        s += std::to_string(i) + " " + std::to_string(i % 200) + " " + std::to_string(i / 200) + " 0 0 0 ff808080 \"" +
             text + "\"\r\n";
    return s;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool IsSavedScene(const std::string& bytes) { return bytes.find("Rev Aruz scene 2.3") == 3; }

// The files under `folder` (and its folders) other than `except` that hold exactly `text`.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text,
                                      const std::set<std::string>& except) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ignored)) {
        if (!e.is_regular_file(ignored) || except.count(e.path().string())) continue;
        if (e.file_size(ignored) == text.size() && FileBytes(e.path().string()) == text) found.push_back(e.path().string());
    }
    return found;
}

// The copies of the old text the save names: NAME + kSaveCopySuffix, and a number when taken.
std::vector<std::string> NamedCopies(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ignored)) {
        const std::string name = e.path().filename().string();
        const size_t at = name.rfind(kSaveCopySuffix);
        if (at != std::string::npos &&
            name.find_first_not_of("0123456789", at + std::strlen(kSaveCopySuffix)) == std::string::npos)
            found.push_back(e.path().string());
    }
    return found;
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> NamesStarting(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(folder, ignored))
        if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// Where a save is when RunSave's kill clock starts.
enum KillFrom {
    kFromFileChange,  // the file itself first changes
    kFromNewFile,     // a new file of the save's own stands beside the file
};

// The files of saves' own that stand beside `file`, by name and inode.
std::set<std::pair<std::string, ino_t>> SaveFilesBeside(const std::string& file) {
    const std::filesystem::path path(file);
    std::set<std::pair<std::string, ino_t>> found;
    for (const std::string& name : NamesStarting(path.parent_path().string(), path.filename().string() + kSaveTempSuffix)) {
        struct stat st {};
        if (lstat((path.parent_path() / name).c_str(), &st) == 0) found.emplace(name, st.st_ino);
    }
    return found;
}

struct SaveRun {
    bool killed = false;  // the kill came while the save still ran
    int status = -1;      // the exit code when it ended by itself
    double changedms = -1, endedms = -1;  // from the start: the file's first change, the end
};

// physbench's save of `scene` onto `file`, run through the command `as` when given (setpriv),
// and sent SIGKILL `killus` microseconds after the file first changes (never when negative).
SaveRun RunSave(const std::string& scene, const std::string& file, int64_t killus,
                const std::vector<std::string>& env, const std::string& as = "", KillFrom from = kFromFileChange) {
    struct stat before {};
    stat(file.c_str(), &before);
    const std::set<std::pair<std::string, ino_t>> beside = SaveFilesBeside(file);
    auto changed = [&] {
        if (from == kFromNewFile) {
            for (const auto& f : SaveFilesBeside(file))
                if (!beside.count(f)) return true;
            return false;
        }
        struct stat st {};
        return stat(file.c_str(), &st) == 0 &&
               (st.st_ino != before.st_ino || st.st_size != before.st_size ||
                st.st_ctim.tv_sec != before.st_ctim.tv_sec || st.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
    };
    // The shell runs physbench in place of the program Start names ($0), with the same process id.
    const std::vector<std::string> wrapper = {"/bin/sh", "-c",
                                              "exec " + as + " '" + ProgramPath("physbench") + "' \"$@\""};
    const Clock::time_point start = Clock::now();
    auto since = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - start).count(); };
    Child c = Start({"--load", scene, "--frames", "0", "--save", file}, env, "", wrapper);
    SaveRun run;
    int status = 0;
    bool ended = false;
    const Clock::time_point deadline = start + std::chrono::seconds(60);
    // Polled every 50 microseconds: a kill a few milliseconds after the change comes in time, and
    // the wait leaves the processors to the save and the tests beside it.
    while (!(ended = waitpid(c.pid, &status, WNOHANG) == c.pid) && !changed() && Clock::now() < deadline) usleep(50);
    if (!ended && changed()) {
        const Clock::time_point at = Clock::now();
        run.changedms = since(at);
        if (killus >= 0) {
            while (Clock::now() < at + std::chrono::microseconds(killus)) {}
            ended = waitpid(c.pid, &status, WNOHANG) == c.pid;
            if (!ended) {
                kill(c.pid, SIGKILL);
                run.killed = true;
            }
        }
    }
    while (!ended && !(ended = waitpid(c.pid, &status, WNOHANG) == c.pid) && Clock::now() < deadline) usleep(50);
    run.endedms = since(Clock::now());
    if (!ended) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, &status, 0);
    }
    if (ended && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    const std::string errors = ErrorOutput(c);
    if (!run.killed && run.status != 0) ADD_FAILURE() << "the save failed: " << errors;
    return run;
}

class SaveInterruptedTest : public SceneProgramTest {
protected:
    // Everything deleted, then Ctrl+S: the title says the scene `name` is modified, then saved.
    void EmptyAndSave(const std::string& name) {
        Keys(window_, "ctrl+a Delete");
        ASSERT_TRUE(WaitForTitle(name + "* - Rev Aruz", kStartMs)) << plat::DesktopWindowTitle(window_);
        Keys(window_, "ctrl+s");
        ASSERT_TRUE(WaitForTitle(name + " - Rev Aruz", kStartMs)) << TracedTexts(trace_)["box"];
    }
    void SetUp() override {
        SceneProgramTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);  // the second user reaches its files
        work_ = folder_ + "/work";
        cache_ = folder_ + "/cache";
        trace_ = folder_ + "/texts.trace";
        ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(cache_.c_str(), 0700), 0);
        env_ = {"XDG_RUNTIME_DIR=" + folder_, "XDG_CACHE_HOME=" + cache_, "REVARUZ_TEXT_TRACE=" + trace_};
    }
    void TearDown() override {
        if (immutable_) std::system(("chattr -i " + work_ + " 2>/dev/null").c_str());
        SceneProgramTest::TearDown();
    }
    // The old scene (verts with texts of 'a's) in `file`, and the new scene (texts of 'b's) in
    // `newscene`, whose save writes `newtext_`.
    void MakeScenes(int verts) {
        oldtext_ = BigScene('a', verts);
        newscene_ = folder_ + "/new.raz";
        WriteFile(newscene_, BigScene('b', verts));
        const std::string saved = folder_ + "/saved.raz";
        RunSave(newscene_, saved, -1, env_);
        newtext_ = FileBytes(saved);
        ASSERT_TRUE(IsSavedScene(newtext_));
        ASSERT_GT(newtext_.size(), oldtext_.size());
        std::filesystem::remove(saved);
    }
    // The second user's cache folder, where its copies go when the file's folder takes none.
    void GiveCacheToNobody() { ASSERT_EQ(chown(cache_.c_str(), kNobody, kNobody), 0); }
    // Starts the program on `file` and closes the boxes it shows until one names a copy; that
    // box's text, or what the program showed instead.
    std::string BoxOnOpen(const std::string& file) {
        std::filesystem::remove(trace_);
        program_ = Start({file}, env_);
        std::string box;
        for (int shown = 0; shown < 3 && box.find("did not finish") == std::string::npos; ++shown) {
            if (!CloseMessageBox()) break;
            box = TracedTexts(trace_)["box"];
        }
        return box;
    }

    std::string work_, cache_, trace_, newscene_, oldtext_, newtext_;
    std::vector<std::string> env_;
    bool immutable_ = false;
};

// Kills at moments spread over the write of a big file written in place: a file with a second
// link, and a file of the user in a folder that takes no new files, saved by another user. After
// every kill the old text or the new one stands whole, under the name or in a copy; the next
// save writes the new text whole and leaves the copy as it was.
TEST_F(SaveInterruptedTest, KilledInPlaceSavesNeverLoseTheOldText) {
    const bool seconduser = geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") == 0;
    if (!seconduser && std::getenv("CI")) FAIL() << "needs root and setpriv to save as another user";
    MakeScenes(12000);
    const std::string file = work_ + "/scene.raz", link = work_ + "/link.raz";
    const struct {
        const char* what;
        bool linked;  // else: nobody's file in root's folder
        int kills;
        std::string copies;  // where the copies go
    } cases[] = {
        {"a file with a second link", true, 16, work_},
        {"a file in a folder closed to its user", false, 6, cache_},
    };
    for (const auto& c : cases) {
        if (!c.linked && !seconduser) continue;
        std::filesystem::remove_all(work_);
        ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
        WriteFile(file, oldtext_);
        std::string as;
        if (c.linked) {
            ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
        } else {
            GiveCacheToNobody();
            ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
            as = kAsNobody;
        }
        // How long a save takes from its first change of the file to its end (where the change
        // went unseen, on a machine too busy to look in time, about what it takes here).
        const SaveRun whole = RunSave(newscene_, file, -1, env_, as);
        ASSERT_TRUE(FileBytes(file) == newtext_) << c.what;
        const double span = whole.changedms >= 0 ? whole.endedms - whole.changedms : 100;
        int killed = 0, mixed = 0;
        for (int k = 0; k < c.kills; ++k) {
            WriteFile(file, oldtext_);  // in place: the links stay
            std::filesystem::remove_all(cache_ + "/revaruz");
            for (const auto& e : std::filesystem::directory_iterator(work_))
                if (e.path() != file && e.path() != link) std::filesystem::remove(e.path());
            // Denser early, where the text is written: the rest is mostly the sync.
            const double f = static_cast<double>(k) / c.kills;
            const SaveRun run = RunSave(newscene_, file, static_cast<int64_t>(span * f * f * 1000), env_, as);
            killed += run.killed;
            const std::string now = FileBytes(file);
            const std::vector<std::string> kept = FilesHolding(c.copies, oldtext_, {file, link});
            mixed += now != oldtext_ && now != newtext_;
            EXPECT_TRUE(now == oldtext_ || now == newtext_ || !kept.empty())
                << c.what << ", kill " << k << " at " << span * f * f << " ms: the old text is lost";
            for (const std::string& copy : NamedCopies(c.copies))
                EXPECT_TRUE(FileBytes(copy) == oldtext_) << c.what << ", kill " << k << ": " << copy << " is not whole";
            RunSave(newscene_, file, -1, env_, as);
            EXPECT_TRUE(FileBytes(file) == newtext_) << c.what << ", kill " << k << ": the next save";
            for (const std::string& copy : kept)
                EXPECT_TRUE(FileBytes(copy) == oldtext_) << c.what << ", kill " << k << ": the next save took " << copy;
        }
        EXPECT_GT(killed, 0) << c.what << ": no kill came while a save ran";
        std::printf("%s: %d of %d kills during the save, %d left the file neither old nor new; a save %.1f ms\n", c.what,
                    killed, c.kills, mixed, span);
    }
}

// A killed save's copy is named by the next open, in a box: beside the file, and in the cache
// folder for a file whose folder takes no new files (opened by its owner, of the same cache).
TEST_F(SaveInterruptedTest, TheNextOpenNamesTheCopyAKilledSaveLeft) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const bool seconduser = geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") == 0;
    if (!seconduser && std::getenv("CI")) FAIL() << "needs root and setpriv to save as another user";
    MakeScenes(8000);
    const std::string file = work_ + "/scene.raz", link = work_ + "/link.raz";
    for (bool linked : {true, false}) {
        if (!linked && !seconduser) continue;
        std::filesystem::remove_all(work_);
        ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
        WriteFile(file, oldtext_);
        std::string as;
        if (linked) {
            ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
        } else {
            GiveCacheToNobody();
            ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
            as = kAsNobody;
        }
        std::vector<std::string> copies;
        for (int attempt = 0; attempt < 5 && copies.empty(); ++attempt) {
            WriteFile(file, oldtext_);
            RunSave(newscene_, file, 0, env_, as);
            copies = NamedCopies(linked ? work_ : cache_);
        }
        ASSERT_EQ(copies.size(), 1u) << "linked " << linked << ": no kill left a copy";
        EXPECT_TRUE(FileBytes(copies[0]) == oldtext_) << "the copy is not whole";
        EXPECT_EQ(BoxOnOpen(file), "Rev Aruz: A save of '" + file +
                                       "' did not finish. The scene as it was before is kept in:\\n" + copies[0])
            << "linked " << linked;
        EndProgram(program_, SIGKILL, 5000);
        program_ = Child{};
    }
}

// A copy standing beside the file, as an earlier save left it: the scene opens, and the box says
// where the copy is, a box for each open.
TEST_F(SaveInterruptedTest, AnOpenNamesEveryCopyBesideTheFile) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string first = scene_ + kSaveCopySuffix, second = scene_ + kSaveCopySuffix + "2";
    WriteFile(first, "the scene before a save");
    WriteFile(second, "the scene before another save");
    WriteFile(scene_ + kSaveTempSuffix, "half of a new scene");  // no copy of the old text
    for (int open = 0; open < 2; ++open) {
        const std::string box = BoxOnOpen(scene_);
        EXPECT_EQ(box, "Rev Aruz: A save of '" + scene_ + "' did not finish. The scene as it was before is kept in:\\n" +
                           first + "\\n" + second)
            << "open " << open;
        window_ = WaitForProgram(program_, "grid - Rev Aruz", kStartMs);
        EXPECT_NE(window_, 0u) << "the scene did not open: " << ErrorOutput(program_);
        EndProgram(program_, SIGKILL, 5000);
        program_ = Child{};
    }
}

// The copies at the names a save uses, as an earlier save or the user left them, stay as they
// were, for a file written in place (a second link) and for one replaced by a new file; a killed
// save's unfinished file goes.
TEST_F(SaveInterruptedTest, AnEarlierCopyOutlivesASave) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string link = folder_ + "/link.raz";
    const std::string unfinished = scene_ + kSaveTempSuffix;
    const std::string planted[] = {scene_ + kSaveCopySuffix, scene_ + kSaveCopySuffix + "2"};
    for (bool linked : {true, false}) {
        for (const std::string& p : planted) WriteFile(p, "precious " + p);
        WriteFile(unfinished, "half of a new scene");
        if (linked) {
            ASSERT_EQ(::link(scene_.c_str(), link.c_str()), 0);
        }
        EXPECT_NE(BoxOnOpen(scene_).find("did not finish"), std::string::npos) << "the open named no copy";
        window_ = WaitForProgram(program_, "grid - Rev Aruz", kStartMs);
        ASSERT_NE(window_, 0u) << ErrorOutput(program_);
        ASSERT_NO_FATAL_FAILURE(EmptyAndSave("grid"));
        for (const std::string& p : planted) EXPECT_EQ(FileBytes(p), "precious " + p) << "linked " << linked;
        EXPECT_FALSE(std::filesystem::exists(unfinished)) << "linked " << linked;
        EXPECT_TRUE(IsSavedScene(FileBytes(scene_))) << "linked " << linked;
        if (linked) {
            EXPECT_EQ(FileBytes(link), FileBytes(scene_)) << "the links were split";
        }
        int left = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder_))
            left += e.path().filename().string().rfind("grid.raz", 0) == 0;
        EXPECT_EQ(left, 3) << "linked " << linked << ": the save left a file of its own";
        EndProgram(program_, SIGKILL, 5000);
        program_ = Child{};
        std::filesystem::remove(link);
        std::filesystem::copy_file(ProgramPath("scenes/grid.raz"), scene_, std::filesystem::copy_options::overwrite_existing);
    }
}

// A file its user may write, in a folder where the user may make no file: the save writes the
// file in place, keeps its owner and links, and leaves nothing beside it or in the cache folder,
// where its copy of the old text stood meanwhile.
TEST_F(SaveInterruptedTest, AnotherUsersWritableFileInAFolderOfRootsIsSaved) {
    NEED_SECOND_USER();
    const std::string file = work_ + "/scene.raz", link = work_ + "/link.raz";
    std::filesystem::copy_file(scene_, file);
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    GiveCacheToNobody();
    for (bool linked : {false, true}) {
        if (linked) {
            ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
        }
        const SaveRun run = RunSave(scene_, file, -1, env_, kAsNobody);
        EXPECT_EQ(run.status, 0) << "linked " << linked;
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody) << "linked " << linked;
        EXPECT_EQ(st.st_nlink, linked ? 2u : 1u);
        EXPECT_TRUE(IsSavedScene(FileBytes(file))) << "linked " << linked;
        if (linked) {
            EXPECT_EQ(FileBytes(link), FileBytes(file));
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work_), {}), linked ? 2 : 1)
            << "linked " << linked << ": a file was left beside";
        EXPECT_TRUE(NamedCopies(cache_).empty()) << "linked " << linked << ": the copy was left in the cache folder";
        WriteFile(file, FileBytes(scene_));
    }
}

// The same through the program, Ctrl+S, for a folder nobody may change (chattr +i).
TEST_F(SaveInterruptedTest, CtrlSSavesAFileInAnImmutableFolder) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string file = work_ + "/scene.raz";
    std::filesystem::copy_file(scene_, file);
    program_ = Start({file}, env_);
    window_ = WaitForProgram(program_, "scene - Rev Aruz", kStartMs);
    ASSERT_NE(window_, 0u) << ErrorOutput(program_);
    if (std::system(("chattr +i " + work_ + " 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no chattr +i here";
    immutable_ = true;
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    ASSERT_NO_FATAL_FAILURE(EmptyAndSave("scene"));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino);
    const std::string saved = FileBytes(file);
    EXPECT_TRUE(IsSavedScene(saved));
    EXPECT_LT(saved.size(), FileBytes(scene_).size()) << "the verts are still there";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work_), {}), 1) << "a file was left beside";
    EXPECT_TRUE(NamedCopies(cache_).empty()) << "the copy was left in the cache folder";
}

// Saves killed early, while their own files beside the file are being written: a file written in
// place (a second link) and one replaced by a new file. What they leave is never the only text, and
// the next save of the file removes it; the whole copies of the old text stay.
TEST_F(SaveInterruptedTest, EarlyKilledSavesLeaveNothingBehindTheNextSave) {
    MakeScenes(4000);
    const std::string file = work_ + "/scene.raz", link = work_ + "/link.raz";
    const std::string name = "scene.raz";
    for (bool linked : {true, false}) {
        std::filesystem::remove_all(work_);
        ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
        WriteFile(file, oldtext_);
        if (linked) {
            ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
        }
        int killed = 0;
        for (int k = 0; k < 15; ++k) {
            const SaveRun run = RunSave(newscene_, file, k * 200, env_, "", kFromNewFile);
            killed += run.killed;
            const std::string now = FileBytes(file);
            EXPECT_TRUE(now == oldtext_ || now == newtext_ || !FilesHolding(work_, oldtext_, {file, link}).empty())
                << "linked " << linked << ", kill " << k << ": the old text is lost";
            WriteFile(file, oldtext_);
        }
        EXPECT_GT(killed, 0) << "linked " << linked << ": no kill came while a save ran";
        std::vector<std::string> copies = NamedCopies(work_);
        std::sort(copies.begin(), copies.end());
        RunSave(newscene_, file, -1, env_);
        EXPECT_TRUE(FileBytes(file) == newtext_) << "linked " << linked;
        EXPECT_EQ(NamesStarting(work_, name + kSaveTempSuffix), std::vector<std::string>{})
            << "linked " << linked << ": after " << killed << " kills and a save";
        std::vector<std::string> after = NamedCopies(work_);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, copies) << "linked " << linked << ": the whole copies did not stay";
        for (const std::string& copy : copies) EXPECT_TRUE(FileBytes(copy) == oldtext_) << copy;
    }
}

// Two programs save one file with a second link at the same moment, round after round: after each
// the file holds one of the two texts whole, every save that says it saved did, and no copy stays.
TEST_F(SaveInterruptedTest, TwoSavesOfOneFileAtOnceLeaveOneTextWhole) {
    const std::string file = work_ + "/scene.raz", link = work_ + "/link.raz";
    const std::string scenes[2] = {folder_ + "/a.raz", folder_ + "/b.raz"};
    std::string texts[2];
    // Texts of two lengths: the shorter one's end cuts the longer one where the two writes cross.
    for (int i = 0; i < 2; ++i) {
        WriteFile(scenes[i], BigScene(i ? 'b' : 'a', i ? 1500 : 3000));
        RunSave(scenes[i], file, -1, env_);
        texts[i] = FileBytes(file);
        ASSERT_TRUE(IsSavedScene(texts[i]));
        std::filesystem::remove(file);
    }
    WriteFile(file, BigScene('o', 1500));
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    int mixed = 0, bothsaved = 0, refused = 0;
    constexpr int kRounds = 140;
    for (int round = 0; round < kRounds; ++round) {
        Child saves[2];
        for (int i = 0; i < 2; ++i)
            saves[i] = Start({"--load", scenes[i], "--frames", "0", "--save", file}, env_, "",
                             {"/bin/sh", "-c", "exec '" + ProgramPath("physbench") + "' \"$@\""});
        int saved = 0;
        for (Child& c : saves) {
            const int status = WaitExit(c, 60000);
            if (status == 0) ++saved;
            else EXPECT_NE(ErrorOutput(c).find("unable to save file"), std::string::npos) << status << ErrorOutput(c);
        }
        const std::string now = FileBytes(file);
        const bool whole = now == texts[0] || now == texts[1];
        mixed += !whole;
        bothsaved += saved == 2;
        refused += saved < 2;
        EXPECT_TRUE(whole) << "round " << round << ": neither text whole, " << saved << " saves said they saved";
        EXPECT_GT(saved, 0) << "round " << round;
        EXPECT_EQ(FileBytes(link), now) << "round " << round << ": the links were split";
        EXPECT_EQ(NamedCopies(work_), std::vector<std::string>{}) << "round " << round;
        if (!whole) WriteFile(file, texts[0]);
    }
    std::printf("%d rounds: %d with both saves done, %d with one refused, %d left neither text whole\n", kRounds,
                bothsaved, refused, mixed);
}

// A copy beside the file is named by an open through any of the file's names in the folder, and
// only for that file; a copy in the cache folder is named only for the file it was made of, not for
// another file that has come to have the same device and inode.
TEST_F(SaveInterruptedTest, AnOpenNamesTheCopiesOfThatFileThroughAnyLink) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string f = work_ + "/f.raz", g = work_ + "/g.raz", other = work_ + "/other.raz";
    std::filesystem::copy_file(scene_, f);
    ASSERT_EQ(::link(f.c_str(), g.c_str()), 0);
    std::filesystem::copy_file(scene_, other);
    const std::string copy = f + kSaveCopySuffix;
    WriteFile(copy, "the scene before a save");
    // As a killed save of a.raz left it, before a.raz went and other.raz came to its inode.
    struct stat st {};
    ASSERT_EQ(stat(other.c_str(), &st), 0);
    const std::string saves = cache_ + "/revaruz/saves";
    std::filesystem::create_directories(saves);
    const std::string identity = saves + "/" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-";
    WriteFile(identity + "a.raz" + kSaveCopySuffix, "a.raz before a save");
    // And as one made with the record of its file's path beside it.
    WriteFile(identity + "other.raz" + kSaveCopySuffix, "a.raz, then renamed, before a save");
    WriteFile(identity + "other.raz" + kSaveCopySuffix + ".path", work_ + "/a.raz\n");
    const struct {
        std::string open;
        bool named;
    } cases[] = {{f, true}, {g, true}, {other, false}};
    for (const auto& c : cases) {
        std::filesystem::remove(trace_);
        program_ = Start({c.open}, env_);
        const std::string title = std::filesystem::path(c.open).stem().string() + " - Rev Aruz";
        if (c.named) {
            EXPECT_EQ(WaitForShownBox(program_.pid, trace_, 0, kStartMs),
                      "Rev Aruz: A save of '" + c.open + "' did not finish. The scene as it was before is kept in:\\n" +
                          copy)
                << c.open;
            EXPECT_TRUE(CloseMessageBox()) << c.open;
        }
        window_ = WaitForProgram(program_, title, kStartMs);
        EXPECT_NE(window_, 0u) << c.open << ": " << ErrorOutput(program_);
        EXPECT_EQ(TracedBoxes(trace_).size(), c.named ? 1u : 0u) << c.open;
        EndProgram(program_, SIGKILL, 5000);
        program_ = Child{};
    }
}

// A thousand copies beside a file with a second link: the open's box names a few of them and
// counts the rest, and fits the screen; a save of the file still succeeds and leaves them all.
TEST_F(SaveInterruptedTest, AThousandCopiesNeitherStopASaveNorOutgrowTheScreen) {
    if (!HaveViewTools()) GTEST_SKIP() << "xdotool or xwininfo is not installed";
    const std::string link = folder_ + "/link.raz";
    ASSERT_EQ(::link(scene_.c_str(), link.c_str()), 0);
    constexpr int kCopies = 999;
    for (int n = 1; n <= kCopies; ++n)
        WriteFile(scene_ + kSaveCopySuffix + (n > 1 ? std::to_string(n) : ""), "copy " + std::to_string(n));
    std::filesystem::remove(trace_);
    program_ = Start({scene_}, env_);
    const std::string box = WaitForShownBox(program_.pid, trace_, 0, kStartMs);
    EXPECT_EQ(box.rfind("Rev Aruz: A save of '" + scene_ + "' did not finish.", 0), 0u) << box.substr(0, 200);
    EXPECT_NE(box.find(scene_ + kSaveCopySuffix + "999"), std::string::npos) << "the newest copy is not named";
    EXPECT_LT(std::count(box.begin(), box.end(), '\\'), 12) << box.substr(0, 400);
    EXPECT_NE(box.find("994"), std::string::npos) << "no count of the copies not named: " << box.substr(0, 400);
    const uint32_t shown = FindShownBox(program_.pid, "Rev Aruz");
    ASSERT_NE(shown, 0u);
    // The place and size xwininfo gives a window: x, y, width, height.
    auto geometry = [](const std::string& which) {
        std::vector<int> g(4, -1);
        const char* keys[] = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
        std::istringstream info(CommandOutput("xwininfo " + which + " 2>/dev/null"));
        for (std::string line; std::getline(info, line);)
            for (int k = 0; k < 4; ++k)
                if (const size_t at = line.find(keys[k]); at != std::string::npos)
                    g[k] = std::atoi(line.c_str() + at + std::strlen(keys[k]));
        return g;
    };
    const std::vector<int> b = geometry("-id " + std::to_string(shown)), screen = geometry("-root");
    const int x = b[0], y = b[1], width = b[2], height = b[3], screenwidth = screen[2], screenheight = screen[3];
    ASSERT_GT(screenheight, 0);
    EXPECT_TRUE(x >= 0 && y >= 0 && x + width <= screenwidth && y + height <= screenheight)
        << "the box " << width << "x" << height << "+" << x << "+" << y << " on a screen of " << screenwidth << "x"
        << screenheight;
    ASSERT_TRUE(CloseMessageBox());
    window_ = WaitForProgram(program_, "grid - Rev Aruz", kStartMs);
    ASSERT_NE(window_, 0u) << ErrorOutput(program_);
    ASSERT_NO_FATAL_FAILURE(EmptyAndSave("grid"));
    EXPECT_TRUE(IsSavedScene(FileBytes(scene_)));
    EXPECT_EQ(FileBytes(link), FileBytes(scene_));
    EXPECT_EQ(NamesStarting(folder_, std::string("grid.raz") + kSaveCopySuffix).size(), static_cast<size_t>(kCopies));
    EXPECT_EQ(FileBytes(scene_ + kSaveCopySuffix + "999"), "copy 999");
}

// A copy at the highest number a copy's name takes, planted beside a file with a second link: the
// save in place still finds a name for its own copy, and saves.
TEST_F(SaveInterruptedTest, ACopyAtTheHighestNumberDoesNotStopASave) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string link = folder_ + "/link.raz", planted = scene_ + kSaveCopySuffix + "99999999";
    ASSERT_EQ(::link(scene_.c_str(), link.c_str()), 0);
    WriteFile(planted, "planted");
    EXPECT_NE(BoxOnOpen(scene_).find(planted), std::string::npos) << "the open did not name the planted copy";
    window_ = WaitForProgram(program_, "grid - Rev Aruz", kStartMs);
    ASSERT_NE(window_, 0u) << ErrorOutput(program_);
    ASSERT_NO_FATAL_FAILURE(EmptyAndSave("grid"));
    EXPECT_TRUE(IsSavedScene(FileBytes(scene_)));
    EXPECT_EQ(FileBytes(link), FileBytes(scene_));
    EXPECT_EQ(FileBytes(planted), "planted");
    EXPECT_EQ(NamesStarting(folder_, std::string("grid.raz") + kSaveCopySuffix),
              std::vector<std::string>{std::string("grid.raz") + kSaveCopySuffix + "99999999"});
}

// Two names too long for a save's marks beside them, the same up to their last few bytes: a killed
// save of each leaves a copy of its own, and each open names its own copy alone.
TEST_F(SaveInterruptedTest, LongNamesSharingTheirStartKeepCopiesOfTheirOwn) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    MakeScenes(8000);
    const std::string files[] = {work_ + "/" + std::string(245, 'x') + "A.raz",
                                 work_ + "/" + std::string(245, 'x') + "B.raz"};
    const std::string texts[] = {oldtext_, BigScene('c', 8000)};
    std::string copyof[2];
    for (int i = 0; i < 2; ++i) {
        WriteFile(files[i], texts[i]);
        ASSERT_EQ(::link(files[i].c_str(), (work_ + "/link" + std::to_string(i) + ".raz").c_str()), 0);
        const std::vector<std::string> before = NamedCopies(work_);
        std::vector<std::string> made;
        for (int attempt = 0; attempt < 5 && made.empty(); ++attempt) {
            WriteFile(files[i], texts[i]);
            RunSave(newscene_, files[i], 0, env_);
            for (const std::string& c : NamedCopies(work_))
                if (std::find(before.begin(), before.end(), c) == before.end()) made.push_back(c);
        }
        ASSERT_EQ(made.size(), 1u) << files[i] << ": no kill left a copy";
        EXPECT_TRUE(FileBytes(made[0]) == texts[i]) << made[0] << " does not hold the old text of " << files[i];
        copyof[i] = made[0];
    }
    EXPECT_NE(copyof[0], copyof[1]);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(BoxOnOpen(files[i]), "Rev Aruz: A save of '" + files[i] +
                                           "' did not finish. The scene as it was before is kept in:\\n" + copyof[i]);
        EndProgram(program_, SIGKILL, 5000);
        program_ = Child{};
    }
}

// A pipe planted as the record beside a cache copy of the file: the open neither waits on it nor
// takes the copy for the file's.
TEST_F(SaveInterruptedTest, APipeAsACacheCopysRecordDoesNotHoldTheOpen) {
    struct stat st {};
    ASSERT_EQ(stat(scene_.c_str(), &st), 0);
    const std::string saves = cache_ + "/revaruz/saves";
    std::filesystem::create_directories(saves);
    const std::string copy = saves + "/" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-grid.raz" +
                             kSaveCopySuffix;
    WriteFile(copy, "planted");
    ASSERT_EQ(mkfifo((copy + ".path").c_str(), 0600), 0);
    std::filesystem::remove(trace_);
    program_ = Start({scene_}, env_);
    window_ = WaitForProgram(program_, "grid - Rev Aruz", kStartMs);
    ASSERT_NE(window_, 0u) << ErrorOutput(program_);
    socket_ = folder_ + "/revaruz/RevAruzParent.sock";
    EXPECT_NE(Ask("app+401"), INT64_MIN) << "the program does not answer";
    EXPECT_EQ(TracedBoxes(trace_).size(), 0u) << TracedTexts(trace_)["box"];
}

// A killed first save of a new name left its unfinished files: the next save of the name, once it
// has made the file, removes them.
TEST_F(SaveInterruptedTest, AFirstSaveOfANewNameRemovesWhatAKilledOneLeft) {
    MakeScenes(100);
    const std::string file = work_ + "/fresh.raz";
    const std::string left[] = {file + kSaveTempSuffix, file + kSaveTempSuffix + "0123abcd"};
    for (const std::string& l : left) WriteFile(l, "half of a new scene");
    RunSave(newscene_, file, -1, env_);
    EXPECT_TRUE(FileBytes(file) == newtext_);
    EXPECT_EQ(NamesStarting(work_, std::string("fresh.raz") + kSaveTempSuffix), std::vector<std::string>{});
}

// The cache folder of copies, for a file whose folder takes no new files, in a cache folder others
// may write (as /tmp is): a link planted at it or in it, a file at its name, or a folder of another
// user refuses the save with the reason, and nothing is written where they lead.
TEST_F(SaveInterruptedTest, APlantedCacheFolderRefusesTheSave) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string file = work_ + "/scene.raz", elsewhere = folder_ + "/elsewhere";
    std::filesystem::copy_file(scene_, file);
    ASSERT_EQ(chmod(cache_.c_str(), 01777), 0);
    program_ = Start({file}, env_);
    window_ = WaitForProgram(program_, "scene - Rev Aruz", kStartMs);
    ASSERT_NE(window_, 0u) << ErrorOutput(program_);
    if (std::system(("chattr +i " + work_ + " 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no chattr +i here";
    immutable_ = true;
    const std::string before = FileBytes(file);
    Keys(window_, "ctrl+a Delete");
    ASSERT_TRUE(WaitForTitle("scene* - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    const std::string revaruz = cache_ + "/revaruz", saves = revaruz + "/saves";
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string folder, reason;
    } cases[] = {
        {"a link at revaruz", [&] { symlink(elsewhere.c_str(), revaruz.c_str()); }, revaruz, "is a link"},
        {"a link at saves", [&] { mkdir(revaruz.c_str(), 0700); symlink(elsewhere.c_str(), saves.c_str()); }, saves,
         "is a link"},
        {"a file at revaruz", [&] { WriteFile(revaruz, "a file"); }, revaruz, "is not a folder"},
        {"another user's revaruz",
         [&] { mkdir(revaruz.c_str(), 0777); chmod(revaruz.c_str(), 0777); chown(revaruz.c_str(), kNobody, kNobody); },
         revaruz, "belongs to another user"},
        {"another user's saves",
         [&] { mkdir(revaruz.c_str(), 0700); mkdir(saves.c_str(), 0777); chmod(saves.c_str(), 0777);
               chown(saves.c_str(), kNobody, kNobody); },
         saves, "belongs to another user"},
    };
    size_t boxes = 0;
    for (const auto& c : cases) {
        std::filesystem::remove_all(revaruz);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(elsewhere + "/saves");
        c.plant();
        Keys(window_, "ctrl+s");
        const std::string box = WaitForShownBox(program_.pid, trace_, boxes, 15000);
        EXPECT_EQ(box.rfind("Rev Aruz: Unable to save file '" + file + "'.\\n", 0), 0u) << c.what << ": " << box;
        EXPECT_NE(box.find("'" + c.folder + "' " + c.reason), std::string::npos) << c.what << ": " << box;
        if (!box.empty()) {
            ++boxes;
            EXPECT_TRUE(CloseMessageBox()) << c.what;
        }
        EXPECT_TRUE(FileBytes(file) == before) << c.what << ": the file changed";
        EXPECT_EQ(plat::DesktopWindowTitle(window_), "scene* - Rev Aruz") << c.what;
        std::error_code ignored;
        EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(elsewhere, ignored), {}), 1)
            << c.what << ": a file was made where the link leads";
    }
}

}  // namespace
