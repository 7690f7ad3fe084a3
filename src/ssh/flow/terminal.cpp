/*
 * Connects a terminal, directly or through jump hosts, and hands the result to the session
 * starter. connect_terminal resolves the jump hosts' keys and targets, then picks connect_direct
 * or connect_via_jump. Both check the environment, honour a configured refusal, try a live master,
 * and only then open a connection under a time limit. The new connection is offered as a master
 * before the session starts, so later terminals can share it. Environment and request are passed
 * on by reference and must outlive the whole connect.
 */
#include "ssh/flow/terminal.hpp"

#include <boost/asio/this_coro.hpp>

#include "logging/log.hpp"
#include "ssh/base/error.hpp"
#include "ssh/control/masters.hpp"
#include "ssh/flow/sharing.hpp"
#include "ssh/prompt/time_limit.hpp"

namespace quorv::ssh::flow {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTerminalLog = "quorv_lib::ssh::client";

// Runs `step` under the attempt's time limit on the flow's clock.
template <class T>
asio::awaitable<Result<T>> under_limit(const FlowEnv& env, const sshconf::SessionOptions& budget_options,
                                       std::chrono::nanoseconds base, asio::awaitable<Result<T>> step) {
    // With a ticker the limit runs on that clock and also receives questions_open; without one the
    // shorter overload is used. The step is an awaitable that has not begun yet, so none of its
    // work runs before the limit is set up around it.
    if (env.ticker)
        co_return co_await connect::connect_under_limit(budget_options, base, std::move(step), *env.ticker,
                                                        env.questions_open);
    co_return co_await connect::connect_under_limit(budget_options, base, std::move(step));
}

// Offers a freshly connected target as the master of its ControlPath; never fails the connect.
asio::awaitable<void> offer_as_master(const FlowEnv& env, const TerminalRequest& request,
                                      const std::shared_ptr<SharedConnection>& handle,
                                      const std::vector<std::shared_ptr<SharedConnection>>& hop_handles) {
    // Without a ControlPath there is nothing to register. Otherwise the mode is not judged here:
    // the settings go to the registry as they are.
    auto settings = control_settings_of(*request.options);
    if (!settings) co_return;
    const ConnectionDetails& target = request.connection;
    master_registry(env.masters)
        .add(co_await asio::this_coro::executor, *settings, handle, hop_handles,
             control::control_master_key(target.user, target.host, target.port));
}

// Shared last step of both connects. It relies on missing_parts having found env.sessions set, and
// it takes over the handle, hops and channel, so callers must be done with them.
asio::awaitable<Result<LiveSession>> start_session(const FlowEnv& env, const TerminalRequest& request,
                                                   std::shared_ptr<SharedConnection> handle,
                                                   std::vector<std::shared_ptr<SharedConnection>> hop_handles,
                                                   std::unique_ptr<client::Channel> channel, bool pty) {
    SessionStart start;
    start.connection = request.connection;
    start.handle = std::move(handle);
    start.hop_handles = std::move(hop_handles);
    start.channel = std::move(channel);
    start.pty = pty;
    start.shell = request.shell;
    start.terminal = request.terminal;
    start.options = request.options;
    co_return co_await env.sessions->start(std::move(start));
}

// Call only when refuse_connection is set, as its text becomes the error message; both callers
// test it first.
Error refused(const sshconf::SessionOptions& options) {
    return SshError::connection_failed(*options.refuse_connection).to_error();
}

// What the flows cannot run without; a missing part is the caller's mistake, said plainly.
std::optional<Error> missing_parts(const FlowEnv& env, const TerminalRequest& request) {
    // Must run before anything else in a connect, since the code after it dereferences the
    // options, the channel starter and the session starter without testing them again.
    if (!request.options) return make_error("The connect request carries no SSH options.");
    if (!env.channels || !env.sessions)
        return make_error("SSH terminal sessions are not available in this build yet.");
    return std::nullopt;
}

}  // namespace

asio::awaitable<Result<LiveSession>> connect_direct(const FlowEnv& env, const TerminalRequest& request) {
    if (auto missing = missing_parts(env, request)) co_return *missing;
    const ConnectionDetails& target = request.connection;
    const sshconf::SessionOptions& options = *request.options;
    QLOG_INFO(kTerminalLog, "SSH connecting to {}@{}:{}", target.user, target.host, target.port);
    // Tested before the master lookup, so a configured refusal also stops a terminal that could
    // have shared a live connection.
    if (options.refuse_connection) co_return refused(options);

    // An empty optional means carry on with a new connection. A value ends the connect here, also
    // when it holds the starter's error, so a failed start over a master is not tried again.
    if (auto shared = co_await start_shared_session(env, request)) co_return std::move(*shared);

    // X11 forwarding is prepared here once forwarding is built; the options carry no forwarding
    // state until then, so there is nothing to prepare.
    // Arguments of a coroutine are built as named objects first: GCC 12 copies a prvalue aggregate
    // argument into the callee's frame bit by bit, which breaks its strings' inline buffers.
    connect::ConnectionUi ui{env.connect.events, target.id};
    auto connected = co_await under_limit(
        env, options, prompt::kDirectConnectBase,
        connect::connect_interactive(env.connect, target.host, target.port, target.user, request.login,
                                     request.proxy, options, std::move(ui), request.cols, request.rows,
                                     request.shell, *env.channels));
    if (!connected) co_return std::move(connected).error();

    auto handle = std::make_shared<SharedConnection>(std::move(connected->connection));
    std::vector<std::shared_ptr<SharedConnection>> no_hops;
    // Has to come before the next statement, which moves the handle away; in the other order a
    // null handle would be offered.
    co_await offer_as_master(env, request, handle, no_hops);
    co_return co_await start_session(env, request, std::move(handle), std::move(no_hops),
                                     std::move(connected->channel), connected->pty);
}

