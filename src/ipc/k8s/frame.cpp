#include <string>

#include "devops/store.hpp"
#include "devops/switches.hpp"
#include "ipc/k8s/commands.hpp"
#include "ipc/k8s/store.hpp"

namespace quorv::ipc::k8s_cmd {

Status kubernetes_on(state::AppState& state) {
    return state.slot<devops::DevopsSwitches>().require_enabled(devops::Tool::kubernetes);
}

runtime::Mutex<k8s::KubeRegistry>& kube_registry(state::AppState& state) {
    return state.slot<k8s::KubeSlot>().registry;
}

Task<std::shared_ptr<const k8s::OpenCluster>> find_open_cluster(state::AppState& state,
                                                                std::string_view key) {
    QUORV_CO_CHECK(kubernetes_on(state));
    auto registry = co_await kube_registry(state).lock();
    auto found = registry->open_clusters.find(std::string(key));
    if (found == registry->open_clusters.end())
        co_return make_error(Errc::not_found, std::string(k8s::kNotConnected));
    co_return found->second;
}

Task<k8s::Cluster> load_saved_cluster(state::AppState& state, std::string_view id) {
    auto vault = co_await state.vault_lock->lock();
    auto cache = co_await devops_cache(state).lock();
    QUORV_CO_CHECK(co_await devops::list_devops_entries(*cache, vault->manager));
    std::optional<k8s::Cluster> found = saved_cluster(*cache, id);
    if (!found) co_return make_error(Errc::not_found, std::string(k8s::kClusterGone));
    co_return std::move(*found);
}

}  // namespace quorv::ipc::k8s_cmd
