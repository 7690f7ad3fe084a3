# The SSH terminal's commands (their checks, the connect, the live-connection commands).
quorv_module(ipc_ssh
  SOURCES ssh/checks.cpp ssh/os_probe.cpp ssh/terminal_env.cpp ssh/connect_command.cpp ssh/live_commands.cpp
  DEPS quorv_dispatch quorv_state quorv_state_ssh quorv_sessions quorv_session_routes quorv_ssh_flow
       quorv_ssh_sshconf quorv_ssh_client quorv_ssh_log quorv_ssh_session_log quorv_text quorv_ipc_hooks quorv_ssh_shell
       quorv_pwmanager_resolve)
quorv_ipc_area(LIBRARIES quorv_ipc_ssh
  HEADERS ipc/ssh/entries.hpp
  LISTS ssh_cmd::kEntries)
