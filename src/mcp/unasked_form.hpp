// The text Quorv types for a command that goes to a shell without asking the user: every simple
// command's name behind `command`, so that bash, dash, zsh and fish run the program the gate
// checked and not an alias or a function of the same name that the user's start-up files or the
// user defined (`command ls /etc`). Only words all four shells read alike are rewritten: plain
// words (letters, digits and ._/=:,@%+- with "~" only at a word's start), words quoted whole
// ('…' without a backslash, "…" without $, a backquote, a backslash or !), the redirections
// `>`, `>>` and `<` before such a word, and the separators `&&`, `||`, `|` and `;` as words of
// their own. Each command's first word must be a plain name (no "=", not an option, no shell
// keyword). Anything else has no such form and is asked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorv::mcp {

std::optional<std::string> unasked_form(std::string_view command);

}  // namespace quorv::mcp
