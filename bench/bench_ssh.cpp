// Our SSH client against OpenSSH's on the same sshd (127.0.0.1), each run a fresh connection, key
// login and `true` on an exec channel, the two clients taking turns:
//   - BM_RouteVsOpenSsh:     a saved session's route (vault read included) vs `ssh -F cfg host true`
//   - BM_ConnectVsOpenSsh:   the route's connect step alone vs the same command
//   - BM_ConnectVsOpenSshSameKex: the same with OpenSSH held to our key exchange method
//   - BM_TwoHopsVsOpenSshJ:  through two jump hosts (each allowing only the next) vs `ssh -J a,b`
// Each reports the median of 50 runs per client and their ratio (goal: ours at most 1.2 × OpenSSH's).
// Needs root (the sshd test peers); skipped otherwise.
#include <benchmark/benchmark.h>

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crypto/random.hpp"
#include "crypto/shield.hpp"
#include "peers/sshd.hpp"
#include "runtime/runtime.hpp"
#include "sessions/catalog.hpp"
#include "sessions/route.hpp"
#include "state/ssh_env.hpp"
#include "support/temp_home.hpp"

namespace {

namespace asio = boost::asio;
using namespace quorv;
using Clock = std::chrono::steady_clock;
using testpeers::Sshd;
using testpeers::SshdOptions;

// Even, so median_ms takes the mean of the two middle runs, at sorted positions 24 and 25.
constexpr int kRuns = 50;

// Lets the benchmark run unattended: host keys are accepted at once, and the other questions come
// back empty or refused instead of waiting for input. The login therefore has to succeed with the
// key file alone.
class AcceptingPrompter final : public prompts::Prompter {
  public:
    asio::awaitable<std::optional<bool>> ask_host_key(prompts::HostKeyQuestion) override { co_return true; }
    asio::awaitable<prompts::AuthAnswers> ask_auth(prompts::AuthQuestion) override { co_return std::nullopt; }
    asio::awaitable<prompts::PassphraseAnswer> ask_passphrase(prompts::PassphraseQuestion) override {
        co_return std::nullopt;
    }
    asio::awaitable<bool> confirm_mcp(prompts::McpConfirmQuestion) override { co_return false; }
};

// Runs `true` on a new session channel of a connection that is already logged in. A failed open or
// exec comes back as an error; a missing exit status becomes -1, which the callers reject like any
// other nonzero status.
asio::awaitable<Result<int>> run_true(ssh::client::Client& connection) {
    auto channel = co_await connection.open_session();
    if (!channel) co_return channel.error();
    if (auto st = co_await (*channel)->exec("true"); !st) co_return st.error();
    // The output is read only to reach the end of the channel and is thrown away. A read error
    // ends the loop just as the end of data does, and the exit status then decides the result.
    std::array<char, 4096> buffer{};
    for (;;) {
        auto n = co_await (*channel)->read(buffer);
        if (!n || *n == 0) break;
    }
    co_return (co_await (*channel)->exit_status()).value_or(-1);
}

// Takes its own copy because it sorts. The list must not be empty, since the even branch reads
// position n / 2 - 1. For 9, 1, 3, 2 the sorted middle pair is 2 and 3, so the result is 2.5.
double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Three sshd (two hops allowing only the next, then the target), one key for all, OpenSSH's
// configuration for them, and a vault with the saved sessions.
struct Bench {
    // The servers start from the far end back: each hop's PermitOpen line needs the port of the
    // next server, which is known only once that one is running. So the target comes first, then
    // hop2, then hop1.
    Bench() {
        target = Sshd::start(SshdOptions::unprivileged_keys_only());
        SshdOptions second_options = SshdOptions::unprivileged_keys_only();
        second_options.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(target->port()));
        hop2 = Sshd::start(second_options);
        SshdOptions first_options = SshdOptions::unprivileged_keys_only();
        first_options.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(hop2->port()));
        hop1 = Sshd::start(first_options);
        key = testpeers::make_key(keys.path(), "bench");
        for (Sshd* s : {target.get(), hop1.get(), hop2.get()}) s->authorize(key);

        known_hosts = keys.path() / "known_hosts";
        config = keys.path() / "ssh_config";
        {
            // The inner block closes both streams, so known_hosts and the configuration are
            // completely written before any ssh process reads them. All three servers share one
            // address, so the entries differ by port in the [host]:port form.
            std::ofstream kh(known_hosts);
            for (Sshd* s : {target.get(), hop1.get(), hop2.get()})
                kh << "[127.0.0.1]:" << s->port() << " " << s->host_key().public_line << "\n";
            std::ofstream cfg(config);
            // BatchMode keeps ssh from asking anything, and strict checking refuses a server whose
            // key is not listed, so known_hosts has to name the hops as well as the target.
            // Leaving out the global file keeps the machine's own host keys out of the
            // measurement.
            cfg << "Host *\n  BatchMode yes\n  User " << target->user() << "\n  IdentityFile "
                << key.private_key.string() << "\n  IdentitiesOnly yes\n  UserKnownHostsFile "
                << known_hosts.string()
                << "\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n";
        }

