// Request targets built from words the user or a server chose (ids, names, filters): each word is
// percent-encoded so that it stays one path segment or one query value, whatever it holds.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorv::net {

// `word` as one path segment: ASCII letters, digits, "-", ".", "_", "~", ":" and "@" stay, every
// other byte becomes %XX (upper-case hex), so "/", "?", "#" and "%" cannot end or split the segment.
// A segment of only dots ("." or "..") is written %2E..., so no server takes it as a step up.
std::string encode_path_segment(std::string_view word);

// `value` as one query name or value: ASCII letters, digits, "-", ".", "_" and "~" stay, every other
// byte becomes %XX (a blank too: %20, never "+").
std::string encode_query_value(std::string_view value);

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// `path` (already encoded) followed by "?name=value&..." with each name and value encoded; `path`
// alone when `query` is empty.
std::string make_target(std::string path, const QueryParams& query);

}  // namespace quorv::net
