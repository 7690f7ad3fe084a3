// ssh_connect: the request read into a terminal connect, carried through by the SSH domain with
// the state's vault, password manager, connection logs and terminal environment, and the plug-ins
// told of the new connection.
#include <fmt/format.h>

#include "dispatch/call.hpp"
#include "ipc/plugin/slot.hpp"
#include "ipc/plugin_hooks.hpp"
#include "ipc/ssh/commands.hpp"
#include "logging/log.hpp"
#include "ssh/terminal_connect/terminal_connect.hpp"
#include "state/ssh_env.hpp"
#include "state/terminal_env.hpp"
#include "text/utf8.hpp"

namespace quorv::ipc::ssh_cmd {

namespace asio = boost::asio;
namespace tc = ssh::terminal_connect;

namespace {

// Unset and empty both count as not filled, so an empty form field is logged as an absent
// credential.
bool filled(const std::optional<std::string>& text) {
    return text && !text->empty();
}

bool filled(const std::optional<dispatch::SecretText>& text) {
    return text && !text->view().empty();
}

// The secret's text taken over (the emptied buffer is wiped with the request).
std::optional<std::string> secret_of(std::optional<dispatch::SecretText>& text) {
    // Unset stays unset, while an empty secret becomes an engaged empty string; the two remain
    // distinct in the request even though filled() treats them alike.
    if (!text) return std::nullopt;
    return std::move(text->text());
}

// Empties `a` as it goes: strings, secrets, jump chain and options are moved out. Whatever needs
// the original arguments, such as the log line, has to run first. The references shrink to flags
// here, and the optional switches get their defaults.
tc::TerminalConnect terminal_connect_of(SshConnectArgs& a) {
    return {.id = std::move(a.id),
            .host = std::move(a.host),
            .port = a.port,
            .username = std::move(a.username),
            .auth_method = std::move(a.authMethod),
            .password = secret_of(a.password),
            .key_path = std::move(a.keyPath),
            .key_passphrase = secret_of(a.keyPassphrase),
            .key_id = std::move(a.keyId),
            .cols = a.cols,
            .rows = a.rows,
            .jump_chain = std::move(a.jumpChain),
            .proxy = std::move(a.proxy),
            .shell = std::move(a.shell),
            .inject_colors = a.injectColors.value_or(false),
            .show_login_message = a.showLoginMessage.value_or(true),
            .session_log = std::move(a.sessionLog),
            .try_agent_keys = a.tryAgentKeys.value_or(false),
            .ssh_options = std::move(a.sshOptions),
            .password_ref = a.passwordRef.has_value(),
            .passphrase_ref = a.keyPassphraseRef.has_value(),
            .session_id = std::move(a.sessionId)};
}

}  // namespace

// A key path of "" prints has_key_path=false. Unlike the other has_ fields, has_jump prints the
// number of hops: a chain of two prints 2, an unset chain 0.
std::string connect_log_line(const SshConnectArgs& a) {
    return fmt::format(
        "ssh_connect IPC: id={}, host={}, port={}, user={}, auth_method='{}', has_key_path={}, "
        "has_password={}, "
        "has_passphrase={}, has_password_ref={}, has_passphrase_ref={}, has_proxy={}, has_jump={}",
        a.id, a.host, a.port, a.username, a.authMethod, filled(a.keyPath), filled(a.password),
        filled(a.keyPassphrase), a.passwordRef.has_value(), a.keyPassphraseRef.has_value(),
        a.proxy.has_value(), a.jumpChain ? a.jumpChain->size() : 0);
}

Task<std::string> ssh_connect(dispatch::FrontendCall& call, state::AppState& state, SshConnectArgs& args) {
    // The id names the terminal's events ("ssh-data-{id}"): one they cannot carry would connect a
    // terminal whose output never reaches the page.
    if (!dispatch::is_valid_event_name(args.id)) co_return make_error(std::string(kConnectionIdAlphabet));
    // Logged before terminal_connect_of moves the fields away; later the host and user would print
    // as moved-from strings.
    QLOG_INFO(kLogTarget, "{}", connect_log_line(args));
    // A shell of blanks alone is not logged as an override, yet it still goes into the request
    // untrimmed; trimming here affects the log text and nothing else.
    if (args.shell && !text::trim_white_space(*args.shell).empty())
        QLOG_INFO(kLogTarget, "ssh_connect: per-session login shell override = '{}'",
                  text::trim_white_space(*args.shell));
    const auto executor = call.shell->task_executor();
    // Kept as a named local so that it lives in the coroutine frame for the whole of
    // open_terminal. The callback inside it holds `state` by reference, so the application state
    // must outlive the connect; the executor and window are copied into it.
    const tc::TerminalConnectEnv env{state::ssh_connect_env(state), state.vault_lock,
                                     state::pwmanager_secrets(state),
                                     [&state, executor, window = call.window](auto log) {
                                         return state::terminal_env(state, executor, std::move(log), window);
                                     },
                                     state.ssh_connections.get()};
    // From here on host and username are read from `request`, since `args` has been emptied.
    tc::TerminalConnect request = terminal_connect_of(args);
    // The connect has to finish first: the hook below needs the id of a connection that really
    // opened, so a failed attempt announces nothing.
    QUORV_CO_TRY(ssh::control::SshConnectionInfo info, co_await tc::open_terminal(env, request));
    // Started without being awaited, so the front end gets its id without this coroutine
    // suspending for the plug-ins.
    start_plugin_hook_task(executor, plugin_cmd::hook_dispatcher(state),
                           hook_event(SessionConnectedHook{info.id, request.host, request.username}));
    co_return info.id;
}

}  // namespace quorv::ipc::ssh_cmd
