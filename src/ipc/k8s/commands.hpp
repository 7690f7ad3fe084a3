// The Kubernetes commands: saved clusters and the contexts of a kubeconfig text, opening and
// closing clusters, and browsing an open cluster. Every command but k8s_close first checks the
// Kubernetes switch ("Kubernetes is turned off. Turn it on in Settings → DevOps.").
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "dispatch/json_of.hpp"
#include "k8s/cluster_record.hpp"
#include "k8s/helm_release.hpp"
#include "k8s/helm_run.hpp"
#include "k8s/kinds.hpp"
#include "k8s/registry.hpp"
#include "k8s/rows.hpp"
#include "records/container_log_records.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::k8s_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::k8s_commands";

struct ContextsArgs {
    std::string yaml;
};
BOOST_DESCRIBE_STRUCT(ContextsArgs, (), (yaml))

struct ClusterSaveArgs {
    std::string id;
    std::string name;
    std::optional<std::string> yaml;
    std::string context;
    sessions::Route route;
    records::Environment environment = records::Environment::none;
    bool readOnly = false;
    std::optional<std::string> ns;
};
BOOST_DESCRIBE_STRUCT(ClusterSaveArgs, (), (id, name, yaml, context, route, environment, readOnly, ns))

struct ClusterIdArgs {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(ClusterIdArgs, (), (id))

struct OpenArgs {
    std::string clusterId;
};
BOOST_DESCRIBE_STRUCT(OpenArgs, (), (clusterId))

struct KeyArgs {
    std::string key;
};
BOOST_DESCRIBE_STRUCT(KeyArgs, (), (key))

struct ListArgs {
    std::string key;
    std::optional<std::string> ns;
};
BOOST_DESCRIBE_STRUCT(ListArgs, (), (key, ns))

struct ObjectsArgs {
    std::string key;
    k8s::Kind kind = k8s::Kind::Pod;
    std::optional<std::string> ns;
};
BOOST_DESCRIBE_STRUCT(ObjectsArgs, (), (key, kind, ns))

struct DeleteArgs {
    std::string key;
    k8s::Kind kind = k8s::Kind::Pod;
    std::optional<std::string> ns;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(DeleteArgs, (), (key, kind, ns, name))

struct ReplaceArgs {
    std::string key;
    k8s::Kind kind = k8s::Kind::Pod;
    std::optional<std::string> ns;
    std::string name;
    std::string yaml;
};
BOOST_DESCRIBE_STRUCT(ReplaceArgs, (), (key, kind, ns, name, yaml))

struct ScaleArgs {
    std::string key;
    k8s::Kind kind = k8s::Kind::Deployment;
    std::string ns;
    std::string name;
    std::int32_t replicas = 0;
};
BOOST_DESCRIBE_STRUCT(ScaleArgs, (), (key, kind, ns, name, replicas))

struct RestartArgs {
    std::string key;
    k8s::Kind kind = k8s::Kind::Deployment;
    std::string ns;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(RestartArgs, (), (key, kind, ns, name))

struct LogsArgs {
    std::string key;
    std::string ns;
    std::string pod;
    std::optional<std::string> container;
    std::string streamId;
    std::optional<std::int64_t> tail;
    std::optional<records::LogView> view;
};
BOOST_DESCRIBE_STRUCT(LogsArgs, (), (key, ns, pod, container, streamId, tail, view))

struct LogFilesArgs {
    std::string key;
    std::string ns;
    std::string pod;
    std::optional<std::string> container;
};
BOOST_DESCRIBE_STRUCT(LogFilesArgs, (), (key, ns, pod, container))

struct LogsFilesArgs {
    std::string key;
    std::string ns;
    std::string pod;
    std::optional<std::string> container;
    std::string streamId;
    std::vector<std::string> paths;
    std::optional<std::uint32_t> lines;
};
BOOST_DESCRIBE_STRUCT(LogsFilesArgs, (), (key, ns, pod, container, streamId, paths, lines))

struct HelmHistoryArgs {
    std::string key;
    std::string ns;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(HelmHistoryArgs, (), (key, ns, name))

struct HelmDetailArgs {
    std::string key;
    std::string ns;
    std::string name;
    std::int32_t revision = 0;
};
BOOST_DESCRIBE_STRUCT(HelmDetailArgs, (), (key, ns, name, revision))

struct HelmRunArgs {
    std::string clusterId;
    k8s::HelmAction action = k8s::HelmAction::rollback;
    std::string ns;
    std::string name;
    std::optional<std::int32_t> revision;
};
BOOST_DESCRIBE_STRUCT(HelmRunArgs, (), (clusterId, action, ns, name, revision))

struct StreamIdArgs {
    std::string streamId;
};
BOOST_DESCRIBE_STRUCT(StreamIdArgs, (), (streamId))

// The answer of k8s_open.
struct K8sConnection {
    std::string key;
    std::string version;
    std::string ns;
    bool readOnly = false;
};
BOOST_DESCRIBE_STRUCT(K8sConnection, (), (key, version, ns, readOnly))

// Passes while the Kubernetes switch is on.
Status kubernetes_on(state::AppState& state);
runtime::Mutex<k8s::KubeRegistry>& kube_registry(state::AppState& state);
// The switch check, then the open cluster under `key` (a reference of the caller's own) or "Not
// connected to that cluster; open it again.".
Task<std::shared_ptr<const k8s::OpenCluster>> find_open_cluster(state::AppState& state, std::string_view key);
// A copy of the saved cluster, or "That cluster is no longer saved".
Task<k8s::Cluster> load_saved_cluster(state::AppState& state, std::string_view id);

// Saved clusters and contexts.
Result<k8s::KubeContexts> k8s_contexts(state::AppState& state, ContextsArgs& args);
Task<std::vector<k8s::ClusterView>> k8s_clusters(state::AppState& state);
Task<k8s::ClusterView> k8s_cluster_save(state::AppState& state, ClusterSaveArgs& args);
Task<void> k8s_cluster_delete(state::AppState& state, ClusterIdArgs& args);

// Opening and closing.
Task<K8sConnection> k8s_open(state::AppState& state, OpenArgs& args);
Task<void> k8s_close(state::AppState& state, KeyArgs& args);

// Browsing. The rows are written here, so that a large list's memory is given back to the system
// before the reply goes out.
Task<dispatch::JsonOf<std::vector<std::string>>> k8s_namespaces(state::AppState& state, KeyArgs& args);
Task<dispatch::JsonOf<std::vector<k8s::PodRow>>> k8s_pods(state::AppState& state, ListArgs& args);
Task<dispatch::JsonOf<std::vector<k8s::EventRow>>> k8s_events(state::AppState& state, ListArgs& args);
Task<dispatch::JsonOf<std::vector<k8s::WorkloadRow>>> k8s_workloads(state::AppState& state, ListArgs& args);
Task<dispatch::JsonOf<std::vector<k8s::ObjectRow>>> k8s_objects(state::AppState& state, ObjectsArgs& args);

// An object's document: read as YAML (no read-only guard), and replaced by an edited one.
Task<std::string> k8s_get_yaml(state::AppState& state, DeleteArgs& args);
Task<void> k8s_replace_yaml(state::AppState& state, ReplaceArgs& args);

// Pod logs on the page's stream channel `onData`: k8s_logs starts the stream under `streamId`
// (replacing the one there) and answers null at once; each log line arrives as one text chunk, a
// failure as an error notice (pod_log.hpp). k8s_logs_stop stops a stream of either kind (logs,
// followed files); it has no switch check and no failure.
Task<void> k8s_logs(dispatch::FrontendCall& call, state::AppState& state, LogsArgs& args);
Task<void> k8s_logs_stop(state::AppState& state, StreamIdArgs& args);
// The log files of a pod's container (a script run there with sh), at most 200 rows.
Task<std::vector<records::LogFileEntry>> k8s_log_files(state::AppState& state, LogFilesArgs& args);
// Checks the paths (before the switch and the cluster), then follows them in the container under
// `streamId` on `onData` (tail -F, or each shown once with cat in an image without tail).
Task<void> k8s_logs_files(dispatch::FrontendCall& call, state::AppState& state, LogsFilesArgs& args);

// Helm releases read from their Secrets (no helm needed): the newest revision of each (all
// namespaces for an absent or empty namespace), one release's history, one revision in full.
Task<std::vector<k8s::HelmRelease>> k8s_helm_releases(state::AppState& state, ListArgs& args);
Task<std::vector<k8s::HelmRelease>> k8s_helm_history(state::AppState& state, HelmHistoryArgs& args);
Task<k8s::HelmDetail> k8s_helm_detail(state::AppState& state, HelmDetailArgs& args);
// Rolls a release back or uninstalls it with helm, on this machine or on the SSH host of the saved
// cluster's route; answers helm's output. The switch, the saved cluster, the read-only guard and
// the command line's checks come first.
Task<std::string> k8s_helm_run(state::AppState& state, HelmRunArgs& args);

// Changes: the read-only guard first ("This cluster is read-only. Turn that off in its settings to
// make changes."), before anything is checked or sent.
Task<void> k8s_delete(state::AppState& state, DeleteArgs& args);
Task<void> k8s_scale(state::AppState& state, ScaleArgs& args);
Task<void> k8s_restart(state::AppState& state, RestartArgs& args);

}  // namespace quorv::ipc::k8s_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::k8s_cmd::ContextsArgs> {
    static constexpr std::string_view name = "K8sContextsArgs";
};
template <>
struct record_traits<ipc::k8s_cmd::ClusterSaveArgs> {
    static constexpr std::string_view name = "K8sClusterSaveArgs";
    static constexpr std::string_view defaults[] = {"yaml", "ns"};
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::ClusterIdArgs> {
    static constexpr std::string_view name = "K8sClusterIdArgs";
};
template <>
struct record_traits<ipc::k8s_cmd::OpenArgs> {
    static constexpr std::string_view name = "K8sOpenArgs";
};
template <>
struct record_traits<ipc::k8s_cmd::KeyArgs> {
    static constexpr std::string_view name = "K8sKeyArgs";
};
template <>
struct record_traits<ipc::k8s_cmd::ListArgs> {
    static constexpr std::string_view name = "K8sListArgs";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::ObjectsArgs> {
    static constexpr std::string_view name = "K8sObjectsArgs";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::DeleteArgs> {
    static constexpr std::string_view name = "K8sDeleteArgs";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::ReplaceArgs> {
    static constexpr std::string_view name = "K8sReplaceArgs";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::ScaleArgs> {
    static constexpr std::string_view name = "K8sScaleArgs";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::RestartArgs> {
    static constexpr std::string_view name = "K8sRestartArgs";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::LogsArgs> {
    static constexpr std::string_view name = "K8sLogsArgs";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::LogFilesArgs> {
    static constexpr std::string_view name = "K8sLogFilesArgs";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::LogsFilesArgs> {
    static constexpr std::string_view name = "K8sLogsFilesArgs";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::HelmHistoryArgs> {
    static constexpr std::string_view name = "K8sHelmHistoryArgs";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::HelmDetailArgs> {
    static constexpr std::string_view name = "K8sHelmDetailArgs";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::HelmRunArgs> {
    static constexpr std::string_view name = "K8sHelmRunArgs";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<ipc::k8s_cmd::StreamIdArgs> {
    static constexpr std::string_view name = "K8sStreamIdArgs";
};
template <>
struct record_traits<ipc::k8s_cmd::K8sConnection> {
    static constexpr std::string_view name = "K8sConnection";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
}  // namespace quorv::records
