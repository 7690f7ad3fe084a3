# The MCP server commands.
quorv_module(ipc_mcp
  SOURCES mcp/mcp_commands.cpp mcp/bridge.cpp mcp/mcp_settings.cpp
  DEPS quorv_mcp quorv_dispatch quorv_state quorv_settings quorv_pty quorv_ssh_control quorv_prompts)
quorv_ipc_area(LIBRARIES quorv_ipc_mcp
  HEADERS ipc/mcp/entries.hpp
  LISTS mcp_cmd::kEntries)
