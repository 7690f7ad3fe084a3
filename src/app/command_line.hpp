// What the command line asks for before the application starts: a question that is answered on
// standard output (help, version) ends the process without starting anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::app {

// The text that answers `--help` (or `-h`) or `--version` when one of them is among the
// arguments (the first argument, the program's path, is not read); nothing otherwise. The first
// such argument decides.
std::optional<std::string> command_line_answer(const std::vector<std::string>& args);

// The version line: "quorv <version>".
std::string version_text();

// The usage text, naming every option this program reads.
std::string help_text();

}  // namespace quorv::app
