// Where the application keeps its data on this machine.
#pragma once

#include <filesystem>
#include <system_error>

namespace quorv {

// The application identifier that names the data directory.
inline constexpr const char* kAppIdentifier = "com.quorv.app";

// The data directory: $XDG_DATA_HOME (default $HOME/.local/share) joined with "com.quorv.app";
// "./com.quorv.app" when no absolute base folder can be found. Never fails and never creates
// the folder.
std::filesystem::path app_data_dir();

// Creates `dir` (with any missing parents) and makes it the owner's alone (0700), also when it
// was there already: the data folder and the folders in it hold logs, tools and secrets. The
// error of the step that failed; callers that can go on without the folder may ignore it.
std::error_code make_private_dir(const std::filesystem::path& dir);

// Creates the folders of `dir` that are missing, each the owner's alone (0700) from the moment it
// exists; folders that are there already keep their mode (a folder the user chose is not changed).
std::error_code create_private_dirs(const std::filesystem::path& dir);

}  // namespace quorv
