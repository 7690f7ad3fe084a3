// Files inside a project folder, as the OpenTofu and Ansible file views use them. A file name is
// relative to the folder: an empty name, a control character (NUL and line feeds among them), an absolute
// name (a leading separator or a drive), a ".." component, or a name that reaches outside the folder through
// a symbolic link is refused before anything is touched. A replacing write goes to a temporary file beside
// the target that is then renamed over it, so a failed write leaves the earlier file whole. System failures
// read "<the system's text> (os error <n>)".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.hpp"

namespace quorv::projectfs {

// "<message> (os error <n>)".
std::string io_error_text(const std::error_code& ec);

// The folder of a stored project `path` ("." for the empty path).
std::filesystem::path project_folder(const std::string& project_dir);

// The path of `filename` inside the project folder (links resolved), or why it may not be used (a
// short sentence, kind `refused`).
Result<std::filesystem::path> project_file_path(const std::string& project_dir, std::string_view filename);

// A project's name goes into the comment line of its starter files: it holds no control character
// and no character that a reader takes as a line break (a sentence naming the name otherwise).
Status check_project_name(std::string_view name);

// The whole file as UTF-8 text; a file that is not gives "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Replaces or creates the file with `content` through a temporary file; an existing file keeps its
// permission bits, a new one gets 0644. No folder is made.
Status replace_file(const std::filesystem::path& path, std::string_view content);

// Creates the file `path` with `content`; fails when anything of that name exists (a link too).
Status write_new_file(const std::filesystem::path& path, std::string_view content, unsigned mode = 0644);

}  // namespace quorv::projectfs
