#include "state/terminal_env.hpp"

#include "mcp/area.hpp"
#include "ssh/forwarding/x11_relay.hpp"

namespace quorv::state {

ssh::shell::ShellEnv terminal_env(AppState& state, boost::asio::any_io_executor executor,
                                  std::shared_ptr<ssh::log::ConnectionLog> log, std::string window) {
    ssh::shell::ShellEnv env;
    env.executor = std::move(executor);
    std::shared_ptr<EventRelay> relay = state.events;
    env.output = [relay, window = std::move(window)](std::string_view event,
                                                     std::string_view text) -> Status {
        // Terminal text is valid UTF-8 (the stream's decoder made it so): escaped straight into
        // the event's frame.
        return relay->send_text_to(window, event, text);
    };
    env.events = [relay](std::string_view event, std::string payload_json) -> Status {
        return relay->send("", event, std::move(payload_json));
    };
    env.page_flow = state.page_flow;
    env.connection_log = std::move(log);
    // The shared-session scrollback: a copy of every piece for the MCP server, queued per session.
    std::shared_ptr<mcp::McpState> mcp = state.slot<mcp::McpArea>().state;
    env.mirror = [mcp, executor = env.executor](std::string_view id, std::string_view text) {
        mcp->mirror_output(executor, id, text);
    };
    env.server_channels.x11 = ssh::forwarding::x11_relay_handler();
    return env;
}

}  // namespace quorv::state
