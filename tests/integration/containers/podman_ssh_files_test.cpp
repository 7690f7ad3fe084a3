// Files inside containers of the real Podman service opened from a remote host over SSH (a direct
// stream-local channel to its socket, the podman command there a stand-in that says where the
// socket is): the same checks as here (files_checks.cpp), every request over the SSH connection.
// One service and one sshd serve the whole program; the SSH user is an unprivileged one.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "client_fixture.hpp"
#include "engine_peer.hpp"
#include "files_checks.hpp"
#include "peers/podman_service.hpp"
#include "peers/sshd.hpp"
#include "ssh/userauth/login.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::containers_test {
namespace {

namespace fs = std::filesystem;

const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new PodmanPeer);

class PodmanSshFiles : public ssh::client::test::ClientPeerTest {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::podman_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (PodmanPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(PodmanPeer::failure);
        share_socket_with_others(*PodmanPeer::get());
        ClientPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string socket = PodmanPeer::get()->socket_path().string();
        remote_bin.write("podman",
                         "case \"$1 $2\" in\n"
                         "  'version --format') echo 4.3.1 ;;\n"
                         "  'info --format') echo '" +
                             socket +
                             "' ;;\n"
                             "  *) exit 125 ;;\n"
                             "esac");
        auto options = testpeers::SshdOptions::root_with_passwords();
        options.extra_lines.push_back("SetEnv PATH=" + remote_bin.path().string() + ":/usr/bin:/bin");
        sshd = testpeers::Sshd::start(options);
        bench = std::make_unique<FilesBench>(socket);
        // The connection runs on the dispatcher's runtime, as a terminal tab's would.
        auto& rt = bench->shell->runtime();
        auto connected = rt.block_on(ssh::client::Client::connect(
            rt.executor(), ssh::client::test::tcp_transport(sshd->port()), settings_for(*sshd), {}));
        ASSERT_TRUE(connected) << connected.message();
        ssh::userauth::LoginContext context;
        context.credentials.password = testpeers::kPassword;
        context.user = (*connected)->settings().user;
        context.host = (*connected)->settings().host;
        context.port = (*connected)->settings().port;
        const Status logged_in =
            rt.block_on((*connected)->authenticate(ssh::userauth::login_procedure(context)));
        ASSERT_TRUE(logged_in) << logged_in.message();
        container::HostTarget target{std::make_shared<ssh::SharedConnection>(*connected), {}, {}};
        ASSERT_EQ(bench->open(container::Engine::podman, std::move(target)), "");
    }
    void TearDown() override {
        bench.reset();
        sshd.reset();
    }

    ScriptFolder remote_bin;
    std::unique_ptr<testpeers::Sshd> sshd;
    std::unique_ptr<FilesBench> bench;
};

TEST_F(PodmanSshFiles, LogFilesListsWhatARunningContainerWrites) {
    check_log_files_listing(*bench);
}

TEST_F(PodmanSshFiles, AStoppedContainersFilesAreReadOnceThroughTheArchive) {
    check_read_once(*bench);
}

TEST_F(PodmanSshFiles, AFileIsFollowedWhileTheContainerAppendsUntilItStops) {
    check_follow_until_stop(*bench);
}

}  // namespace
}  // namespace quorv::containers_test
