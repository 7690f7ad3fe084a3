// The Kubernetes commands' entries: each a name of ipc/catalog.hpp with its body and its effect.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/k8s/commands.hpp"

namespace quorv::ipc::k8s_cmd {

inline constexpr CommandEntry kEntries[] = {
    // Saved clusters and the contexts of a kubeconfig text.
    inline_command<&k8s_contexts>("k8s_contexts", Effect::changes_nothing),
    task<&k8s_clusters>("k8s_clusters", Effect::changes_nothing, Lane::quick),
    task<&k8s_cluster_save>("k8s_cluster_save", Effect::changes),
    task<&k8s_cluster_delete>("k8s_cluster_delete", Effect::changes),
    // Opening and closing.
    on_peer(task<&k8s_open>("k8s_open", Effect::changes), "clusterId"),
    task<&k8s_close>("k8s_close", Effect::changes, Lane::quick),
    // Browsing.
    on_peer(task<&k8s_namespaces>("k8s_namespaces", Effect::changes_nothing), "key"),
    on_peer(task<&k8s_pods>("k8s_pods", Effect::changes_nothing), "key"),
    on_peer(task<&k8s_events>("k8s_events", Effect::changes_nothing), "key"),
    on_peer(task<&k8s_workloads>("k8s_workloads", Effect::changes_nothing), "key"),
    on_peer(task<&k8s_objects>("k8s_objects", Effect::changes_nothing), "key"),
    // Pod logs and files on the page's stream channel, in the page's order per stream.
    task<&k8s_logs>("k8s_logs", Effect::changes, {"k8s_stream", "streamId"}),
    task<&k8s_logs_files>("k8s_logs_files", Effect::changes, {"k8s_stream", "streamId"}),
    task<&k8s_logs_stop>("k8s_logs_stop", Effect::changes, {"k8s_stream", "streamId"}),
    // Files inside a pod's container.
    on_peer(task<&k8s_log_files>("k8s_log_files", Effect::changes_nothing), "key"),
    // Helm releases and actions.
    on_peer(task<&k8s_helm_releases>("k8s_helm_releases", Effect::changes_nothing), "key"),
    on_peer(task<&k8s_helm_history>("k8s_helm_history", Effect::changes_nothing), "key"),
    on_peer(task<&k8s_helm_detail>("k8s_helm_detail", Effect::changes_nothing), "key"),
    on_peer(task<&k8s_helm_run>("k8s_helm_run", Effect::changes), "clusterId"),
    // Documents and changes.
    on_peer(task<&k8s_get_yaml>("k8s_get_yaml", Effect::changes_nothing), "key"),
    on_peer(task<&k8s_replace_yaml>("k8s_replace_yaml", Effect::changes), "key"),
    on_peer(task<&k8s_delete>("k8s_delete", Effect::changes), "key"),
    on_peer(task<&k8s_scale>("k8s_scale", Effect::changes), "key"),
    on_peer(task<&k8s_restart>("k8s_restart", Effect::changes), "key"),
};

}  // namespace quorv::ipc::k8s_cmd
