// The whole terminal connect: the request prepared, its connection log, the connect and the
// registration.
#include "core/wipe.hpp"
#include "ssh/terminal_connect/terminal_connect.hpp"

namespace quorv::ssh::terminal_connect {

namespace {

void wipe_optional(std::optional<std::string>& text) {
    if (text) wipe(*text);
}

// Wipes the request's secrets however the connect ends.
struct WipeSecrets {
    TerminalConnect& request;
    ~WipeSecrets() {
        wipe_optional(request.password);
        wipe_optional(request.key_passphrase);
        if (request.proxy) wipe_optional(request.proxy->password);
        if (request.jump_chain) {
            for (sessions::JumpHostConnectParams& hop : *request.jump_chain) {
                wipe_optional(hop.password);
                wipe_optional(hop.keyPassphrase);
            }
        }
    }
};

}  // namespace

boost::asio::awaitable<Result<control::SshConnectionInfo>> open_terminal(const TerminalConnectEnv& env,
                                                                         TerminalConnect& request) {
    const WipeSecrets wipes{request};
    QUORV_CO_TRY(flow::TerminalRequest prepared, co_await prepare_terminal_request(env, request));
    const std::shared_ptr<const sshconf::SessionOptions> options = prepared.options;

    // The connection log, when the options ask for one: the connect and the terminal write to it.
    std::shared_ptr<log::ConnectionLog> connection_log;
    if (env.connect.logs && (options->log_level || !options->log_verbose.empty()))
        connection_log =
            log::open_connection_log(*env.connect.logs, options->log_level, options->log_verbose);

    auto starter = std::make_shared<shell::TerminalStarter>(env.shell_env(connection_log));
    flow::FlowEnv flow_env;
    flow_env.connect = env.connect;
    flow_env.connect.log = connection_log;
    flow_env.channels = starter.get();
    flow_env.sessions = starter.get();
    flow_env.vault = env.vault.get();

    auto live = co_await flow::connect_terminal(flow_env, std::move(prepared));
    if (!live) {
        Error error = std::move(live).error();
        if (connection_log) {
            error.message = log::error_with_log_lines(std::move(error.message), *connection_log);
            env.connect.logs->close(*connection_log);
        }
        co_return error;
    }

    control::SshConnectionEntry entry;
    entry.info = {request.id, request.host, request.port, request.username};
    entry.jump_hosts = std::move(live->hop_handles);
    entry.commands = shell::command_sender(*live);
    entry.connection = std::move(live->handle);
    auto map = co_await env.connections->lock();
    co_return control::register_connection(*map, std::move(entry));
}

}  // namespace quorv::ssh::terminal_connect
