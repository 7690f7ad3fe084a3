/*
 * Stores one value per keyword in a map and answers lookups on it. The readers go through find, so
 * an unset keyword gives null, none or an empty span, never an error. Views and pointers they
 * return refer to the stored value, so replacing or erasing that keyword invalidates them.
 */
#include "ssh/sshconf/resolved_config.hpp"

namespace quorv::ssh::sshconf {

// Replaces the whole value, so a line number stored earlier goes back to 0.
void ResolvedConfig::set(Keyword keyword, std::vector<std::string> args, std::string origin) {
    values_.insert_or_assign(keyword, ConfigValue{std::move(args), std::move(origin)});
}

bool ResolvedConfig::insert(Keyword keyword, std::vector<std::string> args, std::string origin,
                            unsigned line) {
    // try_emplace leaves an existing value untouched, even one without arguments; `second` tells
    // whether the new one went in.
    return values_.try_emplace(keyword, ConfigValue{std::move(args), std::move(origin), line}).second;
}

const ConfigValue* ResolvedConfig::find(Keyword keyword) const {
    const auto it = values_.find(keyword);
    return it == values_.end() ? nullptr : &it->second;
}

bool ResolvedConfig::has(Keyword keyword) const {
    const ConfigValue* value = find(keyword);
    return value != nullptr && !value->args.empty();
}

std::optional<std::string_view> ResolvedConfig::first(Keyword keyword) const {
    const ConfigValue* value = find(keyword);
    if (value == nullptr || value->args.empty()) return std::nullopt;
    return std::string_view(value->args[0]);
}

std::optional<std::string_view> ResolvedConfig::second(Keyword keyword) const {
    const ConfigValue* value = find(keyword);
    if (value == nullptr || value->args.size() < 2) return std::nullopt;
    return std::string_view(value->args[1]);
}

std::span<const std::string> ResolvedConfig::all(Keyword keyword) const {
    const ConfigValue* value = find(keyword);
    if (value == nullptr) return {};
    return value->args;
}

bool ResolvedConfig::from_command_line(Keyword keyword) const {
    const ConfigValue* value = find(keyword);
    return value != nullptr && value->origin == command_line_origin;
}

}  // namespace quorv::ssh::sshconf
