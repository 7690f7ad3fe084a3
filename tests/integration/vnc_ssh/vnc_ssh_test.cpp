// The VNC server behind a saved SSH session: the tunnel's local port leads through sshd to Xvnc, the
// session names the server " through SSH", a channel the SSH server refuses ends the connection with
// the relay's logged reason, and a released tunnel stops listening.
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "peers/sshd.hpp"
#include "peers/vnc_servers.hpp"
#include "runtime/runtime.hpp"
#include "sessions/catalog.hpp"
#include "state/ssh_env.hpp"
#include "support/log_capture.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"
#include "support/unlocked_vault.hpp"
#include "tunnel/route_port.hpp"
#include "vnc/registry.hpp"

namespace quorv::vnc {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testpeers::Sshd;
using testpeers::SshdOptions;
using testpeers::VncServer;

// An upper limit for each wait that uses it; the waits end as soon as their condition holds.
constexpr auto kGiveUp = 60s;

// Accepts any host key, because the test's sshd is not known beforehand. The other questions get
// no answer or a refusal, so a login can succeed only with what the saved session holds.
class AcceptingPrompter final : public prompts::Prompter {
  public:
    asio::awaitable<std::optional<bool>> ask_host_key(prompts::HostKeyQuestion) override { co_return true; }
    asio::awaitable<prompts::AuthAnswers> ask_auth(prompts::AuthQuestion) override { co_return std::nullopt; }
    asio::awaitable<prompts::PassphraseAnswer> ask_passphrase(prompts::PassphraseQuestion) override {
        co_return std::nullopt;
    }
    asio::awaitable<bool> confirm_mcp(prompts::McpConfirmQuestion) override { co_return false; }
};

// The panel: counts frame messages and acknowledges each.
class CountingPanel final : public frames::FrameOutlet {
  public:
    frames::FrameSend send_frame(std::vector<std::uint8_t>) override {
        // Frames arrive from the session while the test thread waits in wait_for_frames, so the
        // count and the link are touched only under the lock.
        std::lock_guard lock(mutex_);
        ++count_;
        // lock() gives null until set_link has run, and again once the link is gone; such a frame
        // is counted without an acknowledgement.
        if (auto link = link_.lock()) link->pacing.acknowledge();
        cv_.notify_all();
        return frames::FrameSend::sent;
    }
    void set_link(const std::shared_ptr<VncSessionLink>& link) {
        std::lock_guard lock(mutex_);
        link_ = link;
    }
    bool wait_for_frames() {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so a frame that came earlier is not missed.
        // The result is false if none came in time.
        return cv_.wait_for(lock, kGiveUp, [&] { return count_ > 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
    // Weak, because the registry is handed the panel: a strong pointer back could keep both alive.
    std::weak_ptr<VncSessionLink> link_;
};

class Statuses {
  public:
    // The returned function captures `this`, so the Statuses object must outlive whatever emits
    // through it. The tests declare it before the registry, which is therefore destroyed first.
    EventSender sender() {
        return [this](std::string_view event, std::string payload) {
            std::lock_guard lock(mutex_);
            // Event and payload become one string, for example vnc-status-d {"state":"connected"},
            // which a test can compare whole.
            seen_.push_back(std::string(event) + " " + payload);
            cv_.notify_all();
        };
    }
    // Gives the earliest event even if more have followed, and an empty string when the wait runs
    // out.
    std::string first() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, kGiveUp, [&] { return !seen_.empty(); });
        return seen_.empty() ? std::string() : seen_.front();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> seen_;
};

class VncThroughSsh : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        state_ = state::AppState::create(home_.data_dir());
        // save_ssh_session writes through the vault's manager, so the vault is unlocked before any
        // test body runs.
        test::unlock_with_random_keys(*state_, rt_);
        env_ = state::route_env(*state_, &rt_);
        // A plain pointer to a member. prompter_ is declared before env_ and so outlives it.
        env_.ssh.prompter = &prompter_;
    }

