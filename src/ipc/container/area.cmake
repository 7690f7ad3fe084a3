# The container commands: opening and closing engines, and what every container command shares.
quorv_module(ipc_container
  SOURCES
    container/frame.cpp
    container/engine_commands.cpp
    # Files inside containers.
    container/file_commands.cpp
  DEPS
    quorv_dispatch quorv_state quorv_container quorv_devops quorv_logging quorv_records
    # Files inside containers.
    quorv_container_api quorv_container_files)
quorv_ipc_area(LIBRARIES quorv_ipc_container
  HEADERS ipc/container/entries.hpp
  LISTS container_cmd::kEntries)
