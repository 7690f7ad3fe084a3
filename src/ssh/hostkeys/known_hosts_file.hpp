// Replacing an OpenSSH known_hosts file with a rewritten text (the server announced new host
// keys and the host's UpdateHostKeys applies them). The file is only ever replaced by renaming a
// complete, flushed temporary file over it, and the previous text is kept beside it as
// "<name>.old". Blocking: call it on the blocking pool.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::ssh::hostkeys {

// Turns the file's old text into its new text.
using KnownHostsRewrite = std::function<std::string(std::string_view old_text)>;

// Reads the file, rewrites its text and, when the text changed, writes it through a temporary
// file "<name>.<11 to 16 lower-case hex digits>" created new in the same folder (with the file's
// mode), refreshes the backup "<name>.old" (a hard link to the current file, or a copy where
// linking fails) and renames the temporary file over the file. True when the file was replaced,
// false when the text did not change (then nothing is written). An I/O error of the failing
// step otherwise (Errc::not_found when the file does not exist); the temporary file is removed,
// and the file itself is untouched.
Result<bool> replace_known_hosts_file(const std::filesystem::path& path, const KnownHostsRewrite& rewrite);

}  // namespace quorv::ssh::hostkeys
