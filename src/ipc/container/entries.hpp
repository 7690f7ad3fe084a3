// The container commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/container/action_commands.hpp"
#include "ipc/container/commands.hpp"
#include "ipc/container/compose_commands.hpp"
#include "ipc/container/file_commands.hpp"
#include "ipc/container/host_commands.hpp"
#include "ipc/container/list_commands.hpp"
#include "ipc/container/log_commands.hpp"
#include "ipc/container/log_rule_commands.hpp"
#include "ipc/container/open_commands.hpp"
#include "ipc/container/shell_command.hpp"

namespace quorv::ipc::container_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&ctr_close>("ctr_close", Effect::changes, Lane::quick),
    // Lists, inspect, actions, compose and the shell line.
    on_peer(task<&ctr_containers>("ctr_containers", Effect::changes_nothing, Cancel::by_page), "key"),
    on_peer(task<&ctr_images>("ctr_images", Effect::changes_nothing, Cancel::by_page), "key"),
    on_peer(task<&ctr_volumes>("ctr_volumes", Effect::changes_nothing, Cancel::by_page), "key"),
    on_peer(task<&ctr_networks>("ctr_networks", Effect::changes_nothing, Cancel::by_page), "key"),
    on_peer(task<&ctr_inspect>("ctr_inspect", Effect::changes_nothing, Cancel::by_page), "key"),
    on_peer(task<&ctr_act>("ctr_act", Effect::changes), "key"),
    on_peer(task<&ctr_remove>("ctr_remove", Effect::changes), "key"),
    on_peer(task<&ctr_projects>("ctr_projects", Effect::changes_nothing, Cancel::by_page), "key"),
    on_peer(task<&ctr_compose>("ctr_compose", Effect::changes), "key"),
    inline_command<&ctr_shell_command>("ctr_shell_command", Effect::changes_nothing),
    // Saved hosts, opening engines and saved log rules.
    task<&ctr_hosts>("ctr_hosts", Effect::changes_nothing, Lane::quick),
    task<&ctr_host_save>("ctr_host_save", Effect::changes),
    task<&ctr_host_delete>("ctr_host_delete", Effect::changes),
    inline_command<&ctr_podman_socket_suggestion>("ctr_podman_socket_suggestion", Effect::changes_nothing),
    // The page may give up an open that has not reached its engine yet.
    on_peer(task<&ctr_open>("ctr_open", Effect::changes, Cancel::before_change), "hostId"),
    on_peer(task<&ctr_open_live>("ctr_open_live", Effect::changes, Cancel::before_change), "connectionId"),
    task<&devops_log_rules>("devops_log_rules", Effect::changes_nothing),
    task<&devops_log_rules_save>("devops_log_rules_save", Effect::changes),
    // Files inside containers.
    on_peer(task<&ctr_log_files>("ctr_log_files", Effect::changes_nothing), "key"),
    // The calls of one stream id run in the page's order: a stop never overtakes its start.
    task<&ctr_logs>("ctr_logs", Effect::changes, {"ctr_stream", "streamId"}),
    task<&ctr_logs_files>("ctr_logs_files", Effect::changes, {"ctr_stream", "streamId"}),
    task<&ctr_logs_stop>("ctr_logs_stop", Effect::changes, {"ctr_stream", "streamId"}),
};

}  // namespace quorv::ipc::container_cmd
