# The saved sessions' commands and the session references' commands.
quorv_module(ipc_sessions
  SOURCES sessions/session_commands.cpp sessions/ref_commands.cpp
  DEPS quorv_ipc_vault quorv_dispatch quorv_state quorv_sessions quorv_session_refs quorv_identity quorv_vault quorv_records
       quorv_crypto)
quorv_ipc_area(LIBRARIES quorv_ipc_sessions
  HEADERS ipc/sessions/entries.hpp
  LISTS session_cmd::kEntries)
