# The container commands: opening and closing engines, and what every container command shares.
quorv_module(ipc_container
  SOURCES
    container/frame.cpp
    container/engine_commands.cpp
    # Container logs on the page's stream channel, and the stream tasks that feed it.
    container/stream_task.cpp container/log_task.cpp container/log_commands.cpp
  DEPS
    quorv_dispatch quorv_state quorv_container quorv_devops quorv_logging quorv_records)
# The log commands' own libraries: the engine's status errors, the stream channel's flow window.
target_link_libraries(quorv_ipc_container PUBLIC quorv_container_api quorv_stream quorv_net)
quorv_ipc_area(LIBRARIES quorv_ipc_container
  HEADERS ipc/container/entries.hpp
  LISTS container_cmd::kEntries)
