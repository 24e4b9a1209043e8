// The real program on a scene a test builds, run in a folder of the test's own: F11 makes its
// recording folder there.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "engine/reset.h"
#include "save/write.h"
#include "support.h"

namespace e2e {

class RecordingProgramTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveViewTools()) GTEST_SKIP() << "xdotool or xwininfo is not installed";
        StoreTest::SetUp();
        work_ = NewTempFolder("rec");
        ASSERT_FALSE(work_.empty());
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!work_.empty()) std::filesystem::remove_all(work_);
    }

    // Saves the store's scene as `name`.raz and starts the program on it in the test's folder;
    // waits for its window and for its socket to answer.
    void StartOn(const std::string& name) {
        const std::string scene = (work_ / (name + ".raz")).string();
        ASSERT_EQ(SaveModelFile(scene.c_str(), 0), 1);
        ResetScene();
        program_ = Start({scene}, {}, work_.string());
        window_ = WaitForProgram(program_, name + " - Rev Aruz", kStartMs);
        ASSERT_NE(window_, 0u) << "waited for the window and for its socket to answer; " << ErrorOutput(program_);
    }

    // The recording folder, once there is one.
    std::filesystem::path Recording() const { return RecordingIn(work_); }
    static std::vector<std::filesystem::path> Files(const std::filesystem::path& folder, const char* extension) {
        return FilesEndingIn(folder, extension);
    }

    std::filesystem::path work_;
    Child program_;
    uint32_t window_ = 0;
};

}  // namespace e2e
