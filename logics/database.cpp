#include "logics/database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include "engine/hooks.h"
#include "engine/pause.h"
#include "engine/physics_thread.h"
#include "logics/textbox.h"
#include "model/convert.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/store.h"
#include "platform/sys.h"

DatabaseState db;

namespace {

// The database lock: one connection attempt or query at a time in the process. It also guards
// the list of open handles. It outlives the server, so a late close finds it.
std::mutex dblock;

// This thread may call the library: it started the server or registered.
thread_local bool registered = false;
// This thread registered through DbThreadStart (and ends that registration).
thread_local bool threadregistered = false;

const auto processstart = std::chrono::steady_clock::now();

constexpr unsigned long kClientFlags = CLIENT_REMEMBER_OPTIONS | CLIENT_MULTI_STATEMENTS | CLIENT_IGNORE_SIGPIPE;
constexpr uint32_t kBackOffMs = 32000;
constexpr int32_t kValueRoom = 1023;

char* TextOfVert(int32_t v) { return store.verts.ctfn[v].bytes; }

// The DBQRY behind a logic: itself, or the L1 of a DBQRZ; -1 for any other.
int32_t DbqryBehind(int32_t logic) {
    if (!IsLogic(logic)) return -1;
    int32_t type = LogicType(logic);
    if (type == OP_DBQRY) return logic;
    if (type != OP_DBQRZ) return -1;
    int32_t q = LogicOperand(logic, 1);
    return IsLogic(q) && LogicType(q) == OP_DBQRY ? q : -1;
}

// The handle bits in a DBQRY's two value slots.
MYSQL* SlotHandle(int32_t q) {
    float halves[2] = {LoadShared(store.logics.rec[q].tu), LoadShared(store.logics.rec[q].tv)};
    uint64_t bits;
    std::memcpy(&bits, halves, sizeof bits);
    return reinterpret_cast<MYSQL*>(static_cast<uintptr_t>(bits));
}
void SetSlotHandle(int32_t q, MYSQL* h) {
    uint64_t bits = reinterpret_cast<uintptr_t>(h);
    float halves[2];
    std::memcpy(halves, &bits, sizeof bits);
    StoreShared(store.logics.rec[q].tu, halves[0]);
    StoreShared(store.logics.rec[q].tv, halves[1]);
}

// Under the lock. Value slots can be written by other paths (a scene file, an edit), so only a
// handle this module opened counts.
const OpenConnection* Opened(MYSQL* h) {
    for (const OpenConnection& c : db.connections)
        if (h && c.handle == h) return &c;
    return nullptr;
}
bool IsLive(MYSQL* h) { return Opened(h) != nullptr; }
void Forget(MYSQL* h) {
    db.connections.erase(std::remove_if(db.connections.begin(), db.connections.end(),
                                        [h](const OpenConnection& c) { return c.handle == h; }),
                         db.connections.end());
}

// Under the lock: the DBQRY's open connection; a slot that holds no open one is cleared.
MYSQL* LiveHandle(int32_t q) {
    MYSQL* h = SlotHandle(q);
    if (IsLive(h)) return h;
    if (h) SetSlotHandle(q, nullptr);
    return nullptr;
}

// Closes on any thread: one that never registered with the library does so for the call, since
// closing there would crash, and ends the registration again so the server's end need not wait.
void CloseHandle(MYSQL* h) {
    bool temporary = !registered;
    if (temporary && mysql_thread_init() != 0) return;
    mysql_close(h);
    if (temporary) mysql_thread_end();
}

int32_t BoundedLength(const char* s, int32_t room) {
    int32_t n = 0;
    while (n < room && LoadShared(s[n]) != 0) ++n;
    return n;
}
std::string SharedCopy(const char* s, int32_t room) {
    std::string out;
    for (int32_t i = 0; i < room; ++i) {
        char ch = LoadShared(s[i]);
        if (!ch) break;
        out.push_back(ch);
    }
    return out;
}

struct ConnectionText {
    std::string database, host, user, password;
    uint32_t port = 3306;
};

// Six NUL-terminated fields: label, database, host, user, password, port. Fields past the end
// of the text are empty.
ConnectionText ReadConnectionText(const char* text) {
    std::string fields[6];
    int32_t pos = 0;
    for (auto& f : fields) {
        if (pos >= kVertTextBytes) break;
        f = SharedCopy(text + pos, kVertTextBytes - pos);
        pos += static_cast<int32_t>(f.size()) + 1;
    }
    ConnectionText c{fields[1], fields[2], fields[3], fields[4], 3306};
    std::fill(fields[4].begin(), fields[4].end(), '\0');  // no copy of the password outlives its use
    if (!fields[5].empty()) c.port = static_cast<uint32_t>(std::strtoul(fields[5].c_str(), nullptr, 10));
    return c;
}

const char* OrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

bool IsDirectory(const std::filesystem::path& p) {
    std::error_code e;
    return std::filesystem::is_directory(p, e);
}

std::string ErrorText(MYSQL* h) {
    const char* e = mysql_error(h);
    if (e && *e) return e;
    // The embedded library reports some failures without a text.
    char t[48];
    std::snprintf(t, sizeof t, "error %u (no text)", mysql_errno(h));
    return t;
}

// `s` as an SQL string of the program's encoding: hex digits, which neither a quote nor a
// backslash nor any character set the session may have switched to can end.
std::string SqlString(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "_latin1 X'";
    for (unsigned char ch : s) out += digits[ch >> 4], out += digits[ch & 15];
    return out + "'";
}

// Sets the options of every connection. Without a host the connection is to the server in this
// process; a host names a server over TCP.
void SetConnectionOptions(MYSQL* m, bool embedded) {
    my_bool reconnect = 0;
    unsigned int connecttimeout = 5, iotimeout = 2;
    mysql_options(m, MYSQL_OPT_RECONNECT, &reconnect);
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &connecttimeout);
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &iotimeout);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &iotimeout);
    // The scenes' texts are single bytes of the program's encoding.
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
    mysql_options(m, embedded ? MYSQL_OPT_USE_EMBEDDED_CONNECTION : MYSQL_OPT_USE_REMOTE_CONNECTION, nullptr);
}

