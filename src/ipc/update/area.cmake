# The update check's commands.
quorv_module(ipc_update
  SOURCES update/update_commands.cpp
  DEPS quorv_dispatch quorv_desktop quorv_update quorv_records quorv_runtime)
quorv_ipc_area(LIBRARIES quorv_ipc_update
  HEADERS ipc/update/entries.hpp
  LISTS update_cmd::kEntries)
