// The MCP server's commands. Every command that reports the server answers with the status record
// (McpServerSettings).
//
//   mcp_start            { port?: u16 | null }                    -> status (binds 127.0.0.1)
//   mcp_stop             {}                                       -> status (no port, nothing shared)
//   mcp_status           {}                                       -> status
//   mcp_restore          {}                                       -> status (applies the stored choices)
//   mcp_regenerate_token {}                                       -> status with the new token
//   mcp_share_session    { session_id, kind, host, username }     -> shared session ids
//   mcp_unshare_session  { session_id }                           -> shared session ids
//   mcp_set_mode         { mode }                                 -> status
//   mcp_set_session_mode { session_id, mode?: Mode | null }       -> status
//   mcp_list_agents      {}                                       -> McpAgentSummary[]
//   mcp_set_agent        { agent_id }                             -> status
//   mcp_set_session_agent { session_id, agent_id?: string | null } -> status
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "mcp/mode.hpp"
#include "mcp/state.hpp"
#include "records/traits.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::mcp_cmd {

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::mcp_commands";

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

struct McpStartArgs {
    std::optional<std::uint16_t> port;
};
BOOST_DESCRIBE_STRUCT(McpStartArgs, (), (port))

struct McpShareArgs {
    std::string session_id;
    std::string kind;
    std::string host;
    std::string username;
};
BOOST_DESCRIBE_STRUCT(McpShareArgs, (), (session_id, kind, host, username))

struct McpSessionIdArgs {
    std::string session_id;
};
BOOST_DESCRIBE_STRUCT(McpSessionIdArgs, (), (session_id))

struct McpModeArgs {
    mcp::Mode mode = mcp::Mode::ask;
};
BOOST_DESCRIBE_STRUCT(McpModeArgs, (), (mode))

struct McpSessionModeArgs {
    std::string session_id;
    std::optional<mcp::Mode> mode;
};
BOOST_DESCRIBE_STRUCT(McpSessionModeArgs, (), (session_id, mode))

struct McpAgentArgs {
    std::string agent_id;
};
BOOST_DESCRIBE_STRUCT(McpAgentArgs, (), (agent_id))

struct McpSessionAgentArgs {
    std::string session_id;
    std::optional<std::string> agent_id;
};
BOOST_DESCRIBE_STRUCT(McpSessionAgentArgs, (), (session_id, agent_id))

struct McpAgentSummary {
    std::string id;
    std::string name;
    std::string description;
    bool readOnly = false;
    std::vector<std::string> tools;
};
BOOST_DESCRIBE_STRUCT(McpAgentSummary, (), (id, name, description, readOnly, tools))

Task<mcp::McpServerSettings> mcp_start(dispatch::FrontendCall& call, state::AppState& state,
                                       McpStartArgs& args);
Task<mcp::McpServerSettings> mcp_stop(state::AppState& state);
Task<mcp::McpServerSettings> mcp_status(state::AppState& state);
Task<mcp::McpServerSettings> mcp_restore(dispatch::FrontendCall& call, state::AppState& state);
Task<mcp::McpServerSettings> mcp_regenerate_token(state::AppState& state);
Task<std::vector<std::string>> mcp_share_session(state::AppState& state, McpShareArgs& args);
Task<std::vector<std::string>> mcp_unshare_session(state::AppState& state, McpSessionIdArgs& args);
Task<mcp::McpServerSettings> mcp_set_mode(state::AppState& state, McpModeArgs& args);
Task<mcp::McpServerSettings> mcp_set_session_mode(state::AppState& state, McpSessionModeArgs& args);
Task<std::vector<McpAgentSummary>> mcp_list_agents();
Task<mcp::McpServerSettings> mcp_set_agent(state::AppState& state, McpAgentArgs& args);
Task<mcp::McpServerSettings> mcp_set_session_agent(state::AppState& state, McpSessionAgentArgs& args);

// The stored MCP settings of `__settings__`: reading never fails (absent on any problem). A write
// to a locked vault stores nothing and is no failure (the server then runs on what it holds in
// memory); a write the store refuses is logged and answered, its sentence `failure_text` (default
// "Could not persist MCP setting {key}: ") followed by the store's.
boost::asio::awaitable<std::optional<std::string>> read_mcp_setting(state::AppState& state, std::string key);
boost::asio::awaitable<Status> write_mcp_setting(state::AppState& state, std::string key, std::string value,
                                                 std::string_view failure_text = {});
// 32 random bytes in URL-safe base64 without padding: 43 characters.
std::string generate_mcp_token();

// The handlers the running server is given: the question to the user (prompter, window "main",
// withdrawn after the state's confirm limit) and the writer into the terminal (banner first, through
// the terminal's own output, then the text and a line feed).
mcp::ConfirmHandler make_confirm_handler(state::AppState& state);
mcp::InputWriter make_input_writer(state::AppState& state);
mcp::InputProbe make_input_probe(state::AppState& state);

}  // namespace quorv::ipc::mcp_cmd
