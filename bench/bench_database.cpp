// The database link's cost on the embedded server: the server's start, and queries per second
// through DbQuery from 1 and 8 threads, which serialise on the database lock.
//
// The server starts once per process, on a temporary program folder, at the first benchmark here.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/create.h"
#include "engine/reset.h"
#include "logics/database.h"
#include "model/kinds.h"
#include "model/opcodes.h"
#include "model/store.h"

namespace {

double startms = -1;
std::string folder;
int32_t dbqry = -1;

bool EnsureServer() {
    static bool tried = false;
    if (tried) return dbok.load() != 0;
    tried = true;
    if (store.cap_logics == 0) AllocateStore();
    char pattern[] = "/tmp/dbbench.XXXXXX";
    if (!mkdtemp(pattern)) return false;
    std::string p = std::string(pattern) + "/";
    folder = p;
    std::atexit([] {
        std::error_code e;
        std::filesystem::remove_all(folder, e);
    });
    std::filesystem::create_directories(p + "mysql/data/mysql");
    std::filesystem::create_directories(p + "mysql/share/english");
    std::ofstream(p + "mysql/share/english/errmsg.sys").put('\0');
    db.logpath = "/dev/null";
    auto t0 = std::chrono::steady_clock::now();
    if (StartDatabaseServer(p) != 0) return false;
    startms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return true;
}

// A fresh scene with one DBQRY on the embedded server, connected.
st_mysql* Scene() {
    ResetScene();
    int32_t v = NewVert(NewObj(nullptr), 0, 0, nullptr);
    std::memset(store.verts.ctfn[v].bytes, 0, kVertTextBytes);
    std::memcpy(store.verts.ctfn[v].bytes, "Vcon", 4);
    dbqry = NewLogic(0, 0, nullptr);
    store.logics.type[dbqry] = OP_DBQRY;
    store.logics.l1[dbqry] = v;
    store.logics.l2[dbqry] = store.logics.l3[dbqry] = store.logics.l4[dbqry] = -1;
    store.logics.enabled[dbqry] = 0;  // no log lines
    store.logics.rec[dbqry].tu = store.logics.rec[dbqry].tv = 0;
    return DbConnect(dbqry, "bench");
}

void BM_ServerStart(benchmark::State& state) {
    if (!EnsureServer()) return state.SkipWithError("no embedded server");
    for (auto _ : state) benchmark::DoNotOptimize(startms);
    state.counters["start_ms"] = startms;
}

void BM_DbQuery(benchmark::State& state) {
    if (!EnsureServer()) return state.SkipWithError("no embedded server");
    static st_mysql* conn = nullptr;
    if (state.thread_index() == 0) conn = Scene();
    DbThreadStart();
    for (auto _ : state) benchmark::DoNotOptimize(DbQuery(conn, "select 1", -1, dbqry, "bench"));
    if (state.thread_index() == 0) {
        // The figures count only when the queries really ran.
        int32_t v = store.logics.l1[dbqry];
        int32_t target = NewLogic(0, 0, nullptr);
        store.logics.type[target] = OP_REG;
        store.logics.l1[target] = v;
        store.logics.rec[target].tu = 0;
        DbQuery(conn, "select 'ran'", target, dbqry, "bench");
        if (std::strcmp(store.verts.ctfn[v].bytes, "ran") != 0) state.SkipWithError("the queries did not run");
    }
    DbThreadEnd();
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ServerStart)->Iterations(1);
BENCHMARK(BM_DbQuery)->Threads(1)->Threads(8)->UseRealTime();
