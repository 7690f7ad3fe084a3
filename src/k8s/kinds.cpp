#include "k8s/kinds.hpp"

#include <array>

#include "net/url_encode.hpp"

namespace quorv::k8s {

namespace {

constexpr std::array<KindApi, 13> kKinds{{
    {"Pod", "", "v1", "pods", true},
    {"Deployment", "apps", "v1", "deployments", true},
    {"StatefulSet", "apps", "v1", "statefulsets", true},
    {"DaemonSet", "apps", "v1", "daemonsets", true},
    {"Job", "batch", "v1", "jobs", true},
    {"CronJob", "batch", "v1", "cronjobs", true},
    {"Service", "", "v1", "services", true},
    {"Ingress", "networking.k8s.io", "v1", "ingresses", true},
    {"ConfigMap", "", "v1", "configmaps", true},
    {"Secret", "", "v1", "secrets", true},
    {"PersistentVolumeClaim", "", "v1", "persistentvolumeclaims", true},
    {"Node", "", "v1", "nodes", false},
    {"Namespace", "", "v1", "namespaces", false},
}};

}  // namespace

const KindApi& kind_api(Kind kind) {
    return kKinds.at(static_cast<std::size_t>(kind));
}

std::string collection_path(const KindApi& api, const std::optional<std::string>& ns) {
    std::string path = api.group.empty() ? std::string("/api/") + std::string(api.version)
                                         : "/apis/" + std::string(api.group) + "/" + std::string(api.version);
    if (api.namespaced && ns) path += "/namespaces/" + net::encode_path_segment(*ns);
    path += "/";
    path += api.plural;
    return path;
}

}  // namespace quorv::k8s
