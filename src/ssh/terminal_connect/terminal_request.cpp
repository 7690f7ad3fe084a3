// The flow's request made from a terminal connect: options, login, jump hosts or proxy.
#include <utility>

#include "core/wipe.hpp"
#include "runtime/blocking.hpp"
#include "sessions/catalog.hpp"
#include "sessions/route_refs.hpp"
#include "ssh/sshconf/jump_chain.hpp"
#include "ssh/terminal_connect/checks.hpp"
#include "ssh/terminal_connect/terminal_connect.hpp"

namespace quorv::ssh::terminal_connect {

namespace asio = boost::asio;
using sessions::SessionConfig;
using sshconf::SessionOptionsInput;

namespace {

bool filled(const std::optional<std::string>& text) {
    return text && !text->empty();
}

asio::awaitable<Result<SessionConfig>> load_saved_session(std::shared_ptr<flow::VaultSlot> vault,
                                                          std::string id) {
    auto guard = co_await vault->lock();
    co_return co_await sessions::get_session(guard->manager, std::move(id));
}

// Puts a resolved secret where the request's own would be. The slot names come from
// wanted_secret_slots, so the hop index is in range.
void place_secret(TerminalConnect& request, std::string_view slot, std::string secret) {
    if (slot == "password") {
        if (request.password) wipe(*request.password);
        request.password.emplace(std::move(secret));
    } else if (slot == "passphrase") {
        if (request.key_passphrase) wipe(*request.key_passphrase);
        request.key_passphrase.emplace(std::move(secret));
    } else if (slot == "proxy") {
        if (request.proxy) request.proxy->password = std::move(secret);
    } else if (slot.starts_with("jump:") && request.jump_chain) {
        const std::string_view rest = slot.substr(5);
        const std::size_t colon = rest.find(':');
        std::size_t index = 0;
        for (char c : rest.substr(0, colon)) index = index * 10 + static_cast<std::size_t>(c - '0');
        if (index >= request.jump_chain->size()) return;
        sessions::JumpHostConnectParams& hop = (*request.jump_chain)[index];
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
// resolved (inside one unlock scope for the whole connect) and its secret put into the request.
asio::awaitable<Result<std::optional<SessionOptionsInput>>> saved_session_options(
    const TerminalConnectEnv& env, TerminalConnect& request, std::vector<std::string> slots) {
    auto loaded = co_await load_saved_session(env.vault, *request.session_id);
    if (!loaded) co_return std::move(loaded).error();
    const SessionConfig& saved = *loaded;
    if (!slots.empty()) {
        QUORV_CO_CHECK(check_ssh_connection_matches_session(
            saved, request.host, request.port, request.username, request.jump_chain, request.proxy));
        QUORV_CO_CHECK(sessions::check_untrusted_refs(saved, slots));
        std::vector<sessions::SecretRef> refs;
        for (const std::string& slot : slots) {
            QUORV_CO_TRY(sessions::SecretRef ref, session_ref_for_slot(saved, slot));
            refs.push_back(std::move(ref));
        }
        QUORV_CO_TRY(std::vector<std::string> secrets,
                     co_await env.resolve_secrets(saved.name, std::move(refs)));
        for (std::size_t i = 0; i < slots.size() && i < secrets.size(); ++i)
            place_secret(request, slots[i], std::move(secrets[i]));
        for (std::string& secret : secrets) wipe(secret);
    }
    if (!saved.ssh_options) co_return std::optional<SessionOptionsInput>{};
    SessionOptionsInput input = sessions::effective_connect_options(*saved.ssh_options);
    co_return std::optional<SessionOptionsInput>(std::move(input));
}

// The options the request goes with: a saved session's, or its own with nothing approved (an
// option that needs an approval is held back, and the connection is not opened without it).
asio::awaitable<Result<std::optional<SessionOptionsInput>>> request_options(const TerminalConnectEnv& env,
                                                                            TerminalConnect& request) {
    std::optional<SessionOptionsInput> input;
    if (request.ssh_options) input = sessions::ssh_options_input(*request.ssh_options);
    std::vector<std::string> slots = wanted_secret_slots(
        request.auth_method, request.password_ref, request.passphrase_ref, request.jump_chain, request.proxy);
    const bool names_session = filled(request.session_id);
    if (!slots.empty() && !names_session)
        co_return make_error(Errc::invalid_argument, std::string(kRefNeedsSession));
    if (names_session) co_return co_await saved_session_options(env, request, std::move(slots));
    if (input) {
        auto check = [in = *input, host = request.host, port = request.port, user = request.username] {
            return held_back_options(in, host, port, user);
        };
        const std::vector<std::string> held = co_await runtime::run_blocking(std::move(check));
        if (!held.empty()) co_return make_error(Errc::refused, held_back_refusal(held));
    }
    co_return input;
}

session_log::SessionLogConfig session_log_of(const sessions::SessionLogConfig& c) {
    return {c.mode == sessions::SessionLogMode::all ? session_log::SessionLogMode::all
                                                    : session_log::SessionLogMode::printable,
            c.name, c.folder, c.append, c.header};
}

// The jump hosts of the request: each hop's checks run once its key is loaded; each hop is
// resolved with its own options (its own Host block of an imported configuration).
asio::awaitable<std::vector<flow::JumpHostRequest>> jump_hosts_of(
    const std::vector<sessions::JumpHostConnectParams>& chain, const SessionOptionsInput* options_in) {
    std::vector<sshconf::JumpHostAddress> addresses;
    for (const sessions::JumpHostConnectParams& hop : chain)
        addresses.push_back({hop.host, hop.port, hop.username});
    auto resolve_hops = [options_in, addresses = std::move(addresses)] {
        return sshconf::jump_host_inputs(options_in, addresses);
    };
    std::vector<std::optional<SessionOptionsInput>> hop_inputs =
        co_await runtime::run_blocking(std::move(resolve_hops));
    std::vector<flow::JumpHostRequest> jumps;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const sessions::JumpHostConnectParams& hop = chain[i];
        flow::JumpHostRequest jump;
        if (hop.authMethod == "key") {
            jump.key_id = hop.keyId;
            jump.key_path = hop.keyPath;
        }
        auto hop_input = std::make_shared<const std::optional<SessionOptionsInput>>(std::move(hop_inputs[i]));
        jump.build = [hop, hop_input](flow::KeyMaterial key) {
            return build_jump_hop(hop, std::move(key), *hop_input ? &**hop_input : nullptr);
        };
        jumps.push_back(std::move(jump));
    }
    co_return jumps;
}

}  // namespace

asio::awaitable<Result<flow::TerminalRequest>> prepare_terminal_request(const TerminalConnectEnv& env,
                                                                        TerminalConnect& request) {
    QUORV_CO_TRY(std::optional<SessionOptionsInput> input, co_await request_options(env, request));

    auto key = co_await flow::load_session_key(request.key_id, request.key_path, env.vault.get());
    if (!key) co_return std::move(key).error();
    std::optional<std::string> passphrase =
        filled(request.key_passphrase) ? request.key_passphrase : std::move(key->passphrase);
    QUORV_CO_TRY(client::SshLogin login,
                 build_login(request.auth_method, request.password, std::move(key->key_source),
                             std::move(passphrase), request.try_agent_keys));

    // Resolving the configuration may run an approved Match exec command and look names up.
    const SessionOptionsInput* options_in = input ? &*input : nullptr;
    auto build = [options_in, &request] {
        return sshconf::build_session_options(options_in, request.host, request.port, request.username,
                                              false);
    };
    sshconf::SessionOptions built = co_await runtime::run_blocking(std::move(build));

    flow::TerminalRequest out;
    out.connection = {request.id, request.host, request.username, request.port};
    out.cols = request.cols;
    out.rows = request.rows;
    out.login = std::move(login);
    out.shell = request.shell;
    out.terminal.inject_colors = request.inject_colors;
    out.terminal.show_login_message = request.show_login_message;
    if (request.session_log) out.terminal.session_log = session_log_of(*request.session_log);
    out.options = finish_host_settings(std::move(built));
    if (request.jump_chain && !request.jump_chain->empty()) {
        out.jump_hosts = co_await jump_hosts_of(*request.jump_chain, options_in);
    } else if (request.proxy) {
        const sessions::ProxyConfig& p = *request.proxy;
        out.proxy = connect::ProxySpec{p.proxy_type, p.host, p.port, p.username, p.password};
    }
    co_return out;
}

}  // namespace quorv::ssh::terminal_connect