        state = state::AppState::create(home.data_dir());
        rt.block_on([this]() -> asio::awaitable<void> {
            auto vault = co_await state->vault_lock->lock();
            std::array<std::uint8_t, 32> kek{};
            std::array<std::uint8_t, 32> secret{};
            crypto::fill_random(kek);
            crypto::fill_random(secret);
            vault->manager.set_user_uuid(crypto::random_uuid_v4());
            vault->manager.set_identity_keys(crypto::Shielded::from_key_bytes(kek),
                                             crypto::Shielded::from_key_bytes(secret));
            (void)co_await vault->manager.prepare_vaults();
            const sessions::AuthMethod by_key{sessions::auth::Key{key.private_key.string(), std::nullopt,
                                                                  std::nullopt, std::nullopt, std::nullopt}};
            sessions::NewSession direct;
            direct.name = "bench target";
            direct.host = "127.0.0.1";
            direct.port = target->port();
            direct.username = target->user();
            direct.auth_method = by_key;
            // Copied while `direct` is still whole; the move into create_session further down
            // would leave nothing dependable to copy.
            sessions::NewSession chained = direct;
            chained.name = "bench chain";
            chained.jump_chain =
                std::vector<sessions::JumpHostConfig>{{"127.0.0.1", hop1->port(), hop1->user(), by_key},
                                                      {"127.0.0.1", hop2->port(), hop2->user(), by_key}};
            auto saved_direct = co_await sessions::create_session(vault->manager, std::move(direct));
            auto saved_chain = co_await sessions::create_session(vault->manager, std::move(chained));
            if (saved_direct) direct_id = saved_direct->id;
            if (saved_chain) chain_id = saved_chain->id;
        }());
        env = state::route_env(*state, &rt);
        // Borrowed, not owned: env points at this object's prompter, so a Bench must stay where it
        // was built.
        env.ssh.prompter = &prompter;
    }

    // One route: connect, log in, `true`, drop. Milliseconds, or a negative value on failure.
    double ours_route(const std::string& session_id) {
        // The clock covers the session's lookup by id, the connection, the login and the command.
        // The route and client are locals of the coroutine, so letting go of them is timed too.
        const auto start = Clock::now();
        auto status = rt.block_on([&]() -> asio::awaitable<Result<int>> {
            sessions::Route which{sessions::Route::Session{session_id}};
            auto route = co_await sessions::connect_route(env, std::move(which), std::nullopt);
            if (!route) co_return route.error();
            const std::shared_ptr<ssh::client::Client> client = route->client();
            auto status = co_await run_true(*client);
            co_return status;
        }());
        if (!status || *status != 0) {
            std::fprintf(stderr, "our run failed: %s\n", status ? "exit status" : status.message().c_str());
            return -1;
        }
        return ms_since(start);
    }

    // The login and the options are built before the clock starts, and the address is given
    // directly rather than through a saved session. The time is therefore the connection, the key
    // login and `true`. Like ours_route it returns a negative value on failure.
    double ours_connect() {
        ssh::client::SshLogin login;
        login.key_source = ssh::client::KeyFromFile{key.private_key.string()};
        const auto options =
            ssh::sshconf::build_session_options(nullptr, "127.0.0.1", target->port(), target->user(), false);
        const auto start = Clock::now();
        auto status = rt.block_on([&]() -> asio::awaitable<Result<int>> {
            auto chain = co_await ssh::connect::connect_route_session(
                env.ssh, {}, "127.0.0.1", target->port(), target->user(), login, std::nullopt, options);
            if (!chain) co_return chain.error();
            auto status = co_await run_true(*chain->target);
            co_return status;
        }());
        if (!status || *status != 0) return -1;
        return ms_since(start);
    }

    // Time of one whole ssh process, from its start to its exit, or -1 when it ends with a nonzero
    // status. The extra options must stand before the host, because ssh takes the words after the
    // host as the remote command.
    double openssh(std::vector<std::string> extra) {
        std::vector<std::string> argv = {"ssh", "-F", config.string(), "-p", std::to_string(target->port())};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("127.0.0.1");
        argv.push_back("true");
        const auto start = Clock::now();
        auto result = testpeers::run(argv);
        if (result.status != 0) {
            std::fprintf(stderr, "ssh failed: %s\n", result.output.c_str());
            return -1;
        }
        return ms_since(start);
    }

    // The order is the order of travel and matches jump_chain in the saved session. Swapped, the
    // chain would break, as hop2 permits forwarding to the target only.
    std::string jump_spec() const {
        return "127.0.0.1:" + std::to_string(hop1->port()) + ",127.0.0.1:" + std::to_string(hop2->port());
    }

    // Members are destroyed in reverse order, and the declarations rely on it: env goes before the
    // prompter, state and runtime it was built from, and the temporary directories go last, after
    // the servers and the application state that use them.
    quorv::test::TempHome home;
    testpeers::TempDir keys;
    std::unique_ptr<Sshd> target, hop1, hop2;
    testpeers::KeyPair key;
    std::filesystem::path known_hosts, config;
    runtime::Runtime rt{2, 2};
    std::shared_ptr<state::AppState> state;
    AcceptingPrompter prompter;
    sessions::RouteEnv env;
    std::string direct_id, chain_id;
};

