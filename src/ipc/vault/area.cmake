# The vaults' commands: vaults, members, backups, sync, and the cloud database service's commands
# (create a database, mint its token).
quorv_module(ipc_vault
  SOURCES vault/support.cpp vault/replies.cpp vault/vault_commands.cpp vault/member_commands.cpp
          vault/backup_commands.cpp vault/sync_commands.cpp vault/turso_commands.cpp
  DEPS quorv_dispatch quorv_state quorv_prompts quorv_identity quorv_vault quorv_backup quorv_vault_turso_api
       quorv_pwmanager_listing quorv_crypto quorv_logging quorv_records quorv_runtime)
quorv_ipc_area(LIBRARIES quorv_ipc_vault
  HEADERS ipc/vault/entries.hpp ipc/vault/backup_entries.hpp
  LISTS vault_cmd::kEntries vault_cmd::kBackupEntries
  EVENT_HEADERS vault/events.hpp
  EVENTS vault::events::kAll)
