# The DevOps area switch command.
quorv_module(ipc_devops
  SOURCES devops/devops_commands.cpp
  DEPS quorv_state quorv_devops quorv_db_store quorv_db_registry quorv_container quorv_k8s quorv_ipc_vault quorv_logging quorv_records)
quorv_ipc_area(LIBRARIES quorv_ipc_devops
  HEADERS ipc/devops/entries.hpp
  LISTS devops_cmd::kEntries)
