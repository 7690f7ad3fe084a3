// dockerd 20.10 through the HTTP/1.1 client: the version answer, a container's logs, and exec output on the
// taken-over connection. One dockerd serves the whole program.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "engine_lists.hpp"
#include "engine_peer.hpp"
#include "engine_smoke.hpp"
#include "peers/dockerd.hpp"
#include "peers/engine_folder.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::containers_test {
namespace {

// googletest takes ownership of the environment, so nothing here deletes it. Registering it from a
// namespace-scope initializer puts it in place before the tests run.
const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new DockerPeer);

class DockerSmoke : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reason for not running dockerd is asked first, and the null check has to come before
        // the probe is built, because that step dereferences the peer.
        if (auto reason = testpeers::dockerd_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (DockerPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(DockerPeer::failure);
        probe = std::make_unique<EngineProbe>(DockerPeer::get()->socket_path());
    }
    // googletest builds a new fixture for each test, so a probe and the connections it keeps idle
    // belong to one test.
    std::unique_ptr<EngineProbe> probe;
};

TEST_F(DockerSmoke, AnswersTheVersionRequestOnOneConnection) {
    for (int i = 0; i < 2; ++i) {
        auto version = probe->call("GET", "/version");
        ASSERT_TRUE(version.ok()) << version.message();
        ASSERT_EQ(version->status, 200U) << version->body;
        const auto facts = EngineProbe::json(version->body);
        EXPECT_EQ(facts.at("ApiVersion").as_string(), "1.41");
        EXPECT_EQ(facts.at("Os").as_string(), "linux");
    }
    // The two calls ran one after the other. A single idle connection at the end shows that the
    // second call took up the one the first had left.
    EXPECT_EQ(probe->idle_count(), 1U);
}

TEST_F(DockerSmoke, AContainerPrintsLinesAndItsLogsHoldThem) {
    check_container_prints_and_logs(*probe, "/v1.41", testpeers::kBusyboxImage, std::nullopt, std::nullopt);
}

TEST_F(DockerSmoke, AnExecSendsItsOutputOnTheTakenOverConnection) {
    check_exec_streams(*probe, "/v1.41", "/v1.41", testpeers::kBusyboxImage);
}

TEST_F(DockerSmoke, ListsAndInspectsWhatItHolds) {
    check_lists_and_inspect(*probe, DockerPeer::get()->socket_path(), "/v1.41", testpeers::kBusyboxImage);
}

}  // namespace
}  // namespace quorv::containers_test
