// The setup steps that need no window: the drag staging folder, the data directory, and the
// tools folder first on PATH.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorv::shell {

// Removes "quorv-drag" in `temp_dir` with everything in it when it is this user's folder (a link
// or another user's folder is left alone); never creates it.
void remove_drag_staging_folder(const std::filesystem::path& temp_dir);
// Creates the data directory (a failure is ignored) and logs "App data dir: {}".
void prepare_data_dir(const std::filesystem::path& data_dir);
// The PATH value with `tools` first: "tools:old" with the old value's empty elements dropped,
// or just "tools" when there is nothing else.
std::string path_with_tools_first(const std::filesystem::path& tools, std::string_view old_path);
// Creates <data dir>/tools (failure ignored), puts it first on this process's PATH and logs
// "Tools directory added to PATH: {}".
void put_tools_first_on_path(const std::filesystem::path& data_dir);
// Raises this process's soft limit of open files to its hard limit (each page, connection and
// vault holds descriptors); a failure is logged and ignored.
void raise_open_file_limit();
// A path in quoted debug form: double quotes around it, backslashes and quotes escaped.
std::string debug_quoted(const std::filesystem::path& path);

}  // namespace quorv::shell
