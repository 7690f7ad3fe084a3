# The toolchain commands.
quorv_module(ipc_toolchain
  SOURCES toolchain/toolchain_commands.cpp
  DEPS quorv_toolchain quorv_dispatch quorv_state)
quorv_ipc_area(LIBRARIES quorv_ipc_toolchain
  HEADERS ipc/toolchain/entries.hpp
  LISTS toolchain_cmd::kEntries
  EVENT_HEADERS toolchain/events.hpp
  EVENTS toolchain::events::kAll)
