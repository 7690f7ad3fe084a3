// The file browser's failures. Each kind renders to one sentence, and that sentence is what a
// rejected browser or text-file command answers with; code tells the kinds apart by
// `sftp_error_is`, never by the text.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::sftp {

inline constexpr std::string_view kErrorDomain = "sftp";

enum class SftpErrorKind : int {
    not_connected = 1,  // "Not connected"
    ssh,                // "SSH error: {}" around the SSH layer's sentence
    parse,              // "Parse error: {}"
    path_not_found,     // "Path not found: {}" (a remote path)
    permission_denied,  // "Permission denied: {}" (a remote path)
    no_answer,          // "The host did not answer within {} s." (the call's total time passed)
    sftp_only,          // kSftpOnlyText: the account runs the SFTP server in place of every command
};

inline constexpr std::string_view kSftpOnlyText =
    "This account allows file transfer by SFTP only: the server runs its SFTP service in place of "
    "every command, and the file browser needs shell commands, so it cannot work with this account.";

Error not_connected();
// Wraps a failure of the SSH layer (a channel that could not be opened, for instance).
Error ssh_failure(const Error& ssh_error);
Error parse_error(std::string text);
Error path_not_found(std::string path);
Error permission_denied(std::string path);
Error no_answer(std::chrono::steady_clock::duration total);
Error sftp_only();

bool sftp_error_is(const Error& error, SftpErrorKind kind);

}  // namespace quorv::sftp
