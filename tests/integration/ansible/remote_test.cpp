// The remote engine over a live connection to OpenSSH's sshd on 127.0.0.1, logged in with a key
// and registered as a terminal registers it. The sshd's PATH starts with a folder whose `ansible`
// hands over to the real one, or prints nothing while a marker file lies beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fstream>
#include <memory>
#include <string>

#include "client_fixture.hpp"
#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh/control/connections.hpp"
#include "state/app_state.hpp"
#include "support/test_app.hpp"

namespace quorv::ansible_test {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// Each test gets its own app, sshd and key, with one logged-in connection registered as "conn-1",
// the id by which the commands find it.
class AnsibleRemote : public ssh::client::test::ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        if (!fs::exists("/usr/bin/ansible")) QUORV_SKIP_UNLESS_CI("ansible-core is not installed");
        ::chmod(bin_.path().c_str(), 0777);
        std::ofstream fake(bin_.path() / "ansible");
        // Exit status 127 is what a shell gives for a command it cannot find, so the marker file
        // makes an installed Ansible look missing. Otherwise exec hands all arguments to the real
        // program.
        fake << "#!/bin/sh\n[ -e \"$(dirname \"$0\")/missing\" ] && exit 127\nexec /usr/bin/ansible \"$@\"\n";
        // Closed before use: this flushes the script, and a file still open for writing may not be
        // executable.
        fake.close();
        ::chmod((bin_.path() / "ansible").c_str(), 0755);
        auto options = testpeers::SshdOptions::unprivileged_keys_only();
        // This folder comes first in PATH, so its script is found before /usr/bin/ansible. The
        // option must be set before the sshd starts.
        options.extra_lines.push_back("SetEnv PATH=" + bin_.path().string() + ":/usr/bin:/bin");
        sshd_ = testpeers::Sshd::start(options);
        key_ = testpeers::make_key(keys_.path(), "ansible");
        sshd_->authorize(key_);
        ASSERT_TRUE(app_.shell->call("devops_set_enabled", R"({"tool":"ansible","enabled":true})").resolved);
        register_connection("conn-1");
    }
    void TearDown() override {
        if (app_.state) {
            // The map is emptied under its lock, on the app's runtime, so the connections are
            // dropped before the sshd they lead to stops.
            auto connections = app_.state->ssh_connections;
            app_.shell->runtime().block_on([connections]() -> boost::asio::awaitable<void> {
                auto map = co_await connections->lock();
                map->clear();
            }());
        }
        sshd_.reset();
    }

    void register_connection(const std::string& id) {
        auto client = connect(*sshd_);
        ASSERT_TRUE(client) << client.message();
        auto logged_in =
            login(**client,
                  ssh::client::SshLogin{ssh::client::KeyFromFile{key_.private_key.string()}, {}, {}, false});
        ASSERT_TRUE(logged_in) << logged_in.message();
        auto handle = std::make_shared<ssh::SharedConnection>(*client);
        auto [commands, incoming] = ssh::control::make_command_queue();
        auto connections = app_.state->ssh_connections;
        // The sender is held by pointer because captures are const inside the lambda, yet it has
        // to be moved into the entry.
        auto sender = std::make_shared<ssh::control::SshCommandSender>(std::move(commands));
        const std::string user = sshd_->user();
        app_.shell->runtime().block_on(
            [connections, handle, id, sender, user]() -> boost::asio::awaitable<void> {
                auto map = co_await connections->lock();
                ssh::control::SshConnectionEntry entry;
                entry.info = {id, "127.0.0.1", 22, user};
                entry.connection = handle;
                entry.commands = std::move(*sender);
                (*map)[id] = std::move(entry);
            }());
        // Nothing reads this end of the queue, but it is kept so that it is not destroyed while
        // the entry holds the sender.
        receivers_.push_back(std::make_shared<ssh::control::SshCommandReceiver>(std::move(incoming)));
    }

    // Members are destroyed in reverse order, so the folders with the script and the key outlive
    // the sshd that uses them.
    test::TestApp app_;
    std::vector<std::shared_ptr<ssh::control::SshCommandReceiver>> receivers_;
    testpeers::TempDir bin_{"quorv-ansible-bin"};
    testpeers::TempDir keys_;
    testpeers::KeyPair key_;
    std::unique_ptr<testpeers::Sshd> sshd_;
};

TEST_F(AnsibleRemote, TheHostsAnsibleIsFoundOrMissing) {
    const std::string detail = sshd_->user() + "@127.0.0.1";
    test::Answer found = app_.shell->call("ansible_remote_engine", R"({"connectionId":"conn-1"})");
    ASSERT_TRUE(found.resolved) << found.json;
    const json::value engine = json::parse(found.json);
    EXPECT_EQ(engine.at("kind").as_string(), "remote");
    EXPECT_TRUE(engine.at("available").as_bool()) << found.json;
    EXPECT_TRUE(std::string(engine.at("version").as_string()).starts_with("ansible [core 2.")) << found.json;
    EXPECT_EQ(engine.at("detail").as_string(), detail);
    EXPECT_EQ(json::serialize(engine.at("reason")), "null");

    // The same connection is asked again after the marker appears, so the result must come from a
    // fresh look at the host and not from the first answer.
    std::ofstream(bin_.path() / "missing") << "";
    test::Answer missing = app_.shell->call("ansible_remote_engine", R"({"connectionId":"conn-1"})");
    ASSERT_TRUE(missing.resolved) << missing.json;
    // A host without Ansible is a normal answer with available set to false and a reason; only an
    // unknown connection id, below, is rejected.
    EXPECT_EQ(missing.json,
              R"({"kind":"remote","available":false,"version":null,"reason":"Ansible is not installed on )" +
                  detail + R"(.","unofficial":false,"detail":")" + detail + R"("})");

    test::Answer gone = app_.shell->call("ansible_remote_engine", R"({"connectionId":"conn-2"})");
    EXPECT_FALSE(gone.resolved);
    EXPECT_EQ(gone.json, R"("Connection not found: conn-2")");
}

}  // namespace
}  // namespace quorv::ansible_test
