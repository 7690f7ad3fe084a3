// YAML for an object's document, both ways, on the tree of manifest_tree.hpp.
//
// Writing: block style, two spaces a level, sequences under a key at the key's own column (as
// kubectl writes them). A string is written plain only when no YAML reader can take it for
// something else (a number, a boolean or null of YAML 1.2 or 1.1, a date, an indicator); otherwise
// it is double-quoted, or written as a literal block when it has several lines that a literal
// block holds exactly. Numbers are written as the server wrote them.
//
// Reading: one document; quoted and block scalars are strings; plain scalars follow YAML 1.2's
// core schema (null, true/false, integers in decimal, 0o octal and 0x hex, floats), so "on", "yes"
// and "no" stay strings; integers of any size stay exact; .inf and .nan have no JSON form and are
// refused, as are unknown tags, keys that are not scalars and repeated keys. Nesting deeper than
// kMaxManifestDepth and aliases expanding to more than kMaxAliasNodes nodes or kMaxAliasBytes bytes
// are refused. Every refusal reads "Not valid YAML: {what}".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "k8s/manifest_tree.hpp"

namespace quorv::k8s {

inline constexpr std::string_view kNotValidYaml = "Not valid YAML: ";
inline constexpr std::size_t kMaxAliasNodes = 1'000'000;
inline constexpr std::size_t kMaxAliasBytes = 16 * 1024 * 1024;

// The tree as one YAML document (no document markers), members in the tree's order.
std::string write_yaml(const ManifestNode& node);

// True when `text` must be quoted to read back as this string.
bool yaml_needs_quotes(std::string_view text);

// The one document of `text`. Failure: "Not valid YAML: …".
Result<ManifestNode> read_yaml(std::string_view text);

}  // namespace quorv::k8s
