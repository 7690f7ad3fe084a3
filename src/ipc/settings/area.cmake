# The settings commands: single settings by key and the AI assistant's settings record.
quorv_module(ipc_settings
  SOURCES settings/settings_commands.cpp
  DEPS quorv_settings quorv_state quorv_dispatch quorv_records quorv_logging quorv_core)
list(APPEND QUORV_IPC_AREA_MODULES quorv_ipc_settings)
