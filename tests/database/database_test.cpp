// The database link against real servers: the embedded server, started once for this program on a
// private program folder, and a MariaDB server that the tests start on 127.0.0.1 with a data
// folder and port of their own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/create.h"
#include "engine/hooks.h"
#include "engine/physics_thread.h"
#include "engine/random.h"
#include "logics/database.h"
#include "logics/interpreter.h"
#include "logics/textbox.h"
#include "logics/validate.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/store.h"
#include "platform/ui.h"
#include "reference_deleters.h"
#include "support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string programfolder;  // ends with '/'
std::atomic<uint32_t> looptime{0};

// Makes the server's folder layout under a new temporary program folder.
std::string MakeProgramFolder(bool data = true, bool share = true, bool errmsg = true) {
    char pattern[] = "/tmp/dbtest.XXXXXX";
    std::string p = std::string(mkdtemp(pattern)) + "/";
    fs::create_directories(p + "mysql");
    if (data) fs::create_directories(p + "mysql/data/mysql");
    if (share) fs::create_directories(p + "mysql/share/english");
    if (share && errmsg) std::ofstream(p + "mysql/share/english/errmsg.sys").put('\0');
    return p;
}

class EmbeddedServer : public ::testing::Environment {
public:
    void SetUp() override {
        programfolder = MakeProgramFolder();
        db.logpath = programfolder + "vazu.log";
        db.looptime = &looptime;
        ASSERT_EQ(StartDatabaseServer(programfolder), 0);
        ASSERT_EQ(dbok.load(), 1);
    }
    void TearDown() override {
        DbServerEnd();
        std::error_code e;
        fs::remove_all(programfolder, e);
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new EmbeddedServer);

// A real MariaDB server on loopback, started by the first test that needs it.
struct LoopbackServer {
    std::string dir;
    int port = 0;
    pid_t pid = -1;
    std::string error;

    static int FreePort() {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        int port = 0;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port = ntohs(a.sin_port);
        close(s);
        return port;
    }
    static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    bool Start() {
        char pattern[] = "/tmp/dbloop.XXXXXX";
        dir = mkdtemp(pattern);
        // A temporary folder of its own: servers of test programs running side by side in a
        // shared one have been seen to clash.
        fs::create_directories(dir + "/tmp");
        bool installed = false;
        for (int attempt = 0; attempt < 3 && !installed; ++attempt) {
            std::error_code e;
            fs::remove_all(dir + "/data", e);
            installed = Run("mariadb-install-db --no-defaults --datadir=" + dir + "/data --tmpdir=" + dir +
                            "/tmp --user=root --auth-root-authentication-method=normal");
        }
        if (!installed) {
            error = "mariadb-install-db failed in " + dir;
            return false;
        }
        // Test programs run side by side: a port taken between the probe and the server's bind
        // makes the server end, and another port is tried.
        for (int attempt = 0; attempt < 5; ++attempt)
            if (Launch()) return true;
        error = "the loopback server did not start: see " + dir + "/err.log";
        return false;
    }
    bool Launch() {
        port = FreePort();
        std::vector<std::string> args = {"mariadbd", "--no-defaults", "--datadir=" + dir + "/data", "--user=root",
                                         "--bind-address=127.0.0.1", "--port=" + std::to_string(port),
                                         "--socket=" + dir + "/sock", "--pid-file=" + dir + "/pid", "--tmpdir=" + dir + "/tmp",
                                         "--log-error=" + dir + "/err.log", "--skip-log-bin"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, "mariadbd", nullptr, nullptr, argv.data(), environ) != 0) return false;
        std::string client = "mariadb --no-defaults -S " + dir + "/sock -uroot ";
        for (int i = 0; i < 600 && !Run(client + "-e 'select 1'"); ++i) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            usleep(100000);
        }
        return Run(client + "-e \"CREATE USER IF NOT EXISTS 'app'@'127.0.0.1' IDENTIFIED BY 'Secret-pw-71';"
                            " GRANT ALL ON *.* TO 'app'@'127.0.0.1'\"");
    }
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status;
            waitpid(pid, &status, 0);
            pid = -1;
        }
        std::error_code e;
        if (!dir.empty() && error.empty()) fs::remove_all(dir, e);  // kept for a look after a failure
    }
};

// ---------------------------------------------------------------------------------------------
// Scene helpers
// ---------------------------------------------------------------------------------------------

int32_t Vert(const std::string& text = "") {
    int32_t v = NewVert(NewObj(nullptr), 0, 0, nullptr);
    std::memset(store.verts.ctfn[v].bytes, 0, kVertTextBytes);
    std::memcpy(store.verts.ctfn[v].bytes, text.data(), std::min<size_t>(text.size(), kVertTextBytes));
    return v;
}

int32_t Logic(int32_t type, int32_t l1, int32_t l2 = -1, int32_t l3 = -1, float v = 0, bool enabled = true) {
    int32_t i = NewLogic(0, 0, nullptr);
    LogicColumns& c = store.logics;
    c.type[i] = static_cast<uint8_t>(type);
    c.l1[i] = l1, c.l2[i] = l2, c.l3[i] = l3, c.l4[i] = -1;
    c.edge[i] = 1;
    c.enabled[i] = enabled ? 1 : 0;
    c.rec[i].tu = v;
    c.rec[i].tv = 0;
    return i;
}

std::string ConnectionFields(const std::string& database, const std::string& host, const std::string& user,
                             const std::string& password, const std::string& port) {
    std::string t = "Vcon";
    for (const std::string* f : {&database, &host, &user, &password, &port}) t += '\0' + *f;
    return t + '\0';
}

// A text box header with a name and content.
std::string TextBox(int32_t width, const std::string& name, const std::string& content, int32_t caret = 0,
                    char state = 'e') {
    // Room for any int the format may be handed; the header itself is 45 bytes.
    char h[96];
    std::snprintf(h, sizeof h, "<tb %03d 01 l%c000 12 000000 FFFFFF 000 %03d %02d>", width, state, caret,
                  static_cast<int>(name.size()));
    return std::string(h, 45) + name + content;
}

