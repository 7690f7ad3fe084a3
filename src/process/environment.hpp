// The environment a child is started with, as "NAME=value" texts, and the program lookup over a
// PATH value. Nothing here reads or changes the process's own environment except `current`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::process {

// "NAME=value" entries, one per name.
using Environment = std::vector<std::string>;

// A copy of the process's environment now, without the web processes' settings
// (platform/web_heap.hpp), which is the program's own.
Environment current_environment();

// The value of `name`, or nullopt when the environment has no entry for it.
std::optional<std::string> environment_value(const Environment& env, std::string_view name);
// Sets `name` to `value`, replacing an entry of that name or adding one.
void set_environment_value(Environment& env, std::string_view name, std::string_view value);

// The entries of a PATH value, split at ':' (an empty entry is the current folder, as for a shell).
std::vector<std::string> path_entries(std::string_view path);
// Whether `folder` is one of the entries of `path`, compared whole.
bool path_has_entry(std::string_view path, std::string_view folder);

// The first executable regular file named `name` in the folders of `path`; a name holding '/' is
// taken as it is when it names an executable file.
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view path);

}  // namespace quorv::process
