// The Open, Insert and Insert/merge dialogs start with "*." and their extension in the name field,
// and their last filter, "All (*.*)", lists the files of the list's first pattern: in a folder of
// a scene, a model, a text file and a file without a dot, the scene or the model alone, as the
// first filter does. What the dialog shows is read from the program's text trace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/view_program.h"

namespace {

using namespace e2e;

struct DialogCase {
    const char* title;
    const char* opener;  // the keys that open it
    const char* keys;    // then, in the menu that opened, these
    const char* name;    // the name field at the start
    const char* first;   // the filter chosen at the start
    const char* listed;  // what the first filter lists
    const char* all;     // what "All (*.*)" lists
};

class FileDialogsTest : public ViewProgramTest {
protected:
    // The dialog titled `title` of the program, once it shows.
    uint32_t WaitForDialog(const std::string& title) {
        uint32_t dialog = 0;
        WaitFor([&] { return (dialog = plat::FindDesktopWindowTitled(title, program_.pid)) != 0; }, 10000);
        return dialog;
    }
    void Check(const DialogCase& c);
};

void FileDialogsTest::Check(const DialogCase& c) {
    std::ofstream(trace_, std::ios::trunc);  // what the dialog before showed is gone
    ASSERT_NO_FATAL_FAILURE(Focus());
    if (*c.keys) ASSERT_TRUE(ChooseFromMenu(window_, program_.pid, c.opener, c.keys));
    else Xdo(std::string("key ") + c.opener);
    const uint32_t dialog = WaitForDialog(c.title);
    ASSERT_NE(dialog, 0u) << "no dialog";
    EXPECT_EQ(WaitShown("filename", c.name), c.name);
    ASSERT_EQ(WaitShown("filetype", c.first), c.first);
    EXPECT_EQ(WaitShown("filelist", c.listed), c.listed);
    ASSERT_TRUE(FocusWindow(dialog));
    // The filter box lies a few tabs after the name field: End there picks the list's last filter.
    for (int tabs = 0; tabs < 6 && Shown()["filetype"] != "All (*.*)"; ++tabs) {
        Xdo("key --delay 100 Tab End");
        WaitShown("filetype", "All (*.*)", 500);
    }
    ASSERT_EQ(Shown()["filetype"], "All (*.*)") << CommandOutput("grep file '" + trace_ + "'");
    EXPECT_EQ(WaitShown("filelist", c.all), c.all);
    Xdo("key Escape");
    EXPECT_TRUE(WaitFor([&] { return plat::FindDesktopWindowTitled(c.title, program_.pid) == 0; }, 10000));
}

TEST_F(FileDialogsTest, TheOpenAndInsertDialogsStartWithTheirPatternAndAllListsIt) {
    const std::string files = folder_ + "/files";
    std::filesystem::create_directories(files);
    for (const char* f : {"a.raz", "b.duz", "c.txt", "d"}) std::ofstream(files + "/" + f) << "x\n";
    const DialogCase cases[] = {
        {"Open", "ctrl+o", "", "*.raz", "Rev Aruz scenes (*.raz)", "a.raz", "a.raz"},
        {"Insert", "ctrl+i", "", "*.duz", "Rev Aruz models (*.duz)", "b.duz", "b.duz"},
        {"Insert/merge", "alt+f", "m", "*.duz", "Rev Aruz models (*.duz)", "b.duz", "b.duz"},
    };
    // The program runs in the folder, where the dialogs start.
    ASSERT_NO_FATAL_FAILURE(Launch("new", {}, "<New scene> - Rev Aruz", files));
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.title);
        Check(c);
    }
}

// Ctrl+S on a new scene proposes "*.raz"; Return there, as a script's keys may come before the user
// looks, saves no file of that name: the dialog comes again, and the name typed then is saved.
TEST_F(FileDialogsTest, ANameWithWildcardsIsNeverSaved) {
    const std::string files = folder_ + "/files";
    std::filesystem::create_directories(files);
    ASSERT_NO_FATAL_FAILURE(Launch("new", {}, "<New scene> - Rev Aruz", files));
    std::ofstream(trace_, std::ios::trunc);
    ASSERT_NO_FATAL_FAILURE(Focus());
    Xdo("key ctrl+s");
    uint32_t dialog = WaitForDialog("Save");
    ASSERT_NE(dialog, 0u) << "no dialog";
    ASSERT_EQ(WaitShown("filename", "*.raz"), "*.raz");
    std::ofstream(trace_, std::ios::trunc);
    ASSERT_TRUE(FocusWindow(dialog));
    Xdo("key Return");
    EXPECT_EQ(WaitShown("filename", "*.raz"), "*.raz") << "the dialog did not come again";
    EXPECT_FALSE(std::filesystem::exists(files + "/*.raz")) << "Return saved a file under the pattern";
    dialog = WaitForDialog("Save");
    ASSERT_NE(dialog, 0u) << "no dialog";
    ASSERT_TRUE(FocusWindow(dialog));
    Xdo("type --delay 50 named");
    ASSERT_EQ(WaitShown("filename", "named"), "named");
    Xdo("key Return");
    EXPECT_TRUE(WaitForTitle(window_, "named - Rev Aruz", 10000)) << plat::DesktopWindowTitle(window_);
    EXPECT_TRUE(std::filesystem::exists(files + "/named.raz"));
    EXPECT_FALSE(std::filesystem::exists(files + "/*.raz")) << "a file was saved under the pattern";
}

}  // namespace
