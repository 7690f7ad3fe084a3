# The stored credentials' commands.
quorv_module(ipc_credentials
  SOURCES credentials/credential_commands.cpp
  DEPS quorv_ipc_vault quorv_dispatch quorv_identity quorv_vault quorv_crypto quorv_logging)
quorv_ipc_area(LIBRARIES quorv_ipc_credentials
  HEADERS ipc/credentials/entries.hpp
  LISTS credential_cmd::kEntries)
