// ssh_connect: the request's credentials checked and completed, the options built (a saved
// session's own stored options when the request names one), the terminal connected and started
// through the terminal starter, registered under the front end's id, and the plug-ins told.
#include <fmt/format.h>

#include "core/wipe.hpp"
#include "ipc/plugin_hooks.hpp"
#include "ipc/ssh/checks.hpp"
#include "ipc/ssh/commands.hpp"
#include "ipc/ssh/terminal_env.hpp"
#include "logging/log.hpp"
#include "pwmanager/resolve.hpp"
#include "runtime/blocking.hpp"
#include "sessions/catalog.hpp"
#include "sessions/route_refs.hpp"
#include "ssh/flow/terminal.hpp"
#include "ssh/sshconf/jump_chain.hpp"
#include "state/pwmanager_store.hpp"
#include "state/ssh_env.hpp"
#include "text/utf8.hpp"

namespace quorv::ipc::ssh_cmd {

namespace asio = boost::asio;
using sessions::SessionConfig;
using ssh::sshconf::SessionOptionsInput;

namespace {

bool filled(const std::optional<std::string>& text) {
    return text && !text->empty();
}

bool filled(const std::optional<dispatch::SecretText>& text) {
    return text && !text->view().empty();
}

std::optional<std::string> secret_copy(const std::optional<dispatch::SecretText>& text) {
    if (!text) return std::nullopt;
    return text->text();
}

asio::awaitable<Result<SessionConfig>> load_saved_session(std::shared_ptr<ssh::flow::VaultSlot> vault,
                                                          std::string id) {
    auto guard = co_await vault->lock();
    co_return co_await sessions::get_session(guard->manager, std::move(id));
}

// Puts a resolved secret where the request's own would be. The slot names come from
// wanted_secret_slots, so the hop index is in range.
void place_secret(SshConnectArgs& args, std::string_view slot, std::string secret) {
    if (slot == "password") {
        args.password.emplace(std::move(secret));
    } else if (slot == "passphrase") {
        args.keyPassphrase.emplace(std::move(secret));
    } else if (slot == "proxy") {
        if (args.proxy) args.proxy->password = std::move(secret);
    } else if (slot.starts_with("jump:") && args.jumpChain) {
        const std::string_view rest = slot.substr(5);
        const std::size_t colon = rest.find(':');
        std::size_t index = 0;
        for (char c : rest.substr(0, colon)) index = index * 10 + static_cast<std::size_t>(c - '0');
        if (index >= args.jumpChain->size()) return;
        sessions::JumpHostConnectParams& hop = (*args.jumpChain)[index];
        if (rest.substr(colon + 1) == "password")
            hop.password = std::move(secret);
        else
            hop.keyPassphrase = std::move(secret);
    }
    wipe(secret);
}

// The options of a connection that names a saved session: the session's stored ones with only the
// current user's own approvals, whatever the request carried. Requests that name references are
// checked against the session first; each reference the session holds for a named slot is then
// resolved through the password manager, inside one unlock scope for the whole connect, and its
// secret put into the request.
asio::awaitable<Result<std::optional<SessionOptionsInput>>> saved_session_options(
    state::AppState& state, std::string session_id, SshConnectArgs& args, std::vector<std::string> slots) {
    auto loaded = co_await load_saved_session(state.vault_lock, std::move(session_id));
    if (!loaded) co_return std::move(loaded).error();
    const SessionConfig& saved = *loaded;
    if (!slots.empty()) {
        QUORV_CO_CHECK(check_ssh_connection_matches_session(saved, args.host, args.port, args.username,
                                                            args.jumpChain, args.proxy));
        QUORV_CO_CHECK(sessions::check_untrusted_refs(saved, slots));
        std::vector<sessions::SecretRef> refs;
        for (const std::string& slot : slots) {
            QUORV_CO_TRY(sessions::SecretRef ref, session_ref_for_slot(saved, slot));
            refs.push_back(std::move(ref));
        }
        auto scope =
            pwmanager::UnlockScope::create(pwmanager::PromptReason::connect(saved.name), state.prompter);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            Result<std::string> secret = co_await pwmanager::resolve_confirmed_secret_ref(
                state::pwmanager_store(state), std::move(refs[i]), scope);
            if (!secret) co_return std::move(secret).error();
            place_secret(args, slots[i], std::move(*secret));
        }
    }
    if (!saved.ssh_options) co_return std::optional<SessionOptionsInput>{};
    SessionOptionsInput input = sessions::effective_connect_options(*saved.ssh_options);
    co_return std::optional<SessionOptionsInput>(std::move(input));
}

ssh::session_log::SessionLogConfig session_log_of(const sessions::SessionLogConfig& c) {
    return {c.mode == sessions::SessionLogMode::all ? ssh::session_log::SessionLogMode::all
                                                    : ssh::session_log::SessionLogMode::printable,
            c.name, c.folder, c.append, c.header};
}

}  // namespace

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
    QLOG_INFO(kLogTarget, "{}", connect_log_line(args));

    std::optional<SessionOptionsInput> input;
    if (args.sshOptions) input = sessions::ssh_options_input(*args.sshOptions);
    std::vector<std::string> slots =
        wanted_secret_slots(args.authMethod, args.passwordRef.has_value(), args.keyPassphraseRef.has_value(),
                            args.jumpChain, args.proxy);
    const bool names_session = filled(args.sessionId);
    if (!slots.empty() && !names_session)
        co_return make_error(Errc::invalid_argument, std::string(kRefNeedsSession));
    if (names_session) {
        auto saved = co_await saved_session_options(state, *args.sessionId, args, std::move(slots));
        if (!saved) co_return std::move(saved).error();
        input = std::move(*saved);
    } else if (input) {
        // Without a saved session nothing is approved: an option that needs an approval is held
        // back, and the connection is not opened without it.
        auto check = [in = *input, host = args.host, port = args.port, user = args.username] {
            return held_back_options(in, host, port, user);
        };
        const std::vector<std::string> held = co_await runtime::run_blocking(std::move(check));
        if (!held.empty()) co_return make_error(Errc::refused, held_back_refusal(held));
    }

    if (args.shell) {
        const std::string_view trimmed = text::trim_white_space(*args.shell);
        if (!trimmed.empty())
            QLOG_INFO(kLogTarget, "ssh_connect: per-session login shell override = '{}'", trimmed);
    }

    auto key = co_await ssh::flow::load_session_key(args.keyId, args.keyPath, state.vault_lock.get());
    if (!key) co_return std::move(key).error();
    std::optional<std::string> passphrase =
        filled(args.keyPassphrase) ? secret_copy(args.keyPassphrase) : std::move(key->passphrase);
    QUORV_CO_TRY(ssh::client::SshLogin login,
                 build_login(args.authMethod, secret_copy(args.password), std::move(key->key_source),
                             std::move(passphrase), args.tryAgentKeys.value_or(false)));

    // Resolving the configuration may run an approved Match exec command and look names up.
    const SessionOptionsInput* options_in = input ? &*input : nullptr;
    auto build = [options_in, &args] {
        return ssh::sshconf::build_session_options(options_in, args.host, args.port, args.username, false);
    };
    ssh::sshconf::SessionOptions built = co_await runtime::run_blocking(std::move(build));
    std::shared_ptr<const ssh::sshconf::SessionOptions> options = finish_host_settings(std::move(built));

    ssh::flow::TerminalRequest request;
    request.connection = {args.id, args.host, args.username, args.port};
    request.cols = args.cols;
    request.rows = args.rows;
    request.login = std::move(login);
    request.shell = args.shell;
    request.terminal.inject_colors = args.injectColors.value_or(false);
    request.terminal.show_login_message = args.showLoginMessage.value_or(true);
    if (args.sessionLog) request.terminal.session_log = session_log_of(*args.sessionLog);
    request.options = options;
    const bool jumps = args.jumpChain && !args.jumpChain->empty();
    if (jumps) {
        // Each hop's checks run once its key is loaded; each hop is resolved with its own options
        // (its own Host block of an imported configuration).
        std::vector<ssh::sshconf::JumpHostAddress> addresses;
        for (const sessions::JumpHostConnectParams& hop : *args.jumpChain)
            addresses.push_back({hop.host, hop.port, hop.username});
        auto resolve_hops = [options_in, addresses = std::move(addresses)] {
            return ssh::sshconf::jump_host_inputs(options_in, addresses);
        };
        std::vector<std::optional<SessionOptionsInput>> hop_inputs =
            co_await runtime::run_blocking(std::move(resolve_hops));
        request.jump_hosts.emplace();
        for (std::size_t i = 0; i < args.jumpChain->size(); ++i) {
            const sessions::JumpHostConnectParams& hop = (*args.jumpChain)[i];
            ssh::flow::JumpHostRequest jump;
            if (hop.authMethod == "key") {
                jump.key_id = hop.keyId;
                jump.key_path = hop.keyPath;
            }
            auto hop_input =
                std::make_shared<const std::optional<SessionOptionsInput>>(std::move(hop_inputs[i]));
            jump.build = [hop, hop_input](ssh::flow::KeyMaterial key) {
                return build_jump_hop(hop, std::move(key), *hop_input ? &**hop_input : nullptr);
            };
            request.jump_hosts->push_back(std::move(jump));
        }
    } else if (args.proxy) {
        const sessions::ProxyConfig& p = *args.proxy;
        request.proxy = ssh::connect::ProxySpec{p.proxy_type, p.host, p.port, p.username, p.password};
    }

    // The connection log, when the options ask for one: the connect and the terminal write to it.
    std::shared_ptr<ssh::log::ConnectionLog> connection_log;
    if (options->log_level || !options->log_verbose.empty())
        connection_log =
            ssh::log::open_connection_log(*state.connection_logs, options->log_level, options->log_verbose);

    auto starter = std::make_shared<ssh::shell::TerminalStarter>(
        terminal_env(state, call.shell->task_executor(), connection_log));
    ssh::flow::FlowEnv env;
    env.connect = state::ssh_connect_env(state);
    env.connect.log = connection_log;
    env.channels = starter.get();
    env.sessions = starter.get();
    env.vault = state.vault_lock.get();

    auto live = co_await ssh::flow::connect_terminal(env, std::move(request));
    if (!live) {
        Error error = std::move(live).error();
        if (connection_log) {
            error.message = ssh::log::error_with_log_lines(std::move(error.message), *connection_log);
            state.connection_logs->close(*connection_log);
        }
        co_return error;
    }

    ssh::control::SshConnectionEntry entry;
    entry.info = {args.id, args.host, args.port, args.username};
    entry.jump_hosts = std::move(live->hop_handles);
    entry.commands = ssh::shell::command_sender(*live);
    entry.connection = std::move(live->handle);
    ssh::control::SshConnectionInfo info;
    {
        auto map = co_await state.ssh_connections->lock();
        info = ssh::control::register_connection(*map, std::move(entry));
    }
    start_plugin_hook_task(call.shell->task_executor(), {},
                           hook_event(SessionConnectedHook{info.id, args.host, args.username}));
    co_return info.id;
}

}  // namespace quorv::ipc::ssh_cmd
