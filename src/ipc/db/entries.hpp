// The database commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/db/commands.hpp"
#include "ipc/db/design_commands.hpp"
#include "ipc/db/detect_command.hpp"
#include "ipc/db/redis_commands.hpp"

namespace quorv::ipc::db_cmd {

// Each row ties a function to the name it is called by and to how it may run. The strings "id" (in
// on_peer) and "owner" (for db_execute) name fields of the command's arguments, so renaming such a
// field means changing its row too. The rows of db_backup, db_restore and db_import_csv cover only
// the start of a job: the command answers with the job's id and the work runs detached afterwards.
// db_redis_command counts as changing even when the typed command is a plain GET, because the row
// is fixed before the command is known; unlike the Redis reads it has no Cancel::by_page.
inline constexpr CommandEntry kEntries[] = {
    task<&db_list_connections>("db_list_connections", Effect::changes_nothing, Lane::quick),
    task<&db_save_connection>("db_save_connection", Effect::changes),
    task<&db_delete_connection>("db_delete_connection", Effect::changes),
    task<&db_route_preview>("db_route_preview", Effect::changes_nothing),
    task<&db_test_connection>("db_test_connection", Effect::changes_nothing),
    inline_command<&db_analyze>("db_analyze", Effect::changes_nothing),
    task<&db_connect>("db_connect", Effect::changes),
    // Closing ends the calls that wait on the server: it never waits for a place they hold.
    task<&db_disconnect>("db_disconnect", Effect::changes, Lane::quick),
    task<&db_close_session>("db_close_session", Effect::changes),
    // The statements of one editor tab run in the page's order; a cancel is never queued behind them.
    task<&db_execute>("db_execute", Effect::changes, {"db_execute", "owner"}),
    task<&db_cancel>("db_cancel", Effect::changes, Lane::quick),
    on_peer(task<&db_databases>("db_databases", Effect::changes_nothing), "id"),
    on_peer(task<&db_schemas>("db_schemas", Effect::changes_nothing), "id"),
    on_peer(task<&db_objects>("db_objects", Effect::changes_nothing), "id"),
    on_peer(task<&db_definition>("db_definition", Effect::changes_nothing), "id"),
    on_peer(task<&db_table_rows>("db_table_rows", Effect::changes_nothing), "id"),
    on_peer(task<&db_table_design>("db_table_design", Effect::changes_nothing), "id"),
    task<&db_detect>("db_detect", Effect::changes_nothing),
    on_peer(task<&db_sessions>("db_sessions", Effect::changes_nothing), "id"),
    on_peer(task<&db_kill>("db_kill", Effect::changes), "id"),
    on_peer(task<&db_completion>("db_completion", Effect::changes_nothing), "id"),
    on_peer(task<&db_server_info>("db_server_info", Effect::changes_nothing), "id"),
    task<&db_preview_edits>("db_preview_edits", Effect::changes_nothing),
    task<&db_apply_edits>("db_apply_edits", Effect::changes),
    task<&db_export>("db_export", Effect::changes),
    task<&db_csv_preview>("db_csv_preview", Effect::changes_nothing),
    inline_command<&db_preview_design>("db_preview_design", Effect::changes_nothing),
    task<&db_apply_design>("db_apply_design", Effect::changes),
    task<&db_backup>("db_backup", Effect::changes),
    task<&db_restore>("db_restore", Effect::changes),
    task<&db_import_csv>("db_import_csv", Effect::changes),
    task<&db_cancel_job>("db_cancel_job", Effect::changes, Lane::quick),
    on_peer(task<&db_redis_databases>("db_redis_databases", Effect::changes_nothing, Cancel::by_page), "id"),
    on_peer(task<&db_redis_scan>("db_redis_scan", Effect::changes_nothing, Cancel::by_page), "id"),
    on_peer(task<&db_redis_get>("db_redis_get", Effect::changes_nothing, Cancel::by_page), "id"),
    on_peer(task<&db_redis_command>("db_redis_command", Effect::changes), "id"),
    on_peer(task<&db_redis_info>("db_redis_info", Effect::changes_nothing, Cancel::by_page), "id"),
    on_peer(task<&db_redis_clients>("db_redis_clients", Effect::changes_nothing, Cancel::by_page), "id"),
};

}  // namespace quorv::ipc::db_cmd
