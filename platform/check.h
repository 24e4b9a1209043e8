// Invariant checks of the program's own state: where REVARUZ_CHECKS is defined (the layers the
// test programs link, and every sanitizer build), a broken one names its file, line and condition
// on stderr and aborts; elsewhere (the programs of the plain build) it costs nothing, though the
// condition still has to compile, so that a check cannot rot in the builds that skip it.
#pragma once

#ifdef REVARUZ_CHECKS
#include <cstdio>
#include <cstdlib>

namespace plat {
[[noreturn, gnu::cold]] inline void CheckFailed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}
}  // namespace plat

#define REVARUZ_CHECK(cond) ((cond) ? static_cast<void>(0) : ::plat::CheckFailed(__FILE__, __LINE__, #cond))
#else
#define REVARUZ_CHECK(cond) static_cast<void>(sizeof(static_cast<bool>(cond)))
#endif
