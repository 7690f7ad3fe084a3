// The Ansible commands' entries: each a name of ipc/catalog.hpp with its body and its effect.
#pragma once

#include "ipc/ansible/commands.hpp"
#include "ipc/command_entry.hpp"

namespace quorv::ipc::ansible_cmd {

inline constexpr CommandEntry kEntries[] = {
    // Projects.
    task<&ansible_list_projects>("ansible_list_projects", Effect::changes_nothing),
    task<&ansible_create_project>("ansible_create_project", Effect::changes),
    task<&ansible_open_project>("ansible_open_project", Effect::changes),
    task<&ansible_update_inventory>("ansible_update_inventory", Effect::changes),
    task<&ansible_delete_project>("ansible_delete_project", Effect::changes),
    // Files and inventory.
    task<&ansible_list_files>("ansible_list_files", Effect::changes_nothing),
    task<&ansible_read_file>("ansible_read_file", Effect::changes_nothing),
    task<&ansible_write_file>("ansible_write_file", Effect::changes),
    task<&ansible_generate_inventory>("ansible_generate_inventory", Effect::changes_nothing),
    task<&ansible_write_inventory>("ansible_write_inventory", Effect::changes),
    // Roles, collections and vault files.
    task<&ansible_list_roles>("ansible_list_roles", Effect::changes_nothing),
    task<&ansible_list_collections>("ansible_list_collections", Effect::changes_nothing),
    task<&ansible_vault_view>("ansible_vault_view", Effect::changes_nothing),
    // Runs.
    task<&ansible_run_command>("ansible_run_command", Effect::changes),
    // Engines.
    task<&ansible_engines>("ansible_engines", Effect::changes_nothing),
    task<&ansible_remote_engine>("ansible_remote_engine", Effect::changes_nothing),
};

}  // namespace quorv::ipc::ansible_cmd
