# The colour theme commands (registry list, install, installed list, removal, default registry).
quorv_module(ipc_theme
  SOURCES theme/theme_commands.cpp
  DEPS quorv_dispatch quorv_runtime quorv_state quorv_theme quorv_records quorv_logging Boost::json)
quorv_ipc_area(LIBRARIES quorv_ipc_theme
  HEADERS ipc/theme/entries.hpp
  LISTS theme_cmd::kEntries)
