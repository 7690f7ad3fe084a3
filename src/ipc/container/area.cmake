# The container commands: opening and closing engines, and what every container command shares.
quorv_module(ipc_container
  SOURCES
    container/frame.cpp
    container/engine_commands.cpp
    # Lists, inspect, actions, compose and the shell line.
    container/list_commands.cpp container/action_commands.cpp container/compose_commands.cpp
    container/shell_command.cpp
    # Saved hosts, opening engines and saved log rules.
    container/host_commands.cpp
    container/open_commands.cpp
    container/log_rule_commands.cpp
    # Files inside containers.
    container/file_commands.cpp
    # Container logs on the page's stream channel, and the stream tasks that feed it.
    container/stream_task.cpp container/log_task.cpp container/log_commands.cpp
  DEPS
    quorv_dispatch quorv_state quorv_container quorv_devops quorv_logging quorv_records
    # Lists, inspect, actions and compose.
    quorv_container_api
    # Saved hosts, opening engines and saved log rules.
    quorv_devops_store quorv_state_ssh quorv_session_routes quorv_crypto quorv_text
    # Files inside containers.
    quorv_container_files
    # Container logs: the stream channel's flow window.
    quorv_stream quorv_net)
quorv_ipc_area(LIBRARIES quorv_ipc_container
  HEADERS ipc/container/entries.hpp
  LISTS container_cmd::kEntries
  SWITCH containers "Containers" 40)
