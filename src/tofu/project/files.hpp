// The configuration files of a project directory, as the file view and the generated-files writer
// see them. A file name is relative to the project directory: absolute names, names with a root or
// drive, ".." components, and names that reach outside the directory through a symbolic link are
// refused before anything is touched. Writing goes to a temporary file beside the target and is
// renamed over it, so a failed write leaves the earlier file whole. Failures name the file as given,
// then the system's text with its error number ("No such file or directory (os error 2)").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/result.hpp"
#include "projectfs/project_files.hpp"

namespace quorv::tofu {

using projectfs::check_project_name;
using projectfs::io_error_text;
using projectfs::project_file_path;

// The names directly in the directory ending ".tf", ".tfvars" or ".tofu", in byte order. A
// directory that does not exist lists as empty; one that cannot be listed fails with
// "Failed to read directory: {}".
Result<std::vector<std::string>> list_config_files(const std::string& project_dir);

// The whole file as UTF-8 text ("Failed to read {}: {}").
Result<std::string> read_project_file(const std::string& project_dir, std::string_view filename);

// Whether `filename` may be written in the project directory ("Failed to write {}: {}" when not);
// nothing is touched.
Status check_project_file_name(const std::string& project_dir, std::string_view filename);

// Replaces or creates the file with `content` ("Failed to write {}: {}"); no directory is made.
Status write_project_file(const std::string& project_dir, std::string_view filename,
                          std::string_view content);

}  // namespace quorv::tofu
