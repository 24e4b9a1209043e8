// What the running program does when its database cannot go on: a scene query that would run for
// ever, a database folder that is full, a server that cannot start.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "e2e/database_program.h"
#include "engine/pause.h"
#include "model/shell.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// How long the program may take to end on SIGTERM: the README's few seconds, on a loaded machine.
constexpr uint32_t kEndMs = 15000;

int Count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
    return n;
}

class DatabaseLinkTest : public DatabaseProgramTest {
protected:
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        for (auto m = mounts_.rbegin(); m != mounts_.rend(); ++m) umount2(m->c_str(), MNT_DETACH);
        DatabaseProgramTest::TearDown();
    }
    // A filesystem of `bytes` at `where`; false when this user may not mount one.
    bool MountSmallFolder(const fs::path& where, size_t bytes) {
        fs::create_directories(where);
        const std::string options = "size=" + std::to_string(bytes);
        if (mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
        mounts_.push_back(where);
        return true;
    }
    // A scene whose one DBQRZ runs `sql` in every frame.
    void QueryScene(const std::string& sql) {
        shell.states.autostart = 1;
        shell.states.gravity = 0;
        const int32_t obj = NewObj(nullptr);
        const int32_t vcon = TextVert(obj, -40, std::string("Vcon") + std::string(6, '\0'));
        const int32_t vquery = TextVert(obj, 0, sql);
        const int32_t vresult = TextVert(obj, 40, "");
        const int32_t dbqry = DatabaseLogic(OP_DBQRY, vcon);
        DatabaseLogic(OP_DBQRZ, dbqry, DatabaseLogic(OP_REG, vquery), DatabaseLogic(OP_REG, vresult));
    }
    // revaruz-msg's exit status for one request, -1 when it got no answer within `ms`.
    int Request(const std::string& args, uint32_t ms) {
        int status = -1;
        CommandOutput("timeout " + std::to_string(ms / 1000 + 1) + " " + ProgramPath("revaruz-msg") + " --socket " +
                          SocketOf(program_) + " --timeout " + std::to_string(ms) + " " + args + " >/dev/null 2>&1",
                      &status);
        return status;
    }
    std::vector<fs::path> mounts_;
};

// An ordinary pause waits for the query that holds the frame: a report that takes a few seconds,
// paused in the middle, stores its answer.
TEST_F(DatabaseLinkTest, APauseWaitsForASlowQueryWhichStoresItsAnswer) {
    MakeServerFolder(work_);
    QueryScene("select concat(sleep(4),'done')");
    ASSERT_NO_FATAL_FAILURE(StartOn("report"));
    ASSERT_TRUE(WaitFor([&] { return LogHas("(query): select concat(sleep(4),'done')"); }, 30000)) << Events();
    plat::SleepMs(1500);  // the pause comes while the query runs
    EXPECT_EQ(Request("app+501 0", 30000), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("DBQRZ/Store(result/noEdB): 0done"), std::string::npos) << log;
    EXPECT_EQ(log.find("(QRY_ERR)"), std::string::npos) << log;
}

// A query that would run for ever holds a pause only for a long while, and the exit not at all:
// the query is then stopped and stores its error as a failed query does.
TEST_F(DatabaseLinkTest, AQueryThatRunsForEverHoldsNeitherThePauseNorTheExitForEver) {
    MakeServerFolder(work_);
    QueryScene("select sleep(100000)");
    for (const bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "pause" : "exit");
        ASSERT_NO_FATAL_FAILURE(StartOn("sleeper"));
        ASSERT_TRUE(WaitFor([&] { return LogHas("(query): select sleep(100000)"); }, 30000)) << Events();
        if (pause) {
            // Physics off answers once the user has waited long, and on again runs the query anew.
            EXPECT_EQ(Request("app+501 0", kPauseStopsQueryMs + 30000), 0) << "the pause waited for ever";
            EXPECT_TRUE(LogHas("<DBERR: Query execution was interrupted>")) << Log();
            EXPECT_EQ(Request("app+501 1", 10000), 0);
            EXPECT_TRUE(WaitFor([&] { return Count(Log(), "(query): select sleep(100000)") >= 2; }, 30000)) << Log();
            EndProgram(program_, SIGKILL, 5000);
        } else {
            kill(program_.pid, SIGTERM);
            EXPECT_EQ(WaitExit(program_, kEndMs), 0) << "the program did not end on SIGTERM: " << ErrorOutput(program_);
        }
        program_.pid = -1;
        std::filesystem::remove(work_ / "vazu.log");
    }
}

