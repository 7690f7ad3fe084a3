// Container logs and the log file scan against Podman's engine, through the container library's log
// reader (the checks are in logs_checks.cpp). One engine serves the whole program.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "engine_peer.hpp"
#include "logs_checks.hpp"
#include "peers/podman_service.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::containers_test {
namespace {

const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new PodmanPeer);

class PodmanLogs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::podman_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (PodmanPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(PodmanPeer::failure);
        engine = std::make_unique<LogsEngine>(PodmanPeer::get()->socket_path());
    }
    void TearDown() override {
        if (engine) engine->remove_created();
    }
    std::unique_ptr<LogsEngine> engine;
};

TEST_F(PodmanLogs, FramedAndTerminalLogsDecodeToTheirLines) {
    check_framed_and_terminal_logs(*engine);
}

TEST_F(PodmanLogs, TailTimeStampsAndWindowAreTheEnginesAnswerToTheQuery) {
    check_tail_time_stamps_and_window(*engine);
}

TEST_F(PodmanLogs, AFollowedLogEndsWhenItsContainerStops) {
    check_followed_log_ends_on_stop(*engine);
}

TEST_F(PodmanLogs, TheLogFileScanFindsOpenFilesLinksAndLogFolders) {
    check_log_file_scan(*engine);
}

}  // namespace
}  // namespace quorv::containers_test
