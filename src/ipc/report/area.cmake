# The problem report's commands.
quorv_module(ipc_report
  SOURCES report/report_commands.cpp
  DEPS quorv_dispatch quorv_report quorv_records quorv_runtime)
quorv_ipc_area(LIBRARIES quorv_ipc_report
  HEADERS ipc/report/entries.hpp
  LISTS report_cmd::kEntries)
