// Routes against real sshd on 127.0.0.1: a saved session in a real vault is connected through, a
// terminal tab's connection is borrowed from the application state's table, and a silent server
// runs the attempt out of time on a manual clock.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>
#include <tuple>

#include "peers/sshd.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "sessions/catalog.hpp"
#include "sessions/route.hpp"
#include "ssh/base/fd.hpp"
#include "ssh/control/ticker.hpp"
#include "state/ssh_env.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"
#include "support/unlocked_vault.hpp"

namespace quorv::sessions {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testpeers::Sshd;
using testpeers::SshdOptions;

// Accepts every host key; asks nothing else.
class AcceptingPrompter final : public prompts::Prompter {
  public:
    // Counts the questions, so that a test can tell how many host keys were put to the user.
    asio::awaitable<std::optional<bool>> ask_host_key(prompts::HostKeyQuestion) override {
        ++host_keys;
        co_return true;
    }
    // No answer is given here or for passphrases, so a login has to succeed with the credentials
    // saved in the session.
    asio::awaitable<prompts::AuthAnswers> ask_auth(prompts::AuthQuestion) override { co_return std::nullopt; }
    asio::awaitable<prompts::PassphraseAnswer> ask_passphrase(prompts::PassphraseQuestion) override {
        co_return std::nullopt;
    }
    asio::awaitable<bool> confirm_mcp(prompts::McpConfirmQuestion) override { co_return false; }
    // Atomic because the question may be answered on a runtime thread while the test's thread
    // reads the count.
    std::atomic<int> host_keys{0};
};

// Opens a new channel for each command, so one connection can serve several calls. `connection` is
// a reference and must outlive the awaitable; `command` is a copy kept in the coroutine's frame.
// Failing to open the channel or to start the command gives an error, but the command's exit
// status isn't looked at.
asio::awaitable<Result<std::string>> command_output(ssh::client::Client& connection, std::string command) {
    auto channel = co_await connection.open_session();
    if (!channel) co_return channel.error();
    if (auto st = co_await (*channel)->exec(command); !st) co_return st.error();
    std::string out;
    std::array<char, 8192> buffer{};
    for (;;) {
        auto n = co_await (*channel)->read(buffer);
        // A read error ends the loop just as the end of the stream does, and what was gathered so
        // far is returned.
        if (!n || *n == 0) break;
        out.append(buffer.data(), *n);
    }
    co_return out;
}

class RoutePeers : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        state_ = state::AppState::create(home_.data_dir());
        // save() writes through the vault's manager and a route reads the session back, so the
        // vault has to be open before any test body runs.
        test::unlock_with_random_keys(*state_, rt_);
        env_ = state::route_env(*state_, &rt_);
        // A plain pointer to a member: `prompter_` is declared before `env_` and so outlives it.
        env_.ssh.prompter = &prompter_;
    }

    // Stores the session as the application would and returns it with the id that Route::Session
    // needs. The lambda's captures stay valid because block_on() finishes the coroutine before the
    // temporary lambda is destroyed.
    SessionConfig save(NewSession entered) {
        return rt_.block_on([&]() -> asio::awaitable<SessionConfig> {
            auto vault = co_await state_->vault_lock->lock();
            auto created = co_await create_session(vault->manager, std::move(entered));
            // EXPECT, not ASSERT: a failed ASSERT leaves by a plain `return`, which a coroutine
            // doesn't allow. On failure the test goes on with an empty configuration.
            EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.message());
            co_return created ? *created : SessionConfig{};
        }());
    }

    // A session that logs in to `sshd` without any question but the host key's. Tests change
    // single fields of the result, such as the password or the jump chain, before they save it.
    static NewSession password_session(std::string name, const Sshd& sshd) {
        NewSession s;
        s.name = std::move(name);
        s.host = "127.0.0.1";
        s.port = sshd.port();
        s.username = sshd.user();
        s.auth_method = AuthMethod{auth::Password{std::string(testpeers::kPassword), std::nullopt}};
        return s;
    }

    // Blocks the calling thread until the route stands or has failed, which is why the tests with
    // a manual clock call it from a second thread. `env_` is used as it is at the call, so a
    // ticker has to be set before.
    Result<RouteConnection> route(Route r) {
        return rt_.block_on(connect_route(env_, std::move(r), std::nullopt));
    }

    Result<std::string> run(const RouteConnection& c, std::string command) {
        auto client = c.client();
        // A RouteConnection without a client becomes an ordinary error here instead of a null
        // dereference.
        if (!client) return make_error("no client");
        return rt_.block_on(command_output(*client, std::move(command)));
    }

    // The order matters when the fixture is destroyed, which runs from the last member to the
    // first: `env_` goes before the prompter and state it refers to, the state before the runtime,
    // and the folder with the data last.
    quorv::test::TempHome home_;
    runtime::Runtime rt_{2, 2};
    std::shared_ptr<state::AppState> state_;
    AcceptingPrompter prompter_;
    RouteEnv env_;
};

