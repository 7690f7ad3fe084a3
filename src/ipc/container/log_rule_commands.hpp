// The saved log rules of a container host or cluster: reading an owner's rules and replacing them.
// Neither checks the Containers switch, so rules can be read and changed while it is off.
#pragma once

#include <boost/describe/class.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "ipc/container/frame.hpp"
#include "records/container_log_records.hpp"
#include "records/traits.hpp"

namespace quorv::ipc::container_cmd {

struct LogRulesArgs {
    std::string owner;
};
BOOST_DESCRIBE_STRUCT(LogRulesArgs, (), (owner))

struct LogRulesSaveArgs {
    std::string owner;
    std::vector<records::LogRule> rules;
};
BOOST_DESCRIBE_STRUCT(LogRulesSaveArgs, (), (owner, rules))

// The owner's saved rules in their saved order; none saved (or an id that names nothing): [].
Task<std::vector<records::LogRule>> devops_log_rules(state::AppState& state, LogRulesArgs& args);

// Replaces the owner's rules, stored exactly as sent once every rule passes the checks (at most
// 200 rules, each with 1 to 8 usable paths); an empty list removes them. The checks run before any
// lock; the owner must be a saved host or cluster ("That host is no longer saved").
Task<void> devops_log_rules_save(state::AppState& state, LogRulesSaveArgs& args);

}  // namespace quorv::ipc::container_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::container_cmd::LogRulesArgs> {
    static constexpr std::string_view name = "DevopsLogRulesArgs";
};
template <>
struct record_traits<ipc::container_cmd::LogRulesSaveArgs> {
    static constexpr std::string_view name = "DevopsLogRulesSaveArgs";
};
}  // namespace quorv::records
