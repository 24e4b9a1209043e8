// What a save finds at its path: a named pipe or a device node is refused and stays; a file with
// other links, or another user's file, keeps its links and its owner; and a refused save says
// the system's reason under its message.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "e2e/program.h"
#include "e2e/scene_program.h"
#include "save/write.h"

namespace {

using namespace e2e;

// The text has to start at offset 3, behind three bytes that are not compared. A file that starts
// with the text itself gives 0 and one without it gives npos, so both count as not saved.
bool IsSavedScene(const std::string& path) { return FileBytes(path).find("Rev Aruz scene 2.3") == 3; }

// Tests that drive the window call StartAndEmpty, press ctrl+s and then read either the title or
// RefusalShown. The physbench tests leave program_ and window_ alone and judge by exit status and
// output.
class SaveOntoTest : public SceneProgramTest {
protected:
    void SetUp() override {
        SceneProgramTest::SetUp();
        // A skip raised in the base SetUp leaves that function alone, so this one has to stop by
        // itself.
        if (IsSkipped()) return;
        trace_ = folder_ + "/texts.trace";
    }
    void TearDown() override {
        // The program is killed before the unmount because it may still be using the scene under
        // mount_. MNT_DETACH takes the mount out of the tree even while something holds it busy.
        EndProgram(program_, SIGKILL, 5000);
        if (!mount_.empty()) umount2(mount_.c_str(), MNT_DETACH);
        SceneProgramTest::TearDown();
    }
    // Starts the program on `scene` and empties the scene: there is something to save.
    void StartAndEmpty(const std::string& scene) {
        program_ = Start({scene}, {"XDG_RUNTIME_DIR=" + folder_, "REVARUZ_TEXT_TRACE=" + trace_});
        window_ = WaitForProgram(program_, "grid - Rev Aruz", kStartMs);
        ASSERT_NE(window_, 0u) << ErrorOutput(program_);
        // The star in the title shows that the deletion has arrived, so a ctrl+s sent after this
        // has a change to save.
        Keys(window_, "ctrl+a Delete");
        ASSERT_TRUE(WaitForTitle("grid* - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    }
    // The box of a refused save, closed; its text with the line breaks as "\n".
    std::string RefusalShown() {
        // When no box can be closed, the words "no box" fail the caller's comparison and show up
        // in its message.
        if (!CloseMessageBox()) return "no box";
        return TracedTexts(trace_)["box"];
    }
    // A small file system of its own at `mount_`, or false when this user may not mount one.
    bool MountSmallFolder() {
        const std::string at = folder_ + "/small";
        std::filesystem::create_directory(at);
        if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k") != 0) return false;
        // Set after the mount has succeeded, so that TearDown does not unmount a folder that was
        // never mounted.
        mount_ = at;
        return true;
    }
    std::string Physbench(const std::string& args, int* status) {
        // Opening a pipe for writing can block until a reader comes, so the time limit turns a
        // hang into a failed status. Error output is merged in because the tests search it for the
        // refusal.
        return CommandOutput("timeout -s KILL 30 " + ProgramPath("physbench") + " " + args + " 2>&1", status);
    }

    // An empty mount_ means that nothing is mounted.
    std::string trace_, mount_;
};

TEST_F(SaveOntoTest, ANamedPipeOrADeviceNodeAtTheScenesPathIsRefusedAndStays) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const struct {
        const char* what;
        mode_t type;
    } cases[] = {{"a named pipe", S_IFIFO}, {"a device node", S_IFCHR}};
    // The program opens the scene, then finds the node in its place.
    StartAndEmpty(scene_);
    for (const auto& c : cases) {
        if (c.type == S_IFCHR && geteuid() != 0) continue;  // only root makes device nodes
        // The first pass removes the scene file itself, a later one the node left by the pass
        // before; mknod fails on a path that exists.
        ASSERT_EQ(unlink(scene_.c_str()), 0);
        ASSERT_EQ(mknod(scene_.c_str(), c.type | 0666, c.type == S_IFCHR ? makedev(1, 3) : 0), 0) << c.what;
        Keys(window_, "ctrl+s");
        const std::string box = RefusalShown();
        EXPECT_EQ(box, "Rev Aruz: Unable to save file '" + scene_ + "'.\\nNot a regular file") << c.what;
        struct stat st;
        // lstat looks at the path itself, so a link put there would not pass for the node it
        // points to.
        ASSERT_EQ(lstat(scene_.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.what << " was replaced";
        // The star must stay after a refusal: the scene still counts as unsaved, and the next case
        // can save again from the same program.
        EXPECT_TRUE(WaitForTitle("grid* - Rev Aruz", 5000)) << c.what << ": " << plat::DesktopWindowTitle(window_);
    }
}

TEST_F(SaveOntoTest, PhysbenchRefusesToSaveOntoANamedPipe) {
    const std::string pipe = folder_ + "/f.raz";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    int status = -1;
    const std::string out = Physbench("--load " + scene_ + " --frames 0 --save " + pipe, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("unable to save file '" + pipe + "': Not a regular file"), std::string::npos) << out;
    struct stat st;
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
}

TEST_F(SaveOntoTest, ASceneWithASecondLinkKeepsIt) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string other = folder_ + "/other.raz";
    ASSERT_EQ(link(scene_.c_str(), other.c_str()), 0);
    // Read before the save, since both names lead to the same content and the old size would be
    // lost afterwards.
    const std::string original = FileBytes(scene_);
    StartAndEmpty(scene_);
    Keys(window_, "ctrl+s");
    ASSERT_TRUE(WaitForTitle("grid - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    struct stat a, b;
    ASSERT_EQ(stat(scene_.c_str(), &a), 0);
    ASSERT_EQ(stat(other.c_str(), &b), 0);
    // A save that renamed a new file over the path would give scene_ a new inode and leave the old
    // one to the other link.
    EXPECT_EQ(a.st_ino, b.st_ino) << "the save split the links";
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_TRUE(IsSavedScene(other)) << FileBytes(other).substr(0, 80);
    EXPECT_LT(FileBytes(other).size(), original.size()) << "the other link does not show the saved scene";
    EXPECT_FALSE(std::filesystem::exists(scene_ + kSaveTempSuffix)) << "the save's file was left beside";
    EXPECT_FALSE(std::filesystem::exists(scene_ + kSaveCopySuffix)) << "the old text was left beside";
}

// Another user, in a shared folder whose files belong to its group, saves over a file of that
// folder that has a second link.
TEST_F(SaveOntoTest, AnotherUsersSaveKeepsTheFilesOwnerGroupAndLinks) {
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and setpriv to save as another user";
    constexpr uid_t kUser = 65534;
    constexpr gid_t kGroup = 4242;
    const std::string shared = folder_ + "/shared", file = shared + "/f.raz", other = shared + "/g.raz";
    // The other user must be able to pass through the folder and read the scene it loads.
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(scene_.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(shared.c_str(), 0775), 0);
    ASSERT_EQ(chown(shared.c_str(), 0, kGroup), 0);
    // mkdir's mode is cut by the umask, for example 0775 to 0755 under 022, so the mode is set
    // again here. The leading 2 makes new files in the folder take its group.
    ASSERT_EQ(chmod(shared.c_str(), 02775), 0);
    { std::ofstream(file) << "the old scene"; }
    ASSERT_EQ(chown(file.c_str(), 0, kGroup), 0);
    // The saving user is not the owner and gets write access through the group digit, 6.
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    int status = -1;
    const std::string as = "--reuid=" + std::to_string(kUser) + " --regid=" + std::to_string(kGroup) + " --clear-groups";
    const std::string out = CommandOutput("cd " + shared + " && timeout -s KILL 30 setpriv " + as + " " +
                                              ProgramPath("physbench") + " --load " + scene_ + " --frames 0 --save " +
                                              file + " 2>&1",
                                          &status);
    ASSERT_EQ(status, 0) << out;
    struct stat a, b;
    ASSERT_EQ(stat(file.c_str(), &a), 0);
    ASSERT_EQ(stat(other.c_str(), &b), 0);
    // A new file put in place by that user would belong to 65534 instead of 0.
    EXPECT_EQ(a.st_uid, 0u) << "the file changed owner";
    EXPECT_EQ(a.st_gid, kGroup);
    EXPECT_EQ(a.st_mode & 07777, 0664u);
    EXPECT_EQ(a.st_ino, b.st_ino) << "the save split the links";
    EXPECT_TRUE(IsSavedScene(other)) << FileBytes(other).substr(0, 80);

    // Where the user may neither write the file nor the folder, the refusal says so.
    ASSERT_EQ(chmod(shared.c_str(), 0755), 0);
    // The group digits are now 5 on the folder and 4 on the file, so the user can neither create a
    // file beside it nor write into it.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    const std::string refused = CommandOutput("cd " + shared + " && timeout -s KILL 30 setpriv " + as + " " +
                                                  ProgramPath("physbench") + " --load " + scene_ +
                                                  " --frames 0 --save " + file + " 2>&1",
                                              &status);
    EXPECT_EQ(status, 1) << refused;
    EXPECT_NE(refused.find("unable to save file '" + file + "': Permission denied"), std::string::npos) << refused;
}

TEST_F(SaveOntoTest, ARefusedSaveSaysWhyOnASecondLine) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const struct {
        const char* what;
        const char* reason;
        // Runs once the program has loaded and emptied the scene, so the trouble is met by the
        // save and not by the loading.
        std::function<void(const std::string& folder)> spoil;
    } cases[] = {
        {"a full folder", "No space left on device",
         [](const std::string& folder) {
             // dd writes until the file system is full and then ends with an error, which is the
             // wanted outcome, so its result is not checked.
             std::system(("dd if=/dev/zero of=" + folder + "/filler bs=4k > /dev/null 2>&1").c_str());
         }},
        {"a read-only folder", "Read-only file system",
         [](const std::string& folder) {
             ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=256k"), 0);
         }},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh mount, so the filler of the first does not reach the second.
        if (!MountSmallFolder()) GTEST_SKIP() << "cannot mount a small file system here";
        const std::string scene = mount_ + "/grid.raz";
        std::filesystem::copy_file(scene_, scene);
        const std::string before = FileBytes(scene);
        StartAndEmpty(scene);
        c.spoil(mount_);
        Keys(window_, "ctrl+s");
        EXPECT_EQ(RefusalShown(), "Rev Aruz: Unable to save file '" + scene + "'.\\n" + c.reason) << c.what;
        EXPECT_EQ(FileBytes(scene), before) << c.what << ": the old scene was changed";
        EndProgram(program_, SIGKILL, 5000);
        // The ended program is forgotten, so TearDown does not try to end it again if the test
        // stops before the next start.
        program_ = Child{};
        ASSERT_EQ(umount2(mount_.c_str(), MNT_DETACH), 0);
        // Cleared once unmounted, for the same reason as in TearDown; the removal after it then
        // meets a plain folder instead of a mount point, which could not be removed.
        mount_.clear();
        std::filesystem::remove_all(folder_ + "/small");
    }
}

}  // namespace
