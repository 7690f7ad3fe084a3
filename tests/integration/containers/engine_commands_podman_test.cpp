// The container commands against the real Podman service, opened here through its own command line
// (a stand-in podman on the PATH that hands every command to the service) and registered as the
// open commands register it.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "container/engine_detect.hpp"
#include "engine_commands_checks.hpp"
#include "engine_open_support.hpp"
#include "engine_peer.hpp"
#include "peers/podman_service.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::containers_test {
namespace {

// googletest takes ownership of the environment; this initializer runs before main, so the peer is
// set up before the first test and torn down after the last.
const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new PodmanPeer);

// The members are destroyed in reverse order: this fixture's reference to the client goes first,
// then `commands` closes its engines, and the script folder goes after both.
class PodmanCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::podman_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (PodmanPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(PodmanPeer::failure);
        socket = PodmanPeer::get()->socket_path().string();
        std::string env;
        // Builds shell assignments such as NAME='some value' for `env`, quoted so that a value
        // with spaces stays one word.
        for (const auto& [name, value] : PodmanPeer::get()->environment())
            env.append(name).append("='").append(value).append("' ");
        bin.write("podman", "if [ \"$1 $2\" = 'info --format' ]; then echo '" + socket +
                                "'; exit 0; fi\n"
                                "if [ \"$1\" = version ]; then exec env " +
                                env +
                                "/usr/bin/podman \"$@\"; fi\n"
                                "exec env " +
                                env + "/usr/bin/podman --remote --url 'unix://" + socket + "' \"$@\"");
        set_path(bin.path());
        auto opened = open_engine(commands.app().shell->runtime(), {}, container::Engine::podman);
        ASSERT_TRUE(opened.ok()) << opened.message();
        // The client and its prefix are taken here because `*opened` is moved into the registry
        // below.
        client = opened->client;
        prefix = client->api_prefix();
        commands.register_engine("podman-here", std::move(*opened), false);
    }

    std::string socket;
    std::string prefix;
    ScriptFolder bin;
    CommandApp commands;
    std::shared_ptr<container::EngineClient> client;
};

TEST_F(PodmanCommands, ListsInspectActionsAndRemovals) {
    EngineProbe probe(socket);
    check_commands_on_a_real_engine(commands, "podman-here", probe, prefix);
}

// `*client` can be dereferenced because a fatal failure in SetUp keeps the test body from running.
TEST_F(PodmanCommands, CommandsInsideARunningContainer) {
    EngineProbe probe(socket);
    check_exec_in_a_real_container(commands, *client, probe, prefix);
}

}  // namespace
}  // namespace quorv::containers_test