TEST_F(RoutePeers, ASessionRouteConnectsAndRunsACommand) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    const SessionConfig s = save(password_session("Target", *sshd));

    auto connection = route(Route{Route::Session{s.id}});
    ASSERT_TRUE(connection.ok()) << connection.message();
    // The variant tells who owns the connection: Session holds one made for this route, as opposed
    // to one borrowed from a tab. Without a jump chain it has no hops to keep.
    auto* own = std::get_if<RouteConnection::Session>(&connection->value);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->hop_handles.empty());
    auto out = run(*connection, "echo through the route");
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(*out, "through the route\n");
    // One question for one server: a second connection made on the way would have asked again or
    // raised the count.
    EXPECT_EQ(prompter_.host_keys.load(), 1);
    // Nothing was entered in the table of the terminals' connections.
    rt_.block_on([this]() -> asio::awaitable<void> {
        EXPECT_TRUE((co_await state_->ssh_connections->lock())->empty());
    }());
}

TEST_F(RoutePeers, AFailedConnectIsReportedWithTheSessionsName) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    NewSession entered = password_session("Wrong", *sshd);
    // Only the password differs from a session that works, so the server is reached and the
    // failure is one of authentication.
    entered.auth_method = AuthMethod{auth::Password{std::string("not the password"), std::nullopt}};
    const SessionConfig s = save(entered);
    auto out = route(Route{Route::Session{s.id}});
    ASSERT_FALSE(out.ok());
    // Only the start is compared, as the rest of the text is left open; the next check makes sure
    // that the password entered is nowhere in it.
    EXPECT_TRUE(out.message().starts_with("SSH to Wrong: Authentication rejected")) << out.message();
    EXPECT_EQ(out.message().find("not the password"), std::string::npos) << out.message();
}

TEST_F(RoutePeers, TwoRoutesToTheSameSessionGetTwoConnections) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    const SessionConfig s = save(password_session("Twice", *sshd));

    auto first = route(Route{Route::Session{s.id}});
    auto second = route(Route{Route::Session{s.id}});
    ASSERT_TRUE(first.ok()) << first.message();
    ASSERT_TRUE(second.ok()) << second.message();
    EXPECT_NE(first->client(), second->client());
    // The server sees two connections (two source ports).
    auto port_one = run(*first, "echo $SSH_CLIENT");
    auto port_two = run(*second, "echo $SSH_CLIENT");
    ASSERT_TRUE(port_one.ok() && port_two.ok());
    EXPECT_TRUE(port_one->starts_with("127.0.0.1 ")) << *port_one;
    EXPECT_NE(*port_one, *port_two);

    // Each is its own: dropping one leaves the other working.
    first = Result<RouteConnection>(RouteConnection{});
    auto out = run(*second, "echo second");
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(*out, "second\n");
}

