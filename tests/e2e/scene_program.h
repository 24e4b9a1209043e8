// The real program on a scene of its own folder, with its own message socket, and what a user does
// with its boxes and file dialogs.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "e2e/program.h"
#include "platform/desktop.h"
#include "platform/sys.h"

namespace e2e {

class SceneProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        folder_ = NewTempFolder("files");
        ASSERT_FALSE(folder_.empty());
        socket_ = folder_ + "/revaruz/RevAruzParent.sock";
        scene_ = folder_ + "/grid.raz";
        std::filesystem::copy_file(ProgramPath("scenes/grid.raz"), scene_);
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // Starts the program on `scene` and waits for its window titled `title` and for its main loop.
    void StartOn(const std::string& scene, const std::string& title) {
        program_ = Start({scene}, {"XDG_RUNTIME_DIR=" + folder_});
        window_ = WaitForProgram(program_, title, kStartMs);
        ASSERT_NE(window_, 0u) << "no window titled '" << title << "': " << ErrorOutput(program_);
    }
    // revaruz-msg's answer to one message, as a number; INT64_MIN when none came in time.
    int64_t Ask(const std::string& args) {
        struct stat st {};
        for (int i = 0; i < 200 && stat(socket_.c_str(), &st) != 0; ++i) plat::SleepMs(50);
        int status = 0;
        const std::string out = CommandOutput(
            ProgramPath("revaruz-msg") + " --timeout 5000 --socket " + socket_ + " " + args + " 2>/dev/null", &status);
        if (status != 0 || out.empty()) return INT64_MIN;
        return std::strtoll(out.c_str(), nullptr, 10);
    }
    bool WaitForTitle(const std::string& title, uint32_t ms) { return e2e::WaitForTitle(window_, title, ms); }
    // Ctrl+V with a scene text on the clipboard: the box that asks how to load it, or 0. The keys
    // go again while no box came, as a window that has just shown may not take the first.
    uint32_t PasteAskingHow() {
        uint32_t question = 0;
        for (int attempt = 0; attempt < 3 && !question; ++attempt) {
            Keys(window_, "ctrl+v");
            question = WaitForDialog("Rev Aruz", 5000);
        }
        return question;
    }
    // A window of the program titled exactly `title` (a box or a dialog), other than `besides`.
    uint32_t WaitForDialog(const std::string& title, uint32_t ms, uint32_t besides = 0) {
        for (uint32_t waited = 0; waited < ms; waited += 50) {
            const uint32_t w = plat::FindDesktopWindowTitled(title, program_.pid);
            if (w && w != besides) return w;
            plat::SleepMs(50);
        }
        return 0;
    }
    bool WaitGone(uint32_t window, uint32_t ms) {
        for (uint32_t waited = 0; waited < ms; waited += 50) {
            if (plat::FindDesktopWindowTitled(plat::DesktopWindowTitle(window), program_.pid) != window) return true;
            plat::SleepMs(50);
        }
        return false;
    }
    // Waits for the message box that a command shows (its window mapped), and closes it as its Ok
    // button does.
    bool CloseMessageBox(uint32_t besides = 0) {
        uint32_t box = 0;
        WaitFor([&] { return (box = FindShownBox(program_.pid, "Rev Aruz")) != 0 && box != besides; }, kStartMs);
        if (!box || box == besides) return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            plat::CloseDesktopWindow(box);
            if (WaitGone(box, 5000)) return true;
        }
        return false;
    }
    // Ctrl+O, then the file's path typed into the Open dialog and Return until the dialog goes: the
    // name field's completion list, when it shows in time, takes the first Return for itself.
    bool OpenThroughDialog(const std::string& path) {
        uint32_t dialog = 0;
        for (int attempt = 0; attempt < 3 && !dialog; ++attempt) {
            if (!PressKeys(window_, "ctrl+o")) return false;
            dialog = WaitForDialog("Open", 5000);
        }
        EXPECT_NE(dialog, 0u) << "no Open dialog after Ctrl+O";
        if (!dialog || !FocusWindow(dialog)) return false;
        const std::string type = "xdotool type --delay 20 '" + path + "' > /dev/null 2>&1";
        if (std::system(type.c_str()) != 0) return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!FocusWindow(dialog) || std::system("xdotool key Return > /dev/null 2>&1") != 0) break;
            if (WaitGone(dialog, 15000)) return true;
        }
        ADD_FAILURE() << "the Open dialog stayed after the path and Return";
        return false;
    }

    std::string folder_, socket_, scene_;
    Child program_;
    uint32_t window_ = 0;
};

}  // namespace e2e
