// The failures of uploads and downloads and their sentences: "SSH error: ..." around the SSH
// layer's text, "File not found: <remote path>", and "IO error: ..." around everything else.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::sftp {

inline constexpr std::string_view kTransferErrorDomain = "sftp.transfer";
enum class TransferErrorKind { ssh, file_not_found, io, exists };

Error transfer_ssh_error(const Error& ssh);
Error transfer_file_not_found(std::string_view remote_path);
Error transfer_io_error(std::string_view message);
// The target's name is taken and the transfer was not told to write over it (kind `Errc::exists`):
// "<path> already exists; nothing was written.".
Error transfer_exists_error(std::string_view shown_path);
std::string exists_text(std::string_view shown_path);
// An error of a remote write or of the SSH layer, as the transfer reports it: SSH layer errors
// become "SSH error: ..." (the file browser's "SSH error: ..." keeps its text), a taken name stays
// as it is (kind `Errc::exists`), everything else "IO error: ...". Transfer errors stay as they are.
Error as_transfer_error(Error error);

}  // namespace quorv::sftp