// Whether the server in this process has the database, asked on a connection without one (the
// list's comparison may ignore case, the server's names do not); true when it cannot be asked.
// Under the lock.
bool EmbeddedHasDatabase(const ConnectionText& c) {
    MYSQL* m = mysql_init(nullptr);
    if (!m) return true;
    SetConnectionOptions(m, true);
    bool has = true;
    if (mysql_real_connect(m, nullptr, OrNull(c.user), nullptr, nullptr, 0, nullptr, kClientFlags)) {
        std::string sql = "select schema_name from information_schema.schemata where schema_name=" + SqlString(c.database);
        if (mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) == 0) {
            if (MYSQL_RES* r = mysql_store_result(m)) {
                has = false;
                while (MYSQL_ROW row = mysql_fetch_row(r))
                    if (row[0] && c.database == row[0]) has = true;
                mysql_free_result(r);
            }
        }
    }
    mysql_close(m);
    return has;
}

// Why a connection to the server in this process failed: its library gives no text when the
// database does not exist (it prints one on the error output). Under the lock.
std::string EmbeddedConnectError(MYSQL* failed, const ConnectionText& c) {
    if (mysql_error(failed)[0] == '\0' && !c.database.empty() && !EmbeddedHasDatabase(c))
        return "Unknown database '" + c.database + "'";
    return ErrorText(failed);
}

// After a failed attempt, and a connection the server dropped, every DBQRY is held off the server
// for kBackOffMs of the loop clock.
void HoldOffServer(uint32_t now) {
    db.dbfailtime.store(now);
    db.dbfailcount.store(std::min(db.dbfailcount.load() + 1, 2));
}

// Whether the failed query's connection is gone at the server's end (it went away, closed the
// connection in the middle of a result, or was told to end it) rather than refused a statement.
bool ServerLost(MYSQL* conn) {
    const unsigned int error = mysql_errno(conn);
    return error == CR_SERVER_GONE_ERROR || error == CR_SERVER_LOST || error == ER_CONNECTION_KILLED;
}

// Drops a connection whose query failed: the DBQRY behind `owner` no longer holds it, so the next
// DbConnect connects anew. Under the lock.
void DropConnection(MYSQL* h, int32_t owner) {
    int32_t q = DbqryBehind(owner);
    if (q >= 0 && SlotHandle(q) == h) SetSlotHandle(q, nullptr);
    Forget(h);
    mysql_close(h);
}

// The id of a session on the server in this process (the library's own call gives 0 there); 0
// when it cannot be asked.
uint64_t SessionId(MYSQL* m) {
    uint64_t id = 0;
    if (mysql_real_query(m, "select connection_id()", 22) == 0) {
        if (MYSQL_RES* r = mysql_store_result(m)) {
            if (MYSQL_ROW row = mysql_fetch_row(r)) id = row[0] ? std::strtoull(row[0], nullptr, 10) : 0;
            mysql_free_result(r);
        }
    }
    return id;
}

// Runs `sql` on a session of its own on the server in this process, from any thread (one that
// has not registered with the library does so for the call); the first field of its result, or
// empty.
std::string AsideQuery(const std::string& sql) {
    bool temporary = !registered;
    if (temporary && mysql_thread_init() != 0) return {};
    std::string value;
    if (MYSQL* m = mysql_init(nullptr)) {
        SetConnectionOptions(m, true);
        if (mysql_real_connect(m, nullptr, nullptr, nullptr, nullptr, 0, nullptr, kClientFlags) &&
            mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) == 0) {
            if (MYSQL_RES* r = mysql_store_result(m)) {
                MYSQL_ROW row = mysql_fetch_row(r);
                if (row && row[0]) value = row[0];
                mysql_free_result(r);
            }
        }
        mysql_close(m);
    }
    if (temporary) mysql_thread_end();
    return value;
}

