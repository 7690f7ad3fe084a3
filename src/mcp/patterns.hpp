// The regular expressions of the MCP server (redaction, secret prompts, agents' own rules) on RE2,
// linear-time whatever the text holds. RE2's "\s" and "\S" are ASCII: `unicode_pattern` rewrites
// them as Unicode white-space classes. RE2's "\b" stays ASCII: beside a non-ASCII letter it sees a
// boundary that a Unicode engine would not, so a pattern matches more (redaction masks more, the
// gate refuses more), never less.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string>
#include <string_view>

namespace quorv::mcp {

// `pattern` with "\s" and "\S" (inside and outside classes) as Unicode white space.
std::string unicode_pattern(std::string_view pattern);

// Compiles `pattern` (through unicode_pattern); null when it does not compile.
std::unique_ptr<RE2> compile_pattern(std::string_view pattern);

// Compiles a built-in pattern; stops the process with `defect` when it does not compile.
std::unique_ptr<RE2> compile_builtin(std::string_view pattern, const char* defect);

// Whether `re` matches anywhere in `text`.
bool found_in(const RE2& re, std::string_view text);

}  // namespace quorv::mcp
