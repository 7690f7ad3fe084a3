# The container commands: opening and closing engines, and what every container command shares.
quorv_module(ipc_container
  SOURCES
    container/frame.cpp
    container/engine_commands.cpp
    # Lists, inspect, actions, compose and the shell line.
    container/list_commands.cpp container/action_commands.cpp container/compose_commands.cpp
    container/shell_command.cpp
  DEPS
    quorv_dispatch quorv_state quorv_container quorv_devops quorv_logging quorv_records
    # Lists, inspect, actions and compose.
    quorv_container_api)
quorv_ipc_area(LIBRARIES quorv_ipc_container
  HEADERS ipc/container/entries.hpp
  LISTS container_cmd::kEntries)