// Run and pause in quick turns on a scene whose queries sleep, make tables and write them, in texts
// of several statements: the program neither crashes nor hangs, and answers afterwards.
TEST_F(DatabaseLinkTest, QuickRunsAndPausesOfManyQueries) {
    MakeServerFolder(work_);
    shell.states.autostart = 1;
    shell.states.gravity = 0;
    const int32_t obj = NewObj(nullptr);
    const int32_t dbqry = DatabaseLogic(OP_DBQRY, TextVert(obj, -40, std::string("Vcon") + std::string(6, '\0')));
    for (int n = 1; n <= 24; ++n) {
        const std::string k = std::to_string((n + 1) / 2);
        const std::string sql = n % 2 ? "select sleep(0.0" + k + "), " + k
                                      : "create database if not exists c; create table if not exists c.t" + k +
                                            " (k int) engine=Aria; insert into c.t" + k + " values (" + k +
                                            "); select count(*) from c.t" + k;
        DatabaseLogic(OP_DBQRZ, dbqry, DatabaseLogic(OP_REG, TextVert(obj, n, sql)),
                      DatabaseLogic(OP_REG, TextVert(obj, n + 0.5f, "")));
    }
    ASSERT_NO_FATAL_FAILURE(StartOn("many"));
    ASSERT_TRUE(WaitFor([&] { return LogHas("(query): create database"); }, 30000)) << Events();
    std::minstd_rand gaps(58);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(Request(i % 2 ? "app+501 1" : "app+501 0", 30000), 0) << "toggle " << i << ": " << ErrorOutput(program_);
        plat::SleepMs(gaps() % 400);  // 0 to 0.4 s apart
    }
    EXPECT_EQ(Request("app+403", 10000), 0) << ErrorOutput(program_);
    EXPECT_EQ(Log().find("(QRY_ERR)"), std::string::npos) << Events();
}

// A full database folder fails the write, which stores the error as a failed query does, instead
// of holding the physics until there is space again; SIGTERM then ends the program.
TEST_F(DatabaseLinkTest, AFullDatabaseFolderFailsTheWrite) {
    const fs::path databases = work_ / "small";
    if (!MountSmallFolder(databases, 1 << 20)) GTEST_SKIP() << "cannot mount a small folder: " << std::strerror(errno);
    MakeServerFolder(databases);
    QueryScene("create database if not exists big; create table if not exists big.t (v longtext) engine=MyISAM;"
               " insert into big.t values (repeat('x', 20000)); select count(*) from big.t");
    ASSERT_NO_FATAL_FAILURE(StartOn("filler", databases));
    EXPECT_TRUE(WaitFor([&] { return LogHas("<DBERR: Disk full"); }, 60000)) << "no write failed: " << Events();
    EXPECT_TRUE(LogHas("(QRY_ERR)"));
    kill(program_.pid, SIGTERM);
    EXPECT_EQ(WaitExit(program_, kEndMs), 0) << "the program did not end on SIGTERM: " << ErrorOutput(program_);
    program_.pid = -1;
}

// A server that cannot start says why on the error output, once, and the program runs without it.
TEST_F(DatabaseLinkTest, AServerThatCannotStartSaysWhy) {
    struct Case {
        const char* what;
        const char* reason;  // a part of the reason given
    } cases[] = {
        {"read-only", "is not writable"},
        {"aria", "aria control file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path databases = work_ / c.what;
        MakeServerFolder(databases);
        const fs::path data = databases / "mysql" / "data";
        if (std::string(c.what) == "read-only") {
            // The superuser writes anywhere but on a read-only filesystem.
            if (geteuid() == 0) {
                if (!MountSmallFolder(data, 1 << 20)) GTEST_SKIP() << "cannot mount a small folder";
                fs::create_directories(data / "mysql");
                ASSERT_EQ(mount("tmpfs", data.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1048576"), 0)
                    << std::strerror(errno);
            } else {
                fs::permissions(data, fs::perms::owner_write, fs::perm_options::remove);
            }
        } else {
            std::ofstream(data / "aria_log_control") << "not a control file, not a control file, not one";
        }
        StoreTest::SetUp();
        QueryScene("select 1");
        ASSERT_NO_FATAL_FAILURE(StartOn(std::string("off_") + c.what, databases));
        ASSERT_TRUE(WaitFor([&] { return LogHas("MYSQL_LIBINIT_OK==0"); }, 30000)) << Log();
        kill(program_.pid, SIGTERM);
        EXPECT_EQ(WaitExit(program_, kEndMs), 0);
        const std::string said = ErrorOutput(program_);
        program_.pid = -1;
        EXPECT_EQ(Count(said, "revaruz: the databases in " + databases.string() + "/mysql cannot be used ("), 1) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        if (geteuid() != 0) fs::permissions(data, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(work_ / "vazu.log");
    }
}

}  // namespace