// Under the lock, around the library's calls of one query or connection attempt: who may stop it
// while it runs.
void BeginQuery(const OpenConnection& c, bool connecting = false) {
    std::lock_guard<std::mutex> hold(db.querylock);
    db.query.connection = c;
    db.query.connecting = connecting;
    db.query.since = plat::NowMs();
    db.query.stopped = false;
    db.query.stoppedat = 0;
    db.query.reason = nullptr;
}
// Whether the query was stopped; `why` is then its error text, or null for the library's own.
bool EndQuery(const char** why) {
    std::lock_guard<std::mutex> hold(db.querylock);
    const bool stopped = db.query.stopped;
    *why = db.query.reason;
    db.query = RunningQuery{};
    return stopped;
}

// Every result set of the query in turn; the last one that has rows or columns is kept in
// `*kept`. Returns 0, or non-zero when a statement failed: a later statement's error counts as the
// query's failure, not as success. Under the lock.
int TakeResults(MYSQL* conn, MYSQL_RES** kept) {
    for (;;) {
        MYSQL_RES* r = mysql_store_result(conn);
        // A statement can fail while its rows are made.
        if (!r && mysql_errno(conn) != 0) return 1;
        if (r) {
            if (*kept) mysql_free_result(*kept);
            *kept = r;
        }
        const int rc = mysql_next_result(conn);
        if (rc != 0) return rc > 0 ? rc : 0;
    }
}

constexpr uint32_t kStopAgainMs = 100;
// The server's own text for a statement it stopped.
constexpr const char* kInterrupted = "Query execution was interrupted";

// Under `querylock`: ends the running query's wait, with `why` as its error text (null: the
// library's). The server in this process is told to stop it; a server over TCP loses the
// connection's socket, so that its read ends at once.
void StopRunningQuery(const char* why) {
    const OpenConnection& c = db.query.connection;
    // A stop that reached the server before the query did is lost: it is told again, at times.
    const uint32_t now = plat::NowMs();
    if (!c.handle || (db.query.stopped && now - db.query.stoppedat < kStopAgainMs)) return;
    db.query.stopped = true;
    db.query.stoppedat = now;
    if (why) db.query.reason = why;
    if (!c.embedded) {
        shutdown(static_cast<int>(mysql_get_socket(c.handle)), SHUT_RDWR);
    } else if (c.serverid != 0) {
        AsideQuery("kill query " + std::to_string(c.serverid));
    }
}

constexpr const char* kDiskFull = "Disk full: the database folder has no space left for this write";
constexpr uint32_t kWatchMs = 200;
// The library's connect time-out covers the wait for the server's first byte, and its read
// time-out each later read: a server that answers a byte at a time would hold the attempt, and
// the physics thread with it, for as long as it likes. The whole attempt has this long.
constexpr uint32_t kConnectLimitMs = 10000;
constexpr const char* kConnectTimedOut = "Can't connect: the server's greeting did not come within 10 s";

// The server waits for space when a write finds the disk full, for as long as there is none, with
// the physics thread and so the whole program held: a query seen waiting so is stopped. A
// connection attempt that takes too long is stopped too.
void WatchRunningCalls() {
    if (mysql_thread_init() != 0) return;
    registered = true;
    for (;;) {
        {
            std::unique_lock<std::mutex> wait(db.watchlock);
            db.watchwake.wait_for(wait, std::chrono::milliseconds(kWatchMs), [] { return !db.watching; });
            if (!db.watching) break;
        }
        uint64_t id = 0;
        {
            std::lock_guard<std::mutex> hold(db.querylock);
            const RunningQuery& q = db.query;
            const uint32_t ran = plat::NowMs() - q.since;
            if (q.connecting && ran >= kConnectLimitMs) StopRunningQuery(kConnectTimedOut);
            if (q.connection.embedded && ran >= kWatchMs) id = q.connection.serverid;
        }
        if (id == 0) continue;
        const std::string state =
            AsideQuery("select state from information_schema.processlist where id=" + std::to_string(id));
        if (state.find("free space") == std::string::npos) continue;
        std::lock_guard<std::mutex> hold(db.querylock);
        if (db.query.connection.serverid == id) StopRunningQuery(kDiskFull);
    }
    registered = false;
    mysql_thread_end();
}

// A user variable named `name`, quoted as an identifier: whatever the box's name holds, it only
// names the variable. A plain name is the same variable quoted or not.
std::string Variable(const std::string& name) {
    std::string out = "@`";
    for (char ch : name) {
        out += ch;
        if (ch == '`') out += '`';
    }
    return out + "`";
}

