#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The real sample invoices lie in a shared folder beside the repository, never in it. On a
// developer's machine without them their tests are skipped; in CI (CI set) a missing folder is
// a failure, since a run that read no sample must not pass as one that read them all.
inline bool runningInCi() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "0" && std::string(ci) != "false";
}

// Ends the test when `present` is false: skipped, or failed in CI. `where` names what is missing.
#define SKIP_WITHOUT_SAMPLES(present, where)                                            \
    do {                                                                                \
        if (!(present)) {                                                               \
            if (runningInCi()) FAIL() << "no shared samples in " << (where) << " (CI)"; \
            GTEST_SKIP() << "no shared samples in " << (where);                         \
        }                                                                               \
    } while (0)
