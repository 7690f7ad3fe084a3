/*
 * Drives the log filter with directive strings and checks which level and target pairs it lets
 * through. The table goes through from_value, which yields a working filter even for unreadable
 * text, while the last test calls parse, which reports such text by returning no value. The middle
 * test covers the overall maximum level.
 */
#include <gtest/gtest.h>

#include "logging/filter.hpp"

namespace quorv::logging {
namespace {

struct FilterCase {
    const char* value;  // nullptr: the variable is unset
    Level level;
    const char* target;
    bool admitted;
};

TEST(Filter, DirectivesAdmitByLevelAndTarget) {
    // A target covers itself and what follows it after "::", not each name that begins with the
    // same letters: quorv_lib::ssh=debug admits quorv_lib::ssh::client but leaves
    // quorv_lib::sshconf at info. Unreadable text such as garbage=loud gives the same results as
    // an unset variable: info passes, debug does not.
    const FilterCase cases[] = {
        {nullptr, Level::Info, "quorv_lib", true},
        {nullptr, Level::Debug, "quorv_lib", false},
        {"", Level::Info, "quorv_lib", true},
        {"", Level::Debug, "quorv_lib", false},
        {"garbage=loud", Level::Info, "quorv_lib", true},
        {"garbage=loud", Level::Debug, "quorv_lib", false},
        {"info,,x y", Level::Debug, "quorv_lib", false},
        {"debug", Level::Debug, "quorv_lib::ssh", true},
        {"debug", Level::Trace, "quorv_lib::ssh", false},
        {"DEBUG", Level::Debug, "quorv_lib", true},
        {"off", Level::Error, "quorv_lib", false},
        {"warn", Level::Info, "quorv_lib", false},
        {"warn", Level::Warn, "quorv_lib", true},
        {"info,quorv_lib::ssh=debug", Level::Debug, "quorv_lib::ssh", true},
        {"info,quorv_lib::ssh=debug", Level::Debug, "quorv_lib::ssh::client", true},
        {"info,quorv_lib::ssh=debug", Level::Debug, "quorv_lib::sshconf", false},
        {"info,quorv_lib::ssh=debug", Level::Debug, "quorv_lib", false},
        {"info,quorv_lib::ssh=debug", Level::Info, "quorv_lib::vault", true},
        // The longest matching target wins, whatever the order of the directives.
        {"quorv_lib::ssh::client=warn,quorv_lib=trace", Level::Info, "quorv_lib::ssh::client", false},
        {"quorv_lib::ssh::client=warn,quorv_lib=trace", Level::Trace, "quorv_lib::ssh", true},
        {"quorv_lib=off,debug", Level::Error, "quorv_lib::x", false},
        {"quorv_lib=off,debug", Level::Debug, "hyper", true},
        // Only targets named: everything else is dropped.
        {"quorv_lib::ssh=debug", Level::Error, "quorv_lib", false},
        {"quorv_lib::ssh", Level::Trace, "quorv_lib::ssh", true},
        {" info , quorv_lib::db = trace ", Level::Trace, "quorv_lib::db", true},
    };
    for (const auto& c : cases) {
        Filter f = Filter::from_value(c.value);
        EXPECT_EQ(f.enabled(c.level, c.target), c.admitted) << "QUORV_LOG=" << (c.value ? c.value : "<unset>")
                                                            << " " << level_name(c.level) << " " << c.target;
    }
}

// A named target counts as much as a bare level: warn,quorv_lib::ssh=trace gives Trace, since a
// lower maximum would hide records that one directive admits.
TEST(Filter, MaxLevelIsTheMostVerboseDirective) {
    EXPECT_EQ(Filter::from_value(nullptr).max_level(), LevelFilter::Info);
    EXPECT_EQ(Filter::from_value("warn,quorv_lib::ssh=trace").max_level(), LevelFilter::Trace);
    EXPECT_EQ(Filter::from_value("off").max_level(), LevelFilter::Off);
}

// A directive is refused for an unknown level, a missing target or a space inside the target.
TEST(Filter, ParseRefusesUnreadableDirectives) {
    EXPECT_FALSE(Filter::parse("info=loud").has_value());
    EXPECT_FALSE(Filter::parse("quorv_lib=loud").has_value());
    EXPECT_FALSE(Filter::parse("=debug").has_value());
    EXPECT_FALSE(Filter::parse("a b=debug").has_value());
    EXPECT_TRUE(Filter::parse("info,quorv_lib::ssh=debug").has_value());
}

}  // namespace
}  // namespace quorv::logging