void SetText(int32_t v, const std::string& text) {
    std::memset(store.verts.ctfn[v].bytes, 0, kVertTextBytes);
    std::memcpy(store.verts.ctfn[v].bytes, text.data(), std::min<size_t>(text.size(), kVertTextBytes));
}

std::string Text(int32_t v) { return std::string(store.verts.ctfn[v].bytes, strnlen(store.verts.ctfn[v].bytes, kVertTextBytes)); }
std::string Content(int32_t v) { return TextBoxContent(store.verts.ctfn[v].bytes); }

std::string ReadLog() {
    std::ifstream f(db.logpath, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
int Count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
    return n;
}

struct Handlers {
    OpHandler at[kOpcodeCount] = {};
    Handlers() { AddDatabaseHandlers(at); }
};
const Handlers handlers;

void RunLogic(int32_t t) {
    static RandomState rng;
    OpContext c{t, LogicType(t), {LogicOperand(t, 1), LogicOperand(t, 2), LogicOperand(t, 3), LogicOperand(t, 4)},
                &rng, 0};
    ASSERT_NE(handlers.at[c.type], nullptr);
    handlers.at[c.type](c);
}

// One DBQRY on the embedded server and a DBQRZ whose query and result verts the tests fill.
class DatabaseTest : public StoreTest {
protected:
    int32_t vcon = -1, dbqry = -1, vq = -1, lvqry = -1, vres = -1, lvres = -1, dbqrz = -1;

    void SetUp() override {
        StoreTest::SetUp();
        std::error_code e;
        fs::remove(db.logpath, e);
        db.dbfailtime.store(0);
        db.dbfailcount.store(0);
        looptime.store(100000);
        vcon = Vert(ConnectionFields("", "", "", "", ""));
        dbqry = Logic(OP_DBQRY, vcon, -1, -1, 0, true);
        vq = Vert();
        lvqry = Logic(OP_REG, vq);
        vres = Vert("old");
        lvres = Logic(OP_REG, vres);
        dbqrz = Logic(OP_DBQRZ, dbqry, lvqry, lvres);
    }
    void TearDown() override {
        for (int32_t l = 0; l < store.nof_logics; ++l) CloseDbqryConnection(l);
    }
    // Runs the DBQRZ on `sql` and gives the result vert's text.
    std::string Query(const std::string& sql) {
        std::memset(store.verts.ctfn[vq].bytes, 0, kVertTextBytes);
        std::memcpy(store.verts.ctfn[vq].bytes, sql.data(), sql.size());
        RunLogic(dbqrz);
        return Text(vres);
    }
};

TEST_F(DatabaseTest, QueriesStoreTheFirstFieldOfTheLastResult) {
    Query("create database if not exists s1; create table if not exists s1.t (k int, v varchar(8)) engine=MyISAM;"
          " delete from s1.t; insert into s1.t values (1, 'one'), (2, NULL)");
    struct Case {
        const char* sql;
        const char* stored;
    } cases[] = {
        {"select v from s1.t where k = 1", "one"},
        {"select 'first'; select v from s1.t where k = 1", "one"},
        {"select 5; set @x = 2", "5"},
        {"select v from s1.t where k = 99", "<BLANK>"},
        {"select v from s1.t where k = 2", "<BLANK>"},
        {"set @y = 1", "<BLANK>"},
        {"select repeat('ab', 3)", "ababab"},
    };
    for (const Case& c : cases) EXPECT_EQ(Query(c.sql), c.stored) << c.sql;
    // The whole room is filled, so no old byte survives behind the value.
    store.verts.ctfn[vres].bytes[500] = 'x';
    Query("select 'z'");
    for (int32_t i = 1; i < kVertTextBytes; ++i) ASSERT_EQ(store.verts.ctfn[vres].bytes[i], 0) << i;
    EXPECT_EQ(Query("select '<AsYouWere>'"), "z");
}

TEST_F(DatabaseTest, SecondStringModeKeepsTheFirstString) {
    std::string t = std::string("label") + '\0' + "old value";
    std::memcpy(store.verts.ctfn[vres].bytes, t.data(), t.size());
    store.logics.rec[lvres].tu = 1;
    Query("select 'new'");
    EXPECT_EQ(Text(vres), "label");
    EXPECT_STREQ(store.verts.ctfn[vres].bytes + 6, "new");
    EXPECT_EQ(store.verts.ctfn[vres].bytes[12], 0);
}

TEST_F(DatabaseTest, FailedQueryStoresTheErrorAndDropsTheConnection) {
    EXPECT_EQ(Query("select 1"), "1");
    EXPECT_EQ(Count(ReadLog(), "(connect)"), 1);
    std::string r = Query("selec nonsense");
    EXPECT_EQ(r.rfind("<DBERR: You have an error in your SQL syntax", 0), 0u) << r;
    EXPECT_EQ(Count(ReadLog(), "(QRY_ERR): n==1"), 1);
    // A later statement's failure counts as the query's.
    EXPECT_EQ(Query("select 1; select * from no_such_db.t").rfind("<DBERR: ", 0), 0u);
    // Each failure dropped the connection: the next query connects anew.
    EXPECT_EQ(Query("select 2"), "2");
    EXPECT_EQ(Count(ReadLog(), "(connect)"), 3);
}

TEST_F(DatabaseTest, WithoutConnectionTheTargetSaysSo) {
    std::string t = std::string("select 1");
    EXPECT_EQ(DbQuery(nullptr, t.c_str(), lvres, dbqrz, kCtxDbqrzStore), 0);
    EXPECT_EQ(Text(vres), "<DBERR: No connection>");
    // A DBQRZ whose L1 is no DBQRY has no connection and logs nothing.
    store.logics.l1[dbqrz] = lvqry;
    Query("select 3");
    EXPECT_EQ(Text(vres), "<DBERR: No connection>");
    EXPECT_EQ(CloseDbqryConnection(dbqrz), 0);
    EXPECT_EQ(CloseDbqryConnection(lvqry), 0);
}

TEST_F(DatabaseTest, TextBoxStoreCutsToTheWidthAndReportsChanges) {
    std::string box = TextBox(5, "res", "abc");
    std::memcpy(store.verts.ctfn[vres].bytes, box.data(), box.size());
    store.logics.rec[lvres].tu = 3;
    st_mysql* conn = DbConnect(dbqry, "test");
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(DbQuery(conn, "select 'abcdefgh'", lvres, dbqry, "t"), 1);
    EXPECT_EQ(Content(vres), "abcde");
    EXPECT_EQ(Count(ReadLog(), "t(result/EdB_change): abcde"), 1);
    EXPECT_EQ(DbQuery(conn, "select 'abcdefgh'", lvres, dbqry, "t"), 0);
    EXPECT_EQ(Count(ReadLog(), "t(result/EdB_nochange): abcde"), 1);
    EXPECT_EQ(DbQuery(conn, "select 'ab'", lvres, dbqry, "t"), 1);
    EXPECT_EQ(Content(vres), "ab");
    // A box being edited receives nothing.
    box = TextBox(5, "res", "xy", 3);
    std::memcpy(store.verts.ctfn[vres].bytes, box.data(), box.size());
    EXPECT_EQ(DbQuery(conn, "select 'q'", lvres, dbqry, "t"), 0);
    EXPECT_EQ(Content(vres), "xy");
    EXPECT_EQ(Count(ReadLog(), "t(result/dontStore): \r\n"), 1);
}

TEST_F(DatabaseTest, EditBoxValuesReachTheVariablesIntact) {
    const std::string value = std::string("O'Hara \"x\" \\ ") + '\xE9' + '\x80' + " ;--";
    int32_t vbox = Vert(TextBox(40, "city", value));
    int32_t box = Logic(OP_REG, vbox);
    st_mysql* conn = DbConnect(dbqry, "t");
    DbSetVars(box, conn, 0, dbqry, "t");
    EXPECT_EQ(Query("select @city"), value);
    EXPECT_EQ(Query("select @$city"), value);
    EXPECT_EQ(Query("select @$$city is null or @$$city = ''"), "1");
    // While the box is edited only the edit variables change, and the selection lands in @$$city.
    SetText(vbox, TextBox(40, "city", "Paris", 4));
    std::memcpy(store.verts.ctfn[vbox].bytes + kTbAnchor, "002", 3);
    DbSetVars(box, DbConnect(dbqry, "t"), 0, dbqry, "t");
    EXPECT_EQ(Query("select @city"), value);
    EXPECT_EQ(Query("select @$city"), "Paris");
    EXPECT_EQ(Query("select @$$city"), "Pa");
    // The bytes go through a latin1 table unchanged.
    Query("create database if not exists s2; create table if not exists s2.b (v varchar(40)) engine=MyISAM;"
          " delete from s2.b; insert into s2.b values (@city)");
    EXPECT_EQ(Query("select v from s2.b"), value);
}

std::string Hex(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : s) out += digits[ch >> 4], out += digits[ch & 15];
    return out;
}

