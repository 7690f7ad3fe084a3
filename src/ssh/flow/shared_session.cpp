// A terminal session over a live master connection of the same ControlPath (ControlMaster).
#include <fmt/format.h>

#include "logging/log.hpp"
#include "ssh/base/error.hpp"
#include "ssh/control/masters.hpp"
#include "ssh/flow/sharing.hpp"
#include "ssh/flow/terminal.hpp"
#include "ssh/prompt/auth_prompt.hpp"

namespace quorv::ssh::flow {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "quorv_lib::ssh::client";

// Opens the session channel over the master with its lock held for the open and the channel's
// requests only.
asio::awaitable<Result<connect::OpenedChannel>> open_over_master(SharedConnection& master,
                                                                 connect::SessionChannelStarter& channels,
                                                                 const TerminalRequest& request) {
    // The guard lives until this coroutine ends, so the lock is free again before the caller
    // starts the session; another terminal opening over the same master waits here meanwhile.
    auto guard = co_await master.lock.lock();
    // The cast gives null when the master holds no connection or one of another type. Testing that
    // before is_closed() keeps the call off a null pointer.
    auto connection = std::dynamic_pointer_cast<client::Client>(master.connection);
    if (!connection) co_return SshError::channel_error("the shared connection has no SSH session").to_error();
    if (connection->is_closed())
        co_return SshError::channel_error("the shared connection has ended").to_error();
    co_return co_await channels.open(*connection, *request.options, request.cols, request.rows,
                                     request.shell);
}

}  // namespace

// The outer optional tells the connects what to do next. Empty means nothing was shared and they
// go on to connect by themselves; a value, even one holding an error, is final and they return it
// as it is. Every failure up to and including the channel open therefore becomes nullopt, and only
// the starter's own result is passed on.
asio::awaitable<std::optional<Result<LiveSession>>> start_shared_session(const FlowEnv& env,
                                                                         const TerminalRequest& request) {
    if (!request.options || !env.channels || !env.sessions) co_return std::nullopt;
    auto settings = control_settings_of(*request.options);
    if (!settings) co_return std::nullopt;
    // With yes and ask the connection becomes a master itself once it is up; it looks for none.
    if (settings->mode == control::ControlMasterMode::yes ||
        settings->mode == control::ControlMasterMode::ask)
        co_return std::nullopt;
    const ConnectionDetails& target = request.connection;
    // control_settings_of gives settings only when a path is set, so this dereference always has a
    // value.
    const std::string& path = *settings->control_path;
    // The key must be built just as offer_as_master builds it when it registers a connection; if
    // one side changed alone, the lookups would miss.
    auto master = master_registry(env.masters)
                      .find(path, control::control_master_key(target.user, target.host, target.port));
    if (!master) co_return std::nullopt;

    if (master->confirm) {
        prompt::AuthPromptRequest question;
        question.host = target.host;
        question.port = target.port;
        question.kind = prompt::AuthPromptKind::confirm;
        question.title = fmt::format("Allow shared connection to {}?", target.host);
        // A refusal is not an error here: the terminal gets a connection of its own instead.
        auto answers = co_await prompt::ask_auth_prompt(env.connect.prompter, std::move(question));
        if (!answers) {
            QLOG_INFO(kTarget, "ControlMaster: the shared connection to {} was refused; connecting anew",
                      target.host);
            co_return std::nullopt;
        }
    }

    QLOG_INFO(kTarget, "ControlMaster: {}@{}:{} shares the connection at {}", target.user, target.host,
              target.port, path);
    Result<connect::OpenedChannel> opened =
        co_await open_over_master(*master->connection, *env.channels, request);
    if (!opened) {
        QLOG_INFO(kTarget, "ControlMaster: the master at {} did not open a session ({}); connecting anew",
                  path, opened.message());
        co_return std::nullopt;
    }

    SessionStart start;
    start.connection = target;
    // The session shares ownership of the master's connection with the registry's side, so the
    // object stays alive for as long as this session holds it.
    start.handle = master->connection;
    start.hop_handles = std::move(master->jump_hosts);
    start.channel = std::move(opened->channel);
    start.pty = opened->pty;
    start.shell = request.shell;
    start.terminal = request.terminal;
    start.options = request.options;
    co_return co_await env.sessions->start(std::move(start));
}

}  // namespace quorv::ssh::flow
