// The clipboard under an address-space limit (`ulimit -v`), with a scene of 65,536 verts with long
// texts (a 70 MB text): Ctrl+A Ctrl+C, and Ctrl+V of a 200 MB text another program (xclip) put on
// the clipboard, either do their work or say in a box that memory ran out, or refuse; never a
// fault box, and the program runs on. The limits lie at steps above what the program takes to
// start with the scene here, measured first, up to what the copy or the paste take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/program.h"
#include "platform/sys.h"

namespace {

using namespace e2e;

constexpr int64_t kForeignTextBytes = 200ll << 20;

bool HaveXclip() { return std::system("command -v xclip >/dev/null 2>&1") == 0; }

struct ClipboardCase {
    const char* name;
    bool copy;      // Ctrl+A Ctrl+C of the scene; else Ctrl+V of the other program's text
    double share;   // of what the copy or the paste took above the start, unlimited
};

class ClipboardMemoryTest : public ::testing::TestWithParam<ClipboardCase> {
protected:
    static void SetUpTestSuite() {
        folder_ = NewTempFolder("clipmem");
        const std::string plain = folder_ + "/plain.raz";
        const std::string make = ProgramPath("physbench") + " --scene pile --verts 65536 --frames 1 --save " + plain +
                                 " > /dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        // Each vert's empty text becomes 1000 letters: a sprite file name no file has.
        const std::string text = FileBytes(plain);
        const std::string letters = "\"" + std::string(1000, 'x') + "\"";
        std::string big;
        for (size_t at = 0;;) {
            const size_t quotes = text.find("\"\"", at);
            big.append(text, at, quotes == std::string::npos ? std::string::npos : quotes - at);
            if (quotes == std::string::npos) break;
            big += letters;
            at = quotes + 2;
        }
        std::ofstream(folder_ + "/big.raz", std::ios::binary) << big;
        // Lines of letters: no scene, no model, no picture.
        std::ofstream out(folder_ + "/big.txt", std::ios::binary);
        const std::string line = std::string(999, 'y') + "\n";
        for (int64_t n = 0; n < kForeignTextBytes; n += static_cast<int64_t>(line.size())) out << line;
        scene_ = folder_ + "/big.raz";
    }
    static void TearDownTestSuite() {
        if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
    }
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        if (!HaveXclip()) GTEST_SKIP() << "xclip is not installed";
        ASSERT_FALSE(scene_.empty()) << "the scene could not be written";
        runtime_ = NewTempFolder("cliprun");
        ASSERT_FALSE(runtime_.empty());
        trace_ = runtime_ + "/trace";
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        EndProgram(xclip_, SIGTERM, 5000);
        if (!runtime_.empty()) std::system(("rm -rf " + runtime_).c_str());
    }

    Child StartLimited(int64_t kb) {
        std::remove(trace_.c_str());
        return Start({scene_}, {"XDG_RUNTIME_DIR=" + runtime_, "REVARUZ_TEXT_TRACE=" + trace_}, runtime_,
                     {"/bin/sh", "-c", "ulimit -v " + std::to_string(kb) + " && exec \"$0\" \"$@\""});
    }
    // How many lines of the trace begin with `key` and a blank.
    size_t Traced(const std::string& key) {
        std::ifstream in(trace_);
        size_t n = 0;
        for (std::string line; std::getline(in, line);) n += line.rfind(key + " ", 0) == 0;
        return n;
    }
    // The first box of the program that shows, as "<caption>: <text>"; empty while none does.
    std::string ShownBox() {
        for (const std::string& box : TracedBoxes(trace_)) {
            const size_t colon = box.find(": ");
            if (colon != std::string::npos && FindShownBox(program_.pid, box.substr(0, colon))) return box;
        }
        return "";
    }
    // What the user does; false when the program's window did not take the keys.
    bool Act(uint32_t window, bool copy) {
        if (copy) return PressKeys(window, "ctrl+a") && PressKeys(window, "ctrl+c");
        // xclip serves the text until it ends; -quiet keeps it in front, as the test's own child.
        xclip_ = Start({folder_ + "/big.txt"}, {"XDG_RUNTIME_DIR=" + runtime_}, runtime_,
                       {"/bin/sh", "-c", "exec xclip -quiet -selection clipboard -i \"$1\""});
        return PressKeys(window, "ctrl+v");
    }
    // Until the action is done (the text is on the clipboard, a box shows, or a refusal beeped)
    // or the program ended; whether it is still there.
    bool WaitDone(bool copy, std::string* box) {
        bool ended = false;
        WaitFor([&] {
            if (waitpid(program_.pid, nullptr, WNOHANG) == program_.pid) return ended = true;
            if (!(*box = ShownBox()).empty()) return true;
            return copy ? Traced("clipboard") > 0 : Traced("beep") > 0;
        }, kStartMs);
        if (ended) program_.pid = -1;
        return !ended;
    }

