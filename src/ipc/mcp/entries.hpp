// The MCP commands' entries: each a name of ipc/catalog.hpp with its body and its effect.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/mcp/commands.hpp"

namespace quorv::ipc::mcp_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&mcp_start>("mcp_start", Effect::changes),
    task<&mcp_stop>("mcp_stop", Effect::changes),
    task<&mcp_status>("mcp_status", Effect::changes_nothing),
    task<&mcp_restore>("mcp_restore", Effect::changes),
    task<&mcp_regenerate_token>("mcp_regenerate_token", Effect::changes),
    task<&mcp_share_session>("mcp_share_session", Effect::changes),
    task<&mcp_unshare_session>("mcp_unshare_session", Effect::changes),
    task<&mcp_set_mode>("mcp_set_mode", Effect::changes),
    task<&mcp_set_session_mode>("mcp_set_session_mode", Effect::changes),
    task<&mcp_list_agents>("mcp_list_agents", Effect::changes_nothing),
    task<&mcp_set_agent>("mcp_set_agent", Effect::changes),
    task<&mcp_set_session_agent>("mcp_set_session_agent", Effect::changes),
};

}  // namespace quorv::ipc::mcp_cmd
