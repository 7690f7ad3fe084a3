// The terminal's connect against real sshd: through a jump host whose key path comes with blanks,
// with a key imported into the real vault, and a jump connection whose session channel fails.
#include <fstream>
#include <sstream>
#include <thread>

#include "flow_fixture.hpp"
#include "peers/process.hpp"
#include "vault_keys.hpp"

namespace quorv::ssh::flow::test {
namespace {

using testpeers::Sshd;
using testpeers::SshdOptions;

// Reads the whole file in one go through the stream's buffer. A file that cannot be opened gives
// an empty string, not an error, so a wrong path shows only in whatever uses the text.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A jump host on `sshd` logged in with the key material it is given.
JumpHostRequest jump_to(const Sshd& sshd, std::optional<std::string> key_id,
                        std::optional<std::string> key_path) {
    JumpHostRequest j;
    j.key_id = std::move(key_id);
    j.key_path = std::move(key_path);
    // Port and user are copied into the closure below, so `build` keeps no reference to the Sshd
    // and can run whenever the flow gets to this hop.
    const std::uint16_t port = sshd.port();
    const std::string& user = sshd.user();
    // The flow calls this with the key material it found for `key_id` or `key_path`; the closure
    // itself looks at neither and only puts the material into the hop's login.
    j.build = [port, user](KeyMaterial key) -> Result<client::HopTarget> {
        client::HopTarget hop;
        hop.login.key_source = std::move(key.key_source);
        hop.login.key_passphrase = std::move(key.passphrase);
        hop.host = "127.0.0.1";
        hop.user = user;
        hop.port = port;
        hop.options = std::make_shared<sshconf::SessionOptions>(
            sshconf::build_session_options(nullptr, "127.0.0.1", port, user, true));
        return hop;
    };
    return j;
}

// Members are destroyed from last to first, so the hop server goes before the target it leads to.
struct Chain {
    std::unique_ptr<Sshd> target;
    std::unique_ptr<Sshd> hop;
    testpeers::TempDir keys;
    testpeers::KeyPair key;
};

// A password target reachable only through a keys-only hop that may open nothing else.
std::unique_ptr<Chain> make_chain() {
    // The order matters: the target starts first because its port goes into the hop's PermitOpen
    // line, and that line has to be in the options before the hop starts.
    auto chain = std::make_unique<Chain>();
    chain->target = Sshd::start(SshdOptions::root_with_passwords());
    SshdOptions hop_options = SshdOptions::unprivileged_keys_only();
    hop_options.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(chain->target->port()));
    chain->hop = Sshd::start(hop_options);
    chain->key = testpeers::make_key(chain->keys.path(), "hop");
    // Only the hop learns this key. The target takes a password, so each login in the chain can be
    // told apart by its method in the server logs.
    chain->hop->authorize(chain->key);
    return chain;
}

TEST_F(FlowPeerTest, ATerminalThroughAJumpHostRunsAndKeepsTheHopOpen) {
    auto chain = make_chain();
    TerminalRequest r = request(*chain->target, "echo via jump");
    r.connection.id = "jump-term";
    // `jump_hosts` is an optional list, so it has to be given an empty list before anything can be
    // pushed.
    r.jump_hosts.emplace();
    // The empty key id must count as no id, and the blanks and the tab around the path must be
    // dropped. Otherwise no key is found and the keys-only hop refuses the login.
    r.jump_hosts->push_back(jump_to(*chain->hop, "", "  " + chain->key.private_key.string() + " \t"));

    auto live = connect(std::move(r));
    ASSERT_TRUE(live) << live.message();
    EXPECT_EQ(output_of(*live), "via jump\n");
    ASSERT_EQ(live->hop_handles.size(), 1u);
    // The live terminal owns the hop's handle. If the hop closed once the target was logged in,
    // the tunnel under the shell would go with it.
    EXPECT_FALSE(live->hop_handles[0]->connection->is_closed());
    EXPECT_EQ(live->connection.id, "jump-term");

    const std::string who =
        std::string(testpeers::kPasswordUser) + "@127.0.0.1:" + std::to_string(chain->target->port());
    auto& log = LogCapture::get();
    EXPECT_EQ(log.count("SSH connecting to " + who + " via 1 jump host(s)"), 1u);
    EXPECT_EQ(log.count("SSH authenticated for " + who + " (via jump)"), 1u);
    EXPECT_EQ(log.count("SSH shell opened for " + who + " (via jump)"), 1u);
    // A jump connection reports no stages.
    for (const auto& e : events()) EXPECT_FALSE(e.starts_with("ssh-connect-stage ")) << e;
    // One login on each server, each by its own method: the chain was built once, without a second
    // try.
    EXPECT_EQ(count_lines(chain->hop->log(), "Accepted publickey"), 1u);
    EXPECT_EQ(count_lines(chain->target->log(), "Accepted password"), 1u);
}

TEST_F(FlowPeerTest, AFailedSessionChannelOfAJumpConnectionClosesTheWholeChain) {
    auto chain = make_chain();
    // The channel starter refuses: the flow logged in but gets no shell.
    class Refusing final : public connect::SessionChannelStarter {
      public:
        boost::asio::awaitable<Result<connect::OpenedChannel>> open(
            client::Client& c, const sshconf::SessionOptions&, std::uint16_t, std::uint16_t,
            const std::optional<std::string>&) override {
            // A weak pointer, so that the test does not itself keep alive the client whose end it
            // checks for later.
            seen = c.weak_from_this();
            co_return SshError::channel_error("Failed to request PTY: refused").to_error();
        }
        std::weak_ptr<client::Client> seen;
    } refusing;
    // The environment holds a plain pointer, so `refusing` has to stay in scope while the connect
    // below runs.
    env.channels = &refusing;
    TerminalRequest r = request(*chain->target, "true");
    r.jump_hosts.emplace();
    r.jump_hosts->push_back(jump_to(*chain->hop, std::nullopt, chain->key.private_key.string()));
    auto failed = connect(std::move(r));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "Channel error: Failed to request PTY: refused");
    // A connect that works logs two lines with this text, one for the login and one for the shell.
    // A count of 1 places the failure between them.
    EXPECT_EQ(LogCapture::get().count("(via jump)"), 1u);  // authenticated, no shell
    // Nothing in the flow still holds the target's client once the error has come back.
    EXPECT_TRUE(refusing.seen.expired());
    // Both servers see their connection end.
    auto ended = [](const Sshd& sshd) {
        // Asks up to 3000 times with 10 ms between, so about 30 s at most. The log is read afresh
        // each round, since the server writes it in its own time.
        for (int i = 0; i < 3000; ++i) {
            auto log = sshd.log();
            if (log.find("Disconnected from") != std::string::npos ||
                log.find("Received disconnect") != std::string::npos ||
                log.find("Connection closed by") != std::string::npos ||
                log.find("Connection reset by") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    EXPECT_TRUE(ended(*chain->target)) << chain->target->log();
    EXPECT_TRUE(ended(*chain->hop)) << chain->hop->log();
    // The failure comes before the step that `sessions` stands for, so no session is left behind
    // for a terminal that never opened.
    EXPECT_EQ(sessions.calls, 0);
}

TEST_F(FlowPeerTest, AKeyImportedIntoTheVaultLogsInDirectlyAndAsAJumpHostsKey) {
    auto chain = make_chain();
    // A second key, locked with a passphrase. The same passphrase is stored beside it in the
    // vault, which is the only way the login below can learn it.
    auto locked = testpeers::make_key(chain->keys.path(), "locked", "ed25519", "open sesame");
    chain->hop->authorize(locked);
    VaultKeys vault(rt);
    vault.unlock();
    vault.store("plain-key", {read_text(chain->key.private_key), std::nullopt, chain->key.public_line});
    vault.store("locked-key", {read_text(locked.private_key), "open sesame", locked.public_line});
    env.vault = vault.slot();

    // Directly to the keys-only server, with the encrypted key and its stored passphrase.
    auto material = rt.block_on(load_session_key("locked-key", "/not/used", vault.slot()));
    // The path given was "/not/used", so success here means that the id alone found the key in the
    // vault.
    ASSERT_TRUE(material) << material.message();
    TerminalRequest direct = request(*chain->hop, "echo from the vault");
    direct.login.key_source = material->key_source;
    direct.login.key_passphrase = material->passphrase;
    auto live = connect(std::move(direct));
    ASSERT_TRUE(live) << live.message();
    EXPECT_EQ(output_of(*live), "from the vault\n");
    std::vector<std::string> stages;
    for (const auto& e : events())
        if (e.starts_with("ssh-connect-stage ")) stages.push_back(e);
    // A direct connection reports its stages, unlike one through a jump host. The count is fixed
    // at five, but only the first and last are compared word for word.
    ASSERT_EQ(stages.size(), 5u);
    EXPECT_EQ(stages.front(), R"(ssh-connect-stage {"id":"term-1","stage":"connect"})");
    EXPECT_EQ(stages.back(), R"(ssh-connect-stage {"id":"term-1","stage":"shell"})");

    // As the jump host's key, named only by its id.
    TerminalRequest through = request(*chain->target, "echo hop key from the vault");
    through.jump_hosts.emplace();
    // Neither a path nor key material is given, so the flow has to look "plain-key" up through
    // `env.vault`.
    through.jump_hosts->push_back(jump_to(*chain->hop, "plain-key", std::nullopt));
    auto jumped = connect(std::move(through));
    ASSERT_TRUE(jumped) << jumped.message();
    EXPECT_EQ(output_of(*jumped), "hop key from the vault\n");
    // One login is the direct terminal with "locked-key", the other is the jump with "plain-key".
    EXPECT_EQ(count_lines(chain->hop->log(), "Accepted publickey"), 2u);
}

}  // namespace
}  // namespace quorv::ssh::flow::test