// Whatever a box's name and content hold, and whatever character set the scene's own SQL switched
// the session to, setting its variables sets exactly those the box names, to exactly its content
// and selection, and runs nothing else: the sentinel table keeps its row, the session holds no
// other variable, and its character sets stay those the scene chose.
TEST_F(DatabaseTest, HostileBoxNamesAndContentsOnlySetTheBoxsVariables) {
    struct Case {
        std::string name, content;
        bool editing;  // caret after the content, anchor at its start: all of it selected
    } cases[] = {
        {"$a=1;drop table s9.sentinel;set @b", "k", false},
        {"$a=1;drop table s9.sentinel;set @b", "k", true},
        {"plain", "'; drop table s9.sentinel; --", false},
        {"q'uote", "it's", false},
        {"dq\"uote", "\"x\"", true},
        {"back`tick", "`", false},
        {"`", "``", false},
        {"x`=1;drop table s9.sentinel;#", "v", false},
        {"semi;colon", ";", true},
        {"dash-- ", "-- ", false},
        {"hash#", "#", false},
        {"c/*omment*/", "/*", false},
        {"back\\slash", "\\", false},
        {"bs\\'q", "\\'; drop table s9.sentinel; --", true},
        {"\xE9t\xE9\x80\xFF", "\xE9\x80\xFF\xA0", false},
        // A lead byte of gbk and big5 before the escape of a quote or backquote.
        {"gb", "\xBF'; drop table s9.sentinel; #", false},
        {"gb2", "\xBF\\'; drop table s9.sentinel; #", true},
        {"\xBF`=1;drop table s9.sentinel;#", "v", false},
        {"\xA1`=1;drop table s9.sentinel;#", "\xA1'", true},
        {"sp ace", " ", false},
        {"@x", "@y", false},
        {".", ".", false},
    };
    const char* variables =
        "select coalesce(group_concat(concat(hex(convert(variable_name using latin1)), '=',"
        " hex(convert(variable_value using latin1))) order by variable_name separator ' '), '')"
        " from information_schema.user_variables";
    for (const char* charset : {"latin1", "gbk", "big5", "sjis", "utf8mb4"})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(charset) + ": " + c.name + " / " + c.content);
        int32_t caret = c.editing ? static_cast<int32_t>(c.content.size()) + 2 : 0;
        int32_t vbox = Vert(TextBox(40, c.name, c.content, caret));
        if (c.editing) std::memcpy(store.verts.ctfn[vbox].bytes + kTbAnchor, "002", 3);
        int32_t box = Logic(OP_REG, vbox);
        Query("create database if not exists s9; create table if not exists s9.sentinel (k int) engine=MyISAM;"
              " delete from s9.sentinel; insert into s9.sentinel values (7)");
        // A new session, so that it holds only what the box sets.
        CloseDbqryConnection(dbqry);
        st_mysql* conn = DbConnect(dbqry, "t");
        ASSERT_NE(conn, nullptr);
        Query(std::string("set names ") + charset);
        std::remove(db.logpath.c_str());
        DbSetVars(box, conn, 0, dbqry, "t");
        EXPECT_EQ(Count(ReadLog(), "(QRY_ERR)"), 0) << ReadLog();
        const std::string name = c.name.substr(0, 31);  // the variables take the name's first 31 bytes
        std::vector<std::string> expected;
        if (!c.editing) expected.push_back(Hex(name) + "=" + Hex(c.content));
        expected.push_back(Hex("$" + name) + "=" + Hex(c.content));
        expected.push_back(Hex("$$" + name) + "=" + Hex(c.editing ? c.content : ""));
        std::sort(expected.begin(), expected.end());
        std::string joined;
        for (const std::string& e : expected) joined += (joined.empty() ? "" : " ") + e;
        EXPECT_EQ(Query(variables), joined);
        EXPECT_EQ(Query("select group_concat(k) from s9.sentinel"), "7");
        EXPECT_EQ(Query("select concat_ws(',', @@character_set_client, @@character_set_connection,"
                        " @@character_set_results)"),
                  std::string(charset) + "," + charset + "," + charset);
    }
}

