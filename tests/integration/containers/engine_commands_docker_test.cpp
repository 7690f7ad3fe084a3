// The container commands against the real dockerd, opened here through DOCKER_HOST and the
// machine's docker command line, and registered as the open commands register it.
#include <gtest/gtest.h>

#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv

#include <iostream>
#include <memory>

#include "container/engine_detect.hpp"
#include "engine_commands_checks.hpp"
#include "engine_open_support.hpp"
#include "engine_peer.hpp"
#include "peers/dockerd.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::containers_test {
namespace {

const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new DockerPeer);

class DockerCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::dockerd_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (DockerPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(DockerPeer::failure);
        set_path(empty.path());  // the machine's own docker command, not one from elsewhere
        socket = DockerPeer::get()->socket_path().string();
        const std::string address = "unix://" + socket;
        ::setenv("DOCKER_HOST", address.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
        auto opened = open_engine(commands.app().shell->runtime(), {}, container::Engine::docker);
        ASSERT_TRUE(opened.ok()) << opened.message();
        client = opened->client;
        prefix = client->api_prefix();
        commands.register_engine("docker-here", std::move(*opened), false);
    }

    std::string socket;
    std::string prefix;
    ScriptFolder empty;
    CommandApp commands;
    std::shared_ptr<container::EngineClient> client;
};

TEST_F(DockerCommands, ListsInspectActionsAndRemovals) {
    EngineProbe probe(socket);
    check_commands_on_a_real_engine(commands, "docker-here", probe, prefix);
}

TEST_F(DockerCommands, CommandsInsideARunningContainer) {
    EngineProbe probe(socket);
    check_exec_in_a_real_container(commands, *client, probe, prefix);
}

}  // namespace
}  // namespace quorv::containers_test
