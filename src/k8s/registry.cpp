#include "k8s/registry.hpp"

#include <utility>

namespace quorv::k8s {

std::shared_ptr<const OpenCluster> take_cluster(KubeRegistry& registry, std::string_view key) {
    auto found = registry.open_clusters.find(std::string(key));
    if (found == registry.open_clusters.end()) return nullptr;
    std::shared_ptr<const OpenCluster> taken = std::move(found->second);
    registry.open_clusters.erase(found);
    return taken;
}

KubeRegistry clear_kube_registry(KubeRegistry& registry) {
    KubeRegistry taken;
    std::swap(taken, registry);
    for (auto& [id, stream] : taken.pod_streams)
        if (stream) stream->abort();
    for (auto& [id, cluster] : taken.open_clusters)
        if (cluster && cluster->client) cluster->client->close_calls();
    return taken;
}

}  // namespace quorv::k8s
