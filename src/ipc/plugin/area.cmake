# The plug-in commands (lifecycle, actions, panels, hooks, grants, folder), the hook dispatcher the
# connection, transfer and tunnel commands raise hooks through, and the start-up loading step.
quorv_module(ipc_plugin
  SOURCES plugin/slot.cpp plugin/plugin_commands.cpp plugin/config_commands.cpp plugin/startup_loading.cpp
  DEPS quorv_plugin quorv_ipc_hooks quorv_runtime quorv_state quorv_logging Boost::json)
quorv_ipc_area(LIBRARIES quorv_ipc_plugin
  HEADERS ipc/plugin/entries.hpp
  LISTS plugin_cmd::kEntries
  EVENT_HEADERS plugin/events.hpp
  EVENTS plugin::events::kAll)
