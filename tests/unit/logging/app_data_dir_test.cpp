/*
 * Checks app_data_dir() against a table of XDG_DATA_HOME and HOME values: each row sets or unsets
 * both variables, then compares the path returned for them.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/paths.hpp"
#include "support/temp_home.hpp"

namespace quorv {
namespace {

struct DataDirCase {
    const char* xdg_data_home;  // nullptr: unset
    const char* home;           // nullptr: unset
    const char* expected;
};

void set_or_unset(const char* name, const char* value) {
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

TEST(AppDataDir, FromTheEnvironmentOrBelowTheWorkingDirectory) {
    test::TempHome home;
    // A relative XDG_DATA_HOME is passed over: "relative/xdg" with HOME=/home/u gives
    // /home/u/.local/share/com.quorv.app. A relative HOME is passed over too, which leaves
    // ./com.quorv.app, below the working directory.
    const DataDirCase cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg/com.quorv.app"},
        {nullptr, "/home/u", "/home/u/.local/share/com.quorv.app"},
        {"", "/home/u", "/home/u/.local/share/com.quorv.app"},
        {"relative/xdg", "/home/u", "/home/u/.local/share/com.quorv.app"},
        {nullptr, nullptr, "./com.quorv.app"},
        {nullptr, "relative-home", "./com.quorv.app"},
    };
    for (const auto& c : cases) {
        set_or_unset("XDG_DATA_HOME", c.xdg_data_home);
        set_or_unset("HOME", c.home);
        EXPECT_EQ(app_data_dir(), std::filesystem::path(c.expected))
            << (c.xdg_data_home ? c.xdg_data_home : "<unset>") << " " << (c.home ? c.home : "<unset>");
    }
}

}  // namespace
}  // namespace quorv
