/*
 * Reads the contexts of a kubeconfig text and lists, saves and deletes the stored cluster records.
 * Saving checks its input and settles the kubeconfig before it drops the open connection and
 * writes the record. Where both are needed, the vault lock is taken before the cache lock, and the
 * cache is listed before it is read or changed. The registry lock is held only inside its helper,
 * never together with those two in this code.
 */
#include <memory>
#include <utility>
#include <variant>

#include "crypto/random.hpp"
#include "devops/store.hpp"
#include "ipc/k8s/commands.hpp"
#include "ipc/k8s/store.hpp"
#include "logging/log.hpp"
#include "text/utf8.hpp"

namespace quorv::ipc::k8s_cmd {

namespace {

constexpr std::string_view kNameMissing = "Give the cluster a name";
constexpr std::string_view kLiveRefused =
    "A terminal tab's connection ends with the tab; save the session instead";
constexpr std::string_view kNoKubeconfig = "Paste or choose a kubeconfig";

// Drops the registry's share of the cluster `id`, after the lock is let go.
boost::asio::awaitable<void> forget_open(state::AppState& state, const std::string& id) {
    // Declared outside the inner scope so that it is destroyed after the registry guard. A command
    // still running with its own share keeps the cluster alive until it ends.
    std::shared_ptr<const k8s::OpenCluster> dropped;
    {
        auto registry = co_await kube_registry(state).lock();
        dropped = k8s::take_cluster(*registry, id);
    }
}

}  // namespace

Result<k8s::KubeContexts> k8s_contexts(state::AppState& state, ContextsArgs& args) {
    QUORV_CHECK(kubernetes_on(state));
    return k8s::read_kube_contexts(args.yaml);
}

Task<std::vector<k8s::ClusterView>> k8s_clusters(state::AppState& state) {
    QUORV_CO_CHECK(kubernetes_on(state));
    // Keep this order, vault then cache, in any new command: two commands taking the locks in
    // opposite orders could wait on each other forever.
    auto vault = co_await state.vault_lock->lock();
    auto cache = co_await devops_cache(state).lock();
    QUORV_CO_CHECK(co_await devops::list_devops_entries(*cache, vault->manager));
    std::vector<k8s::ClusterView> views;
    for (const k8s::Cluster& cluster : saved_clusters(*cache)) views.push_back(k8s::cluster_view(cluster));
    k8s::sort_cluster_views(views);
    co_return views;
}

Task<k8s::ClusterView> k8s_cluster_save(state::AppState& state, ClusterSaveArgs& args) {
    QUORV_CO_CHECK(kubernetes_on(state));
    // The trimmed name is both tested and stored: "  prod " is saved as "prod", and a name of
    // spaces alone is refused.
    std::string name(text::trim_white_space(args.name));
    if (name.empty()) co_return make_error(Errc::invalid_argument, std::string(kNameMissing));
    if (std::holds_alternative<sessions::Route::Live>(args.route.value))
        co_return make_error(Errc::invalid_argument, std::string(kLiveRefused));
    std::string kubeconfig;
    // Trimming serves only the test; the kubeconfig is kept exactly as given. A blank text counts
    // as absent, so editing a saved cluster without pasting again keeps its stored kubeconfig,
    // while a new cluster is refused.
    if (args.yaml && !text::trim_white_space(*args.yaml).empty()) {
        kubeconfig = *args.yaml;
    } else if (args.id.empty()) {
        co_return make_error(Errc::invalid_argument, std::string(kNoKubeconfig));
    } else {
        QUORV_CO_TRY(k8s::Cluster saved, co_await load_saved_cluster(state, args.id));
        kubeconfig = std::move(saved.kubeconfig);
    }
    // Runs for a reused kubeconfig as well, so a changed context is checked against the stored
    // text too.
    QUORV_CO_TRY(k8s::KubeContexts contexts, k8s::read_kube_contexts(kubeconfig));
    bool found = false;
    for (const k8s::ContextRow& row : contexts.contexts) found = found || row.name == args.context;
    if (!found) co_return make_error(Errc::not_found, "The kubeconfig has no context called " + args.context);

    k8s::Cluster cluster;
    // An empty id makes a new record; a given id is kept.
    cluster.id = args.id.empty() ? crypto::random_uuid_v4() : args.id;
    cluster.name = std::move(name);
    cluster.kubeconfig = std::move(kubeconfig);
    cluster.context = args.context;
    cluster.route = args.route;
    cluster.environment = args.environment;
    cluster.readOnly = args.readOnly;
    if (args.ns && !args.ns->empty()) cluster.ns = args.ns;
    cluster.lastUsedAt = devops::now_millis();

    // Done after the input checks, so refused input leaves an open connection alone. Dropping it
    // makes the next open start from the new settings. A failure while storing, further down, does
    // not bring it back.
    co_await forget_open(state, cluster.id);
    k8s::ClusterView view = k8s::cluster_view(cluster);
    {
        auto vault = co_await state.vault_lock->lock();
        auto cache = co_await devops_cache(state).lock();
        QUORV_CO_CHECK(co_await devops::list_devops_entries(*cache, vault->manager));
        QUORV_CO_CHECK(co_await save_cluster_entry(*cache, vault->manager, cluster));
    }
    QLOG_INFO(kLogTarget, "Saved cluster {}", cluster.id);
    co_return view;
}

Task<void> k8s_cluster_delete(state::AppState& state, ClusterIdArgs& args) {
    QUORV_CO_CHECK(kubernetes_on(state));
    // The open cluster goes first, so it is dropped even when deleting the record then fails.
    co_await forget_open(state, args.id);
    {
        auto vault = co_await state.vault_lock->lock();
        auto cache = co_await devops_cache(state).lock();
        QUORV_CO_CHECK(co_await devops::list_devops_entries(*cache, vault->manager));
        QUORV_CO_CHECK(co_await devops::delete_devops_entry(*cache, vault->manager, args.id));
    }
    QLOG_INFO(kLogTarget, "Deleted cluster {}", args.id);
    co_return ok_status();
}

}  // namespace quorv::ipc::k8s_cmd
