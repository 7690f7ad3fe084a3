# The database commands: saved connections (list, save, delete, test), route previews, the script
# analysis, connecting and disconnecting, sessions, running and stopping statements, and the
# backup and restore jobs, and the Redis browser's commands.
quorv_module(ipc_db
  SOURCES
    db/db_commands.cpp
    db/connect.cpp
    db/frame.cpp
    db/detect_command.cpp
    db/session_commands.cpp
    db/execute_commands.cpp
    db/catalog_commands.cpp
    db/monitor_commands.cpp
    db/edit_commands.cpp
    db/transfer_commands.cpp
    db/design_load_commands.cpp
    db/design_commands.cpp
    db/design_reload.cpp
    db/jobs.cpp
    db/job_commands.cpp
    db/redis_commands.cpp
  DEPS
    quorv_dispatch quorv_state quorv_state_ssh quorv_db quorv_db_store quorv_db_detect quorv_db_registry
    quorv_db_connect quorv_db_execute
    quorv_db_catalog
    quorv_db_monitor quorv_db_completion
    quorv_db_edit quorv_db_csv quorv_db_export
    quorv_db_design quorv_db_design_load
    quorv_db_jobs quorv_db_dump quorv_crypto
    quorv_db_redis
    quorv_tunnel_route quorv_devops quorv_sessions quorv_session_refs
    quorv_pwmanager_resolve quorv_logging quorv_records)
quorv_ipc_area(LIBRARIES quorv_ipc_db
  HEADERS ipc/db/entries.hpp
  LISTS db_cmd::kEntries
  EVENT_HEADERS db/jobs/events.hpp
  EVENTS db::events::kAll
  SWITCH databases "Databases" 30)
