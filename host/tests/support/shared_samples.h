#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The real sample invoices lie in a shared folder beside the repository, never in it. Where
// they are absent their tests are skipped. scripts/test.sh sets FP_REQUIRE_SAMPLES when it finds
// the folder: then a test that cannot find its sample fails, since a run that read no sample
// must not pass as one that read them all.
inline bool samplesRequired() {
    const char* required = std::getenv("FP_REQUIRE_SAMPLES");
    return required && *required && std::string(required) != "0";
}

// Ends the test when `present` is false: skipped, or failed when the samples are required. `where`
// names what is missing.
#define SKIP_WITHOUT_SAMPLES(present, where)                                     \
    do {                                                                         \
        if (!(present)) {                                                        \
            if (samplesRequired()) FAIL() << "no shared samples in " << (where); \
            GTEST_SKIP() << "no shared samples in " << (where);                  \
        }                                                                        \
    } while (0)
