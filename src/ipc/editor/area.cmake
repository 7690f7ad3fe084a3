# The editor's commands.
quorv_module(ipc_editor
  SOURCES editor/editor_commands.cpp editor/quit_check.cpp
  DEPS quorv_dispatch quorv_state quorv_desktop quorv_runtime)
quorv_ipc_area(LIBRARIES quorv_ipc_editor
  HEADERS ipc/editor/entries.hpp
  LISTS editor_cmd::kEntries
  EVENT_HEADERS ipc/editor/events.hpp
  EVENTS ipc::editor_cmd::events::kAll)
