// What the terminal's connect refuses before anything reaches the network: RefuseConnection in the
// target's configuration (direct and through jump hosts), and jump hosts whose keys or records
// cannot be prepared.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <boost/asio/io_context.hpp>

#include "fakes.hpp"
#include "ssh/control/masters.hpp"
#include "ssh/flow/terminal.hpp"
#include "support/log_capture.hpp"
#include "vault_keys.hpp"

namespace quorv::ssh::flow {
namespace {

// A listening socket on 127.0.0.1 that is never accepted from: whether anyone connected to it.
class Listener {
  public:
    // The port is left at zero in the address, so the system picks a free one and tests running
    // side by side do not clash. getsockname() then reads back which it was.
    Listener() {
        // Non-blocking, so that connected_to() can ask for a waiting connection and get an answer
        // at once when there is none.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    bool connected_to() const {
        // The kernel completes connections into the backlog without any accept, so a client that
        // connected earlier is still found here, even if it has since closed. Each call takes one
        // waiting connection off the queue.
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        ::close(c);
        return true;
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class RefuseTest : public ::testing::Test {
  protected:
    RefuseTest() {
        // The capture is shared by the whole test process; without this, lines from an earlier
        // test would be counted in this one.
        quorv::test::LogCapture::get().clear();
        env.connect.prompter = &prompter;
        env.channels = &channels;
        env.sessions = &sessions;
    }

    std::shared_ptr<sshconf::SessionOptions> options(std::optional<std::string> refusal) {
        auto o = std::make_shared<sshconf::SessionOptions>(
            sshconf::build_session_options(nullptr, "127.0.0.1", listener.port(), "u", false));
        // With no refusal text the options allow the connection, which is what the hop tests use
        // to get past that check.
        o->refuse_connection = std::move(refusal);
        return o;
    }
    TerminalRequest request(std::optional<std::string> refusal) {
        TerminalRequest r;
        r.connection = {"c1", "127.0.0.1", "u", listener.port()};
        r.login.password = "pw";
        r.options = options(std::move(refusal));
        return r;
    }
    // A jump host on the listener whose record is built by `build` (counted).
    JumpHostRequest hop(std::optional<std::string> key_id, std::optional<std::string> key_path) {
        JumpHostRequest j;
        j.key_id = std::move(key_id);
        j.key_path = std::move(key_path);
        // The key arrives already loaded, so a call here means the flow got through key loading.
        // The hop's address is the listener's own, so dialling it would be noticed just as
        // dialling the target would.
        j.build = [this](KeyMaterial key) -> Result<client::HopTarget> {
            ++built;
            client::HopTarget t;
            t.login.key_source = std::move(key.key_source);
            t.host = "127.0.0.1";
            t.user = "hop";
            t.port = listener.port();
            t.options = options(std::nullopt);
            return t;
        };
        return j;
    }
    // Blocks until the connect has finished, so the counters and the log can be read straight
    // after it.
    Result<LiveSession> run(TerminalRequest r) { return rt.block_on(connect_terminal(env, std::move(r))); }

    Listener listener;
    runtime::Runtime rt{2, 2};
    test::ScriptedPrompter prompter;
    test::CountingChannels channels;
    test::CountingSessions sessions;
    FlowEnv env;
    int built = 0;
};

TEST_F(RefuseTest, RefuseConnectionEndsTheConnectAfterItsFirstLogLineAndBeforeAnySocket) {
    // A live master for the destination: a refused connection does not even look for it.
    boost::asio::io_context io;
    // The sweeper start does nothing, so the entry cannot be removed behind the test's back.
    control::ControlMasterRegistry masters{
        [](control::ControlMasterRegistry&, const boost::asio::any_io_executor&) {}};
    auto master = test::fake_shared();
    // The port makes the path differ between test processes that run at the same time.
    const std::string path = "/tmp/quorv-refuse-" + std::to_string(listener.port());
    masters.add(
        io.get_executor(),
        control::ControlSettings{path, control::ControlMasterMode::auto_, control::ControlPersist::forever()},
        master, {}, control::control_master_key("u", "127.0.0.1", listener.port()));
    env.masters = &masters;
    std::vector<std::string> events;
    // Records each event by name; the name is copied because the view need not outlive the call.
    env.connect.events = [&events](std::string_view, std::string_view event, std::string) -> Status {
        events.emplace_back(event);
        return ok_status();
    };
    // Registering the master above wrote a "ControlMaster:" line of its own, which would spoil the
    // count of zero expected at the end.
    quorv::test::LogCapture::get().clear();

    TerminalRequest refused = request("RefuseConnection: yes");
    // Sharing is set on a copy of the options, with the same path and destination as the
    // registered master. A lookup would therefore succeed, so its absence from the log comes from
    // the refusal and not from a mismatch.
    auto sharing = std::make_shared<sshconf::SessionOptions>(*refused.options);
    sharing->control_sharing =
        sshconf::ControlSharing{path, sshconf::ControlMasterMode::automatic, std::nullopt};
    refused.options = sharing;
    auto direct = run(std::move(refused));
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.message(), "Connection failed: RefuseConnection: yes");
    auto& log = quorv::test::LogCapture::get();
    // Checked before the second run, because the line with jump hosts begins with the same text
    // and would be counted too.
    EXPECT_EQ(log.count("SSH connecting to u@127.0.0.1:" + std::to_string(listener.port())), 1u);

    TerminalRequest through = request("RefuseConnection: maintenance window");
    through.jump_hosts.emplace();
    through.jump_hosts->push_back(hop(std::nullopt, "  /k/hop_key  "));
    auto jumped = run(std::move(through));
    ASSERT_FALSE(jumped);
    EXPECT_EQ(jumped.message(), "Connection failed: RefuseConnection: maintenance window");
    EXPECT_EQ(
        log.count("SSH connecting to u@127.0.0.1:" + std::to_string(listener.port()) + " via 1 jump host(s)"),
        1u);
    // The hop was built although the target refuses: hops are prepared first, then the connect
    // line is logged, then the refusal ends it. The direct connect had none to build, so one is
    // the total of both runs.
    EXPECT_EQ(built, 1);

    // Target and hop both point at this listener, so one check covers both ways out.
    EXPECT_FALSE(listener.connected_to());
    EXPECT_EQ(channels.calls, 0);
    EXPECT_EQ(sessions.calls, 0);
    EXPECT_EQ(prompter.questions().size(), 0u);
    EXPECT_EQ(log.count("ControlMaster:"), 0u);
    EXPECT_TRUE(events.empty());
}

TEST_F(RefuseTest, AJumpHostKeyThatCannotBeLoadedEndsTheConnectBeforeAnyHopIsBuilt) {
    test::VaultKeys vault(rt);
    env.vault = vault.slot();

    TerminalRequest locked = request(std::nullopt);
    locked.jump_hosts.emplace();
    locked.jump_hosts->push_back(hop(std::nullopt, "/k/first"));
    // The key id decides: with the vault still locked this hop fails, and the path beside it is
    // not used as a fallback.
    locked.jump_hosts->push_back(hop("imported", "/k/ignored"));
    auto r1 = run(std::move(locked));
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.message(), "Vault is locked — unlock it to use an imported key.");