asio::awaitable<Result<LiveSession>> connect_via_jump(const FlowEnv& env, const TerminalRequest& request,
                                                      std::vector<client::HopTarget> hops) {
    if (auto missing = missing_parts(env, request)) co_return *missing;
    // hops.front() below needs at least one hop, so an empty list takes the direct route.
    if (hops.empty()) co_return co_await connect_direct(env, request);
    const ConnectionDetails& target = request.connection;
    const sshconf::SessionOptions& options = *request.options;
    QLOG_INFO(kTerminalLog, "SSH connecting to {}@{}:{} via {} jump host(s)", target.user, target.host,
              target.port, hops.size());
    if (options.refuse_connection) co_return refused(options);

    if (auto shared = co_await start_shared_session(env, request)) co_return std::move(*shared);

    // The budget counts from the first jump host's options, kept alive here while the hops move on.
    std::shared_ptr<const sshconf::SessionOptions> first_hop = hops.front().options;
    // Both budget values are read from hops before the list is moved into the chain; afterwards it
    // could no longer supply them.
    const sshconf::SessionOptions& budget = connect::budget_options(hops, options);
    const std::chrono::nanoseconds base = connect::budget_base(hops);
    auto chain =
        co_await under_limit(env, budget, base,
                             connect::connect_jump_chain(env.connect, target.host, target.user, request.login,
                                                         std::move(hops), options, target.port));
    if (!chain) co_return std::move(chain).error();
    QLOG_INFO(kTerminalLog, "SSH authenticated for {}@{}:{} (via jump)", target.user, target.host,
              target.port);

    // A failure here drops the target and the hops, which closes every connection of the chain.
    auto opened =
        co_await env.channels->open(*chain->target, options, request.cols, request.rows, request.shell);
    // The channel is opened after under_limit has returned, so that limit covered the chain alone.
    // In connect_direct the channel starter is passed into the limited step instead.
    if (!opened) co_return std::move(opened).error();
    QLOG_INFO(kTerminalLog, "SSH shell opened for {}@{}:{} (via jump)", target.user, target.host,
              target.port);

    // The target moves into the shared handle only now, because the channel open above still
    // needed it through chain->target.
    auto handle = std::make_shared<SharedConnection>(std::move(chain->target));
    // The hops are offered along with the target while the chain still owns the list; the session
    // start then moves it out.
    co_await offer_as_master(env, request, handle, chain->hop_handles);
    co_return co_await start_session(env, request, std::move(handle), std::move(chain->hop_handles),
                                     std::move(opened->channel), opened->pty);
}

// The request is taken by value so that it lives in this coroutine's frame, where the references
// given to the other connects stay valid until they finish.
asio::awaitable<Result<LiveSession>> connect_terminal(const FlowEnv& env, TerminalRequest request) {
    if (!request.jump_hosts || request.jump_hosts->empty()) co_return co_await connect_direct(env, request);

    // Every hop's key first: the first failure ends the connect before anything touches the network.
    std::vector<KeyMaterial> keys;
    keys.reserve(request.jump_hosts->size());
    for (const JumpHostRequest& jump : *request.jump_hosts) {
        auto key = co_await flow::load_session_key(jump.key_id, jump.key_path, env.vault);
        if (!key) co_return std::move(key).error();
        keys.push_back(std::move(*key));
    }
    std::vector<client::HopTarget> hops;
    hops.reserve(keys.size());
    // The first loop either stored one key for each jump host or returned, so keys[i] belongs to
    // jump_hosts[i]: with two hosts, keys[0] goes to the first hop and keys[1] to the second. That
    // order is also the order of the hops.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const JumpHostRequest& jump = (*request.jump_hosts)[i];
        // An empty build would throw when called, so it is turned into an ordinary error first.
        if (!jump.build) co_return make_error("Jump host key could not be resolved");
        auto hop = jump.build(std::move(keys[i]));
        if (!hop) co_return std::move(hop).error();
        hops.push_back(std::move(*hop));
    }
    co_return co_await connect_via_jump(env, request, std::move(hops));
}

}  // namespace quorv::ssh::flow