    static std::string folder_, scene_;
    static int64_t startkb_, copykb_, pastekb_;
    std::string runtime_, trace_;
    Child program_, xclip_;
};

std::string ClipboardMemoryTest::folder_, ClipboardMemoryTest::scene_;
int64_t ClipboardMemoryTest::startkb_ = 0, ClipboardMemoryTest::copykb_ = 0, ClipboardMemoryTest::pastekb_ = 0;

TEST_P(ClipboardMemoryTest, CopiesOrPastesOrSaysMemoryRanOutAndRunsOn) {
    const ClipboardCase& c = GetParam();
    int64_t& needkb = c.copy ? copykb_ : pastekb_;
    if (needkb == 0) {
        // Far above it first: what the program takes to start, and then to do the action.
        program_ = StartLimited(64ll << 20);
        const uint32_t w = WaitForProgram(program_, "big - Rev Aruz", kStartMs);
        ASSERT_NE(w, 0u) << ErrorOutput(program_);
        startkb_ = PeakKb(program_.pid);
        ASSERT_TRUE(Act(w, c.copy));
        std::string box;
        ASSERT_TRUE(WaitDone(c.copy, &box)) << "ended unlimited; " << ErrorOutput(program_);
        ASSERT_EQ(box, "") << "unlimited";
        needkb = PeakKb(program_.pid);
        EndProgram(program_, SIGKILL, 5000);
        EndProgram(xclip_, SIGTERM, 5000);
        program_ = xclip_ = Child{};
    }
    const int64_t limit = startkb_ + static_cast<int64_t>(static_cast<double>(needkb - startkb_) * c.share);
    const std::string at = "under a limit of " + std::to_string(limit) + " KB (starts in " + std::to_string(startkb_) +
                           ", " + (c.copy ? "copies" : "pastes") + " in " + std::to_string(needkb) + "): ";
    program_ = StartLimited(limit);
    const uint32_t w = WaitForProgram(program_, "big - Rev Aruz", kStartMs);
    ASSERT_NE(w, 0u) << at << "did not start; " << ErrorOutput(program_);
    ASSERT_TRUE(Act(w, c.copy)) << at;
    std::string box;
    const bool running = WaitDone(c.copy, &box);
    for (const std::string& b : TracedBoxes(trace_))
        EXPECT_EQ(b.find("System exception"), std::string::npos) << at << "a fault: " << b;
    ASSERT_TRUE(running) << at << "the program ended; " << ErrorOutput(program_);
    if (!box.empty()) {
        EXPECT_NE(Lower(box).find("memory"), std::string::npos) << at << "the box does not name memory: " << box;
    }
    if (c.copy && box.empty()) {
        // Another program reads the text: the program serves it, or runs on when memory cannot.
        CommandOutput("timeout 60 xclip -selection clipboard -o 2>/dev/null | wc -c");
    }
    EXPECT_TRUE(WaitUntilServing(program_, 30000)) << at << "the program does not answer; " << ErrorOutput(program_);
    kill(program_.pid, SIGTERM);
    const int code = WaitExit(program_, 15000);
    program_.pid = -1;
    EXPECT_EQ(code, 0) << at << "not ended well within 15 s of SIGTERM; " << ErrorOutput(program_);
}

INSTANTIATE_TEST_SUITE_P(Limits, ClipboardMemoryTest,
                         ::testing::Values(ClipboardCase{"CopyAtATenth", true, 0.1},
                                           ClipboardCase{"CopyAtTwoFifths", true, 0.4},
                                           ClipboardCase{"CopyAtSevenTenths", true, 0.7},
                                           ClipboardCase{"CopyAtNineTenths", true, 0.9},
                                           ClipboardCase{"PasteAtATenth", false, 0.1},
                                           ClipboardCase{"PasteAtTwoFifths", false, 0.4},
                                           ClipboardCase{"PasteAtSevenTenths", false, 0.7},
                                           ClipboardCase{"PasteAtNineTenths", false, 0.9}),
                         [](const ::testing::TestParamInfo<ClipboardCase>& info) { return info.param.name; });

}  // namespace
