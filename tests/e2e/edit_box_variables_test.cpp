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

#include "e2e/database_program.h"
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

class EditBoxVariablesTest : public DatabaseProgramTest {
protected:
    void SetUp() override {
        DatabaseProgramTest::SetUp();
        if (!IsSkipped()) MakeServerFolder(work_);
    }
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

    const int32_t dbqry = DatabaseLogic(OP_DBQRY, vcon);
    const int32_t make = DatabaseLogic(OP_REG, vmake);
    DatabaseLogic(OP_DBQRZ, dbqry, make, make);
    DatabaseLogic(OP_DBQRZ, dbqry, DatabaseLogic(OP_REG, vcheck), DatabaseLogic(OP_REG, vresult));
    // The box's database logic reads no query and has no write-back query.
    const int32_t none = DatabaseLogic(OP_REG, -1, -1, -1, -1);
    const int32_t d = DatabaseLogic(OP_DBQRZ, dbqry, none, none, 0, false);
    const int32_t extra = DatabaseLogic(OP_REG, -1, -1, d);
    const int32_t keys = DatabaseLogic(OP_KPBR, -1);
    const int32_t box = DatabaseLogic(OP_EDBOX, vbox, keys, extra, 3);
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

namespace {

using namespace e2e;

// A scene whose own SQL switches its session to a character set in which a byte of a box's
// content would swallow the escape before a quote: the content still only sets the box's
// variables. The scene's query puts the bytes into the box itself, as binary, which no character
// set converts.
TEST_F(EditBoxVariablesTest, ACharacterSetSwitchLeavesTheContentInsideItsQuotes) {
    const std::string content = "\xBF'; create table aud.gotin (k int); #";
    std::string hex;
    for (unsigned char ch : content) hex += "0123456789ABCDEF"[ch >> 4], hex += "0123456789ABCDEF"[ch & 15];
    for (const char* charset : {"gbk", "big5"}) {
        SCOPED_TRACE(charset);
        StoreTest::SetUp();
        shell.states.autostart = 1;
        shell.states.gravity = 0;
        const int32_t obj = NewObj(nullptr);
        const int32_t vcon = TextVert(obj, -40, std::string("Vcon") + std::string(6, '\0'));
        const std::string head = "<tb 060 01  e000 12 000000 FFFFFF 000 000 02>";
        ASSERT_EQ(head.size(), static_cast<size_t>(kTextBoxHeaderLength));
        const int32_t vbox = TextVert(obj, 0, head + "nm");
        const int32_t vfill = TextVert(obj, 20, std::string("set names ") + charset +
                                                    "; create database if not exists aud; select X'" + hex + "'");
        // Its answer comes in the scene's set: the bytes go as hex digits, which every set reads alike.
        const int32_t vcheck = TextVert(obj, 60, "select concat('v=', hex(@nm))");
        const int32_t vresult = TextVert(obj, 80, "");
        const int32_t dbqry = DatabaseLogic(OP_DBQRY, vcon);
        // The box's content is the fill query's result (store mode 3), and its variables are set.
        DatabaseLogic(OP_DBQRZ, dbqry, DatabaseLogic(OP_REG, vfill), DatabaseLogic(OP_REG, vbox, -1, -1, 3));
        DatabaseLogic(OP_DBQRZ, dbqry, DatabaseLogic(OP_REG, vcheck), DatabaseLogic(OP_REG, vresult));
        ASSERT_NO_FATAL_FAILURE(StartOn(std::string("form_") + charset));

        // The log grows by a line a frame: it is read twice a second, not at every poll.
        bool reached = false;
        for (int i = 0; i < 60 && !(reached = LogHas("(result/noEdB): v=" + hex)); ++i) plat::SleepMs(500);
        EXPECT_TRUE(reached) << "the content did not reach the variable: " << Events();
        EXPECT_TRUE(LogHas("DBQRZ/SetVars(query)")) << Events();
        EXPECT_TRUE(fs::exists(work_ / "mysql" / "data" / "aud")) << Events();
        EXPECT_FALSE(fs::exists(work_ / "mysql" / "data" / "aud" / "gotin.frm")) << Events();
        EXPECT_EQ(Log().find("(QRY_ERR)"), std::string::npos) << Events();
        EXPECT_EQ(CloseAndWaitExit(program_, window_), 0);
        program_.pid = -1;
        ErrorOutput(program_);
        fs::remove(work_ / "vazu.log");
    }
}

}  // namespace

namespace {

using namespace e2e;

// A scene whose own SQL switches its session to utf8mb4 keeps it when boxes' variables are set
// from its results, whether a box's name is plain or not: its later answers come in utf8mb4.
TEST_F(EditBoxVariablesTest, ABoxWriteLeavesTheScenesCharacterSet) {
    shell.states.autostart = 1;
    shell.states.gravity = 0;
    const int32_t obj = NewObj(nullptr);
    const int32_t dbqry = DatabaseLogic(OP_DBQRY, TextVert(obj, -40, std::string("Vcon") + std::string(6, '\0')));
    const std::string names[] = {"nm", "n\xE9"};
    for (const std::string& name : names) {
        const std::string head = "<tb 010 01  e000 12 000000 FFFFFF 000 000 02>";
        ASSERT_EQ(head.size(), static_cast<size_t>(kTextBoxHeaderLength));
        const int32_t vbox = TextVert(obj, 0, head + name);
        // A new content in every frame, so that the variables are set in every frame.
        const int32_t vfill = TextVert(obj, 20, "set names utf8mb4; select rand()");
        DatabaseLogic(OP_DBQRZ, dbqry, DatabaseLogic(OP_REG, vfill), DatabaseLogic(OP_REG, vbox, -1, -1, 3));
    }
    // Its answer is the one byte E9 in latin1, two bytes in utf8mb4.
    const int32_t vcheck = TextVert(obj, 60, "select concat('cs=', _latin1 X'E9')");
    DatabaseLogic(OP_DBQRZ, dbqry, DatabaseLogic(OP_REG, vcheck), DatabaseLogic(OP_REG, TextVert(obj, 80, "")));
    ASSERT_NO_FATAL_FAILURE(StartOn("charset"));

    // The answers after the boxes' first variables were set; the log is read twice a second.
    auto answers = [&](std::string* latin1) {
        const std::string log = Log();
        const size_t set = log.find("DBQRZ/SetVars(query)");
        int utf8 = 0;
        if (set == std::string::npos) return 0;
        for (size_t p = log.find("(result/noEdB): cs=", set); p != std::string::npos;
             p = log.find("(result/noEdB): cs=", p + 1)) {
            const std::string answer = log.substr(p + 19, log.find('\r', p) - p - 19);
            if (answer == "\xC3\xA9") ++utf8;
            else *latin1 += answer + " ";
        }
        return utf8;
    };
    std::string other;
    for (int i = 0; i < 60 && answers(&other) < 20 && other.empty(); ++i) plat::SleepMs(500);
    other.clear();
    EXPECT_GE(answers(&other), 20) << Events();
    EXPECT_EQ(other, "") << "answers not in utf8mb4 after a box's variables were set";
    EXPECT_EQ(Log().find("(QRY_ERR)"), std::string::npos) << Events();
    EXPECT_EQ(CloseAndWaitExit(program_, window_), 0);
    program_.pid = -1;
    ErrorOutput(program_);
}

}  // namespace
