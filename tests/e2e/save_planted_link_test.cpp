// Saving in a folder where someone planted a link at the name of the save's new file: the link and
// the file it names stay as they were, and the scene is saved as a file of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "e2e/program.h"
#include "e2e/scene_program.h"
#include "save/write.h"

namespace {

using namespace e2e;

class SavePlantedLinkTest : public SceneProgramTest {};

TEST_F(SavePlantedLinkTest, CtrlSWritesTheSceneAndLeavesTheLinksTargetAlone) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string victim = folder_ + "/victim", link = scene_ + kSaveTempSuffix;
    { std::ofstream(victim) << "another user's file"; }
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    const std::string original = FileBytes(scene_);
    StartOn(scene_, "grid - Rev Aruz");
    Keys(window_, "ctrl+a Delete");
    ASSERT_TRUE(WaitForTitle("grid* - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    Keys(window_, "ctrl+s");
    ASSERT_TRUE(WaitForTitle("grid - Rev Aruz", 5000)) << plat::DesktopWindowTitle(window_);
    EXPECT_EQ(FileBytes(victim), "another user's file");
    struct stat st;
    ASSERT_EQ(lstat(scene_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the scene was turned into a link";
    const std::string saved = FileBytes(scene_);
    EXPECT_EQ(saved.find("Rev Aruz scene 2.3"), 3u) << saved.substr(0, 80);
    EXPECT_LT(saved.size(), original.size()) << "the saved scene holds no verts";
    ASSERT_EQ(lstat(link.c_str(), &st), 0) << "the planted link was removed";
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the planted link was replaced";
}

}  // namespace
