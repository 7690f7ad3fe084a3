# The tunnel commands (records, start, stop).
quorv_module(ipc_tunnel
  SOURCES tunnel/tunnel_commands.cpp
  DEPS quorv_dispatch quorv_state quorv_tunnel quorv_tunnel_registry quorv_ipc_hooks quorv_ipc_plugin quorv_logging Boost::json)
quorv_ipc_area(LIBRARIES quorv_ipc_tunnel
  HEADERS ipc/tunnel/entries.hpp
  LISTS tunnel_cmd::kEntries)