TEST_F(RoutePeers, ALiveRouteBorrowsTheTerminalsConnectionFromTheTable) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    ssh::client::SshLogin login;
    login.password = testpeers::kPassword;
    const auto options =
        ssh::sshconf::build_session_options(nullptr, "127.0.0.1", sshd->port(), sshd->user(), false);
    // Connects without a saved session, in the place of a terminal tab; the test itself keeps the
    // result in `tab` to compare the route with.
    auto tab = rt_.block_on(ssh::connect::connect_via_proxy(
        env_.ssh, "127.0.0.1", sshd->user(), login, options, std::nullopt, std::nullopt, sshd->port(), true));
    ASSERT_TRUE(tab.ok()) << tab.message();
    auto shared = std::make_shared<ssh::SharedConnection>(*tab);
    // `receiver` stays in scope to the end of the test, so the queue keeps its reading end while
    // the entry is in the table.
    auto [sender, receiver] = ssh::control::make_command_queue();
    rt_.block_on([&]() -> asio::awaitable<void> {
        auto map = co_await state_->ssh_connections->lock();
        // The id "tab-7" is the key: the route below names nothing else, neither host nor user,
        // and has to find the connection by it.
        ssh::control::register_connection(
            *map, {{"tab-7", "127.0.0.1", sshd->port(), sshd->user()}, {}, std::move(sender), shared});
    }());

    auto borrowed = route(Route{Route::Live{"tab-7"}});
    ASSERT_TRUE(borrowed.ok()) << borrowed.message();
    // The very same client object, not an equal one; the source ports compared further down show
    // the same from the server's side.
    EXPECT_EQ(borrowed->client(), *tab);
    auto out = run(*borrowed, "echo borrowed");
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(*out, "borrowed\n");
    // The same connection as the tab's: the same source port.
    auto tab_side = rt_.block_on(command_output(**tab, "echo $SSH_CLIENT"));
    auto route_side = run(*borrowed, "echo $SSH_CLIENT");
    ASSERT_TRUE(tab_side.ok() && route_side.ok());
    EXPECT_EQ(*tab_side, *route_side);

    // Dropping a borrowed route must not close the connection, which the tab goes on using. A
    // route that made its own connection would end it here.
    borrowed = Result<RouteConnection>(RouteConnection{});
    EXPECT_FALSE((*tab)->is_closed());
    rt_.block_on([&]() -> asio::awaitable<void> {
        auto map = co_await state_->ssh_connections->lock();
        // After this the table has no "tab-7", though `tab` still holds the client. The next route
        // fails at the lookup, and its message has no "SSH to" prefix because no session is
        // involved.
        EXPECT_TRUE(ssh::control::disconnect_connection(*map, "tab-7").ok());
    }());
    auto gone = route(Route{Route::Live{"tab-7"}});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.message(), "That terminal tab is no longer connected");
}

TEST_F(RoutePeers, ASessionWithAJumpHostCarriesTheHopsConnection) {
    auto target = Sshd::start(SshdOptions::root_with_passwords());
    SshdOptions hop_options = SshdOptions::unprivileged_keys_only();
    // The hop forwards to the target's port and nowhere else, so a wrong destination in the tunnel
    // would fail the test.
    hop_options.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(target->port()));
    auto hop = Sshd::start(hop_options);
    testpeers::TempDir keys;
    auto key = testpeers::make_key(keys.path(), "hop");
    hop->authorize(key);

    NewSession entered = password_session("Behind", *target);
    // One hop with a key, while the target itself takes a password: each login must use its own
    // credentials, since the hop accepts keys alone.
    entered.jump_chain =
        std::vector<JumpHostConfig>{{"127.0.0.1", hop->port(), hop->user(),
                                     AuthMethod{auth::Key{key.private_key.string(), std::nullopt,
                                                          std::nullopt, std::nullopt, std::nullopt}}}};
    const SessionConfig s = save(entered);

    auto connection = route(Route{Route::Session{s.id}});
    ASSERT_TRUE(connection.ok()) << connection.message();
    auto& own = std::get<RouteConnection::Session>(connection->value);
    // One handle for the one hop. The target's connection runs inside the hop's, so the route has
    // to keep the hop alive for as long as it is used; the command below would fail otherwise.
    EXPECT_EQ(own.hop_handles.size(), 1u);
    auto out = run(*connection, "echo behind a hop");
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(*out, "behind a hop\n");
}