// A scene that switched its session to another character set gets its answers in that set after a
// box's variables were set, whether the box's name is plain or not.
TEST_F(DatabaseTest, ABoxWriteLeavesTheScenesCharacterSet) {
    for (const std::string name : {"plain", "n\xE9"}) {
        SCOPED_TRACE(name);
        int32_t box = Logic(OP_REG, Vert(TextBox(10, name, "v")));
        Query("set names utf8mb4");
        DbSetVars(box, DbConnect(dbqry, "t"), 0, dbqry, "t");
        EXPECT_EQ(Query("select _latin1 X'E9'"), "\xC3\xA9");
        Query("set names latin1");
        EXPECT_EQ(Query("select @`" + name + "`"), "v");
    }
}

// A name is read up to its first NUL, as every text in a vert is: what follows never reaches SQL.
TEST_F(DatabaseTest, ABoxNameEndsAtItsFirstNul) {
    std::string name = std::string("nul") + '\0' + "x;drop table s9.t";
    int32_t box = Logic(OP_REG, Vert(TextBox(10, name, "v")));
    DbSetVars(box, DbConnect(dbqry, "t"), 0, dbqry, "t");
    EXPECT_EQ(Count(ReadLog(), "(QRY_ERR)"), 0) << ReadLog();
    EXPECT_EQ(Query("select @nul"), "v");
}

TEST_F(DatabaseTest, OverlongValuesAreCutNotRefused) {
    EXPECT_EQ(Query("create database if not exists s3; create table if not exists s3.c (v varchar(3)) engine=MyISAM;"
                    " delete from s3.c; insert into s3.c values ('abcdef'); select v from s3.c"),
              "abc");
}

TEST_F(DatabaseTest, SqlCannotTouchFilesOutsideTheDatabaseFolder) {
    EXPECT_EQ(Query("select load_file('/etc/passwd')"), "<BLANK>");
    std::string outside = "/tmp/dbtest_outfile_" + std::to_string(getpid());
    EXPECT_EQ(Query("select 1 into outfile '" + outside + "'").rfind("<DBERR: ", 0), 0u);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(Query("select @@local_infile"), "0");
}

// "<number> <number> <text without '('>(<caller of letters, '_' and '/'>): <text>\r", as
// getline leaves a log line.
bool IsLogLine(const std::string& l) {
    size_t i = 0;
    auto number = [&] {
        const size_t from = i;
        while (i < l.size() && std::isdigit(static_cast<unsigned char>(l[i]))) ++i;
        return i > from && i < l.size() && l[i++] == ' ';
    };
    if (!number() || !number()) return false;
    i = l.find('(', i);
    if (i == std::string::npos) return false;
    const size_t close = l.find("): ", ++i);
    if (close == std::string::npos || close == i) return false;
    for (; i < close; ++i)
        if (!std::isalpha(static_cast<unsigned char>(l[i])) && l[i] != '_' && l[i] != '/') return false;
    return l.back() == '\r' && l.find_first_of("\r\n", close) == l.size() - 1;
}

TEST_F(DatabaseTest, LogLinesAndTheEnabledSwitch) {
    Query("select 1");
    std::string log = ReadLog();
    std::istringstream lines(log);
    std::string l;
    int n = 0;
    while (std::getline(lines, l)) {
        EXPECT_TRUE(IsLogLine(l)) << l;
        ++n;
    }
    EXPECT_GE(n, 4);  // connect, con_success, query, result
    EXPECT_EQ(Count(log, "DBQRZ/Store(query): select 1\r\n"), 1);
    store.logics.enabled[dbqry] = 0;
    EXPECT_EQ(Query("select 7"), "7");
    EXPECT_EQ(ReadLog(), log);
}

TEST_F(DatabaseTest, ClosedConnectionsAreOpenedAgain) {
    Query("select 1");
    EXPECT_EQ(CloseDbqryConnection(dbqry), 1);
    EXPECT_EQ(CloseDbqryConnection(dbqry), 0);
    EXPECT_EQ(store.logics.rec[dbqry].tu, 0.0f);
    // A value slot that holds anything but an open connection counts as none.
    store.logics.rec[dbqry].tu = 2.0f;
    EXPECT_EQ(Query("select 2"), "2");
    EXPECT_EQ(Count(ReadLog(), "(connect)"), 2);
}

// A failed attempt holds every DBQRY off the server for 32 s of the loop clock, one that is
// connected too; the connection stays open and serves again after.
TEST_F(DatabaseTest, TheBackOffHoldsOffOpenConnectionsToo) {
    EXPECT_EQ(Query("select 'first'"), "first");
    int32_t other = Logic(OP_DBQRY, Vert(ConnectionFields("no_such_db", "", "", "", "")));
    EXPECT_EQ(DbConnect(other, "t"), nullptr);
    EXPECT_EQ(Query("select 'still'"), "<DBERR: No connection>");
    looptime.store(100000 + 32000);
    EXPECT_EQ(Query("select 'again'"), "again");
    EXPECT_EQ(Count(ReadLog(), "(connect)"), 2);  // the first and the failed one
}

