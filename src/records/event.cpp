/*
 * Builds and matches event names from a pattern that is either fixed or has one parameter in
 * braces. All three public functions rely on split, so they agree on what counts as a parameter.
 */
#include "records/event.hpp"

namespace quorv::records {

namespace {

struct Parts {
    std::string_view before;
    std::string_view after;
    bool parameter = false;
};

Parts split(std::string_view pattern) {
    const auto open = pattern.find('{');
    // Searched from the opening brace, so an earlier '}' is ignored.
    const auto close = open == std::string_view::npos ? open : pattern.find('}', open);
    if (close == std::string_view::npos) return {pattern, {}, false};
    return {pattern.substr(0, open), pattern.substr(close + 1), true};
}

}  // namespace

bool has_parameter(std::string_view pattern) {
    return split(pattern).parameter;
}

std::string event_name(std::string_view pattern, std::string_view parameter) {
    const Parts parts = split(pattern);
    if (!parts.parameter) return std::string(pattern);
    std::string name;
    name.reserve(parts.before.size() + parameter.size() + parts.after.size());
    name.append(parts.before).append(parameter).append(parts.after);
    return name;
}

bool name_fits(std::string_view pattern, std::string_view name) {
    const Parts parts = split(pattern);
    if (!parts.parameter) return name == pattern;
    // The length test stops prefix and suffix from overlapping: for "ab{x}ba", "aba" passes both
    // but is too short.
    return name.size() >= parts.before.size() + parts.after.size() && name.starts_with(parts.before) &&
           name.ends_with(parts.after);
}

}  // namespace quorv::records