// An imported session whose Host block jumps through another with a HostKeyAlias of its own: the
// hop is checked and recorded under its own alias, so the second route finds both keys.
TEST_F(RoutePeers, AnImportedJumpHostIsCheckedUnderItsOwnAlias) {
    auto target = Sshd::start(SshdOptions::root_with_passwords());
    SshdOptions hop_options = SshdOptions::root_with_passwords();
    hop_options.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(target->port()));
    auto hop = Sshd::start(hop_options);
    testpeers::TempDir dir;
    // The file doesn't exist yet. With accept-new the first route adds the unknown keys, while a
    // key that differs from a recorded one is refused.
    const auto known_hosts = dir.path() / "known_hosts";
    std::string text;
    for (const auto& [alias, port, extra] : {std::tuple{"target", target->port(), "    ProxyJump bastion\n"},
                                             std::tuple{"bastion", hop->port(), ""}})
        text += std::string("Host ") + alias + "\n    HostName 127.0.0.1\n    Port " + std::to_string(port) +
                "\n    HostKeyAlias " + alias + "-key\n    StrictHostKeyChecking accept-new\n" +
                "    UserKnownHostsFile " + known_hosts.string() + "\n" + extra;

    NewSession entered = password_session("Imported", *target);
    entered.jump_chain = std::vector<JumpHostConfig>{
        {"127.0.0.1", hop->port(), hop->user(),
         AuthMethod{auth::Password{std::string(testpeers::kPassword), std::nullopt}}}};
    SshOptions options;
    // The configuration travels as text inside the session. The test writes no file at the path
    // given here.
    options.imported =
        Imported{"target", {ConfigFile{(dir.path() / "config").string(), text, FileRole::user}}, 1};
    entered.ssh_options = options;
    const SessionConfig s = save(entered);

    // The first pass records the keys and the second has to match them. Had the hop been recorded
    // under the target's alias, the two different keys would clash under one name.
    for (int i = 0; i < 2; ++i) {
        auto connection = route(Route{Route::Session{s.id}});
        ASSERT_TRUE(connection.ok()) << i << ": " << connection.message();
        auto out = run(*connection, "echo behind an imported hop");
        ASSERT_TRUE(out.ok()) << out.message();
    }
    // Keeps the first two words of a public key line: "ssh-ed25519 AAAA... comment" becomes
    // "ssh-ed25519 AAAA...". Lines in known_hosts put the alias before these two, and the comment
    // need not be there.
    auto key_part = [](const std::string& line) {
        std::istringstream words(line);
        std::string type, blob;
        words >> type >> blob;
        return type + " " + blob;
    };
    const std::string recorded = quorv::test::read_file(known_hosts);
    EXPECT_NE(recorded.find("bastion-key " + key_part(hop->host_key().public_line)), std::string::npos)
        << recorded;
    EXPECT_NE(recorded.find("target-key " + key_part(target->host_key().public_line)), std::string::npos)
        << recorded;
}

