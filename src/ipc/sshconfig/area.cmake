# The OpenSSH configuration commands (host scan for import, the options report).
quorv_module(ipc_sshconfig
  SOURCES sshconfig/sshconfig_commands.cpp
  DEPS quorv_runtime quorv_sessions quorv_session_routes quorv_ssh_sshconf)
quorv_ipc_area(LIBRARIES quorv_ipc_sshconfig
  HEADERS ipc/sshconfig/entries.hpp
  LISTS sshconfig_cmd::kEntries)
