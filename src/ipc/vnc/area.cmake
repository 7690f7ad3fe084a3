# The VNC commands: connect (password from the password manager, re-attach), inputs, acknowledgements
# and disconnects. Registered in ipc/command_table.cpp.
quorv_module(ipc_vnc
  SOURCES vnc/vnc_commands.cpp
  DEPS quorv_dispatch quorv_state quorv_vnc quorv_sessions quorv_session_refs quorv_pwmanager_resolve quorv_pwmanager_unlock
       quorv_tunnel_route quorv_state_ssh
       quorv_logging quorv_records)
list(APPEND QUORV_IPC_AREA_MODULES quorv_ipc_vnc)
