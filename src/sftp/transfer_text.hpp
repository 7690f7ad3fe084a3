// Small texts of the transfers: trimming the host's error output, telling a refusal apart, and
// the name a path is shown under.
#pragma once

#include <string>
#include <string_view>

namespace quorv::sftp {

// `text` without white space at either end.
std::string trimmed(std::string_view text);
// True when the host's error text says that permission was denied.
bool says_permission_denied(std::string_view text);
// The last component of `path` ("/" and "\" both separate components; invalid UTF-8 replaced), or
// the whole path when it has none (a root, or a path ending in "..").
std::string display_name(std::string_view path);

}  // namespace quorv::sftp
