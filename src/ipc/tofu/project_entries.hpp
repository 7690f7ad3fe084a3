// The OpenTofu project commands' entries: each a name of ipc/catalog.hpp with its body and its effect.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/tofu/project_commands.hpp"

namespace quorv::ipc::tofu_cmd {

// Builds a compile-time table that ties each project command's name to the coroutine that carries
// it out and to a flag telling whether it changes anything. The body is a template argument of
// task, so an undeclared one fails to compile, while the name is a plain string that must be kept
// equal to the function's name by hand. The flag is also set by hand: tofu_generate_hcl is marked
// changes_nothing, but tofu_write_generated_files is marked changes, and so is tofu_open_project.
// A new command needs its declaration in project_commands.hpp and a row here. Being inline, the
// table is one object however many sources include it.
inline constexpr CommandEntry kProjectEntries[] = {
    // Projects.
    task<&tofu_create_project>("tofu_create_project", Effect::changes),
    task<&tofu_list_projects>("tofu_list_projects", Effect::changes_nothing),
    task<&tofu_open_project>("tofu_open_project", Effect::changes),
    task<&tofu_delete_project>("tofu_delete_project", Effect::changes),
    // Sections.
    task<&tofu_update_providers>("tofu_update_providers", Effect::changes),
    task<&tofu_update_variables>("tofu_update_variables", Effect::changes),
    task<&tofu_update_environments>("tofu_update_environments", Effect::changes),
    task<&tofu_update_resources>("tofu_update_resources", Effect::changes),
    task<&tofu_update_outputs>("tofu_update_outputs", Effect::changes),
    task<&tofu_update_backend>("tofu_update_backend", Effect::changes),
    task<&tofu_update_encryption>("tofu_update_encryption", Effect::changes),
    task<&tofu_update_data_sources>("tofu_update_data_sources", Effect::changes),
    task<&tofu_update_locals>("tofu_update_locals", Effect::changes),
    task<&tofu_update_modules>("tofu_update_modules", Effect::changes),
    // Templates.
    task<&tofu_get_templates>("tofu_get_templates", Effect::changes_nothing),
    task<&tofu_apply_template>("tofu_apply_template", Effect::changes),
    // Files.
    task<&tofu_list_files>("tofu_list_files", Effect::changes_nothing),
    task<&tofu_read_file>("tofu_read_file", Effect::changes_nothing),
    task<&tofu_write_file>("tofu_write_file", Effect::changes),
    task<&tofu_generate_hcl>("tofu_generate_hcl", Effect::changes_nothing),
    task<&tofu_write_generated_files>("tofu_write_generated_files", Effect::changes),
    // Catalogues.
    task<&tofu_get_provider_catalog>("tofu_get_provider_catalog", Effect::changes_nothing),
    task<&tofu_get_resource_catalog>("tofu_get_resource_catalog", Effect::changes_nothing),
    task<&tofu_get_data_source_catalog>("tofu_get_data_source_catalog", Effect::changes_nothing),
    task<&tofu_get_backend_catalog>("tofu_get_backend_catalog", Effect::changes_nothing),
};

}  // namespace quorv::ipc::tofu_cmd
