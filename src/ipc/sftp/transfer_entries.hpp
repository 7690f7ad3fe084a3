// The transfer and archive commands of the file browser.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/sftp/transfer_commands.hpp"

namespace quorv::ipc::sftp_cmd {

// Binds the names of the transfer and archive commands to their coroutines and states each one's
// effect: the archive tool lookup alone changes nothing, and the cancel alone is put in the quick
// lane.
inline constexpr CommandEntry kTransferEntries[] = {
    task<&sftp_upload>("sftp_upload", Effect::changes),
    task<&sftp_download>("sftp_download", Effect::changes),
    task<&sftp_archive_tools>("sftp_archive_tools", Effect::changes_nothing),
    task<&sftp_archive_create>("sftp_archive_create", Effect::changes),
    task<&sftp_archive_extract>("sftp_archive_extract", Effect::changes),
    task<&sftp_archive_cancel>("sftp_archive_cancel", Effect::changes, Lane::quick),
};

}  // namespace quorv::ipc::sftp_cmd
