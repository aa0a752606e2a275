#pragma once
// The public test pictures: VARDOLIN_CORPORA, a CMake cache variable (../shared/corpora beside the
// checkout by default). A test that needs them starts with VARDOLIN_REQUIRE_CORPUS(path): where
// the path is missing, the test ends there, skipped with a message saying so, or failed when the
// environment variable CI is set (to anything but an empty text), so that a CI run never reports
// the corpus tests passed without them. For GoogleTest tests only; the kit's library does not
// need it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testkit {

// the corpora's folder, or a path below it
inline std::string Corpus(const std::string& below = "")
{
    return below.empty() ? std::string(VARDOLIN_CORPORA) : std::string(VARDOLIN_CORPORA) + "/" + below;
}

inline bool CorporaRequired()
{
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

}  // namespace testkit

// in a test's body or its SetUp: returns from it when `path` is missing
#define VARDOLIN_REQUIRE_CORPUS(path)                                                                     \
    do {                                                                                                  \
        const std::string corpusPath_ = (path);                                                           \
        if (!std::filesystem::exists(corpusPath_)) {                                                      \
            if (testkit::CorporaRequired())                                                               \
                GTEST_FAIL() << "CI is set and the corpus is missing: " << corpusPath_;                   \
            else                                                                                          \
                GTEST_SKIP() << "the corpus is missing: " << corpusPath_ << " (with CI set, this fails)"; \
        }                                                                                                 \
    } while (0)
