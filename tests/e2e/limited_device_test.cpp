// The real program on a graphics device that reports less than it needs (REVARUZ_GFX_LIMITS lowers
// what the device reports): points too small for metaballics turn them off and grey "Metaballics
// on"; points or textures too small for the sprites are warned of when the program starts without
// a scene; Help > About names the renderer and the device's limits. What the program shows is read
// from its text trace (REVARUZ_TEXT_TRACE): its boxes and the look of its menu items.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "e2e/program.h"
#include "platform/desktop.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

constexpr char kTitle[] = "<New scene> - Rev Aruz";

class LimitedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        folder_ = NewTempFolder("device");
        ASSERT_FALSE(folder_.empty());
        std::filesystem::create_directories(folder_ + "/run");
        trace_ = folder_ + "/texts";
        socket_ = folder_ + "/run/revaruz/RevAruzParent.sock";
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    void StartWithLimits(const std::string& limits, const std::vector<std::string>& args = {}) {
        program_ = Start(args, {"XDG_RUNTIME_DIR=" + folder_ + "/run", "REVARUZ_TEXT_TRACE=" + trace_,
                                "REVARUZ_GFX_LIMITS=" + limits});
    }
    // The lines of the trace that begin with `key` and a blank, without them, in order.
    std::vector<std::string> Traced(const std::string& key) const {
        std::vector<std::string> found;
        std::ifstream in(trace_);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(key + " ", 0) == 0) found.push_back(line.substr(key.size() + 1));
        return found;
    }
    std::string LastTraced(const std::string& key) const {
        const std::vector<std::string> all = Traced(key);
        return all.empty() ? std::string() : all.back();
    }
    uint32_t FindBox() const { return FindShownBox(program_.pid, "Rev Aruz"); }
    // Waits for the program's message box (its text in the trace and its window mapped) and closes
    // it; the text.
    std::string CloseBox(size_t boxesbefore) {
        const std::string text = WaitForShownBox(program_.pid, trace_, boxesbefore, 40000);
        const uint32_t box = FindBox();
        if (text.empty() || !box) return "(no box showed)";
        // Its Ok button takes Enter, as a user closes it.
        for (int attempt = 0; attempt < 3 && FindBox() == box; ++attempt) {
            if (!PressKeys(box, "Return")) continue;
            for (int i = 0; i < 100 && FindBox() == box; ++i) plat::SleepMs(50);
        }
        return text;
    }
    int64_t Ask(const std::string& args) {
        int status = -1;
        const std::string out = MessageClient(socket_, "--timeout 5000 " + args, &status);
        return status == 0 && !out.empty() ? std::strtoll(out.c_str(), nullptr, 10) : INT64_MIN;
    }

    std::string folder_, trace_, socket_;
    Child program_;
};

struct DeviceCase {
    const char* name;
    const char* limits;   // REVARUZ_GFX_LIMITS
    const char* warning;  // what the start-up warning names as limited; null: no warning
    bool nometaballics;
};

const DeviceCase kDevices[] = {
    {"EveryCapability", "", nullptr, false},
    {"PointsBelow256", "points=200", nullptr, true},
    {"PointsBelow96", "points=95", "point sprite", true},
    {"SquareTexturesAndPointsOf64", "points=64,squareonly", "point sprite and texture", true},
    {"PowerOfTwoTextures", "pow2", "texture", false},
};

class LimitedDeviceCaseTest : public LimitedDeviceTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(LimitedDeviceCaseTest, StartsWithTheWarningAndTheMetaballicsTheDeviceAllows) {
    const DeviceCase& c = GetParam();
    StartWithLimits(c.limits);
    if (c.warning) {
        EXPECT_EQ(CloseBox(0), std::string("Rev Aruz: Insufficient GPU hardware resources - limited ") + c.warning +
                                   " support may yield inadequate graphics and crashes.");
    }
    const uint32_t window = WaitForProgram(program_, kTitle, 20000);
    ASSERT_NE(window, 0u) << ErrorOutput(program_);
    if (!c.warning) {
        EXPECT_EQ(Traced("box"), std::vector<std::string>{}) << "a box showed";
    }
    // The menu item looks as the device allows, and the setter is refused where it is grey.
    EXPECT_EQ(LastTraced("menu302"), c.nometaballics ? "grayed" : "plain");
    EXPECT_EQ(Ask("app+417"), 0);
    EXPECT_NE(Ask("app+517 1"), INT64_MIN) << "no answer to the setter";
    EXPECT_EQ(Ask("app+417"), c.nometaballics ? 0 : 1);
    EXPECT_EQ(LastTraced("menu302"), c.nometaballics ? "grayed" : "checked");
    EXPECT_EQ(CloseAndWaitExit(program_, window), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, LimitedDeviceCaseTest, ::testing::ValuesIn(kDevices),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) { return info.param.name; });

// Started on a scene, the program opens it without the warning. The marks the scene brings set
// the item's whole state, which takes its grey away; the command stays refused all the same.
TEST_F(LimitedDeviceTest, AProgramStartedOnASceneDoesNotWarn) {
    const std::string scene = folder_ + "/grid.raz";
    std::filesystem::copy_file(ProgramPath("scenes/grid.raz"), scene);
    StartWithLimits("points=80", {scene});
    const uint32_t window = WaitForProgram(program_, "grid - Rev Aruz", 20000);
    ASSERT_NE(window, 0u) << ErrorOutput(program_);
    EXPECT_EQ(Traced("box"), std::vector<std::string>{}) << "a box showed";
    EXPECT_EQ(LastTraced("menu302"), "plain");
    EXPECT_NE(Ask("app+517 1"), INT64_MIN) << "no answer to the setter";
    EXPECT_EQ(Ask("app+417"), 0);
    EXPECT_EQ(CloseAndWaitExit(program_, window), 0);
}

// Help > About: the report's first lines name the renderer and the device's limits, and its
// lists say what the limits leave out.
TEST_F(LimitedDeviceTest, TheAboutBoxNamesTheRendererAndWhatTheDeviceLeavesOut) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    StartWithLimits("points=80,textures=2048");
    CloseBox(0);
    const uint32_t window = WaitForProgram(program_, kTitle, 20000);
    ASSERT_NE(window, 0u) << ErrorOutput(program_);
    std::string about;
    for (int attempt = 0; attempt < 3 && about.rfind("Rev Aruz: Rev Aruz 3.34 x64", 0) != 0; ++attempt) {
        const size_t before = Traced("box").size();
        if (!ChooseFromMenu(window, program_.pid, "alt+h", "a")) continue;
        about = CloseBox(before);
    }
    ASSERT_EQ(about.rfind("Rev Aruz: Rev Aruz 3.34 x64", 0), 0u) << about;
    // The version text and a blank line, then the report, which begins with a blank line.
    const size_t first = about.find("\\n\\n\\n\\n");
    ASSERT_NE(first, std::string::npos) << about;
    const std::string report = about.substr(first + 8);
    EXPECT_EQ(report.rfind("Graphics: OpenGL ", 0), 0u) << report;
    for (const char* line : {"\\nPoint sprite max size: 80 pixels\\n", "\\nTexture max size: 2048*2048 pixels\\n",
                             "\\nDisplay mode: ", "\\nPlatform SIMD level: ", "\\nProcessor: ",
                             "\\nLimitations of the display adapter force Zori to:\\n",
                             "  - render inadequate graphics\\n  - disable metaballics\\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << " is not in " << report;
    EXPECT_EQ(CloseAndWaitExit(program_, window), 0);
}

}  // namespace
