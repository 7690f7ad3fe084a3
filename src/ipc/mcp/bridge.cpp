// The two handlers the running MCP server is given. The confirm handler asks the user through the
// prompter (the window "main" only) and withdraws the question at the state's confirm limit. The
// input writer shows the banner through the terminal's own output path (in order with its output
// and counted in its flow window), then writes the text and one line feed into the local pseudo
// terminal or queues it for the SSH connection.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <memory>
#include <span>

#include "ipc/mcp/commands.hpp"
#include "logging/log.hpp"
#include "mcp/area.hpp"
#include "mcp/banner.hpp"
#include "mcp/confirm.hpp"
#include "pty/manager.hpp"
#include "ssh/control/connections.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::mcp_cmd {

namespace json = boost::json;

mcp::ConfirmHandler make_confirm_handler(state::AppState& state) {
    std::shared_ptr<mcp::McpState> mcp = state.slot<mcp::McpArea>().state;
    return mcp::confirm_through(state.prompter, mcp->policy().confirm_limit);
}

mcp::InputWriter make_input_writer(state::AppState& state) {
    std::shared_ptr<pty::PtyManager> terminals = state.pty_terminals;
    auto connections = state.ssh_connections;
    return [terminals, connections](std::string session_id, std::string text, std::string label,
                                    mcp::SessionKind kind) -> boost::asio::awaitable<Status> {
        const std::string banner = mcp::input_banner(label, text);
        std::string bytes = text;
        bytes += '\n';
        if (kind == mcp::SessionKind::local) {
            if (!terminals) co_return make_error("Quorv is still starting up");
            if (terminals->poisoned()) co_return make_error("PTY manager is locked");
            Status shown = terminals->run_here<void>([&](pty::PtyRegistry& registry) {
                return pty::show_in_local_pty(registry, session_id, banner);
            });
            if (!shown) co_return shown;
            co_return terminals->run_here<void>([&](pty::PtyRegistry& registry) {
                return pty::write_local_pty(
                    registry, session_id,
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            });
        }
        if (!connections) co_return make_error("Quorv is still starting up");
        auto map = co_await connections->lock();
        Status shown = ssh::control::show_on_connection(*map, session_id, banner);
        if (!shown) co_return shown;
        co_return ssh::control::send_to_connection(*map, session_id, bytes);
    };
}

mcp::InputProbe make_input_probe(state::AppState& state) {
    std::shared_ptr<pty::PtyManager> terminals = state.pty_terminals;
    return [terminals](std::string_view session_id) -> std::optional<bool> {
        if (!terminals || terminals->poisoned()) return std::nullopt;
        auto modes = terminals->run_here<std::optional<platform::PtyInputModes>>(
            [&](pty::PtyRegistry& registry) { return pty::local_pty_input_modes(registry, session_id); });
        if (!modes || !*modes) return std::nullopt;
        return !(*modes)->echo && (*modes)->canonical;
    };
}

}  // namespace quorv::ipc::mcp_cmd