// The embedded library fails a connection to an unknown database without a text of its own.
TEST_F(DatabaseTest, AnUnknownDatabaseIsNamedInTheLog) {
    SetText(vcon, ConnectionFields("no_such_db", "", "", "", ""));
    EXPECT_EQ(Query("select 1"), "<DBERR: No connection>");
    std::string log = ReadLog();
    EXPECT_EQ(Count(log, "(CON_ERR): host='' port=3306 usr='' db='no_such_db': Unknown database 'no_such_db'\r\n"), 1)
        << log;
}

TEST_F(DatabaseTest, DeletingALogicClosesOnlyItsOwnConnection) {
    int32_t other = Logic(OP_DBQRY, vcon, -1, -1, 0, true);
    int32_t otherz = Logic(OP_DBQRZ, other, lvqry, lvres);
    auto queryother = [&](const std::string& sql) {
        std::memset(store.verts.ctfn[vq].bytes, 0, kVertTextBytes);
        std::memcpy(store.verts.ctfn[vq].bytes, sql.data(), sql.size());
        RunLogic(otherz);
        return Text(vres);
    };
    EXPECT_EQ(Query("select 1"), "1");
    EXPECT_EQ(queryother("select 2"), "2");
    ASSERT_EQ(Count(ReadLog(), "(connect)"), 2);
    static std::vector<std::pair<int32_t, int32_t>> closed;  // logic, 1 when a connection was open
    closed.clear();
    auto saved = enginehooks.database.closeconnection;
    enginehooks.database.closeconnection = [](int32_t l) {
        int32_t r = CloseDbqryConnection(l);
        closed.emplace_back(l, r);
        return r;
    };
    int32_t grew = 0;
    DeleteLogic(dbqry, &grew, 0);
    enginehooks.database.closeconnection = saved;
    EXPECT_EQ(closed, (std::vector<std::pair<int32_t, int32_t>>{{dbqry, 1}}));
    // The other moved down one place with its connection and queries on without a new one.
    --other, --otherz;
    EXPECT_EQ(queryother("select 3"), "3");
    EXPECT_EQ(Count(ReadLog(), "(connect)"), 2);
    EXPECT_EQ(CloseDbqryConnection(other), 1);
}

TEST_F(DatabaseTest, DirtyFlagNeverOverwritesAConnection) {
    int32_t flag = Logic(OP_REG, -1);
    store.logics.l2[dbqry] = flag;
    MarkDbqryDirty(dbqrz);
    EXPECT_EQ(store.logics.rec[flag].tu, 2.0f);
    Query("select 1");
    // The slots hold a handle's bits, which can read as a NaN: compare the bits.
    auto slotbits = [&] {
        return std::pair{std::bit_cast<uint32_t>(store.logics.rec[dbqry].tu),
                         std::bit_cast<uint32_t>(store.logics.rec[dbqry].tv)};
    };
    auto before = slotbits();
    store.logics.l2[dbqry] = dbqry;
    MarkDbqryDirty(dbqrz);
    EXPECT_EQ(slotbits(), before);
    EXPECT_EQ(Query("select 3"), "3");
}

TEST_F(DatabaseTest, RegisteredThreadsQueryConcurrently) {
    Query("select 1");
    std::vector<std::thread> pool;
    std::atomic<int> good{0};
    for (int i = 0; i < 4; ++i)
        pool.emplace_back([&, i] {
            ASSERT_EQ(DbThreadStart(), 0);
            st_mysql* conn = DbConnect(dbqry, "t");
            for (int k = 0; k < 50; ++k) {
                std::string sql = "select " + std::to_string(i * 100 + k);
                if (conn && DbQuery(conn, sql.c_str(), -1, dbqry, "t") == 0) good.fetch_add(1);
            }
            DbThreadEnd();
        });
    for (auto& t : pool) t.join();
    EXPECT_EQ(good.load(), 200);
    EXPECT_EQ(Query("select 9"), "9");
}

// A query that would run for ever is stopped from another thread that never registered with the
// library, and stores the server's error as a failed query does, whenever the stop comes: also
// as the statement starts, where the server cuts the query short without an error, and in any
// statement of a text of several, which may leave results announced that were never made. The
// next query works.
TEST_F(DatabaseTest, AQueryStoppedFromAnotherThreadStoresItsError) {
    EXPECT_EQ(DbStopQuery(), 0);  // none runs
    Query("select 1");
    const std::string texts[] = {
        "select sleep(100000)",
        "create database if not exists s5; create table if not exists s5.t (k int) engine=Aria;"
        " insert into s5.t values (1); select count(*) from s5.t; select sleep(100000)",
    };
    constexpr int kRounds = 400;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<bool> done{false};
        // Stops up to 3 ms apart, so that one lands in every stage of the query in some round.
        std::thread stopper([&] {
            std::minstd_rand gaps(static_cast<uint32_t>(round) + 1);
            while (!done.load()) {
                DbStopQuery();
                std::this_thread::sleep_for(std::chrono::microseconds(gaps() % 3000));
            }
        });
        const std::string stored = Query(texts[round % 2]);
        done.store(true);
        stopper.join();
        ASSERT_EQ(stored, "<DBERR: Query execution was interrupted>") << "round " << round;
        ASSERT_EQ(Query("select 5"), "5") << "round " << round;
    }
    EXPECT_EQ(Count(ReadLog(), "(QRY_ERR)"), kRounds);
}

TEST_F(DatabaseTest, ClosingOnAnUnregisteredThreadWorks) {
    Query("select 1");
    int32_t closed = -1;
    std::thread([&] { closed = CloseDbqryConnection(dbqry); }).join();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(Query("select 4"), "4");
}

