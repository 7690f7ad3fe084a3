// Whether a file or folder could be replaced by anyone but the user or root: the check made on the
// passbolt program and its folders before the program is given the user's key.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace quorv::pwmanager {

// Fails when `path` (links followed) belongs to someone other than the user or root, or when anyone
// else may write it: a group or other write bit, or a POSIX access-ACL entry granting write (after
// the ACL mask) to another user or to a group. Default ACLs only pass to new files and do not
// count. `label` names the path in the message ("the CLI", "the CLI's folder"); messages begin
// with "Passbolt: ". Nothing is changed on disk.
Status check_not_writable_by_others(const std::filesystem::path& path, std::string_view label);

}  // namespace quorv::pwmanager
