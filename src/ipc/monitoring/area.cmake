# The host monitoring commands.
quorv_module(ipc_monitoring
  SOURCES monitoring/monitoring_commands.cpp
  DEPS quorv_monitoring quorv_dispatch quorv_state quorv_logging)
quorv_ipc_area(LIBRARIES quorv_ipc_monitoring
  HEADERS ipc/monitoring/entries.hpp
  LISTS monitoring_cmd::kEntries
  EVENT_HEADERS monitoring/events.hpp
  EVENTS monitoring::events::kAll)
