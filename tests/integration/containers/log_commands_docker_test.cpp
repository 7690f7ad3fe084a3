// ctr_logs and ctr_logs_stop through the real dispatcher against dockerd, opened as the open command
// opens Docker here (DOCKER_HOST naming the test daemon's socket) and put in the registry: the
// cases every engine shares (log_commands_checks.hpp).
#include <gtest/gtest.h>

#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv

#include <memory>
#include <string>

#include "engine_open_support.hpp"
#include "engine_peer.hpp"
#include "log_commands_checks.hpp"
#include "log_commands_harness.hpp"
#include "logs_checks.hpp"
#include "peers/dockerd.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::containers_test {
namespace {

// GoogleTest owns the environment, so nothing deletes it here. The initializer runs before main,
// which registers the peer before the tests start.
const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new DockerPeer);

// The daemon is shared by the whole program; the engine client and the harness are made anew for
// each test.
class LogCommandsDocker : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::dockerd_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (DockerPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(DockerPeer::failure);
        set_path(empty_.path());
        const std::string address = "unix://" + DockerPeer::get()->socket_path().string();
        ::setenv("DOCKER_HOST", address.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
        engine_ = std::make_unique<LogsEngine>(DockerPeer::get()->socket_path());
        harness_ = std::make_unique<LogCommandsHarness>();
        auto opened = open_engine(harness_->runtime(), {}, container::Engine::docker);
        ASSERT_TRUE(opened.ok()) << opened.message();
        // ASSERT_TRUE above returns from SetUp on failure, so the result is dereferenced only when
        // it holds an engine.
        harness_->register_engine("docker-here", std::move(*opened));
    }
    void TearDown() override {
        // The harness goes first: its destructor turns containers off and so ends the open logs
        // before their containers are removed. engine_ is null when SetUp skipped early, and
        // TearDown still runs then.
        harness_.reset();
        if (engine_) engine_->remove_created();
    }
    // The key has to be the one SetUp registered, and the references hold only as long as the
    // fixture does.
    LogCommandsBench bench() { return {*harness_, *engine_, "docker-here"}; }

    ScriptFolder empty_;
    std::unique_ptr<LogsEngine> engine_;
    std::unique_ptr<LogCommandsHarness> harness_;
};

TEST_F(LogCommandsDocker, AFinishedContainersLogIsReadOnce) {
    check_finished_log_read_once(bench());
}

TEST_F(LogCommandsDocker, AFollowReceivesNewLinesUntilThePageStopsIt) {
    check_follow_until_page_stop(bench());
}

TEST_F(LogCommandsDocker, AStopRightAfterItsStartEndsTheLog) {
    check_stop_right_after_start(bench());
}

}  // namespace
}  // namespace quorv::containers_test