// Built on the first call and shared by the four benchmarks, so the servers, the key and the vault
// are set up once and stay up until the program exits.
Bench* shared_bench() {
    static std::unique_ptr<Bench> bench = [] { return std::make_unique<Bench>(); }();
    return bench.get();
}

// Both callables make one complete run and return milliseconds, with a negative value meaning
// failure. One failed run gives up the whole comparison, so a median never rests on fewer than
// kRuns pairs.
template <class Ours, class Theirs>
void compare(benchmark::State& state, Ours ours, Theirs theirs) {
    if (auto reason = testpeers::skip_reason(); !reason.empty()) {
        state.SkipWithError(reason.c_str());
        return;
    }
    // One untimed run each: host keys recorded, files in the page cache.
    if (ours() < 0 || theirs() < 0) {
        state.SkipWithError("a warm-up run failed");
        return;
    }
    for (auto _ : state) {
        std::vector<double> a, b;
        // Taking turns spreads a change in the machine's load over both clients instead of
        // charging it to one.
        for (int i = 0; i < kRuns; ++i) {
            const double x = ours();
            const double y = theirs();
            if (x < 0 || y < 0) {
                state.SkipWithError("a run failed");
                return;
            }
            a.push_back(x);
            b.push_back(y);
        }
        const double ma = median_ms(a), mb = median_ms(b);
        // The library expects seconds here, so a median of 30 ms is passed as 0.030 and shown as
        // 30 ms again through the registered unit. Only our median becomes the benchmark's time;
        // OpenSSH's appears as a counter.
        state.SetIterationTime(ma / 1000.0);
        state.counters["ours_median_ms"] = ma;
        state.counters["openssh_median_ms"] = mb;
        // Below 1 our client is the faster one; 36 ms against 30 ms gives 1.2, the limit of the
        // goal.
        state.counters["ratio"] = ma / mb;
    }
}

void BM_RouteVsOpenSsh(benchmark::State& state) {
    Bench* b = shared_bench();
    compare(
        state, [b] { return b->ours_route(b->direct_id); }, [b] { return b->openssh({}); });
}

void BM_ConnectVsOpenSsh(benchmark::State& state) {
    Bench* b = shared_bench();
    compare(
        state, [b] { return b->ours_connect(); }, [b] { return b->openssh({}); });
}

void BM_TwoHopsVsOpenSshJ(benchmark::State& state) {
    Bench* b = shared_bench();
    compare(
        state, [b] { return b->ours_route(b->chain_id); },
        [b] {
            // The spec carries only addresses and ports. User, key and known hosts for the hops
            // come from the `Host *` block, since ssh hands its -F file on to the jump
            // connections.
            return b->openssh({"-J", b->jump_spec()});
        });
}

// OpenSSH 9.2 prefers sntrup761x25519; libssh 0.10 has no such method and settles on
// curve25519-sha256. This pairing gives OpenSSH the same key exchange.
void BM_ConnectVsOpenSshSameKex(benchmark::State& state) {
    Bench* b = shared_bench();
    compare(
        state, [b] { return b->ours_connect(); },
        [b] {
            // Only OpenSSH's side changes; ours is the same call as in BM_ConnectVsOpenSsh, so the
            // two ratios can be read side by side.
            return b->openssh({"-o", "KexAlgorithms=curve25519-sha256"});
        });
}

// One iteration already holds the 50 pairs, so the library must not repeat it to fill its usual
// minimum time. Manual time makes it report the median set in compare rather than the duration of
// the whole loop.
BENCHMARK(BM_RouteVsOpenSsh)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectVsOpenSsh)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectVsOpenSshSameKex)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoHopsVsOpenSshJ)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
