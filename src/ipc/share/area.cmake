# The session-sharing configuration commands.
quorv_module(ipc_share
  SOURCES share/share_commands.cpp
  DEPS quorv_share quorv_settings quorv_state quorv_dispatch quorv_records quorv_logging quorv_core)
list(APPEND QUORV_IPC_AREA_MODULES quorv_ipc_share)
