# The SSH key commands (generate, import, list, remove) over the key store (src/sshkey).
quorv_module(ipc_sshkey
  SOURCES sshkey/sshkey_commands.cpp
  DEPS quorv_sshkey quorv_state quorv_identity)
quorv_ipc_area(LIBRARIES quorv_ipc_sshkey
  HEADERS ipc/sshkey/entries.hpp
  LISTS sshkey_cmd::kEntries)
