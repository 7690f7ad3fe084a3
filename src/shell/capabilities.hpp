// Which window may call which shell plug-in command ("plugin:<plug-in>|<command>"): the resolved
// grant tables of the application's two capabilities, and the link opener's global URL scope.
// Application commands are not in these tables; every window may call them.
#pragma once

#include <string_view>

#include "core/result.hpp"

namespace quorv::shell {

// True when `label` matches the glob `pattern` ("*" stands for any run of characters).
bool window_pattern_matches(std::string_view pattern, std::string_view label);

// Accepts `key` from window `label`, or refuses it with "Command <key> not allowed by ACL".
Status check_plugin_permission(std::string_view key, std::string_view label);

// Number of command keys in the allowed table.
std::size_t allowed_command_count();

// The link opener's global scope: true when `url` matches "mailto:*", "tel:*", "http://*" or "https://*".
bool opener_url_allowed(std::string_view url);

}  // namespace quorv::shell
