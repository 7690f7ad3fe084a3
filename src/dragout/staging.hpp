// Where files dragged out of the window wait on this computer. Remote files are fetched into
// "quorv-drag" inside the user's own temporary folder ($XDG_RUNTIME_DIR, else $TMPDIR, else /tmp),
// one sub-folder per connection and remote path, before the desktop's drag hands them on. A
// temporary folder may be shared with other users (/tmp), so the staging folder is made 0700 and
// one that is a link or belongs to someone else is refused rather than used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::dragout {

inline constexpr std::string_view kStagingFolderName = "quorv-drag";

// Reads one environment variable (tests pass their own).
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

// The user's temporary folder: $XDG_RUNTIME_DIR when it names an absolute folder, else $TMPDIR
// when it does, else /tmp.
std::filesystem::path user_temp_folder(const EnvLookup& env = process_env());

// Makes (mode 0700) or checks `<temp>/quorv-drag` and gives its path. A staging folder that is a
// symbolic link, not a folder, or not owned by this user is refused; one of ours whose mode lets
// others in is narrowed to 0700.
Result<std::filesystem::path> open_staging_folder(const std::filesystem::path& temp);

// Removes `<temp>/quorv-drag` with everything in it when it is ours (start-up clears what the
// last run left); a link or another user's folder is left alone. Never fails.
void remove_staging_folder(const std::filesystem::path& temp);

// The folder of one dragged file: the FNV-1a 32-bit hash of "<connection id> <remote path>" in
// eight lower-case hexadecimal digits.
std::string drag_folder_name(std::string_view connection_id, std::string_view remote_path);

// The local name of a dragged file: path separators, characters that other systems refuse,
// blanks and hyphens become "_"; leading dots become one "_"; at most 200 characters; "file"
// when nothing is left.
std::string drag_file_name(std::string_view name);

// Makes (mode 0700) or checks the file's own folder inside the staging folder and gives the
// path the file gets there. Refuses a link or a folder that is not ours, like the staging folder.
Result<std::filesystem::path> staged_file_path(const std::filesystem::path& staging,
                                               std::string_view connection_id, std::string_view remote_path,
                                               std::string_view name);

}  // namespace quorv::dragout
