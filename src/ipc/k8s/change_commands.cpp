/*
 * Reads one object's YAML from an open cluster and carries out the changes to objects: replace,
 * delete, scale and restart. The changing commands get their cluster through one guard that
 * refuses read-only clusters, while the YAML read goes straight to the plain lookup. After that,
 * each command makes a single k8s:: call and passes its failure on unchanged.
 */
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "ipc/k8s/commands.hpp"
#include "k8s/changes.hpp"
#include "logging/log.hpp"

namespace quorv::ipc::k8s_cmd {

namespace {

// The open cluster under `key`, when it takes changes.
Task<std::shared_ptr<const k8s::OpenCluster>> writable_cluster(state::AppState& state, std::string_view key) {
    // The lookup comes first, so an unknown key is told as not connected and never as read-only.
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, key));
    // Refusing here means a caller's co_await fails before its own request is made; a new changing
    // command must go through this function to be covered.
    if (open->read_only) co_return make_error(Errc::refused, std::string(k8s::kReadOnly));
    co_return open;
}

// An empty namespace counts as none.
std::optional<std::string> given_namespace(const std::optional<std::string>& ns) {
    return ns && !ns->empty() ? ns : std::nullopt;
}

}  // namespace

// Takes the plain lookup, so a read-only cluster can still show its documents.
Task<std::string> k8s_get_yaml(state::AppState& state, DeleteArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await find_open_cluster(state, args.key));
    co_return co_await k8s::get_object_yaml(*open->client, args.kind, given_namespace(args.ns), args.name);
}

Task<void> k8s_replace_yaml(state::AppState& state, ReplaceArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await writable_cluster(state, args.key));
    // args.yaml is moved from here and must not be read afterwards; kind and key stay usable for
    // the log line.
    QUORV_CO_CHECK(co_await k8s::replace_object_yaml(*open->client, args.kind, given_namespace(args.ns),
                                                     args.name, std::move(args.yaml)));
    // Reached only after a successful replace; it logs the kind and the cluster key, not the
    // object's name or text.
    QLOG_INFO(kLogTarget, "Replaced a {} on cluster {}", k8s::kind_api(args.kind).name, args.key);
    co_return ok_status();
}

Task<void> k8s_delete(state::AppState& state, DeleteArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await writable_cluster(state, args.key));
    QUORV_CO_CHECK(
        co_await k8s::delete_object(*open->client, args.kind, given_namespace(args.ns), args.name));
    QLOG_INFO(kLogTarget, "Deleted a {} on cluster {}", k8s::kind_api(args.kind).name, args.key);
    co_return ok_status();
}

Task<void> k8s_scale(state::AppState& state, ScaleArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await writable_cluster(state, args.key));
    co_return co_await k8s::scale_object(*open->client, args.kind, args.ns, args.name, args.replicas);
}

Task<void> k8s_restart(state::AppState& state, RestartArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<const k8s::OpenCluster> open, co_await writable_cluster(state, args.key));
    // The time is read after the guard has passed and handed over, so restart_object gets its
    // moment as an argument.
    const auto now = std::chrono::system_clock::now();
    co_return co_await k8s::restart_object(*open->client, args.kind, args.ns, args.name, now);
}

}  // namespace quorv::ipc::k8s_cmd
