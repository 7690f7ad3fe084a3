#include "ipc/k8s/store.hpp"

#include <string>

namespace quorv::ipc::k8s_cmd {

std::optional<k8s::Cluster> saved_cluster(const devops::DevopsCache& cache, std::string_view id) {
    auto found = cache.clusters().find(std::string(id));
    if (found == cache.clusters().end()) return std::nullopt;
    Result<k8s::Cluster> cluster = k8s::read_cluster_entry(found->second.text);
    if (!cluster) return std::nullopt;
    return std::move(*cluster);
}

std::vector<k8s::Cluster> saved_clusters(const devops::DevopsCache& cache) {
    std::vector<k8s::Cluster> out;
    for (const auto& [id, stored] : cache.clusters()) {
        Result<k8s::Cluster> cluster = k8s::read_cluster_entry(stored.text);
        if (cluster) out.push_back(std::move(*cluster));
    }
    return out;
}

boost::asio::awaitable<Status> save_cluster_entry(devops::DevopsCache& cache, vault::VaultManager& manager,
                                                  const k8s::Cluster& cluster) {
    devops::StoredCluster stored{cluster.id, k8s::cluster_entry_text(cluster)};
    const devops::Entry entry{stored};
    QUORV_CO_CHECK(
        co_await devops::put_devops_entry(manager, cluster.id, cluster.name, kClusterCategory, entry));
    cache.put(devops::Entry{std::move(stored)});
    co_return ok_status();
}

}  // namespace quorv::ipc::k8s_cmd
