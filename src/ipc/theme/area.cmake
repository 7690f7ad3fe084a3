# The colour theme commands (registry list, install, installed list, removal, default registry).
quorv_module(ipc_theme
  SOURCES theme/theme_commands.cpp
  DEPS quorv_dispatch quorv_runtime quorv_state quorv_theme quorv_records quorv_logging Boost::json)
list(APPEND QUORV_IPC_AREA_MODULES quorv_ipc_theme)
