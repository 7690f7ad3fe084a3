// The OpenSSH configuration commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/sshconfig/commands.hpp"

namespace quorv::ipc::sshconfig_cmd {

// The three are tasks rather than inline commands because they suspend while their file reading
// runs on the blocking pool.
inline constexpr CommandEntry kEntries[] = {
    task<&sshconfig_scan>("sshconfig_scan", Effect::changes_nothing),
    task<&sshconfig_exists>("sshconfig_exists", Effect::changes_nothing),
    task<&ssh_options_report>("ssh_options_report", Effect::changes_nothing),
};

}  // namespace quorv::ipc::sshconfig_cmd
