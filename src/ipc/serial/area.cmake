# The serial console commands (port list, open, send, close).
quorv_module(ipc_serial
  SOURCES serial/serial_commands.cpp
  DEPS quorv_dispatch quorv_runtime quorv_state quorv_serial Boost::json)
quorv_ipc_area(LIBRARIES quorv_ipc_serial
  HEADERS ipc/serial/entries.hpp
  LISTS serial_cmd::kEntries
  EVENT_HEADERS serial/events.hpp
  EVENTS serial::events::kAll)
