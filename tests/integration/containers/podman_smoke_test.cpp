// Podman 4.3's API service through the HTTP/1.1 client: its own and the compatible version
// answers, a container's logs, and exec output on the taken-over connection. One service serves
// the whole program.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "engine_lists.hpp"
#include "engine_peer.hpp"
#include "engine_smoke.hpp"
#include "peers/engine_folder.hpp"
#include "peers/podman_service.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::containers_test {
namespace {

const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new PodmanPeer);

class PodmanSmoke : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::podman_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (PodmanPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(PodmanPeer::failure);
        // A new probe for each case, so the connections it counts are those of that case alone.
        probe = std::make_unique<EngineProbe>(PodmanPeer::get()->socket_path());
    }
    std::unique_ptr<EngineProbe> probe;
};

TEST_F(PodmanSmoke, AnswersBothVersionRequestsOnOneConnection) {
    // The status is asserted before the body is parsed, so an error answer is printed as it came
    // instead of failing in the JSON lookup.
    auto own = probe->call("GET", "/v4.0.0/libpod/version");
    ASSERT_TRUE(own.ok()) << own.message();
    ASSERT_EQ(own->status, 200U) << own->body;
    // An exact match: running these tests with another Podman release fails here until this text
    // is changed.
    EXPECT_EQ(EngineProbe::json(own->body).at("Version").as_string(), "4.3.1");
    auto compat = probe->call("GET", "/version");
    ASSERT_TRUE(compat.ok()) << compat.message();
    ASSERT_EQ(compat->status, 200U) << compat->body;
    const auto facts = EngineProbe::json(compat->body);
    EXPECT_FALSE(facts.at("ApiVersion").as_string().empty());
    EXPECT_EQ(facts.at("Os").as_string(), "linux");
    // One idle connection after two requests shows that the second reused the first one's; a
    // client that opened another and kept both would give 2.
    EXPECT_EQ(probe->idle_count(), 1U);
}

TEST_F(PodmanSmoke, AContainerPrintsLinesAndItsLogsHoldThem) {
    check_container_prints_and_logs(*probe, "/v1.41", testpeers::kBusyboxImage, "application/octet-stream",
                                    "text/plain; charset=utf-8");
}

TEST_F(PodmanSmoke, AnExecSendsItsOutputOnTheTakenOverConnection) {
    // The same check runs twice and only the second prefix changes, from the compatible API to
    // Podman's own, so both ways of reaching exec are covered while the first prefix stays at
    // /v1.41.
    check_exec_streams(*probe, "/v1.41", "/v1.41", testpeers::kBusyboxImage);
    check_exec_streams(*probe, "/v1.41", "/v4.0.0/libpod", testpeers::kBusyboxImage);
}

TEST_F(PodmanSmoke, ListsAndInspectsWhatItHolds) {
    check_lists_and_inspect(*probe, PodmanPeer::get()->socket_path(), "/v1.41", testpeers::kBusyboxImage);
}

}  // namespace
}  // namespace quorv::containers_test
