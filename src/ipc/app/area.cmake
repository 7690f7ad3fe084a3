# The shell's own inline commands (close to tray, quit, notification sound, prompt answers, the
# page's shared preferences).
quorv_module(ipc_app
  SOURCES app/app_commands.cpp app/ui_settings.cpp
  DEPS quorv_dispatch quorv_state quorv_desktop quorv_prompts quorv_platform quorv_core)
quorv_ipc_area(LIBRARIES quorv_ipc_app
  HEADERS ipc/app/entries.hpp
  LISTS app_cmd::kEntries
  EVENT_HEADERS desktop/events.hpp prompts/events.hpp
  EVENTS desktop::events::kAll prompts::events::kAll)
