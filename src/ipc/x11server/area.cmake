# The X server commands of the settings page.
quorv_module(ipc_x11server
  SOURCES x11server/x11server_commands.cpp
  DEPS quorv_state quorv_records quorv_core)
quorv_ipc_area(LIBRARIES quorv_ipc_x11server
  HEADERS ipc/x11server/entries.hpp
  LISTS x11server_cmd::kEntries)
