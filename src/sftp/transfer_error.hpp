// The failures of uploads and downloads and their sentences: "SSH error: ..." around the SSH
// layer's text, "File not found: <remote path>", and "IO error: ..." around everything else.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::sftp {

inline constexpr std::string_view kTransferErrorDomain = "sftp.transfer";
enum class TransferErrorKind { ssh, file_not_found, io };

Error transfer_ssh_error(const Error& ssh);
Error transfer_file_not_found(std::string_view remote_path);
Error transfer_io_error(std::string_view message);
// An error of a remote write or of the SSH layer, as the transfer reports it: SSH layer errors
// become "SSH error: ...", everything else "IO error: ...". Transfer errors stay as they are.
Error as_transfer_error(Error error);

}  // namespace quorv::sftp
