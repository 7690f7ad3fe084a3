// The database commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/db/commands.hpp"
#include "ipc/db/detect_command.hpp"

namespace quorv::ipc::db_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&db_list_connections>("db_list_connections", Effect::changes_nothing),
    task<&db_save_connection>("db_save_connection", Effect::changes),
    task<&db_delete_connection>("db_delete_connection", Effect::changes),
    task<&db_route_preview>("db_route_preview", Effect::changes_nothing),
    task<&db_test_connection>("db_test_connection", Effect::changes_nothing),
    inline_command<&db_analyze>("db_analyze", Effect::changes_nothing),
    task<&db_detect>("db_detect", Effect::changes_nothing),
};

}  // namespace quorv::ipc::db_cmd
