// Invariant checks. REVARUZ_CHECK(cond), where REVARUZ_CHECKS is defined (the test programs and the
// sanitizer builds), reports the file, the line and the condition on stderr and aborts when the
// condition does not hold. Elsewhere it costs nothing: the condition is type-checked, never run.
#pragma once

#ifdef REVARUZ_CHECKS
#include <cstdio>
#include <cstdlib>
#define REVARUZ_CHECK(cond)                                                                          \
    ((cond) ? (void)0                                                                                \
            : (std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond), std::abort()))
#else
#define REVARUZ_CHECK(cond) ((void)sizeof(cond))
#endif