TEST_F(DatabaseTest, DbqrzRunsInTheLogicPrePass) {
    SetText(vq, "create database if not exists s4; create table if not exists s4.t (v int) engine=MyISAM;"
                " delete from s4.t; insert into s4.t values (41), (42); select max(v) from s4.t");
    ASSERT_EQ(PrepareLogics(), 0) << LogicErrorText();
    RandomState rng;
    SeedRandom(rng, 1);
    RunLogics(0, 1, &rng, 1);
    EXPECT_EQ(Text(vres), "42");
    EXPECT_EQ(store.logics.enabled[dbqrz], 1) << LogicErrorText();
}

TEST_F(DatabaseTest, WithTheLinkOffNothingIsStored) {
    dbok.store(0);
    std::string before = Text(vres);
    Query("select 1");
    dbok.store(1);
    EXPECT_EQ(Text(vres), before);
    EXPECT_EQ(Count(ReadLog(), "DBQRZ/Store(CON_ERR): MYSQL_LIBINIT_OK==0\r\n"), 1);
    EXPECT_EQ(Count(ReadLog(), "(connect)"), 0);
}

// Twelve querying logics with the link off for ten minutes of frames, at the rate a scene runs
// them (27,060 log lines a minute): the log stays under a megabyte, cut from its oldest end at a
// line, and keeps the newest lines whole.
TEST_F(DatabaseTest, TheLogStaysBoundedWithTheLinkOffForTenMinutes) {
    std::vector<int32_t> queries = {dbqrz};
    for (int32_t i = 1; i < 12; ++i) queries.push_back(Logic(OP_DBQRZ, Logic(OP_DBQRY, vcon), lvqry, lvres));
    dbok.store(0);
    constexpr int32_t kLines = 27060 * 10;
    size_t most = 0;
    for (int32_t k = 0; k < kLines; ++k) {
        RunLogic(queries[static_cast<size_t>(k) % queries.size()]);
        if (k % 1000 == 999) most = std::max<size_t>(most, fs::file_size(db.logpath));
    }
    dbok.store(1);
    const std::string log = ReadLog();
    EXPECT_LT(most, 1u << 20) << "the log reached " << most << " bytes";
    EXPECT_LT(log.size(), 1u << 20);
    ASSERT_GT(log.size(), 0u);
    EXPECT_EQ(log.rfind("DBQRZ/Store(CON_ERR): MYSQL_LIBINIT_OK==0\r\n"), log.size() - 43) << "the newest line is not whole";
    std::istringstream lines(log);
    std::string l, first;
    std::getline(lines, first);
    EXPECT_TRUE(IsLogLine(first) && first.find(" log(cut): older lines cut\r") != std::string::npos) << first;
    while (std::getline(lines, l)) EXPECT_TRUE(IsLogLine(l)) << l;
}

TEST(ServerArguments, NeedTheWholeFolderLayout) {
    struct Case {
        bool data, share, errmsg, ok;
    } cases[] = {{true, true, true, true}, {false, true, true, false}, {true, false, false, false},
                 {true, true, false, false}};
    for (const Case& c : cases) {
        std::string p = MakeProgramFolder(c.data, c.share, c.errmsg);
        std::string why;
        std::vector<std::string> args = ServerArguments(p, &why);
        EXPECT_EQ(!args.empty(), c.ok) << c.data << c.share << c.errmsg;
        EXPECT_EQ(why.empty(), c.ok) << why;  // a refusal says why
        if (c.ok) {
            ASSERT_GE(args.size(), 8u);
            EXPECT_EQ(args[1], "--no-defaults");
            EXPECT_EQ(args[2], "--basedir=" + p + "mysql");
            EXPECT_EQ(args[3], "--datadir=" + p + "mysql/data");
            EXPECT_NE(std::find(args.begin(), args.end(), "--skip-local-infile"), args.end());
            EXPECT_NE(std::find(args.begin(), args.end(), "--secure-file-priv=" + p + "mysql/files"), args.end());
        }
        std::error_code e;
        fs::remove_all(p, e);
    }
    // Without the folder nothing is started, and a second start in one process is refused.
    EXPECT_TRUE(ServerArguments("/nonexistent/").empty());
    EXPECT_NE(StartDatabaseServer(programfolder), 0);
}

