# The snippet commands: saved commands, one encrypted record each in the internal vault, and the
# danger reading of a snippet before it runs.
quorv_module(ipc_snippet
  SOURCES snippet/snippet_commands.cpp snippet/snippet_scan.cpp
  DEPS quorv_guard quorv_identity quorv_vault quorv_crypto quorv_records quorv_text)
quorv_ipc_area(LIBRARIES quorv_ipc_snippet
  HEADERS ipc/snippet/entries.hpp
  LISTS snippet_cmd::kEntries)
