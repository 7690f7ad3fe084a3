// The container commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/container/commands.hpp"
#include "ipc/container/host_commands.hpp"
#include "ipc/container/log_rule_commands.hpp"
#include "ipc/container/open_commands.hpp"

namespace quorv::ipc::container_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&ctr_close>("ctr_close", Effect::changes),
    // Saved hosts, opening engines and saved log rules.
    task<&ctr_hosts>("ctr_hosts", Effect::changes_nothing),
    task<&ctr_host_save>("ctr_host_save", Effect::changes),
    task<&ctr_host_delete>("ctr_host_delete", Effect::changes),
    task<&ctr_open>("ctr_open", Effect::changes),
    task<&ctr_open_live>("ctr_open_live", Effect::changes),
    task<&devops_log_rules>("devops_log_rules", Effect::changes_nothing),
    task<&devops_log_rules_save>("devops_log_rules_save", Effect::changes),
};

}  // namespace quorv::ipc::container_cmd
