// Algorithm-list values with the OpenSSH "+", "-" and "^" forms, the notes on weak algorithm names,
// and the approval of weakenings.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/sshconf/connection_options.hpp"
#include "ssh/sshconf/resolved_config.hpp"

namespace quorv::ssh::sshconf {

struct ModifiedList {
    std::vector<std::string> result;       // known names, in order, no repeats
    std::vector<std::string> unavailable;  // every other candidate (empty pieces too), no repeats

    bool operator==(const ModifiedList&) const = default;
};

// "^a,b": a, b, then the defaults. "-p,q": the defaults matching none of the glob patterns.
// "+a,b": the defaults, then a, b. Anything else: the listed names.
ModifiedList apply_algorithm_modifiers(std::string_view value, std::span<const std::string> defaults,
                                       std::span<const std::string> known);

// Why an algorithm name weakens a connection, or none.
std::optional<std::string_view> weakness_reason(std::string_view name);

// True when the session's own lines are trusted and the value comes from them, or when the user
// accepted the text "<Keyword> <value>" (compared byte for byte).
bool is_weakening_accepted(const ConnectionOptions& options, const ResolvedConfig& config, Keyword keyword,
                           std::string_view value);

void record_weakening(ConnectionOptions& options, Keyword keyword, std::string value, std::string reason,
                      bool accepted);

// The list procedure for an algorithm option: none when the option is absent, or when nothing is
// left (recorded as not used, with the reason); else the names to use. Weak names that are not
// defaults wait for acceptance; the applied entry notes the waiting and the unavailable names.
// `unavailable`, when given, receives the listed names outside `known`.
std::optional<std::vector<std::string>> apply_name_list_option(
    ConnectionOptions& options, const ResolvedConfig& config, Keyword keyword,
    std::span<const std::string> known, std::span<const std::string> defaults,
    std::vector<std::string>* unavailable = nullptr);

}  // namespace quorv::ssh::sshconf
