// Files inside containers of the real Podman service (the checks are in files_checks.cpp). One engine
// serves the whole program.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "engine_peer.hpp"
#include "files_checks.hpp"
#include "peers/podman_service.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::containers_test {
namespace {

// The pointer exists only so its initialiser runs: the environment is registered before main
// starts the tests, and googletest then owns and deletes it.
const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new PodmanPeer);

class PodmanFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::podman_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        // Checked before the pointer is dereferenced below; PodmanPeer::failure carries the reason
        // shown.
        if (PodmanPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(PodmanPeer::failure);
        bench = std::make_unique<FilesBench>(PodmanPeer::get()->socket_path());
        // open reports success as an empty text, so a failure prints its message here.
        ASSERT_EQ(bench->open(container::Engine::podman), "");
    }
    // Also runs after a skipped or failed SetUp, where bench may still be null; resetting a null
    // pointer does nothing.
    void TearDown() override { bench.reset(); }
    std::unique_ptr<FilesBench> bench;
};

TEST_F(PodmanFiles, LogFilesListsWhatARunningContainerWrites) {
    check_log_files_listing(*bench);
}

TEST_F(PodmanFiles, AStoppedContainersFilesAreReadOnceThroughTheArchive) {
    check_read_once(*bench);
}

TEST_F(PodmanFiles, AFileIsFollowedWhileTheContainerAppendsUntilItStops) {
    check_follow_until_stop(*bench);
}

}  // namespace
}  // namespace quorv::containers_test
