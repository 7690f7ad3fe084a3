// Saved log rules: the check a list of rules passes before it is stored (kept as given), which rules
// apply to a container or pod, their paths with the target's names filled in, the label a choice
// is shown with, and remembering or forgetting one rule in a list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/container_log_records.hpp"

namespace quorv::container {

inline constexpr std::size_t kMaxLogRules = 200;

// At most 200 rules, each with paths that pass check_file_paths; the first failure's text.
Status check_log_rules(const std::vector<records::LogRule>& rules);

// What a log is read from: a container (with its compose project and service when it has them) or
// a container of a pod (with its namespace).
struct LogTarget {
    std::string name;  // the container's (or pod's) name
    std::optional<std::string> project;
    std::optional<std::string> service;
    std::optional<std::string> namespace_;
    std::optional<std::string> container;  // a pod's container
};

bool rule_applies(const records::LogScope& scope, const LogTarget& target);

// `path` with {service} (the service, else the container, else the name), {project}, {container}
// (the container, else the name) and {namespace} filled in; an unknown value fills in as nothing.
std::string expand_rule_path(std::string_view path, const LogTarget& target);

// One set of files offered for a target.
struct LogChoice {
    std::string label;
    std::vector<std::string> paths;
    bool operator==(const LogChoice&) const = default;
};

// The rules that apply to `target`, container rules first, then service and pod container rules,
// then host rules (each kind in saved order), with their paths expanded; a list of paths already
// offered is not offered again.
std::vector<LogChoice> log_choices(const std::vector<records::LogRule>& rules, const LogTarget& target);

// The rule's label, else its files' names: "a", "a + b", or "a + 2 more".
std::string choice_label(const std::optional<std::string>& label, const std::vector<std::string>& paths);

// Paths made general for a host rule: the service's name (else the container's), when it is at
// least two characters long, becomes {service}.
std::vector<std::string> generalise_host_paths(const std::vector<std::string>& paths,
                                               const LogTarget& target);

// Adds `rule`, replacing a rule with the same scope and paths in place.
void remember_rule(std::vector<records::LogRule>& rules, records::LogRule rule);
// Removes every rule with that scope and those paths; whether one was removed.
bool forget_rule(std::vector<records::LogRule>& rules, const records::LogScope& scope,
                 const std::vector<std::string>& paths);

}  // namespace quorv::container
