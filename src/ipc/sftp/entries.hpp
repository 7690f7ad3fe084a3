// The file browser's, the transfers' and the archives' commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/sftp/browser_commands.hpp"
#include "ipc/sftp/home_command.hpp"

namespace quorv::ipc::sftp_cmd {

// Ties each command function to the name it is registered under and states whether it changes
// anything on the host. The rows marked changes_nothing also carry Cancel::by_page; the rows
// marked changes name no cancel rule, so a new row has to settle both questions.
inline constexpr CommandEntry kEntries[] = {
    task<&sftp_list_dir>("sftp_list_dir", Effect::changes_nothing, Cancel::by_page),
    task<&sftp_list_dir_stream>("sftp_list_dir_stream", Effect::changes_nothing, Cancel::by_page),
    task<&sftp_delete>("sftp_delete", Effect::changes),
    task<&sftp_rename>("sftp_rename", Effect::changes),
    task<&sftp_mkdir>("sftp_mkdir", Effect::changes),
    task<&sftp_touch>("sftp_touch", Effect::changes),
    task<&sftp_read_file>("sftp_read_file", Effect::changes_nothing, Cancel::by_page),
    task<&sftp_write_file>("sftp_write_file", Effect::changes),
    task<&sftp_home_dir>("sftp_home_dir", Effect::changes_nothing, Cancel::by_page),
};

}  // namespace quorv::ipc::sftp_cmd
