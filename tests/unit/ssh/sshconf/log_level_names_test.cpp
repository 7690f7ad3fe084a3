// LogLevel names as a connection log's verbosity.
#include "ssh/sshconf/log_level_names.hpp"

#include <gtest/gtest.h>

namespace quorv::ssh::sshconf {
namespace {

// The whole text has to match, so the cut-off "inf" and "info " with its trailing space are both
// refused. "debug" without a number means the same as "debug1".
TEST(LogLevelNamesTest, NamesInFullIgnoringCase) {
    struct Case {
        const char* text;
        std::optional<LogVerbosity> level;
    };
    const Case cases[] = {
        {"QUIET", LogVerbosity::quiet},
        {"fatal", LogVerbosity::fatal},
        {"Error", LogVerbosity::error},
        {"info", LogVerbosity::info},
        {"VERBOSE", LogVerbosity::verbose},
        {"debug", LogVerbosity::debug1},
        {"Debug", LogVerbosity::debug1},
        {"DEBUG1", LogVerbosity::debug1},
        {"debug2", LogVerbosity::debug2},
        {"DEBUG3", LogVerbosity::debug3},
        {"info ", std::nullopt},
        {"DEBUG4", std::nullopt},
        {"", std::nullopt},
        {"TRACE", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_log_level(c.text), c.level) << c.text;
}

// A missing or unknown name is no error here but gives info, whereas parse_log_level returns an
// empty optional for the unknown one.
TEST(LogLevelNamesTest, UnsetOrUnknownMeansInfo) {
    EXPECT_EQ(log_verbosity_or_info(std::nullopt), LogVerbosity::info);
    EXPECT_EQ(log_verbosity_or_info("TRACE"), LogVerbosity::info);
    EXPECT_EQ(log_verbosity_or_info("debug2"), LogVerbosity::debug2);
    // The enumerators must stay in order from quiet to chatty, so that levels can be compared by
    // size.
    EXPECT_LT(LogVerbosity::info, LogVerbosity::verbose);
}

}  // namespace
}  // namespace quorv::ssh::sshconf