    // A saved SSH session to `sshd` with its password.
    std::string save_ssh_session(const Sshd& sshd) {
        sessions::NewSession s;
        s.name = "Jump";
        s.host = "127.0.0.1";
        s.port = sshd.port();
        s.username = sshd.user();
        s.auth_method =
            sessions::AuthMethod{sessions::auth::Password{std::string(testpeers::kPassword), std::nullopt}};
        // The lambda is called on the spot; its closure lives until the end of this full
        // expression, so the captured references hold while block_on runs the coroutine.
        return rt_.block_on([&]() -> asio::awaitable<std::string> {
            // The vault stays locked for other users until the session has been stored.
            auto vault = co_await state_->vault_lock->lock();
            auto created = co_await sessions::create_session(vault->manager, std::move(s));
            EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.message());
            co_return created ? created->id : std::string();
        }());
    }

    // Blocks the test thread until the tunnel is open or has failed. Success can still carry a
    // null pointer, which is what a direct route gives.
    Result<std::unique_ptr<tunnel::RouteTunnel>> open(sessions::Route route, std::uint16_t port) {
        return rt_.block_on(
            tunnel::open_tunnel_port(env_, std::move(route), std::nullopt, "127.0.0.1", port));
    }

    // A session of `registry` through `tunnel` to the VNC server on `port`.
    static void start(VncRegistry& registry, runtime::Runtime& rt,
                      const std::shared_ptr<CountingPanel>& panel, std::uint16_t port,
                      std::shared_ptr<tunnel::RouteTunnel> tunnel) {
        VncConnectParams p;
        // This id returns in the event name vnc-status-d, in the log prefix "VNC d" and in the
        // registry.link calls.
        p.id = "d";
        p.host = "127.0.0.1";
        p.port = port;
        VncTunnel leg;
        // The port is read before the pointer is moved on the next line; in the other order
        // `tunnel` would be null here.
        leg.local_port = tunnel->local_port();
        leg.keep_alive = std::move(tunnel);
        registry.register_session(rt.executor(), panel, std::move(p), std::move(leg), nullptr);
        // The link can be looked up only after the session has been registered.
        panel->set_link(registry.link("d"));
    }

