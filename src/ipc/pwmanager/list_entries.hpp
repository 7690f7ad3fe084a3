// The password-manager listing, test and status commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/pwmanager/list_commands.hpp"

namespace quorv::ipc::pwmanager_cmd {

inline constexpr CommandEntry kListEntries[] = {
    task<&pwmanager_list>("pwmanager_list", Effect::changes_nothing),
    task<&pwmanager_test>("pwmanager_test", Effect::changes_nothing),
    task<&pwmanager_status>("pwmanager_status", Effect::changes_nothing),
};

}  // namespace quorv::ipc::pwmanager_cmd
