# The local terminals' commands (programs in a pseudo terminal).
quorv_module(ipc_pty
  SOURCES pty/pty_commands.cpp
  DEPS quorv_dispatch quorv_state quorv_pty quorv_records quorv_logging quorv_mcp)
quorv_ipc_area(LIBRARIES quorv_ipc_pty
  HEADERS ipc/pty/entries.hpp
  LISTS pty_cmd::kEntries
  EVENT_HEADERS pty/events.hpp
  EVENTS pty::events::kAll)