// Whether every byte of `s` is ASCII, which every character set a session can read reads alike.
bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// The statement that sets the session's character sets back to what they are now; empty when they
// cannot be read.
std::string CharsetRestore(MYSQL* conn) {
    std::lock_guard<std::mutex> hold(dblock);
    if (!IsLive(conn)) return {};
    indb.exchange(1);
    static constexpr char kAsk[] = "select @@character_set_client, @@character_set_results, @@collation_connection";
    std::string out;
    if (mysql_real_query(conn, kAsk, sizeof kAsk - 1) == 0) {
        if (MYSQL_RES* r = mysql_store_result(conn)) {
            MYSQL_ROW row = mysql_fetch_row(r);
            auto plain = [](const char* name) {
                return name && *name && std::all_of(name, name + std::strlen(name), [](char ch) {
                    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
                });
            };
            // The results' set may be NULL: no conversion.
            if (row && plain(row[0]) && (!row[1] || plain(row[1])) && plain(row[2]))
                out = std::string("set character_set_client=") + row[0] + ",character_set_results=" +
                      (row[1] ? row[1] : "NULL") + ",collation_connection=" + row[2] + ";";
            mysql_free_result(r);
        }
    }
    indb.exchange(0);
    return out;
}

// The user-variable statement of a text box; false without a name. It leaves the session's
// character sets as they were.
bool VariableStatement(const char* text, MYSQL* conn, std::string* out) {
    int32_t n = TextBoxNameLength(text);
    const char* content = TextBoxContent(text);
    if (n <= 0 || !content) return false;
    // The name ends at a NUL, as every text of a vert does.
    std::string name = SharedCopy(text + kTextBoxHeaderLength, std::min(n, 31));
    if (name.empty()) return false;
    char selection[kTextBoxSelectionBytes];
    const std::string t = SqlString(SharedCopy(content, TextBoxWidth(text) + 1));
    const std::string s = SqlString(CopyTextBoxSelection(text, selection));
    const std::string edited = Variable("$" + name) + "=" + t + "," + Variable("$$" + name) + "=" + s + ";";
    *out = "set " + (TextBoxNumber(text, kTbCaret, 3) > 1 ? edited : Variable(name) + "=" + t + "," + edited);
    // A statement of ASCII alone reads the same in every character set. A byte above it in the
    // name could, in the set the scene's own SQL switched the session to, swallow the closing
    // backquote: such a name is read in the program's encoding, and the scene's set comes back
    // after it.
    if (!IsAscii(name)) *out = "set names latin1;" + *out + CharsetRestore(conn);
    return true;
}

}  // namespace

// [SECTION] Server start and end, thread registration

std::vector<std::string> ServerArguments(const std::string& folder, std::string* why) {
    namespace fs = std::filesystem;
    fs::path base = folder + "mysql";
    std::error_code e;
    std::string missing;
    if (!IsDirectory(base)) missing = "no folder " + base.string();
    else if (!IsDirectory(base / "data" / "mysql")) missing = "no folder " + (base / "data" / "mysql").string();
    else if (!fs::is_regular_file(base / "share" / "english" / "errmsg.sys", e))
        missing = "no file " + (base / "share" / "english" / "errmsg.sys").string();
    // The library ends the process on a file-access folder that does not exist, and fails late on
    // a data folder it cannot write: check both first.
    if (missing.empty()) {
        fs::create_directory(base / "files", e);
        if (!IsDirectory(base / "files")) missing = "cannot make " + (base / "files").string();
    }
    if (missing.empty() && access((base / "data").c_str(), W_OK) != 0)
        missing = (base / "data").string() + " is not writable: " + std::strerror(errno);
    if (!missing.empty()) {
        if (why) *why = missing;
        return {};
    }
    return {
        "RevAruz",
        "--no-defaults",
        "--basedir=" + base.string(),
        "--datadir=" + (base / "data").string(),
        "--innodb=OFF",
        "--default-storage-engine=MYISAM",
        "--skip-grant-tables",
        "--skip-local-infile",
        // Our additions: SQL reads and writes files only in mysql/files; messages come from the
        // folder the gate checked; over-long values are cut with a warning instead of failing.
        "--secure-file-priv=" + (base / "files").string(),
        "--lc-messages-dir=" + (base / "share").string(),
        "--sql-mode=NO_ENGINE_SUBSTITUTION",
    };
}

namespace {

// Says once on the error output why the databases of `folder` are not used; the start's result.
int32_t CannotUse(const std::string& folder, const std::string& why) {
    std::fprintf(stderr, "revaruz: the databases in %smysql cannot be used (%s); this one runs without them\n",
                 folder.c_str(), why.c_str());
    return 1;
}

// Runs `call` with what it writes on the error output also kept in `said` (the library reports a
// failed start only there); what it wrote still reaches the error output.
template <typename Call>
int WithErrorOutputKept(std::string* said, Call call) {
    std::fflush(stderr);
    FILE* kept = std::tmpfile();
    const int saved = kept ? dup(2) : -1;
    if (saved < 0 || dup2(fileno(kept), 2) < 0) {
        if (saved >= 0) close(saved);
        if (kept) std::fclose(kept);
        return call();
    }
    const int rc = call();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(kept);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, kept)) > 0) {
        said->append(buffer, n);
        ssize_t written = write(2, buffer, n);
        (void)written;
    }
    std::fclose(kept);
    return rc;
}

