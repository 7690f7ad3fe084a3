// Opening the real dockerd here: DOCKER_HOST names its socket, the machine's docker command line
// answers the probes, and the client settles on the engine's API version.
#include <gtest/gtest.h>

#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv

#include <iostream>
#include <memory>

#include "container/engine_detect.hpp"
#include "engine_open_support.hpp"
#include "engine_peer.hpp"
#include "peers/dockerd.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::containers_test {
namespace {

const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new DockerPeer);

class DockerOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::dockerd_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (DockerPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(DockerPeer::failure);
        set_path(empty.path());  // the machine's own docker command, not one from elsewhere
    }
    ScriptFolder empty;
    runtime::Runtime rt{2, 2};
};

TEST_F(DockerOpen, HereThroughDockerHost) {
    const std::string address = "unix://" + DockerPeer::get()->socket_path().string();
    ::setenv("DOCKER_HOST", address.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    auto opened = open_engine(rt, {}, container::Engine::docker);
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_TRUE(opened->info.version.starts_with("20.10.24")) << opened->info.version;
    EXPECT_EQ(opened->info.apiVersion, "1.41");
    EXPECT_EQ(opened->info.os, "linux");
    EXPECT_FALSE(opened->info.arch.empty());
    EXPECT_FALSE(opened->info.compose);  // Debian's docker 20.10 has no compose command
    EXPECT_EQ(opened->client->api_version().text(), "1.41");
    auto listed = get(rt, *opened->client, "/containers/json?all=true");
    ASSERT_TRUE(listed.ok()) << listed.message();
    EXPECT_EQ(listed->status, 200U) << listed->body;
    EXPECT_EQ(opened->client->idle_count(), 1U);
}

TEST_F(DockerOpen, AStoppedServerFailsTheVersionProbe) {
    const std::string address = "unix://" + (empty.path() / "docker.sock").string();
    ::setenv("DOCKER_HOST", address.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    auto opened = open_engine(rt, {}, container::Engine::docker);
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.message().starts_with("docker on this host failed: ")) << opened.message();
    EXPECT_NE(opened.message().find("Cannot connect to the Docker daemon"), std::string::npos)
        << opened.message();
}

}  // namespace
}  // namespace quorv::containers_test
