# The k8s commands.
quorv_module(ipc_k8s
  SOURCES k8s/k8s_commands.cpp
  DEPS quorv_k8s quorv_dispatch quorv_state)
quorv_ipc_area(LIBRARIES quorv_ipc_k8s
  HEADERS ipc/k8s/entries.hpp
  LISTS k8s_cmd::kEntries
  EVENT_HEADERS k8s/events.hpp
  EVENTS k8s::events::kAll)