// The first error the library reported in `said` (its lines read: Got ERROR: "<text>" errno: N),
// without its "unknown: " prefix.
std::string FirstLibraryError(const std::string& said) {
    const std::string open = "Got ERROR: \"";
    const size_t at = said.find(open);
    if (at == std::string::npos) return "the server's start failed";
    const size_t start = at + open.size();
    const size_t end = said.find("\" errno", start);
    std::string text = said.substr(start, (end == std::string::npos ? said.find('\n', start) : end) - start);
    if (text.rfind("unknown: ", 0) == 0) text.erase(0, 9);
    return text;
}

// A start that finds the disk nearly full waits inside the library, for as long as there is no
// space, for the write it needs; the program and its close would wait with it. The start runs on
// a thread of its own and has this long; after it, or once the physics thread is asked to end,
// the link stays off and the thread is left to its wait.
constexpr uint32_t kServerStartLimitMs = 8000;
constexpr int kStartAbandoned = -1;

struct ServerStart {
    std::vector<std::string> args;
    std::mutex lock;
    std::condition_variable done;
    bool ended = false;      // under `lock`
    bool abandoned = false;  // under `lock`: nobody waits for the start any more
    int rc = 1;
};

// The library's start on a thread of its own: its result, or kStartAbandoned when it did not end
// within `ms` or the physics thread is to end.
int ServerStartWithin(std::vector<std::string> args, uint32_t ms) {
    auto start = std::make_shared<ServerStart>();
    start->args = std::move(args);
    std::thread([start] {
        std::vector<char*> argv;
        for (auto& a : start->args) argv.push_back(a.data());
        argv.push_back(nullptr);
        static char g1[] = "embedded", g2[] = "server", g3[] = "RevAruz_server";
        char* groups[] = {g1, g2, g3, nullptr};
        const int rc = mysql_server_init(static_cast<int>(start->args.size()), argv.data(), groups);
        std::unique_lock<std::mutex> hold(start->lock);
        if (start->abandoned) {
            // Too late: nobody uses this server; it ends again at once.
            hold.unlock();
            if (rc == 0) mysql_server_end();
            return;
        }
        // The thread that waited takes the library over.
        if (rc == 0) mysql_thread_end();
        start->rc = rc;
        start->ended = true;
        start->done.notify_all();
    }).detach();
    const uint32_t since = plat::NowMs();
    std::unique_lock<std::mutex> hold(start->lock);
    while (!start->ended) {
        if (plat::NowMs() - since >= ms || physthread.physicsquit.load()) {
            start->abandoned = true;
            return kStartAbandoned;
        }
        start->done.wait_for(hold, std::chrono::milliseconds(50));
    }
    return start->rc;
}

}  // namespace

bool ClaimDatabaseFolder(const std::string& folder) {
    const std::string path = folder + "mysql/revaruz.lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;  // the descriptor stays open: the claim lasts as long as the process
}

int32_t StartDatabaseServer(const std::string& folder) {
    // A second start in one process crashes the library.
    if (db.started) return 1;
    std::string why;
    std::vector<std::string> args = ServerArguments(folder, &why);
    // Without the program's own folder the library would take the machine's option files and
    // data folder, which may belong to another server: the link stays off instead.
    if (args.empty()) return CannotUse(folder, why);
    // A second program started from the same folder would wait half a minute for the first
    // one's database files and then fail: it runs without the link, at once.
    if (!ClaimDatabaseFolder(folder)) {
        std::fprintf(stderr, "revaruz: another program uses the databases in %smysql; this one runs without them\n",
                     folder.c_str());
        return 1;
    }
    db.started = true;
    // The start changes the umask; every file the program writes afterwards keeps its own.
    mode_t mask = umask(022);
    umask(mask);
    std::string said;
    int rc = WithErrorOutputKept(&said, [&] { return ServerStartWithin(std::move(args), kServerStartLimitMs); });
    umask(mask);
    if (rc == kStartAbandoned)
        return CannotUse(folder, "the server did not start within " + std::to_string(kServerStartLimitMs / 1000) +
                                     " s; is its folder's disk full?");
    if (rc != 0) return CannotUse(folder, FirstLibraryError(said));
    // The start's own thread has left the library; this one, which ends the server, joins it.
    if (mysql_thread_init() != 0) {
        mysql_server_end();
        return CannotUse(folder, "this thread cannot use the server");
    }
    db.watching = true;
    try {
        db.watch = std::thread(WatchRunningCalls);
    } catch (const std::system_error&) {
        // No room for the thread that stops stuck queries: a link without it could hold a pause for
        // ever.
        db.watching = false;
        mysql_thread_end();
        mysql_server_end();
        return CannotUse(folder, "no room for another thread");
    }
    registered = true;
    db.running = true;
    dbok.store(1);
    return 0;
}

