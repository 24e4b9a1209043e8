// What the running program does when its database cannot go on: a scene query that would run for
// ever, a database folder that is full or nearly so, a server that cannot start, a server over
// TCP that answers a byte at a time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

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
    // A scene whose one DBQRZ runs `sql` in every frame, on the connection `connection` describes
    // (the server in the program by default).
    void QueryScene(const std::string& sql, const std::string& connection = std::string("Vcon") + std::string(6, '\0')) {
        shell.states.autostart = 1;
        shell.states.gravity = 0;
        const int32_t obj = NewObj(nullptr);
        const int32_t vcon = TextVert(obj, -40, connection);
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
    // The Physics box's middle: the option column stands 10 pixels right of the view's right
    // edge, the box 50 pixels below the client's top (12 above the view's). A loaded machine
    // shows the window at one size first: the view is taken once it has stood still a second.
    bool ClickPhysicsBox() {
        int32_t view[4] = {}, last[4] = {-1, -1, -1, -1}, still = 0;
        for (int i = 0; i < 60 && still < 3; ++i, plat::SleepMs(400)) {
            if (!FindLargestInnerWindow(window_, &view[0], &view[1], &view[2], &view[3])) continue;
            still = std::equal(view, view + 4, last) ? still + 1 : 0;
            std::copy(view, view + 4, last);
        }
        if (still < 3) return false;
        const int32_t x = view[0] + view[2] + 10 + 30, y = view[1] - 12 + 50 + 10;
        return std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").c_str()) == 0;
    }
    std::string Read(const std::string& message) {
        return MessageClient(SocketOf(program_), "--timeout 60000 " + message);
    }
    // SIGTERM, which the program must end on by itself, with 0, within kEndMs; what it said on its
    // error output.
    std::string EndOnSigterm() {
        kill(program_.pid, SIGTERM);
        const int code = WaitExit(program_, kEndMs);
        const std::string said = ErrorOutput(program_);
        program_.pid = -1;
        EXPECT_EQ(code, 0) << "the program did not end on SIGTERM: " << said;
        return said;
    }
    std::vector<fs::path> mounts_;
};

// A server on 127.0.0.1 that accepts every connection and sends it a greeting packet a byte at a
// time, each byte soon enough for any read time-out, the whole of it never.
class TricklingServer {
public:
    ~TricklingServer() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    bool Start() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    int port() const { return port_; }
    int accepted() const { return accepted_.load(); }

private:
    void Serve() {
        while (!stop_.load()) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            accepted_.fetch_add(1);
            // A packet of 4000 bytes announced: it would take 800 s.
            const unsigned char header[4] = {0xA0, 0x0F, 0, 0};
            bool open = send(c, header, sizeof header, MSG_NOSIGNAL) == 4;
            for (int i = 0; open && !stop_.load(); ++i) {
                plat::SleepMs(200);
                const char byte = i == 0 ? 10 : 'x';
                open = send(c, &byte, 1, MSG_NOSIGNAL) == 1;
            }
            close(c);
        }
    }
    int listener_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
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
            EndOnSigterm();
        }
        program_.pid = -1;
        std::filesystem::remove(work_ / "vazu.log");
    }
}

// A pause during a query that runs for ever waits for it once, whether it comes from the Physics
// box, which saves an undo step as well, or from the physics message: it answers after the one
// stop, with one error stored, and the query did not start again on the way.
TEST_F(DatabaseLinkTest, ThePhysicsBoxAndMessageWaitOnceForAQueryThatRunsForEver) {
    MakeServerFolder(work_);
    QueryScene("select sleep(100000)");
    for (const bool click : {true, false}) {
        SCOPED_TRACE(click ? "box" : "message");
        ASSERT_NO_FATAL_FAILURE(StartOn("sleeper"));
        ASSERT_TRUE(WaitFor([&] { return LogHas("(query): select sleep(100000)"); }, 30000)) << Events();
        const uint32_t start = plat::NowMs();
        if (click) {
            ASSERT_TRUE(ClickPhysicsBox());
            EXPECT_TRUE(WaitFor([&] { return Read("app+401") == "0\n"; }, kPauseStopsQueryMs + 30000));
        } else {
            EXPECT_EQ(Request("app+501 0", kPauseStopsQueryMs + 30000), 0) << "the pause waited for ever";
        }
        // The one stop's wait, with room for a loaded machine; two would take twice as long.
        EXPECT_LT(plat::NowMs() - start, kPauseStopsQueryMs + 8000);
        const std::string log = Log();
        EXPECT_EQ(Count(log, "(QRY_ERR)"), 1) << log;
        EXPECT_EQ(Count(log, "(query): select sleep(100000)"), 1) << log;
        EXPECT_EQ(Count(log, "<DBERR: Query execution was interrupted>"), 1) << log;
        EndProgram(program_, SIGKILL, 5000);
        program_.pid = -1;
        std::filesystem::remove(work_ / "vazu.log");
    }
}

