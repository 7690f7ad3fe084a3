// Folders of the user's desktop: the Documents and Downloads folders and the default session-log
// folder.
#pragma once

#include <filesystem>
#include <optional>

namespace quorv::platform {

// $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of user-dirs.dirs, else ~/Documents
// when it exists; none otherwise.
std::optional<std::filesystem::path> documents_dir();

// Where downloads go: $XDG_DOWNLOAD_DIR, else the XDG_DOWNLOAD_DIR line of user-dirs.dirs (what
// `xdg-user-dir DOWNLOAD` reads), else ~/Downloads when it exists, else the home folder; none
// without a home folder.
std::optional<std::filesystem::path> downloads_dir();

// The Documents folder joined with "Quorv Logs", or the logs folder of the data directory
// when there is no Documents folder. Never created here.
std::filesystem::path session_log_folder(const std::filesystem::path& data_dir);

}  // namespace quorv::platform