// REVARUZ_DATABASE_FOLDER names another folder to hold `mysql/`; set empty, no database is
// started (test programs, which must not claim the databases of a program the user runs).
int32_t DbServerStart() {
    const char* folder = std::getenv("REVARUZ_DATABASE_FOLDER");
    if (!folder) return StartDatabaseServer(plat::ProgramFolder());
    if (!*folder) return 1;
    std::string path = folder;
    if (path.back() != '/') path += '/';
    return StartDatabaseServer(path);
}

void InstallDatabaseHooks() {
    enginehooks.database.serverstart = DbServerStart;
    enginehooks.database.serverend = DbServerEnd;
    enginehooks.database.threadstart = DbThreadStart;
    enginehooks.database.threadend = DbThreadEnd;
    enginehooks.database.closeconnection = CloseDbqryConnection;
    enginehooks.database.stopquery = DbStopQuery;
    db.looptime = &physthread.looptime;
}

void DbServerEnd() {
    if (!db.running) return;
    {
        std::lock_guard<std::mutex> hold(db.watchlock);
        db.watching = false;
    }
    db.watchwake.notify_all();
    if (db.watch.joinable()) db.watch.join();
    {
        // Closing after the end crashes: every connection goes first, and the slots that held
        // them are cleared so that the exit clean-up finds nothing to close.
        std::lock_guard<std::mutex> hold(dblock);
        for (int32_t l = 0; l < store.nof_logics; ++l)
            if (LogicType(l) == OP_DBQRY && IsLive(SlotHandle(l))) SetSlotHandle(l, nullptr);
        for (const OpenConnection& c : db.connections) mysql_close(c.handle);
        db.connections.clear();
        db.running = false;
        dbok.store(0);
    }
    mysql_server_end();
    registered = false;
}

int32_t DbThreadStart() {
    // The thread that started the server is registered by the start, until the end.
    if (!dbok.load() || registered) return 0;
    if (mysql_thread_init() != 0) {
        dbok.store(0);
        return 1;
    }
    registered = threadregistered = true;
    return 0;
}

void DbThreadEnd() {
    if (!threadregistered) return;
    mysql_thread_end();
    registered = threadregistered = false;
}

uint32_t DbLoopTime() { return db.looptime ? db.looptime->load() : 0; }

// [SECTION] Log

namespace {

// A scene left running writes a line for every query in every frame, and one that cannot reach
// the server as many: once a line would take the log past kLogMostBytes, its oldest lines go, and
// the newest kLogKeptBytes or less stay behind a line that says so.
constexpr off_t kLogMostBytes = 512 * 1024;
constexpr off_t kLogKeptBytes = 256 * 1024;
// One writer of the log at a time: the slices log at once, and a cut rewrites the file.
std::mutex loglock;

std::string LogLine(const char* context, const char* event, const char* detail) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - processstart);
    return std::to_string(static_cast<int32_t>(ms.count())) + " " + std::to_string(static_cast<int32_t>(phys.pf.load())) +
           " " + context + "(" + event + "): " + detail + "\r\n";
}

// The log of `size` bytes cut to its newest whole lines, at most kLogKeptBytes of them.
void CutLog(off_t size) {
    const int fd = open(db.logpath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    std::string kept(static_cast<size_t>(std::min(size, kLogKeptBytes)), '\0');
    const ssize_t n = pread(fd, kept.data(), kept.size(), size - static_cast<off_t>(kept.size()));
    const size_t start = n > 0 ? kept.find('\n') : std::string::npos;
    kept = LogLine("log", "cut", "older lines cut") +
           (start == std::string::npos ? "" : kept.substr(start + 1, static_cast<size_t>(n) - start - 1));
    if (pwrite(fd, kept.data(), kept.size(), 0) == static_cast<ssize_t>(kept.size()))
        (void)ftruncate(fd, static_cast<off_t>(kept.size()));
    close(fd);
}

}  // namespace

void DbLog(int32_t owner, const char* context, const char* event, const char* detail) {
    int32_t q = DbqryBehind(owner);
    if (q < 0 || !LogicEnabled(q)) return;
    const std::string line = LogLine(context, event, detail);
    std::lock_guard<std::mutex> hold(loglock);
    int fd = open(db.logpath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size + static_cast<off_t>(line.size()) > kLogMostBytes)
        CutLog(st.st_size);
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;  // a line that cannot be written is dropped
    close(fd);
}

// [SECTION] Connections and queries

