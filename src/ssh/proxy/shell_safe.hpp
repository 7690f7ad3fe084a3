// The one rule for values that are put into a command line a shell will read (the ProxyCommand
// and LocalCommand tokens for host and user names): a value is refused when it holds a character
// a POSIX shell treats specially, a control character, or starts with "-" (it would be read as an
// option of the command). Refusing, never quoting, keeps what the user wrote in the template the
// only thing that decides what the command does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorv::ssh::proxy {

// Why `value` may not be put into a shell command line ("the character '&'", "a control character
// (0x0A)", "a leading '-'"), or nothing when it is safe.
std::optional<std::string> shell_unsafe_reason(std::string_view value);

}  // namespace quorv::ssh::proxy