    // Polls, since a listener may close a little after its owner lets go: 1500 tries 20 ms apart,
    // about 30 seconds. Only a refused connection counts; a successful connect or another error
    // leads to another try with a new socket.
    static bool refuses_connections(std::uint16_t port) {
        asio::io_context io;
        for (int i = 0; i < 1500; ++i) {
            asio::ip::tcp::socket s(io);
            boost::system::error_code ec;
            s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
            if (ec == asio::error::connection_refused) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Members are destroyed in reverse order, so the temporary home outlasts the runtime and the
    // state that keeps its data there.
    quorv::test::TempHome home_;
    runtime::Runtime rt_{2, 2};
    std::shared_ptr<state::AppState> state_;
    AcceptingPrompter prompter_;
    sessions::RouteEnv env_;
};

TEST_F(VncThroughSsh, TheDesktopComesThroughTheSshSession) {
    auto& log = test::LogCapture::get("debug");
    // Lines captured by an earlier test would upset the exact counts below.
    log.clear();
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    VncServer server(VncServer::Options{});
    ASSERT_TRUE(server.ready()) << server.log();
    const std::string via = save_ssh_session(*sshd);

    auto opened = open(sessions::Route{sessions::Route::Session{via}}, server.port());
    ASSERT_TRUE(opened.ok()) << opened.message();
    ASSERT_NE(*opened, nullptr);
    // Noted now because the tunnel is moved into the session below, while the port is needed again
    // after the session has ended.
    const std::uint16_t local_port = (*opened)->local_port();
    EXPECT_NE(local_port, server.port());

    Statuses statuses;
    VncSessionEnv env;
    env.emit = statuses.sender();
    {
        VncRegistry registry(env);
        auto panel = std::make_shared<CountingPanel>();
        start(registry, rt_, panel, server.port(), std::move(*opened));
        EXPECT_EQ(statuses.first(), R"(vnc-status-d {"state":"connected"})");
        EXPECT_TRUE(panel->wait_for_frames());
        // The line names the VNC server's own port rather than the tunnel's local one, and must
        // appear exactly once.
        EXPECT_EQ(
            log.count("VNC d: connecting to 127.0.0.1:" + std::to_string(server.port()) + " through SSH"), 1U)
            << ::testing::PrintToString(log.lines());
        // Fetched before close_all, so that polling `finished` does not depend on the registry
        // still knowing the id.
        auto link = registry.link("d");
        registry.close_all();
        for (auto until = std::chrono::steady_clock::now() + kGiveUp;
             !link->finished && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(link->finished);
    }
    // The session held the tunnel; once it has ended the port no longer listens.
    EXPECT_TRUE(refuses_connections(local_port));
}

TEST_F(VncThroughSsh, AChannelTheServerRefusesEndsTheConnectionAndIsLogged) {
    auto& log = test::LogCapture::get("debug");
    log.clear();
    SshdOptions options = SshdOptions::root_with_passwords();
    // Makes sshd refuse forwarding while the login itself still works. Opening the tunnel
    // therefore succeeds below, and the refusal shows only when a connection asks for a channel.
    options.extra_lines.push_back("PermitOpen none");
    auto sshd = Sshd::start(options);
    VncServer server(VncServer::Options{});
    ASSERT_TRUE(server.ready()) << server.log();
    const std::string via = save_ssh_session(*sshd);

    auto opened = open(sessions::Route{sessions::Route::Session{via}}, server.port());
    ASSERT_TRUE(opened.ok()) << opened.message();
    ASSERT_NE(*opened, nullptr);
    Statuses statuses;
    VncSessionEnv env;
    env.emit = statuses.sender();
    VncRegistry registry(env);
    auto panel = std::make_shared<CountingPanel>();
    start(registry, rt_, panel, server.port(), std::move(*opened));
    const std::string status = statuses.first();
    // Only the state is compared, as the rest of the payload may hold a message; the reason is
    // looked for in the log.
    EXPECT_NE(status.find(R"("state":"error")"), std::string::npos) << status;
    // The error status does not prove that the relay has logged its end yet, so the log is polled
    // for up to about 30 seconds.
    for (int i = 0;
         i < 1500 && log.count({tunnel::kRelayEnded, "Failed to open direct-tcpip channel: "}) == 0; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(log.count({tunnel::kRelayEnded, "Failed to open direct-tcpip channel: "}), 1U)
        << ::testing::PrintToString(log.lines());
    auto link = registry.link("d");
    for (auto until = std::chrono::steady_clock::now() + kGiveUp;
         !link->finished && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(link->finished);
}

TEST_F(VncThroughSsh, ADirectRouteOpensNothingAndTwoTunnelsGetTheirOwnPorts) {
    // Nothing is started on port 5900 in this test: a direct route opens no tunnel, and the two
    // tunnels below only have to listen.
    auto direct = open(sessions::Route{sessions::Route::Direct{}}, 5900);
    ASSERT_TRUE(direct.ok()) << direct.message();
    EXPECT_EQ(*direct, nullptr);

    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    const std::string via = save_ssh_session(*sshd);
    auto first = open(sessions::Route{sessions::Route::Session{via}}, 5900);
    auto second = open(sessions::Route{sessions::Route::Session{via}}, 5900);
    ASSERT_TRUE(first.ok()) << first.message();
    ASSERT_TRUE(second.ok()) << second.message();
    // Both tunnels are alive at this point, with the same session and target, so each needs a
    // listener of its own.
    EXPECT_NE((*first)->local_port(), (*second)->local_port());
    const std::uint16_t released = (*first)->local_port();
    // Destroys the tunnel through its only owner; the port was read on the line before because the
    // pointer is null afterwards.
    first->reset();
    EXPECT_TRUE(refuses_connections(released));
}

}  // namespace
}  // namespace quorv::vnc
