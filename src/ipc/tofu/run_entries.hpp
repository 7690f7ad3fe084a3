// The entries of the OpenTofu commands that run the tool, read what it leaves, draw the graph and
// manage the executables: each a name of ipc/catalog.hpp with its body and its effect.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/tofu/run_commands.hpp"

namespace quorv::ipc::tofu_cmd {

inline constexpr CommandEntry kRunEntries[] = {
    // Runs.
    task<&tofu_run_command>("tofu_run_command", Effect::changes),
    // One-shot runs.
    task<&tofu_state_list_resources>("tofu_state_list_resources", Effect::changes_nothing),
    task<&tofu_get_output_values>("tofu_get_output_values", Effect::changes_nothing),
    task<&tofu_workspace_list>("tofu_workspace_list", Effect::changes_nothing),
    task<&tofu_workspace_new>("tofu_workspace_new", Effect::changes),
    task<&tofu_workspace_select>("tofu_workspace_select", Effect::changes),
    task<&tofu_workspace_delete>("tofu_workspace_delete", Effect::changes),
    task<&tofu_fmt>("tofu_fmt", Effect::changes),
    task<&tofu_show_plan_json>("tofu_show_plan_json", Effect::changes_nothing),
    task<&tofu_discard_plan>("tofu_discard_plan", Effect::changes),
    // Provider schemas and the graph.
    task<&tofu_fetch_schema>("tofu_fetch_schema", Effect::changes_nothing),
    task<&tofu_get_cached_schema>("tofu_get_cached_schema", Effect::changes_nothing),
    task<&tofu_get_schema_resource_fields>("tofu_get_schema_resource_fields", Effect::changes_nothing),
    task<&tofu_get_dependency_graph>("tofu_get_dependency_graph", Effect::changes_nothing),
    // Executables.
    task<&tofu_binary_status>("tofu_binary_status", Effect::changes_nothing),
    task<&tofu_binary_pin>("tofu_binary_pin", Effect::changes),
    task<&tofu_binary_remove>("tofu_binary_remove", Effect::changes),
    task<&tofu_binary_install>("tofu_binary_install", Effect::changes),
};

}  // namespace quorv::ipc::tofu_cmd