TEST_F(RoutePeers, ASilentServerRunsOutOfTimeAfterFifteenCountedSecondsNotCountingOpenQuestions) {
    // Accepts TCP connections (in the kernel's backlog) and never says a word.
    ssh::UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `addr` is zero, so the kernel picks a free one; getsockname() below reads it
    // back for the session.
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.get(), 8), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);

    NewSession entered;
    entered.name = "Silent";
    entered.host = "127.0.0.1";
    entered.port = ntohs(addr.sin_port);
    entered.username = "nobody";
    entered.auth_method = AuthMethod{auth::Password{std::string("x"), std::nullopt}};
    const SessionConfig s = save(entered);

    runtime::ManualClock clock;
    ssh::control::ManualTicker ticker(clock, 250ms);
    // `env_` now points to locals of this test. `attempt` is declared after them, and the
    // destructor of a future from std::async waits for its thread, so the thread has ended before
    // they are destroyed, even when an assertion leaves early.
    env_.ticker = &ticker;
    std::atomic<bool> asking{true};
    env_.questions_open = [&asking] { return asking.load(); };
    auto attempt = std::async(std::launch::async, [&] { return route(Route{Route::Session{s.id}}); });

    // The attempt waits for its next tick (so it has looked at the questions after the last one).
    const auto until_waiting = [&] {
        // Up to 30000 sleeps of 1 ms, about 30 s of real time, for the attempt's thread to reach
        // its next wait. Advancing earlier could move the clock while nobody waits for the tick.
        for (int i = 0; i < 30000 && ticker.waiting() == 0; ++i) std::this_thread::sleep_for(1ms);
        return ticker.waiting() > 0;
    };
    const auto tick = [&] {
        // The message after << is evaluated only when the assertion fails, so attempt.get()
        // doesn't use up the future in a good run. The assertion leaves this lambda, not the test.
        ASSERT_TRUE(until_waiting()) << "the attempt ended early: "
                                     << (attempt.wait_for(0s) == std::future_status::ready
                                             ? attempt.get().message()
                                             : "no tick awaited");
        ticker.advance(250ms);
    };
    // Five seconds with a question open count for nothing.
    for (int i = 0; i < 20; ++i) tick();
    // The last tick must have been dealt with before `asking` changes. Otherwise it could be
    // looked at with the question already closed and count towards the limit, which would then be
    // reached one tick early.
    ASSERT_TRUE(until_waiting());
    asking = false;
    // 59 ticks of 250 ms are 14.75 counted seconds, just under the limit; the single tick after
    // the check brings them to 15.
    for (int i = 0; i < 59; ++i) tick();
    // The manual clock stands still here. The 100 ms are real time, in which an attempt that gave
    // up too soon would have finished.
    EXPECT_EQ(attempt.wait_for(100ms), std::future_status::timeout) << "timed out before 15 s were counted";
    tick();
    ASSERT_EQ(attempt.wait_for(30s), std::future_status::ready);
    auto out = attempt.get();
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), "SSH to Silent: Connection failed: Connection timed out");

    // The half-made connection was dropped: the server side reads the end of the stream.
    ssh::UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
    ASSERT_GE(accepted.get(), 0);
    // Five seconds at most for each read: if the client's socket were still open, recv() would
    // return -1 instead of blocking the test.
    timeval wait{5, 0};
    ::setsockopt(accepted.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::array<char, 256> buffer{};
    ssize_t n = 0;
    std::string said;
    while ((n = ::recv(accepted.get(), buffer.data(), buffer.size(), 0)) > 0) said.append(buffer.data(), n);
    EXPECT_EQ(n, 0) << "the client's socket is still open; it said: " << said;
}

TEST_F(RoutePeers, ASilentFirstJumpHostRunsOutOfTimeAfterThirtyCountedSeconds) {
    // The target is a real server that would answer, so it is the silent hop in front of it that
    // uses up the time.
    auto target = Sshd::start(SshdOptions::root_with_passwords());
    ssh::UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.get(), 8), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);

    NewSession entered = password_session("Far", *target);
    entered.jump_chain =
        std::vector<JumpHostConfig>{{"127.0.0.1", ntohs(addr.sin_port), "nobody",
                                     AuthMethod{auth::Password{std::string("x"), std::nullopt}}}};
    const SessionConfig s = save(entered);

    runtime::ManualClock clock;
    ssh::control::ManualTicker ticker(clock, 250ms);
    env_.ticker = &ticker;
    // No question is ever open, so each tick counts from the first one on.
    env_.questions_open = [] { return false; };
    auto attempt = std::async(std::launch::async, [&] { return route(Route{Route::Session{s.id}}); });
    // 119 ticks of 250 ms are 29.75 s. Each waits until the attempt is ready for it, and the
    // 120th, after the check, completes the 30 s. That is twice the limit of a direct connection.
    for (int i = 0; i < 119; ++i) {
        for (int w = 0; w < 30000 && ticker.waiting() == 0; ++w) std::this_thread::sleep_for(1ms);
        ASSERT_GT(ticker.waiting(), 0u) << "the attempt ended after " << i << " ticks";
        ticker.advance(250ms);
    }
    EXPECT_EQ(attempt.wait_for(100ms), std::future_status::timeout) << "timed out before 30 s were counted";
    // The same wait as in the loop, so that the deciding tick finds the attempt waiting for it.
    for (int w = 0; w < 30000 && ticker.waiting() == 0; ++w) std::this_thread::sleep_for(1ms);
    ticker.advance(250ms);
    ASSERT_EQ(attempt.wait_for(30s), std::future_status::ready);
    auto out = attempt.get();
    ASSERT_FALSE(out.ok());
    // The error names the saved session, "Far", although the server that kept silent was its jump
    // host.
    EXPECT_EQ(out.message(), "SSH to Far: Connection failed: Connection timed out");
}

}  // namespace
}  // namespace quorv::sessions
