// ctr_logs and ctr_logs_stop through the real dispatcher on a Docker engine behind a saved SSH
// session (ssh_engine_host.hpp): the host opened by ctr_open, every request over the SSH connection
// through "docker system dial-stdio" relaying to the test dockerd. The cases every engine shares
// (log_commands_checks.hpp). One dockerd and one sshd serve the whole program.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine_peer.hpp"
#include "log_commands_checks.hpp"
#include "log_commands_harness.hpp"
#include "logs_checks.hpp"
#include "peers/dockerd.hpp"
#include "peers/sshd.hpp"
#include "ssh_engine_host.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::containers_test {
namespace {

const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new DockerPeer);

class LogCommandsSsh : public ::testing::Test {
  protected:
    static void TearDownTestSuite() { host_.reset(); }

    void SetUp() override {
        if (auto reason = testpeers::dockerd_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (DockerPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(DockerPeer::failure);
        if (!host_) host_ = std::make_unique<SshDockerHost>(DockerPeer::get()->socket_path());
        engine_ = std::make_unique<LogsEngine>(DockerPeer::get()->socket_path());
        harness_ = std::make_unique<LogCommandsHarness>();
        auto opened = host_->open_in(*harness_);
        ASSERT_TRUE(opened.ok()) << opened.message();
        key_ = *opened;
    }
    void TearDown() override {
        harness_.reset();
        if (engine_) engine_->remove_created();
    }
    LogCommandsBench bench() { return {*harness_, *engine_, key_}; }

    static inline std::unique_ptr<SshDockerHost> host_;
    std::unique_ptr<LogsEngine> engine_;
    std::unique_ptr<LogCommandsHarness> harness_;
    std::string key_;
};

TEST_F(LogCommandsSsh, AFinishedContainersLogIsReadOnce) {
    check_finished_log_read_once(bench());
}

TEST_F(LogCommandsSsh, AFollowReceivesNewLinesUntilThePageStopsIt) {
    check_follow_until_page_stop(bench());
}

TEST_F(LogCommandsSsh, AStopRightAfterItsStartEndsTheLog) {
    check_stop_right_after_start(bench());
}

}  // namespace
}  // namespace quorv::containers_test
