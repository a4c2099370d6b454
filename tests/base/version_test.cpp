// The library's version, set once for the project: the macros and the run-time functions.
#include "rastrex/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Version, MacrosAndRunTimeAgreeWithTheProject) {
    EXPECT_STREQ(RastrexVersion(), RASTREX_PROJECT_VERSION);
    EXPECT_STREQ(RASTREX_VERSION_STRING, RASTREX_PROJECT_VERSION);
    const std::string parts = std::to_string(RASTREX_VERSION_MAJOR) + "." +
                              std::to_string(RASTREX_VERSION_MINOR) + "." +
                              std::to_string(RASTREX_VERSION_PATCH);
    EXPECT_EQ(parts, RASTREX_PROJECT_VERSION);
    EXPECT_EQ(RastrexVersionNumber(),
              RASTREX_VERSION_MAJOR * 10000 + RASTREX_VERSION_MINOR * 100 + RASTREX_VERSION_PATCH);
    EXPECT_EQ(RastrexVersionNumber(), RASTREX_VERSION_NUMBER);
}

}  // namespace
