// The memory settings of the start: the web processes the application starts get the size the
// JavaScript engine sizes its heap by, the way it collects and, where GL can only be a software
// rasteriser, WebKit's renderer without DMA buffers; a value already set in the environment is
// kept.
#include "app/memory_settings.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/process.hpp"

namespace quorv::app {
namespace {

// What a child started without a shell finds in its environment under `variable` ("" when unset).
std::string child_sees(std::string_view variable) {
    const std::string out = "\n" + testpeers::run({"env"}).output;
    const std::string key = fmt::format("{}=", variable);
    const auto at = out.find(fmt::format("\n{}", key));
    if (at == std::string::npos) return "";
    const auto from = at + 1 + key.size();
    return out.substr(from, out.find('\n', from) - from);
}

void set_before(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

TEST(MemorySettings, WebProcessesGetTheHeapSizeAndCollectorUnlessTheEnvironmentSetsThem) {
    struct Case {
        std::string_view name;
        std::optional<std::string> before;
        std::string expected;
    };
    std::vector<Case> cases{{kWebHeapVariable, std::nullopt, std::string(kWebHeapBytes)},
                            {kWebHeapVariable, "268435456", "268435456"}};
    for (const auto& [name, value] : kWebCollectorSettings) {
        cases.push_back({name, std::nullopt, std::string(value)});
        cases.push_back({name, "7", "7"});
    }
    for (const Case& c : cases) {
        const std::string name(c.name);
        set_before(name, c.before);
        apply_memory_settings();
        ASSERT_NE(std::getenv(name.c_str()), nullptr) << name;
        EXPECT_EQ(std::string(std::getenv(name.c_str())), c.expected) << name;
        EXPECT_EQ(child_sees(name), c.expected) << name;
        ::unsetenv(name.c_str());
    }
}

TEST(MemorySettings, WebProcessesRenderWithoutDmaBuffersOnlyWhereGlIsSoftwareAndTheUserSetNothing) {
    struct Case {
        std::string_view name;
        bool software_gl;
        std::optional<std::string> before;
        std::string expected;  // "" when the variable stays unset
    };
    const Case cases[] = {
        {kWebRendererVariable, true, std::nullopt, std::string(kWebRendererValue)},
        {kWebRendererVariable, false, std::nullopt, ""},
        {kWebRendererVariable, true, "0", "0"},
        {kWebRendererVariable, false, "0", "0"},
    };
    for (const Case& c : cases) {
        const std::string name(c.name);
        set_before(name, c.before);
        apply_memory_settings(c.software_gl);
        const char* now = std::getenv(name.c_str());
        EXPECT_EQ(now ? std::string(now) : std::string(), c.expected) << name << " " << c.software_gl;
        EXPECT_EQ(child_sees(name), c.expected) << name << " " << c.software_gl;
        ::unsetenv(name.c_str());
    }
}

}  // namespace
}  // namespace quorv::app
