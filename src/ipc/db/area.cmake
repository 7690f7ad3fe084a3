# The database commands: saved connections (list, save, delete, test), route previews, the script
# analysis, connecting and disconnecting, sessions, running and stopping statements, and the Redis
# browser's commands.
quorv_module(ipc_db
  SOURCES db/db_commands.cpp db/connect.cpp db/frame.cpp db/detect_command.cpp db/session_commands.cpp
          db/execute_commands.cpp db/catalog_commands.cpp db/redis_commands.cpp
  DEPS quorv_dispatch quorv_state quorv_state_ssh quorv_db quorv_db_store quorv_db_detect quorv_db_registry quorv_db_redis quorv_db_catalog
       quorv_tunnel_route quorv_devops quorv_sessions quorv_session_refs
       quorv_pwmanager_resolve quorv_logging quorv_records)
quorv_ipc_area(LIBRARIES quorv_ipc_db
  HEADERS ipc/db/entries.hpp
  LISTS db_cmd::kEntries)
