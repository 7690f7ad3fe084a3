# The session-sharing configuration commands.
quorv_module(ipc_share
  SOURCES share/share_commands.cpp
  DEPS quorv_share quorv_settings quorv_state quorv_records quorv_logging quorv_core)
quorv_ipc_area(LIBRARIES quorv_ipc_share
  HEADERS ipc/share/entries.hpp
  LISTS share_cmd::kEntries)
