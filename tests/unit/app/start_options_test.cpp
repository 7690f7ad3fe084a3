// Start options read from the command line and the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/startup.hpp"

namespace quorv::app {
namespace {

// The release feed comes from QUORV_UPDATE_FEED when it is set and not empty; the test presets set it
// to a closed local port, so no update check of a test leaves the machine.
TEST(StartOptions, TheReleaseFeedComesFromTheEnvironmentWhenSet) {
    const char* before = std::getenv("QUORV_UPDATE_FEED");
    const std::string kept = before ? before : "";
    char name[] = "quorv";
    char headless[] = "--headless";
    char* argv[] = {name, headless};
    struct Case {
        const char* value;
        std::optional<std::string> feed;
    };
    const Case cases[] = {{nullptr, std::nullopt},
                          {"", std::nullopt},
                          {"https://127.0.0.1:9/latest.json", "https://127.0.0.1:9/latest.json"}};
    for (const Case& c : cases) {
        if (c.value)
            ::setenv("QUORV_UPDATE_FEED", c.value, 1);
        else
            ::unsetenv("QUORV_UPDATE_FEED");
        const StartOptions options = parse_arguments(2, argv);
        EXPECT_EQ(options.update_feed, c.feed) << (c.value ? c.value : "(unset)");
        EXPECT_TRUE(options.headless);
    }
    if (before)
        ::setenv("QUORV_UPDATE_FEED", kept.c_str(), 1);
    else
        ::unsetenv("QUORV_UPDATE_FEED");
}

}  // namespace
}  // namespace quorv::app