// A server over TCP that sends its greeting a byte at a time holds the connection attempt only for
// a while: it is stopped and logged as a failed connect, the program runs on, and neither a pause
// nor SIGTERM waits for the attempt to end by itself.
TEST_F(DatabaseLinkTest, AServerThatTricklesItsGreetingHoldsNeitherThePauseNorTheExit) {
    TricklingServer server;
    ASSERT_TRUE(server.Start()) << std::strerror(errno);
    const std::string port = std::to_string(server.port());
    MakeServerFolder(work_);
    using namespace std::string_literals;
    QueryScene("select 1", "Vcon\0\0" "127.0.0.1\0" "someone\0\0"s + port + "\0"s);
    for (const bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "pause" : "exit");
        const int before = server.accepted();
        ASSERT_NO_FATAL_FAILURE(StartOn("trickle"));
        ASSERT_TRUE(WaitFor([&] { return server.accepted() > before && LogHas("(connect): 127.0.0.1:" + port); }, 30000))
            << Events();
        if (pause) {
            EXPECT_EQ(Request("app+501 0", 30000), 0) << "the pause waited for the connect";
            EXPECT_TRUE(LogHas("(CON_ERR): host='127.0.0.1' port=" + port)) << Log();
            EXPECT_EQ(Request("app+501 1", 10000), 0);
            EXPECT_EQ(Read("app+401"), "1\n");
            // The scene runs on, its query held off the server after the failed attempt.
            EXPECT_TRUE(WaitFor([&] { return Count(Log(), "<DBERR: No connection>") >= 2; }, 30000)) << Log();
            EndProgram(program_, SIGKILL, 5000);
        } else {
            EndOnSigterm();
        }
        program_.pid = -1;
        std::filesystem::remove(work_ / "vazu.log");
    }
}

// A database folder all but full holds the server's start only for a while: the program shows its
// window, says why it runs without its databases, runs the scene, and ends on SIGTERM.
TEST_F(DatabaseLinkTest, ANearlyFullDatabaseFolderHoldsTheStartOnlyForAWhile) {
    const fs::path databases = work_ / "small";
    if (!MountSmallFolder(databases, 1 << 20)) GTEST_SKIP() << "cannot mount a small folder: " << std::strerror(errno);
    MakeServerFolder(databases);
    struct statvfs room {};
    ASSERT_EQ(statvfs(databases.c_str(), &room), 0);
    const off_t fill = static_cast<off_t>(room.f_bavail * room.f_bsize) - 8192;
    const int filler = open((databases / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(filler, 0);
    ASSERT_EQ(posix_fallocate(filler, 0, fill), 0);
    close(filler);
    QueryScene("select 1");
    ASSERT_NO_FATAL_FAILURE(StartOn("nearlyfull", databases));
    // Every frame's query finds the link off.
    EXPECT_TRUE(WaitFor([&] { return Count(Log(), "MYSQL_LIBINIT_OK==0") >= 2; }, 30000)) << Log();
    EXPECT_EQ(Read("app+401"), "1\n") << "the scene does not run";
    const std::string said = EndOnSigterm();
    EXPECT_EQ(Count(said, "revaruz: the databases in " + databases.string() + "/mysql cannot be used ("), 1) << said;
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
    EndOnSigterm();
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
        const std::string said = EndOnSigterm();
        EXPECT_EQ(Count(said, "revaruz: the databases in " + databases.string() + "/mysql cannot be used ("), 1) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        if (geteuid() != 0) fs::permissions(data, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(work_ / "vazu.log");
    }
}

}  // namespace
