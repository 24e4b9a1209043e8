// A logic that asks for a PDF in every physics frame (PRINT with the value 2, named by a text box):
// the running program writes the page again and again, and still draws frames, rewrites its
// status texts and ends on SIGTERM; the desktop's viewer is handed the written file by its
// absolute URL. A stand-in for the desktop's opener (first on the program's PATH) notes what it
// was handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "e2e/program.h"
#include "engine/create.h"
#include "logics/textbox.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/sys.h"
#include "save/write.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

constexpr uint8_t kPrint = 185;

std::string FileText(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PdfLogicTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        StoreTest::SetUp();
        work_ = NewTempFolder("pdf");
        ASSERT_FALSE(work_.empty());
        fs::create_directories(work_ / "run");
        fs::create_directories(work_ / "bin");
        const fs::path opener = work_ / "bin" / "xdg-open";
        {
            std::ofstream script(opener);
            script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (work_ / "opened").string() << "'\n";
        }
        fs::permissions(opener, fs::perms::owner_all);
        trace_ = work_ / "texts";

        // Vert 0 holds a text box whose content names the page; logic 0 prints it as a PDF in
        // every frame of the running scene.
        shell.states.autostart = 1;
        shell.states.gravity = 0;
        const int32_t obj = NewObj(nullptr);
        NewVert(obj, 0, 0, nullptr);
        char head[64];
        std::snprintf(head, sizeof head, "<tb %03d %02dn0x000 04 000000 FFFFFF 000 000 00>", 10, 1);
        ASSERT_EQ(std::strlen(head), static_cast<size_t>(kTextBoxHeaderLength));
        std::memset(store.verts.ctfn[0].bytes, 0, kVertTextBytes);
        std::memcpy(store.verts.ctfn[0].bytes, head, kTextBoxHeaderLength);
        std::memcpy(store.verts.ctfn[0].bytes + kTextBoxHeaderLength, "page", 4);
        const int32_t l = NewLogic(0, 60, nullptr);
        store.logics.type[l] = kPrint;
        store.logics.rec[l].tu = 2;
        store.logics.l1[l] = 0;
        store.logics.enabled[l] = 1;
        const std::string scene = (work_ / "printing.raz").string();
        ASSERT_EQ(SaveModelFile(scene.c_str(), 0), 1);

        const char* path = std::getenv("PATH");
        const fs::path old = fs::current_path();
        fs::current_path(work_);  // the PDF is written in the program's current folder
        program_ = Start({scene}, {"XDG_RUNTIME_DIR=" + (work_ / "run").string(), "REVARUZ_TEXT_TRACE=" + trace_.string(),
                                   "PATH=" + (work_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")});
        fs::current_path(old);
        window_ = WaitForWindow(program_, "printing - Rev Aruz", kStartMs);
        ASSERT_NE(window_, 0u) << ErrorOutput(program_);
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!work_.empty()) fs::remove_all(work_);
    }

    // The last text the status bar's rates part showed.
    std::string Rates() const {
        std::ifstream in(trace_);
        std::string line, last;
        while (std::getline(in, line))
            if (line.rfind("status4 ", 0) == 0) last = line.substr(8);
        return last;
    }
    bool PageWritten() const {
        std::error_code ignored;
        return fs::file_size(work_ / "page.pdf", ignored) > 0 && !ignored;
    }

    fs::path work_, trace_;
    Child program_;
    uint32_t window_ = 0;
};

TEST_F(PdfLogicTest, APdfAskedForInEveryFrameLeavesFramesStatusTextsAndTheCloseTheirTurn) {
    ASSERT_TRUE(WaitFor([&] { return PageWritten(); }, 30000)) << "no page.pdf written";
    // Between the pages the program goes on: its rates line is rewritten, and counts frames.
    std::string seen = Rates();
    int32_t changes = 0, fps = 0;
    WaitFor([&] {
        const std::string now = Rates();
        if (now == seen) return false;
        seen = now, ++changes;
        if (now.rfind("fps=", 0) == 0) fps = std::max(fps, std::atoi(now.c_str() + 4));
        return changes >= 3 && fps > 0;
    }, 20000);
    EXPECT_GE(changes, 3) << "the rates line stays at: " << seen;
    EXPECT_GT(fps, 0) << "no frame was drawn between the pages: " << seen;
    // SIGTERM closes the window as the user would, while the logic goes on asking.
    kill(program_.pid, SIGTERM);
    EXPECT_EQ(WaitExit(program_, 20000), 0) << "SIGTERM did not end the program";
    program_.pid = -1;
    ErrorOutput(program_);
}

TEST_F(PdfLogicTest, TheViewerIsHandedTheWrittenFilesAbsoluteUrl) {
    const fs::path opened = work_ / "opened";
    ASSERT_TRUE(WaitFor([&] { return FileText(opened).find('\n') != std::string::npos; }, 30000))
        << "the viewer was not started";
    const std::string text = FileText(opened);
    const std::string url = text.substr(0, text.find('\n'));
    const std::string page = fs::canonical(work_ / "page.pdf").string();
    EXPECT_EQ(url, "file://" + page);
    EXPECT_TRUE(fs::exists(page));
}

}  // namespace