// A second program from the same folder learns at once that the databases are taken, instead of
// the server start waiting for the first one's files.
TEST(ServerArguments, OneProcessAtATimeClaimsAFoldersDatabases) {
    namespace fs = std::filesystem;
    const std::string p = (fs::temp_directory_path() / ("revaruz_claim_" + std::to_string(getpid()))).string() + "/";
    fs::create_directories(p + "mysql");
    const int other = open((p + "mysql/revaruz.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);  // as another program holds it
    EXPECT_FALSE(ClaimDatabaseFolder(p));
    close(other);
    EXPECT_TRUE(ClaimDatabaseFolder(p));
    std::error_code e;
    fs::remove_all(p, e);
}

TEST(DatabaseHooks, FillThePhysicsThreadsHooks) {
    const std::atomic<uint32_t>* clock = db.looptime;
    InstallDatabaseHooks();
    EXPECT_EQ(db.looptime, &physthread.looptime);
    ASSERT_NE(enginehooks.database.serverstart, nullptr);
    EXPECT_NE(enginehooks.database.serverend, nullptr);
    // The server of this program already runs: another start is refused, the running one stays.
    EXPECT_NE(enginehooks.database.serverstart(), 0);
    EXPECT_EQ(dbok.load(), 1);
    EXPECT_EQ(enginehooks.database.threadstart(), 0);  // this thread is registered already
    enginehooks.database.threadend();
    enginehooks.database.serverstart = nullptr, enginehooks.database.serverend = nullptr;
    enginehooks.database.threadstart = nullptr, enginehooks.database.threadend = nullptr;
    enginehooks.database.stopquery = nullptr;
    db.looptime = clock;
}

// ---------------------------------------------------------------------------------------------
// Against the loopback server
// ---------------------------------------------------------------------------------------------

class LoopbackTest : public DatabaseTest {
protected:
    static LoopbackServer* server;
    static void SetUpTestSuite() {
        if (access("/usr/sbin/mariadbd", X_OK) != 0 && std::system("command -v mariadbd >/dev/null 2>&1") != 0) return;
        // A failure here would make the framework skip the tests: each test fails on it instead.
        server = new LoopbackServer;
        server->Start();
    }
    static void TearDownTestSuite() {
        if (server) server->Stop();
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        DatabaseTest::SetUp();
        if (!server) GTEST_SKIP() << "no MariaDB server installed";
        if (!server->error.empty()) FAIL() << server->error;
    }
    void Connect(const std::string& password) {
        std::string t = ConnectionFields("", "127.0.0.1", "app", password, std::to_string(server->port));
        std::memcpy(store.verts.ctfn[vcon].bytes, t.data(), t.size());
    }
};
LoopbackServer* LoopbackTest::server = nullptr;

TEST_F(LoopbackTest, HostNamesARealServerOverTcp) {
    Connect("Secret-pw-71");
    std::string v = Query("select version()");
    EXPECT_NE(v.find("MariaDB"), std::string::npos) << v;
    EXPECT_EQ(v.find("embedded"), std::string::npos) << v;
    EXPECT_EQ(Query("select 'a'; select 'b'"), "b");
    EXPECT_EQ(ReadLog().find("Secret-pw-71"), std::string::npos);
}

TEST_F(LoopbackTest, WrongPasswordBacksOffFor32Seconds) {
    Connect("wrong-Pass-93");
    EXPECT_EQ(Query("select 1"), "<DBERR: No connection>");
    std::string log = ReadLog();
    EXPECT_EQ(Count(log, "(CON_ERR)"), 1) << log;
    EXPECT_NE(log.find("Access denied"), std::string::npos) << log;
    // Within 32 s of the loop clock no new attempt is made, not even with the right password.
    Connect("Secret-pw-71");
    looptime.store(100000 + 31999);
    EXPECT_EQ(Query("select 1"), "<DBERR: No connection>");
    EXPECT_EQ(Count(ReadLog(), "(connect)"), 1);
    looptime.store(100000 + 32000);
    EXPECT_EQ(Query("select 1"), "1");
    log = ReadLog();
    EXPECT_EQ(Count(log, "(connect)"), 2);
    EXPECT_EQ(log.find("wrong-Pass-93"), std::string::npos);
    EXPECT_EQ(log.find("Secret-pw-71"), std::string::npos);
}

TEST_F(LoopbackTest, FailedQueryReconnects) {
    Connect("Secret-pw-71");
    EXPECT_EQ(Query("select 1"), "1");
    EXPECT_EQ(Query("select * from nowhere.none").rfind("<DBERR: ", 0), 0u);
    EXPECT_EQ(Query("select 2"), "2");
    EXPECT_EQ(Count(ReadLog(), "(con_success)"), 2);
}

// A server that drops the connection while the query's results come: the next queries are held
// off the server for the back-off of a failed connect, then served on a new connection, rather
// than a connection made again in every frame.
TEST_F(LoopbackTest, AServerLostMidResultBacksOffAsAFailedConnect) {
    Connect("Secret-pw-71");
    EXPECT_EQ(Query("select 1"), "1");
    const std::string lost = Query("select 1; kill connection connection_id()");
    EXPECT_EQ(lost.rfind("<DBERR: ", 0), 0u) << lost;
    for (int32_t frame = 1; frame <= 20; ++frame) {
        looptime.store(100000 + frame * 8);
        EXPECT_EQ(Query("select 2"), "<DBERR: No connection>") << "frame " << frame;
    }
    EXPECT_EQ(Count(ReadLog(), "(connect)"), 1) << ReadLog();
    looptime.store(100000 + 32000);
    EXPECT_EQ(Query("select 3"), "3");
    EXPECT_EQ(Count(ReadLog(), "(connect)"), 2);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Edit boxes and buttons
// ---------------------------------------------------------------------------------------------

namespace {

// An edit box T bound to a DBQRZ D that reads the fixture's query text and has no write-back
// query (its L3 designates no text), with a key source whose L1 keeps the undo copy.
class EditBoxTest : public DatabaseTest {
protected:
    int32_t vbox = -1, vundo = -1, kp = -1, d = -1, extra = -1, t = -1;
    void SetUp() override {
        DatabaseTest::SetUp();
        SetText(vq, "select '<AsYouWere>'");
        vbox = Vert(TextBox(6, "city", "abc"));
        vundo = Vert(TextBox(6, "undo", ""));
        kp = Logic(OP_REG, vundo);
        d = Logic(OP_DBQRZ, dbqry, lvqry, Logic(OP_REG, Vert(), -1, -1, -1));
        extra = Logic(OP_REG, -1, -1, d);
        t = Logic(OP_EDBOX, vbox, kp, extra, 3);
        store.logics.l2[kp] = t;  // T has the focus
        edbox.beeps.store(0);
    }
    // One run of T with key code k.
    void Key(int32_t k) {
        store.logics.rec[kp].tu = static_cast<float>(k);
        RunLogic(t);
    }
    int32_t Caret() { return TextBoxNumber(store.verts.ctfn[vbox].bytes, kTbCaret, 3); }
};

TEST_F(EditBoxTest, FocusTypingAndEditingKeys) {
    Key(0);
    EXPECT_EQ(Caret(), 1);
    EXPECT_EQ(store.verts.rec[vbox].colour, 0xFFFFFFB0u);
    Key(0);
    EXPECT_EQ(Caret(), 1);
    Key('x');  // replaces the content and starts editing
    EXPECT_EQ(Content(vbox), "x");
    EXPECT_EQ(Caret(), 3);
    EXPECT_EQ(store.logics.l3[kp], t);
    EXPECT_EQ(Content(vundo), "abc");  // the undo copy was taken first
    Key('y');
    EXPECT_EQ(Content(vbox), "xy");
    EXPECT_EQ(Caret(), 4);
    // Editing keys on "abc" with the caret after a.
    struct Case {
        int32_t key;
        const char* content;
        int32_t caret;
        int32_t beeps;
    } cases[] = {{127, "ac", 3, 0}, {136, "bc", 2, 0}, {130, "abc", 5, 0}, {131, "abc", 2, 0}, {134, "abc", 4, 0}};
    for (const Case& c : cases) {
        SetText(vbox, TextBox(6, "city", "abc", 3));
        edbox.beeps.store(0);
        Key(c.key);
        EXPECT_EQ(Content(vbox), c.content) << c.key;
        EXPECT_EQ(Caret(), c.caret) << c.key;
        EXPECT_EQ(edbox.beeps.load(), c.beeps) << c.key;
    }
    SetText(vbox, TextBox(6, "city", "abc", 3));
    Key(132);
    EXPECT_EQ(Caret(), 2);
    Key(132);
    EXPECT_EQ(edbox.beeps.load(), 1);  // at the start
    Key(150);                          // a released mouse button is refused while editing
    EXPECT_EQ(edbox.beeps.load(), 2);
    // A caret code beyond the content is held at its end instead of writing past it.
    SetText(vbox, TextBox(6, "city", "abc", 999));
    Key('z');
    EXPECT_EQ(Content(vbox), "abcz");
}

TEST_F(EditBoxTest, BackspaceStartsEditingAndEscapeRestores) {
    SetText(vbox, TextBox(6, "city", "abc", 1));
    Key(136);
    EXPECT_EQ(Content(vbox), "ab");
    EXPECT_EQ(Caret(), 4);
    Key('q');
    EXPECT_EQ(Content(vbox), "abq");
    Key(139);
    EXPECT_EQ(Content(vbox), "abc");
    EXPECT_EQ(Caret(), 1);
    EXPECT_EQ(store.logics.l3[kp], -1);
}

TEST_F(EditBoxTest, EnterWritesTheContentToTheVariables) {
    SetText(vbox, TextBox(12, "city", "", 1));
    for (int32_t k : {'O', '\'', 'H', '\\'}) Key(k);
    EXPECT_EQ(Content(vbox), "O'H\\");
    // While typing only the edit variables change.
    EXPECT_EQ(Query("select @$city"), "O'H\\");
    EXPECT_EQ(Query("select coalesce(@city, 'unset')"), "unset");
    Key(138);
    EXPECT_EQ(Caret(), 1);
    EXPECT_EQ(Query("select @city"), "O'H\\");
    EXPECT_EQ(Count(ReadLog(), "EDBOX/Enter/SetVars(query): set @`city`="), 1);
}

TEST_F(EditBoxTest, RandomReadFillsTheBoxUntilItIsEdited) {
    SetText(vq, "select 'Lyon'");
    SetText(vbox, TextBox(6, "city", "abc", 1));
    Key(0);
    EXPECT_EQ(Content(vbox), "Lyon");
    EXPECT_EQ(Query("select @city"), "Lyon");  // the read set the variables too
    SetText(vq, "select 'Nice'");
    SetText(vbox, TextBox(6, "city", "abc", 3));
    Key(0);
    EXPECT_EQ(Content(vbox), "abc");
    // A dirty flag of 2 stops the reads of a DBQRZ with a value.
    int32_t flag = Logic(OP_REG, -1, -1, -1, 2);
    store.logics.l2[dbqry] = flag;
    store.logics.rec[d].tu = 0.5f;
    SetText(vbox, TextBox(6, "city", "abc", 1));
    Key(0);
    EXPECT_EQ(Content(vbox), "abc");
}

TEST_F(EditBoxTest, ButtonCycleEnablesItsActionOnce) {
    int32_t action = Logic(OP_REG, -1, -1, -1, 0, false);
    store.logics.l3[extra] = action;
    store.logics.l2[kp] = -1;
    SetText(vbox, TextBox(6, "ok", "OK", 0, 'b'));
    int32_t click = Logic(OP_EDCLK, t);
    RunLogic(click);
    EXPECT_EQ(store.verts.ctfn[vbox].bytes[kTbState], 'p');
    Key(0);
    EXPECT_EQ(store.verts.ctfn[vbox].bytes[kTbState], 'q');
    EXPECT_EQ(store.logics.enabled[action], 1);
    store.logics.enabled[action] = 0;
    Key(0);
    EXPECT_EQ(store.verts.ctfn[vbox].bytes[kTbState], 'b');
    Key(0);
    EXPECT_EQ(store.logics.enabled[action], 0);
}

TEST_F(EditBoxTest, PasteAndDeleteWithTheFocus) {
    SetText(vbox, TextBox(6, "city", "abc", 1));
    plat::HeadlessSetClipboard(true, "toolongtext");
    Key(22);
    EXPECT_EQ(Content(vbox), "abc");
    EXPECT_EQ(edbox.beeps.load(), 1);
    plat::HeadlessSetClipboard(true, "Rome");
    Key(22);
    EXPECT_EQ(Content(vbox), "Rome");
    EXPECT_EQ(Caret(), 1);  // pasted without starting an edit
    EXPECT_EQ(Query("select @city"), "Rome");
    Key(127);
    EXPECT_EQ(Content(vbox), "");
    Key(127);
    EXPECT_EQ(edbox.beeps.load(), 2);  // nothing to delete
}

TEST_F(EditBoxTest, InertBoxesOnlyPassTheFocusOn) {
    int32_t other = Logic(OP_EDBOX, Vert(TextBox(6, "b", "")), kp, -1, 3);
    int32_t nav = Logic(OP_REG, -1, -1, other);
    store.logics.l2[extra] = nav;
    SetText(vbox, TextBox(6, "city", "\x01", 1));
    Key('x');
    EXPECT_EQ(Content(vbox), "\x01");
    EXPECT_EQ(Caret(), 1);
    Key(137);
    EXPECT_EQ(store.logics.l2[kp], other);
    // T notices the loss of the focus in its next run.
    Key(0);
    EXPECT_EQ(Caret(), 0);
    // A box in mode 'r' never keeps the focus.
    std::string r = TextBox(6, "city", "abc", 1);
    r[kTbMode] = 'r';
    SetText(vbox, r);
    store.logics.l2[kp] = t;
    Key(0);
    EXPECT_EQ(Caret(), 0);
}

}  // namespace
