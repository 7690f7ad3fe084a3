/*
 * Edits a child's environment in place: two variables switch colour off, and LC_ALL is written
 * only when the lookup through LC_ALL, LC_CTYPE and LANG ends without a UTF-8 name.
 */
#include "ansible/child_environment.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace quorv::ansible {

namespace {

// An empty value counts as unset, so LC_ALL="" lets the lookup go on to LC_CTYPE.
std::optional<std::string> set_value(const process::Environment& env, std::string_view name) {
    auto value = process::environment_value(env, name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

bool has_utf8_locale(const process::Environment& env) {
    std::optional<std::string> locale = set_value(env, "LC_ALL");
    if (!locale) locale = set_value(env, "LC_CTYPE");
    if (!locale) locale = set_value(env, "LANG");
    if (!locale) return false;
    std::string lower = *locale;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

void prepare_ansible_environment(process::Environment& env) {
    process::set_environment_value(env, "ANSIBLE_FORCE_COLOR", "0");
    process::set_environment_value(env, "ANSIBLE_NOCOLOR", "1");
    // LC_ALL outranks the other two, so LANG=de_DE.ISO-8859-1 may stay in place without taking
    // effect.
    if (!has_utf8_locale(env)) process::set_environment_value(env, "LC_ALL", "C.UTF-8");
}

}  // namespace quorv::ansible
