// The memory settings of the start: the web processes the application starts get the size the
// JavaScript engine sizes its heap by, and a size already set in the environment is kept.
#include "app/memory_settings.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "peers/process.hpp"

namespace quorv::app {
namespace {

// What a child started without a shell finds in its environment under the engine's variable.
std::string child_sees() {
    const std::string out = "\n" + testpeers::run({"env"}).output;
    const std::string key = fmt::format("{}=", kWebHeapVariable);
    const auto at = out.find(fmt::format("\n{}", key));
    if (at == std::string::npos) return "";
    const auto from = at + 1 + key.size();
    return out.substr(from, out.find('\n', from) - from);
}

TEST(MemorySettings, WebProcessesGetTheHeapSizeUnlessTheEnvironmentSetsOne) {
    const std::string name(kWebHeapVariable);
    struct Case {
        std::optional<std::string> before;
        std::string expected;
    };
    for (const Case& c : {Case{std::nullopt, std::string(kWebHeapBytes)}, Case{"268435456", "268435456"}}) {
        if (c.before) {
            ::setenv(name.c_str(), c.before->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
        apply_memory_settings();
        ASSERT_NE(std::getenv(name.c_str()), nullptr);
        EXPECT_EQ(std::string(std::getenv(name.c_str())), c.expected);
        EXPECT_EQ(child_sees(), c.expected);
    }
}

}  // namespace
}  // namespace quorv::app
