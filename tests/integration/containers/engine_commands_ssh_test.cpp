// Compose actions on an engine whose host is behind SSH: the command line runs on the remote host
// through the SSH runner (a real sshd whose sessions find a stand-in docker first on their PATH),
// while the engine's API answers from a scripted engine here.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <boost/json/value.hpp>

#include "client_fixture.hpp"
#include "engine_commands_support.hpp"
#include "engine_open_support.hpp"
#include "peers/fake_engine.hpp"
#include "peers/sshd.hpp"

namespace quorv::containers_test {
namespace {

namespace json = boost::json;

class ComposeOverSsh : public ssh::client::test::ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        testpeers::FakeEngineOptions options;
        options.answers["GET /v1.53/containers/json?all=true&size=false"] = {
            200, R"([{"State":"running","Labels":{"com.docker.compose.project":"it's mine",
                   "com.docker.compose.project.working_dir":"/srv/my app",
                   "com.docker.compose.project.config_files":"/srv/my app/a b.yml"}}])"};
        fake = testpeers::FakeEngine::start(bin.path() / "engine.sock", std::move(options));
        auto sshd_options = testpeers::SshdOptions::root_with_passwords();
        sshd_options.extra_lines.push_back("SetEnv PATH=" + bin.path().string() + ":/usr/bin:/bin");
        sshd = testpeers::Sshd::start(sshd_options);
        client = password_login(*sshd);
        ASSERT_TRUE(client);
        auto engine = CommandApp::on_socket(fake->socket_path().string());
        engine.target.connection = std::make_shared<ssh::SharedConnection>(client);
        commands.register_engine("remote", std::move(engine), false);
    }

    ScriptFolder bin;
    std::unique_ptr<testpeers::FakeEngine> fake;
    std::unique_ptr<testpeers::Sshd> sshd;
    std::shared_ptr<ssh::client::Client> client;
    CommandApp commands;
};

TEST_F(ComposeOverSsh, TheLineRunsOnTheRemoteHostWithEveryNameOneArgument) {
    bin.write("docker", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\necho 'remote warning' >&2");
    const json::object args{{"key", "remote"}, {"project", "it's mine"}, {"action", "restart"}};
    EXPECT_EQ(commands.ok("ctr_compose", args),
              json::value("[compose]\n[--project-name]\n[it's mine]\n[--project-directory]\n[/srv/my app]\n"
                          "[-f]\n[/srv/my app/a b.yml]\n[restart]\nremote warning\n"));
}

TEST_F(ComposeOverSsh, AFailureOnTheRemoteHostIsWordedFromItsOutputOrItsEnd) {
    const json::object args{{"key", "remote"}, {"project", "it's mine"}, {"action", "down"}};
    bin.write("docker", "echo 'network in use' >&2; exit 4");
    EXPECT_EQ(commands.rejected("ctr_compose", args), "compose down failed: network in use");
    // Killed by a signal: the server sends no exit status.
    bin.write("docker", "kill -9 $$");
    EXPECT_EQ(commands.rejected("ctr_compose", args), "compose down failed (exit unknown)");
}

}  // namespace
}  // namespace quorv::containers_test
