# The settings commands: single settings by key and the AI assistant's settings record.
quorv_module(ipc_settings
  SOURCES settings/settings_commands.cpp
  DEPS quorv_settings quorv_state quorv_dispatch quorv_records quorv_logging quorv_core quorv_text)
quorv_ipc_area(LIBRARIES quorv_ipc_settings
  HEADERS ipc/settings/entries.hpp
  LISTS settings_cmd::kEntries)
