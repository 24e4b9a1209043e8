// Paths longer than a kilobyte reach the file they name, from the command line and from the Open
// dialog, and a save goes back to that same file; a path past the system's limit is refused with
// the whole path in the message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/program.h"
#include "e2e/scene_program.h"
#include "save/files.h"

namespace {

using namespace e2e;

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class LongPathsTest : public SceneProgramTest {
protected:
    void SetUp() override {
        SceneProgramTest::SetUp();
        if (IsSkipped()) return;
        trace_ = folder_ + "/texts.trace";
        // Folders of 150-byte names, then a scene name that takes the path to 1,100 bytes: the
        // first kilobyte of the path ends inside that name.
        std::string folder = folder_;
        while (folder.size() + 151 < 1000) folder += "/" + std::string(150, 'd');
        std::filesystem::create_directories(folder);
        long_ = folder + "/" + std::string(1100 - folder.size() - 5, 'n') + ".raz";
        std::filesystem::copy_file(scene_, long_);
        std::filesystem::copy_file(scene_, long_.substr(0, 1024));
    }
    void StartWith(const std::string& path) { program_ = Start({path}, {"XDG_RUNTIME_DIR=" + folder_, "REVARUZ_TEXT_TRACE=" + trace_}); }
    std::string Title(const std::string& path) { return std::string(FileTitle(path.c_str())) + " - Rev Aruz"; }

    std::string trace_, long_;
};

TEST_F(LongPathsTest, APathGivenOnTheCommandLineOpensAndSavesTheFileItNames) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string cut = FileBytes(long_.substr(0, 1024));
    StartWith(long_);
    window_ = WaitForProgram(program_, Title(long_), kStartMs);
    ASSERT_NE(window_, 0u) << "not the named file's title: " << ErrorOutput(program_);
    Keys(window_, "ctrl+a Delete");
    ASSERT_TRUE(WaitForTitle(FileTitle(long_.c_str()) + std::string("* - Rev Aruz"), 5000));
    Keys(window_, "ctrl+s");
    ASSERT_TRUE(WaitForTitle(Title(long_), 5000)) << plat::DesktopWindowTitle(window_);
    EXPECT_LT(FileBytes(long_).size(), cut.size()) << "the named file does not hold the emptied scene";
    EXPECT_EQ(FileBytes(long_.substr(0, 1024)), cut) << "the file at the path's first kilobyte changed";
    EXPECT_FALSE(Exists(long_.substr(0, 1023))) << "a save made a file at a cut path";
}

TEST_F(LongPathsTest, ThePathChosenInTheOpenDialogIsTheFileOpened) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    StartOn(scene_, "grid - Rev Aruz");
    ASSERT_TRUE(OpenThroughDialog(long_));
    EXPECT_TRUE(WaitForTitle(Title(long_), 10000)) << plat::DesktopWindowTitle(window_);
}

TEST_F(LongPathsTest, APathPastTheSystemsLimitIsRefusedInFull) {
    std::string path = folder_;
    while (path.size() < PATH_MAX + 100) path += "/" + std::string(199, 'd');
    path += "/x.raz";
    StartWith(path);
    ASSERT_TRUE(CloseMessageBox()) << "no box said the file cannot be opened: " << ErrorOutput(program_);
    const std::string box = TracedTexts(trace_)["box"];
    EXPECT_EQ(box.rfind("Rev Aruz: Unable to open file '" + path + "'.", 0), 0u) << box.substr(0, 1200);
    window_ = WaitForProgram(program_, "<New scene> - Rev Aruz", kStartMs);
    EXPECT_NE(window_, 0u) << ErrorOutput(program_);
}

}  // namespace
