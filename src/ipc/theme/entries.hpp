// The theme area's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/theme/commands.hpp"

namespace quorv::ipc::theme_cmd {

// Fetching the registry can be cancelled by the page, which fits the abandon flag its blocking
// call watches. Installing and uninstalling are the two entries marked as changing something.
inline constexpr CommandEntry kEntries[] = {
    task<&theme_default_registry_url>("theme_default_registry_url", Effect::changes_nothing),
    task<&theme_fetch_registry>("theme_fetch_registry", Effect::changes_nothing, Cancel::by_page),
    task<&theme_install>("theme_install", Effect::changes),
    task<&theme_list_installed>("theme_list_installed", Effect::changes_nothing, Lane::quick),
    task<&theme_uninstall>("theme_uninstall", Effect::changes),
};

}  // namespace quorv::ipc::theme_cmd
