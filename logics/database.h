// The link of the database logics to the SQL server that runs inside the process.
//
// The physics thread starts the server when it starts and ends it when it ends; every other
// physics thread registers with the server's library while it runs. A DBQRY logic owns one
// connection, kept as a 64-bit handle in its two value slots (val1, val2); DBQRZ logics, edit
// boxes and buttons run queries through it, store the first field of a result into vert texts or
// text boxes, and set SQL user variables from text boxes.
//
// The server's folder is "mysql" beside the program: "mysql/data" holds the databases,
// "mysql/files" is the only folder SQL may read or write files in, "mysql/share" the message
// files. Without that layout no server is started and the link stays off.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/physics_thread.h"  // dbok, indb

struct OpContext;
using OpHandler = void (*)(OpContext& c);

struct st_mysql;  // the library's connection (MYSQL in its header)

// An open connection of the link.
struct OpenConnection {
    st_mysql* handle = nullptr;
    bool embedded = false;  // to the server in this process (else over TCP)
    uint64_t serverid = 0;  // the session's id on the server in this process, which KILL QUERY names
};

// The query or connection attempt that runs now, so that another thread can stop it: the
// database lock is held by it for as long as it runs, so this has a lock of its own.
struct RunningQuery {
    OpenConnection connection;   // handle null: none runs
    bool connecting = false;     // an attempt to connect over TCP, not a query
    uint32_t since = 0;          // its start (plat::NowMs)
    bool stopped = false;        // another thread stopped it
    uint32_t stoppedat = 0;      // when it last told the server so
    const char* reason = nullptr;  // then the error it stores; null: the library's own text
};

struct DatabaseState {
    std::string logpath = "vazu.log";  // the database log, in the current folder
    std::atomic<uint32_t> dbfailtime{0};  // looptime of the last failed attempt; 0 for none
    std::atomic<int32_t> dbfailcount{0};  // failed attempts since the last success, up to 2
    std::vector<OpenConnection> connections;  // every open connection (under the lock)
    bool started = false;              // the server was started once in this process
    bool running = false;              // between a successful start and the end
    std::mutex querylock;              // guards `query`
    RunningQuery query;
    // The watch over queries that wait for disk space and over connection attempts that take
    // too long, from the server's start to its end.
    std::thread watch;
    std::mutex watchlock;
    std::condition_variable watchwake;
    bool watching = false;             // under `watchlock`
    // The physics loop's clock (`looptime`, ms), which times the back-off and the caret's blink;
    // installed with the hooks. Null reads 0.
    const std::atomic<uint32_t>* looptime = nullptr;
};

extern DatabaseState db;

// What the edit boxes need of the system beyond the store.
struct EdboxState {
    std::atomic<int32_t> beeps{0};  // refused edits so far
    void (*beep)() = nullptr;       // the system's message beep; null: none (headless)
};

extern EdboxState edbox;

// The loop clock as `db.looptime` gives it.
uint32_t DbLoopTime();

// Context texts of the logic machine's calls.
constexpr const char* kCtxDbqrzStore = "DBQRZ/Store";
constexpr const char* kCtxDbqrzSetVars = "DBQRZ/SetVars";

// The arguments the server is started with for the program folder `folder` (ending in '/'), or
// an empty list when the folder lacks the "mysql" layout or its data folder is not writable (then
// `why` says which). Makes "mysql/files" when it is missing.
std::vector<std::string> ServerArguments(const std::string& folder, std::string* why = nullptr);

// Server start for the program in `folder`: 0 when it runs (and `dbok` is 1), else non-zero, and
// the error output says why, once. At most one start per process; a second call fails.
int32_t StartDatabaseServer(const std::string& folder);
// Takes the folder's databases for this process (a lock on mysql/revaruz.lock, held until the
// process ends); false while another process holds them.
bool ClaimDatabaseFolder(const std::string& folder);
// Fills the engine's database hooks (`enginehooks.database`) with the functions below and gives
// the link the physics loop's clock. Without it the physics thread starts no server.
void InstallDatabaseHooks();

// The physics thread's start and end: the folder of the running program.
int32_t DbServerStart();
// Closes every connection still open, then ends the server. Once ended it stays ended.
void DbServerEnd();
// Registration of a physics thread with the library; 0 on success. A failure clears `dbok`.
int32_t DbThreadStart();
void DbThreadEnd();

// The connection of the DBQRY behind `logic` (the logic itself, or the L1 of a DBQRZ), opened from
// its connection text when it has none; null when there is none.
st_mysql* DbConnect(int32_t logic, const char* context);
// Runs `sql` on `conn` and stores the first field of the last result into the destination of
// `target` (-1: none). Returns 1 when that changed the content of a text box.
int32_t DbQuery(st_mysql* conn, const char* sql, int32_t target, int32_t owner, const char* context);
// Sets the SQL user variables of the text box of logic `box` and runs its action's query.
void DbSetVars(int32_t box, st_mysql* conn, int32_t flag, int32_t owner, const char* context);
// One line of the database log, when the DBQRY behind `owner` is enabled.
void DbLog(int32_t owner, const char* context, const char* event, const char* detail);

// Stops the query that runs now, from any thread: its DBQRZ stores the server's error, as for any
// failed query. 1 when one was running.
int32_t DbStopQuery();

// Closes the connection a DBQRY logic keeps in its value slots; 1 when one was closed.
int32_t CloseDbqryConnection(int32_t logic);

// Sets the dirty flag of the DBQRZ `logic` (its DBQRY's [Ldirty] logic's value becomes 2).
void MarkDbqryDirty(int32_t logic);

// The edit-box, button and database opcodes.
void AddDatabaseHandlers(OpHandler* table);