    vault.unlock();
    TerminalRequest missing = request(std::nullopt);
    missing.jump_hosts.emplace();
    // The first hop's key loads without trouble. Were each hop built as soon as its key was ready,
    // `built` would be 1 at the end; zero shows that all keys are loaded before the first build.
    missing.jump_hosts->push_back(hop(std::nullopt, "/k/first"));
    missing.jump_hosts->push_back(hop("not-on-this-machine", std::nullopt));
    missing.jump_hosts->push_back(hop(std::nullopt, "/k/third"));
    auto r2 = run(std::move(missing));
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.message(), kImportedKeyMissing);

    EXPECT_EQ(built, 0);
    // The connect line is written only after the hops are ready, so a failure this early leaves no
    // trace of a connection attempt.
    EXPECT_EQ(quorv::test::LogCapture::get().count("SSH connecting to"), 0u);
    EXPECT_FALSE(listener.connected_to());
}

TEST_F(RefuseTest, AJumpHostThatCannotBeBuiltGivesItsTextUnchanged) {
    TerminalRequest r = request(std::nullopt);
    r.jump_hosts.emplace();
    r.jump_hosts->push_back(hop(std::nullopt, "/k/first"));
    // Has neither a key id nor a path. That passes key loading as "no key", so the error comes
    // from build and not from the vault.
    JumpHostRequest bad;
    bad.build = [](KeyMaterial) -> Result<client::HopTarget> {
        return make_error("Key auth needs either a key file or an imported key");
    };
    r.jump_hosts->push_back(std::move(bad));
    auto failed = run(std::move(r));
    ASSERT_FALSE(failed);
    // Passed on as it is, without the "Connection failed: " prefix that a refused target gets.
    EXPECT_EQ(failed.message(), "Key auth needs either a key file or an imported key");
    // The first hop was built before the second failed; the failing one has its own build, which
    // does not count.
    EXPECT_EQ(built, 1);
    EXPECT_EQ(quorv::test::LogCapture::get().count("SSH connecting to"), 0u);
    EXPECT_FALSE(listener.connected_to());
}

}  // namespace
}  // namespace quorv::ssh::flow
