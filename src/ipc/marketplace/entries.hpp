// The plug-in marketplace's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/marketplace/commands.hpp"

namespace quorv::ipc::marketplace_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&marketplace_fetch>("marketplace_fetch", Effect::changes_nothing, Cancel::by_page),
    task<&marketplace_get_url>("marketplace_get_url", Effect::changes_nothing),
    task<&marketplace_set_url>("marketplace_set_url", Effect::changes),
    task<&marketplace_load_url>("marketplace_load_url", Effect::changes),
    task<&marketplace_reset_url>("marketplace_reset_url", Effect::changes),
    task<&marketplace_install>("marketplace_install", Effect::changes),
    task<&marketplace_uninstall>("marketplace_uninstall", Effect::changes),
};

}  // namespace quorv::ipc::marketplace_cmd
