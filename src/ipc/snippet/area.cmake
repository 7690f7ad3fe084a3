# The snippet commands: saved commands, one encrypted record each in the internal vault.
quorv_module(ipc_snippet
  SOURCES snippet/snippet_commands.cpp
  DEPS quorv_identity quorv_vault quorv_crypto quorv_records quorv_text)
quorv_ipc_area(LIBRARIES quorv_ipc_snippet
  HEADERS ipc/snippet/entries.hpp
  LISTS snippet_cmd::kEntries)
