# The SSH terminal's commands (their checks, the connect, the live-connection commands).
quorv_module(ipc_ssh
  SOURCES ssh/connect_command.cpp ssh/live_commands.cpp
  DEPS quorv_dispatch quorv_state quorv_state_ssh quorv_state_terminal quorv_sessions quorv_ssh_terminal_connect
       quorv_ssh_client quorv_text quorv_ipc_hooks quorv_ipc_plugin quorv_pwmanager_resolve)
quorv_ipc_area(LIBRARIES quorv_ipc_ssh
  HEADERS ipc/ssh/entries.hpp
  LISTS ssh_cmd::kEntries
  EVENT_HEADERS ssh/events.hpp
  EVENTS ssh::events::kAll)