MYSQL* DbConnect(int32_t logic, const char* context) {
    int32_t q = DbqryBehind(logic);
    if (q < 0 || !IsVert(LogicOperand(q, 1))) return nullptr;
    // After a failed attempt every DBQRY is held off the server, one still connected too; its
    // connection stays open for the end of the back-off.
    uint32_t now = DbLoopTime();
    uint32_t failtime = db.dbfailtime.load();
    if (failtime != 0 && now >= failtime && now - failtime < kBackOffMs && db.dbfailcount.load() >= 1) return nullptr;
    if (!dbok.load()) {
        DbLog(logic, context, "CON_ERR", "MYSQL_LIBINIT_OK==0");
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(dblock);
    indb.exchange(1);
    MYSQL* h = LiveHandle(q);
    if (!h && db.running) {
        ConnectionText c = ReadConnectionText(TextOfVert(LogicOperand(q, 1)));
        // The password is never part of a description.
        std::string target = c.host + ":" + std::to_string(c.port) + "/" + c.user + "/" + c.database;
        DbLog(logic, context, "connect", target.c_str());
        std::string attempt = "host='" + c.host + "' port=" + std::to_string(c.port) + " usr='" + c.user +
                              "' db='" + c.database + "'";
        MYSQL* m = mysql_init(nullptr);
        if (m) SetConnectionOptions(m, c.host.empty());
        // An attempt over TCP can be stopped as a query can: its socket is shut.
        if (m && !c.host.empty()) BeginQuery({m, false, 0}, true);
        bool connected = m && mysql_real_connect(m, OrNull(c.host), OrNull(c.user), OrNull(c.password),
                                                 OrNull(c.database), c.port, nullptr, kClientFlags);
        const char* why = nullptr;
        if (m && !c.host.empty() && EndQuery(&why) && connected) {
            // Stopped as it succeeded: its socket is shut, so the connection is no use.
            connected = false;
            if (!why) why = "Can't connect: the attempt was stopped";
        }
        if (connected) {
            DbLog(logic, context, "con_success", attempt.c_str());
            db.connections.push_back({m, c.host.empty(), c.host.empty() ? SessionId(m) : 0});
            SetSlotHandle(q, m);
            h = m;
            db.dbfailtime.store(0);
            db.dbfailcount.store(0);
        } else {
            std::string error = !m              ? "out of memory"
                                : why           ? why
                                : c.host.empty() ? EmbeddedConnectError(m, c)
                                                 : ErrorText(m);
            std::string detail = attempt + ": " + error;
            DbLog(logic, context, "CON_ERR", detail.c_str());
            if (m) mysql_close(m);
            HoldOffServer(now);
        }
        std::fill(c.password.begin(), c.password.end(), '\0');
    }
    indb.exchange(0);
    return h;
}

int32_t DbQuery(MYSQL* conn, const char* sql, int32_t target, int32_t owner, const char* context) {
    if (!sql || !dbok.load()) return 0;

    // The destination: a vert text from `start` with `room` characters, or a text box's content.
    char* dest = nullptr;
    int32_t room = 0;
    bool box = false;
    if (IsLogic(target) && IsVert(LogicOperand(target, 1))) {
        char* text = TextOfVert(LogicOperand(target, 1));
        switch (TruncateToInt(LogicValue(target))) {
            case 0:
                dest = text, room = kValueRoom;
                break;
            case 1:
            case 2: {
                int32_t first = BoundedLength(text, kVertTextBytes);
                if (first <= kValueRoom - 1) dest = text + first + 1, room = kValueRoom - first - 1;
                break;
            }
            case 3:
                // Nobody may be editing the box.
                if (CheckTextBox(text) && TextBoxNumber(text, kTbCaret, 3) < 2)
                    dest = TextBoxContent(text), room = TextBoxWidth(text), box = true;
                break;
            default:
                break;
        }
    }

    bool connected = false, failed = false;
    std::string error;
    MYSQL_RES* kept = nullptr;
    if (conn) {
        std::lock_guard<std::mutex> hold(dblock);
        // Another slice's failed query may have dropped the connection since it was handed out.
        if (IsLive(conn)) {
            connected = true;
            indb.exchange(1);
            DbLog(owner, context, "query", sql);
            const bool embedded = Opened(conn)->embedded;
            BeginQuery(*Opened(conn));
            int rc = mysql_real_query(conn, sql, static_cast<unsigned long>(std::strlen(sql)));
            // The server in this process runs every statement of the text within that call. One
            // stopped meanwhile may leave results announced that it never made, and reading them
            // crashes the library: after a stop nothing more is read, and the connection goes.
            const char* why = nullptr;
            bool stopped = embedded && EndQuery(&why);
            if (rc == 0 && !stopped) rc = TakeResults(conn, &kept);
            // Over TCP the statements run while their results are read, and a stop ends the read.
            if (!embedded) stopped = EndQuery(&why);
            // A stop that comes as the statement starts can cut it short without an error (a
            // SLEEP then answers 1): what it gave is not its answer.
            const bool cutshort = stopped && rc == 0;
            if (cutshort) rc = 1;
            if (rc != 0) {
                failed = true;
                error = stopped && why ? why : cutshort ? kInterrupted : ErrorText(conn);
                error.resize(std::min<size_t>(error.size(), kValueRoom));
                char n[24];
                std::snprintf(n, sizeof n, "n==%d", rc);
                DbLog(owner, context, "QRY_ERR", n);
                if (kept) mysql_free_result(kept), kept = nullptr;
                if (!stopped && ServerLost(conn)) HoldOffServer(DbLoopTime());
                DropConnection(conn, owner);
            }
            indb.exchange(0);
        }
    }

    int32_t changed = 0;
    if (!dest) {
        DbLog(owner, context, "result/dontStore", "");
    } else {
        std::string value;
        bool asyouwere = false;
        if (!connected) {
            value = "<DBERR: No connection>";
        } else if (failed) {
            value = "<DBERR: " + error + ">";
        } else {
            MYSQL_ROW row = kept && mysql_num_fields(kept) > 0 ? mysql_fetch_row(kept) : nullptr;
            if (row && row[0]) {
                unsigned long* lengths = mysql_fetch_lengths(kept);
                value.assign(row[0], lengths ? lengths[0] : std::strlen(row[0]));
                // A NUL inside a field ends the text there, as it does in the vert.
                value.resize(std::strlen(value.c_str()));
            } else {
                value = "<BLANK>";
            }
            asyouwere = value == "<AsYouWere>";
        }
        if (asyouwere) {
            DbLog(owner, context, "result/noEdB", SharedCopy(dest, room + 1).c_str());
        } else if (!box) {
            int32_t n = std::min<int32_t>(static_cast<int32_t>(value.size()), room);
            for (int32_t i = 0; i <= room; ++i) StoreShared(dest[i], i < n ? value[i] : '\0');
            DbLog(owner, context, "result/noEdB", SharedCopy(dest, room + 1).c_str());
        } else {
            std::string content(static_cast<size_t>(room) + 1, '\0');
            std::copy_n(value.begin(), std::min<size_t>(value.size(), room), content.begin());
            int32_t newlength = static_cast<int32_t>(std::strlen(content.c_str()));
            bool differs = BoundedLength(dest, room + 1) != newlength;
            for (int32_t i = 0; !differs && i < newlength; ++i) differs = LoadShared(dest[i]) != content[i];
            if (differs) {
                for (int32_t i = 0; i <= room; ++i) StoreShared(dest[i], content[i]);
                DbLog(owner, context, "result/EdB_change", content.c_str());
                changed = 1;
            } else {
                DbLog(owner, context, "result/EdB_nochange", content.c_str());
            }
        }
    }
    if (kept) mysql_free_result(kept);
    return changed;
}

void DbSetVars(int32_t box, MYSQL* conn, int32_t flag, int32_t owner, const char* context) {
    if (!IsLogic(box) || !dbok.load()) return;
    int32_t v = LogicOperand(box, 1);
    if (!IsVert(v)) return;
    int32_t p = -1;
    if (!conn) {
        int32_t extra = LogicOperand(box, 3);
        if (!IsLogic(extra)) return;
        p = LogicOperand(extra, 3);
        if (!IsLogic(p)) return;
        conn = DbConnect(p, context);
        if (!conn) return;
    }
    const char* text = TextOfVert(v);
    if (!CheckTextBox(text)) return;
    std::string statement;
    bool named = VariableStatement(text, conn, &statement);
    int32_t caret = TextBoxNumber(text, kTbCaret, 3);
    char buffer[kLogicTextBytes];
    const char* query = p >= 0 && caret <= 1 ? GetLogicText(LogicOperand(p, 3), buffer) : nullptr;
    if (query) {
        // One multi-statement call: the variables are set before the query reads them.
        std::string sql = named ? statement + query : std::string(query);
        if (DbQuery(conn, sql.c_str(), flag ? -1 : box, p, context) && named && VariableStatement(text, conn, &statement))
            DbQuery(conn, statement.c_str(), -1, p, context);
    } else if (named) {
        DbQuery(conn, statement.c_str(), -1, p >= 0 ? p : owner, context);
    }
}

int32_t DbStopQuery() {
    std::lock_guard<std::mutex> hold(db.querylock);
    if (!db.query.connection.handle) return 0;
    StopRunningQuery(nullptr);
    return 1;
}

int32_t CloseDbqryConnection(int32_t logic) {
    if (!IsLogic(logic) || LogicType(logic) != OP_DBQRY) return 0;
    std::lock_guard<std::mutex> hold(dblock);
    MYSQL* h = SlotHandle(logic);
    if (!h) return 0;
    SetSlotHandle(logic, nullptr);
    if (!IsLive(h)) return 0;
    Forget(h);
    CloseHandle(h);
    return 1;
}

void MarkDbqryDirty(int32_t logic) {
    if (!IsLogic(logic) || LogicType(logic) != OP_DBQRZ) return;
    int32_t q = LogicOperand(logic, 1);
    if (!IsLogic(q) || LogicType(q) != OP_DBQRY) return;
    int32_t dirty = LogicOperand(q, 2);
    // A DBQRY's value slots hold its connection: never write a flag over them.
    if (IsLogic(dirty) && LogicType(dirty) != OP_DBQRY) SetLogicValue(dirty, 2.0f);
}
