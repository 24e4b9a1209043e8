// A key typed into an edit box of the running program sets the SQL variables named after the box,
// whatever its name holds: a name written as SQL runs nothing. The program runs its embedded
// server on a database folder of the test's own, and writes its database log in its current
// folder.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/program.h"
#include "engine/create.h"
#include "logics/textbox.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/write.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

std::string FileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t TextVert(int32_t obj, float x, const std::string& text) {
    const int32_t v = NewVert(obj, x, 0, nullptr);
    std::memset(store.verts.ctfn[v].bytes, 0, kVertTextBytes);
    std::memcpy(store.verts.ctfn[v].bytes, text.data(), std::min<size_t>(text.size(), kVertTextBytes));
    return v;
}

// A logic of the pre-pass (edge 1, no trigger) unless it is a DBQRY or a REG.
int32_t Logic(int32_t type, int32_t l1, int32_t l2 = -1, int32_t l3 = -1, float value = 0, bool enabled = true) {
    const int32_t i = NewLogic(0, 60, nullptr);
    LogicColumns& c = store.logics;
    c.type[i] = static_cast<uint8_t>(type);
    c.l1[i] = l1, c.l2[i] = l2, c.l3[i] = l3, c.l4[i] = -1;
    c.edge[i] = type == OP_DBQRY || type == OP_REG ? 0 : 1;
    c.enabled[i] = enabled ? 1 : 0;
    c.rec[i].tu = value;
    return i;
}

class EditBoxVariablesTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        StoreTest::SetUp();
        char folder[] = "/tmp/revaruz_db_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        work_ = folder;
        // The server's folder layout; its messages file need not be a real one.
        fs::create_directories(work_ / "mysql" / "data" / "mysql");
        fs::create_directories(work_ / "mysql" / "share" / "english");
        std::ofstream(work_ / "mysql" / "share" / "english" / "errmsg.sys").put('\0');
        fs::create_directories(work_ / "run");
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!work_.empty()) fs::remove_all(work_);
    }

    // Saves the store's scene and starts the program on it in the test's folder.
    void StartOn(const std::string& name) {
        const std::string scene = (work_ / (name + ".raz")).string();
        ASSERT_EQ(SaveModelFile(scene.c_str(), 0), 1);
        program_ = Start({scene}, {"XDG_RUNTIME_DIR=" + (work_ / "run").string(), "REVARUZ_DATABASE_FOLDER=" + work_.string()},
                         work_.string());
        window_ = WaitForProgram(program_, name + " - Rev Aruz", kStartMs);
        ASSERT_NE(window_, 0u) << ErrorOutput(program_);
    }
    std::string Log() const { return FileText(work_ / "vazu.log"); }
    // The log without the lines of the queries that run in every frame.
    std::string Events() const {
        std::istringstream in(Log());
        std::string line, out;
        while (std::getline(in, line))
            if (line.find("DBQRZ/Store(") == std::string::npos) out += line + "\n";
        return out;
    }

    fs::path work_;
    Child program_;
    uint32_t window_ = 0;
};

TEST_F(EditBoxVariablesTest, ABoxNameWrittenAsSqlOnlyNamesTheVariables) {
    const std::string name = "$a=1;drop table aud.t;set @b";
    shell.states.autostart = 1;
    shell.states.gravity = 0;
    const int32_t obj = NewObj(nullptr);
    const int32_t vcon = TextVert(obj, -40, std::string("Vcon") + std::string(6, '\0'));  // the server in the process
    char head[64];
    std::snprintf(head, sizeof head, "<tb 010 01  e000 12 000000 FFFFFF 000 001 %02d>", static_cast<int>(name.size()));
    ASSERT_EQ(std::strlen(head), static_cast<size_t>(kTextBoxHeaderLength));
    const int32_t vbox = TextVert(obj, 0, head + name);  // focused, empty
    // The table the name would drop, made once: the query leaves in its own vert one that stores
    // nothing.
    const int32_t vmake = TextVert(obj, 40, "create database if not exists aud; create table if not exists aud.t (k int)"
                                            " engine=MyISAM; select 'select ''<AsYouWere>'''");
    const int32_t vcheck = TextVert(obj, 60, "select concat('v=', @`$" + name + "`)");
    const int32_t vresult = TextVert(obj, 80, "");

    const int32_t dbqry = Logic(OP_DBQRY, vcon);
    const int32_t make = Logic(OP_REG, vmake);
    Logic(OP_DBQRZ, dbqry, make, make);
    Logic(OP_DBQRZ, dbqry, Logic(OP_REG, vcheck), Logic(OP_REG, vresult));
    // The box's database logic reads no query and has no write-back query.
    const int32_t none = Logic(OP_REG, -1, -1, -1, -1);
    const int32_t d = Logic(OP_DBQRZ, dbqry, none, none, 0, false);
    const int32_t extra = Logic(OP_REG, -1, -1, d);
    const int32_t keys = Logic(OP_KPBR, -1);
    const int32_t box = Logic(OP_EDBOX, vbox, keys, extra, 3);
    store.logics.l2[keys] = box;  // the box has the focus
    ASSERT_NO_FATAL_FAILURE(StartOn("form"));

    const fs::path table = work_ / "mysql" / "data" / "aud" / "t.frm";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(table); }, 30000)) << "the table was not made: " << Events();
    ASSERT_TRUE(PressKeys(window_, "k"));
    // The first key typed into the focused box starts the edit and sets the variables.
    ASSERT_TRUE(WaitFor([&] { return Log().find("/SetVars(result/dontStore)") != std::string::npos; }, 30000))
        << "the key did not reach the box: " << Events();
    EXPECT_TRUE(WaitFor([&] { return Log().find("(result/noEdB): v=k") != std::string::npos; }, 30000))
        << "the variable named after the box was not set: " << Events();
    EXPECT_TRUE(fs::exists(table)) << Events();
    EXPECT_EQ(Log().find("(QRY_ERR)"), std::string::npos) << Events();
    EXPECT_EQ(CloseAndWaitExit(program_, window_), 0);
    program_.pid = -1;
    ErrorOutput(program_);
    EXPECT_TRUE(fs::exists(table));
}

}  // namespace
