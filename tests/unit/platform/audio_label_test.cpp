// The audio label: after the start-up call, this process and every child it starts carry the
// application name PulseAudio clients report, whatever the environment held before.
#include "platform/audio_label.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "peers/process.hpp"

namespace quorv::platform {
namespace {

// What a child started without a shell finds in its environment (a shell may drop names with a dot).
std::string child_sees() {
    const std::string out = "\n" + testpeers::run({"env"}).output;
    const std::string key = fmt::format("{}=", kAudioNameVariable);
    const auto at = out.find(fmt::format("\n{}", key));
    if (at == std::string::npos) return "";
    const auto from = at + 1 + key.size();
    return out.substr(from, out.find('\n', from) - from);
}

TEST(AudioLabel, ProcessAndChildrenCarryTheName) {
    for (const char* before : {static_cast<const char*>(nullptr), "someone else"}) {
        if (before) {
            ::setenv(kAudioNameVariable, before, 1);
        } else {
            ::unsetenv(kAudioNameVariable);
        }
        label_audio_streams();
        ASSERT_NE(std::getenv(kAudioNameVariable), nullptr);
        EXPECT_EQ(std::string(std::getenv(kAudioNameVariable)), "Quorv");
        EXPECT_EQ(child_sees(), "Quorv");
    }
}

}  // namespace
}  // namespace quorv::platform
