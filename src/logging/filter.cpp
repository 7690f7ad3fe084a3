/*
 * Turns directive text into an ordered list and answers level questions from it. parse builds the
 * list and sorts it by target length, longest first; enabled relies on that order, since the first
 * directive that covers a target decides alone. from_env and from_value wrap parse so that the
 * caller gets a filter even when the text cannot be read.
 */
#include "logging/filter.hpp"

#include <algorithm>
#include <cstdlib>

namespace quorv::logging {

namespace {

std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == ':' || c == '-';
    });
}

// A prefix counts only at a "::" boundary: "a" covers "a::b", where "::b" is left over, but not
// "ab", where "b" is.
bool covers(std::string_view directive_target, std::string_view target) {
    if (directive_target.empty()) return true;
    if (target.size() < directive_target.size() ||
        target.substr(0, directive_target.size()) != directive_target)
        return false;
    auto rest = target.substr(directive_target.size());
    return rest.empty() || rest.substr(0, 2) == "::";
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view directives) {
    Filter filter;
    while (true) {
        auto comma = directives.find(',');
        auto item = trim(directives.substr(0, comma));
        // Empty items are skipped, so "info," reads like "info".
        if (!item.empty()) {
            Directive d;
            auto eq = item.find('=');
            if (eq == std::string_view::npos) {
                // A level name is tried first, so a target spelled like a level cannot be given
                // bare.
                if (auto level = parse_level_filter(item)) {
                    d = {std::string(), *level};
                } else if (valid_target(item)) {
                    d = {std::string(item), LevelFilter::Trace};
                } else {
                    return std::nullopt;
                }
            } else {
                auto target = trim(item.substr(0, eq));
                auto level = parse_level_filter(trim(item.substr(eq + 1)));
                if (!valid_target(target) || !level) return std::nullopt;
                d = {std::string(target), *level};
            }
            // A later directive for the same target replaces the earlier one.
            std::erase_if(filter.directives_, [&](const Directive& o) { return o.target == d.target; });
            filter.directives_.push_back(std::move(d));
        }
        if (comma == std::string_view::npos) break;
        directives.remove_prefix(comma + 1);
    }
    // Of two different targets that cover the same record, one is a prefix of the other, so length
    // alone ranks them; equal ones were removed above.
    std::stable_sort(
        filter.directives_.begin(), filter.directives_.end(),
        [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return filter;
}

Filter Filter::from_value(const char* value) {
    if (value && !trim(value).empty()) {
        if (auto parsed = parse(value)) return *std::move(parsed);
    }
    return *parse("info");
}

Filter Filter::from_env() {
    return from_value(std::getenv(kFilterVariable));
}

bool Filter::enabled(Level level, std::string_view target) const noexcept {
    // The first match ends the search even when it refuses: "info,a=off" drops errors from "a::b",
    // although "info" would admit them.
    for (const auto& d : directives_)
        if (covers(d.target, target)) return admits(d.level, level);
    return false;
}

// Relies on LevelFilter's values rising with verbosity. A filter without directives gives Off.
LevelFilter Filter::max_level() const noexcept {
    LevelFilter max = LevelFilter::Off;
    for (const auto& d : directives_)
        if (static_cast<int>(d.level) > static_cast<int>(max)) max = d.level;
    return max;
}

}  // namespace quorv::logging
