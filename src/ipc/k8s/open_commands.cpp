#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "devops/store.hpp"
#include "ipc/k8s/commands.hpp"
#include "ipc/k8s/store.hpp"
#include "k8s/open_client.hpp"
#include "logging/log.hpp"
#include "state/ssh_env.hpp"
#include "tunnel/route_port.hpp"

namespace quorv::ipc::k8s_cmd {

namespace asio = boost::asio;

namespace {

// Sets `lastUsedAt` on the cluster as it is stored now: a save that finished while the cluster was
// being opened is kept, and a cluster deleted meanwhile is not brought back. The outcome is ignored.
asio::awaitable<void> record_use(state::AppState& state, const std::string& id) {
    auto vault = co_await state.vault_lock->lock();
    auto cache = co_await devops_cache(state).lock();
    if (!co_await devops::list_devops_entries(*cache, vault->manager)) co_return;
    std::optional<k8s::Cluster> stored = saved_cluster(*cache, id);
    if (!stored) co_return;
    stored->lastUsedAt = devops::now_millis();
    (void)co_await save_cluster_entry(*cache, vault->manager, *stored);
}

}  // namespace

Task<K8sConnection> k8s_open(state::AppState& state, OpenArgs& args) {
    QUORV_CO_CHECK(kubernetes_on(state));
    QUORV_CO_TRY(k8s::Cluster cluster, co_await load_saved_cluster(state, args.clusterId));
    QUORV_CO_TRY(k8s::KubeContexts contexts, k8s::read_kube_contexts(cluster.kubeconfig));
    const k8s::ContextRow* row = nullptr;
    for (const k8s::ContextRow& candidate : contexts.contexts) {
        if (candidate.name != cluster.context) continue;
        row = &candidate;
        break;
    }
    if (row == nullptr) co_return make_error(Errc::not_found, "No context called " + cluster.context);

    std::shared_ptr<tunnel::RouteTunnel> tunnel;
    if (!std::holds_alternative<sessions::Route::Direct>(cluster.route.value)) {
        QUORV_CO_TRY(k8s::HostPort target, k8s::parse_server_address(row->server));
        std::optional<std::string> no_context;
        QUORV_CO_TRY(std::unique_ptr<tunnel::RouteTunnel> opened,
                     co_await tunnel::open_tunnel_port(state::route_env(state), cluster.route,
                                                       std::move(no_context), target.host, target.port));
        tunnel = std::move(opened);
    }
    QUORV_CO_TRY(k8s::OpenCluster open,
                 co_await k8s::open_kube_client(cluster.kubeconfig, cluster.context, std::move(tunnel)));
    open.read_only = cluster.readOnly;
    K8sConnection answer{cluster.id, open.version, cluster.ns.value_or(open.default_namespace),
                         cluster.readOnly};

    std::shared_ptr<const k8s::OpenCluster> replaced;
    {
        auto shared = std::make_shared<const k8s::OpenCluster>(std::move(open));
        auto registry = co_await kube_registry(state).lock();
        replaced = k8s::take_cluster(*registry, cluster.id);
        registry->open_clusters.insert_or_assign(cluster.id, std::move(shared));
    }
    replaced.reset();
    co_await record_use(state, cluster.id);
    QLOG_INFO(kLogTarget, "Opened cluster {}", cluster.id);
    co_return answer;
}

Task<void> k8s_close(state::AppState& state, KeyArgs& args) {
    std::shared_ptr<const k8s::OpenCluster> dropped;
    {
        auto registry = co_await kube_registry(state).lock();
        dropped = k8s::take_cluster(*registry, args.key);
    }
    // Calls still waiting on its API server end now, each with a sentence.
    if (dropped) dropped->client->close_calls();
    co_return ok_status();
}

}  // namespace quorv::ipc::k8s_cmd
