// The recipe area's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/recipe/commands.hpp"

namespace quorv::ipc::recipe_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&recipe_list>("recipe_list", Effect::changes_nothing),
    task<&recipe_get>("recipe_get", Effect::changes_nothing),
    task<&recipe_preview>("recipe_preview", Effect::changes_nothing),
    task<&recipe_save>("recipe_save", Effect::changes),
    task<&recipe_delete>("recipe_delete", Effect::changes),
    task<&recipe_template>("recipe_template", Effect::changes_nothing),
    task<&recipe_prepare>("recipe_prepare", Effect::changes_nothing),
    task<&recipe_fetch_registry>("recipe_fetch_registry", Effect::changes_nothing, Cancel::by_page),
    task<&recipe_install>("recipe_install", Effect::changes),
    task<&recipe_registry_url>("recipe_registry_url", Effect::changes_nothing),
};

}  // namespace quorv::ipc::recipe_cmd
