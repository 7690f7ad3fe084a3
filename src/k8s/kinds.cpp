/*
 * Maps each supported kind to its place in the Kubernetes API and builds request paths from that.
 * kind_api looks a kind up in one fixed table, collection_path makes the path of a list, and
 * object_path checks the names before extending that path to one object.
 */
#include "k8s/kinds.hpp"

#include <array>

#include "k8s/object_names.hpp"
#include "net/url_encode.hpp"

namespace quorv::k8s {

namespace {

// The rows must stay in the order of the Kind enum, whose values index this table: Kind::Job is 4
// and finds the fifth row.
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
    // at() throws for a value outside the table. The reference is to static data and stays valid.
    return kKinds.at(static_cast<std::size_t>(kind));
}

// A namespace given for a cluster-wide kind is ignored. Deployments in "prod" give
// /apis/apps/v1/namespaces/prod/deployments, and nodes give /api/v1/nodes.
std::string collection_path(const KindApi& api, const std::optional<std::string>& ns) {
    std::string path = api.group.empty() ? std::string("/api/") + std::string(api.version)
                                         : "/apis/" + std::string(api.group) + "/" + std::string(api.version);
    if (api.namespaced && ns) path += "/namespaces/" + net::encode_path_segment(*ns);
    path += "/";
    path += api.plural;
    return path;
}

Result<std::string> object_path(const KindApi& api, const std::optional<std::string>& ns,
                                std::string_view name, std::string_view sub) {
    QUORV_CHECK(check_object_name(api, name));
    if (api.namespaced) {
        // Without a namespace the path would be the kind's cluster-wide collection.
        if (!ns)
            return make_error(Errc::invalid_argument,
                              "Nothing was sent. A " + std::string(api.name) +
                                  " is in a namespace: a non-empty namespace is required");
        QUORV_CHECK(check_namespace(*ns));
    }
    // Pod "web-0" in "prod" with `sub` "log" gives /api/v1/namespaces/prod/pods/web-0/log. `sub`
    // is appended without encoding, so it has to be a plain path word.
    std::string path = collection_path(api, ns) + "/" + net::encode_path_segment(name);
    if (!sub.empty()) {
        path += "/";
        path += sub;
    }
    return path;
}

Result<std::string> object_path(Kind kind, const std::optional<std::string>& ns, std::string_view name,
                                std::string_view sub) {
    return object_path(kind_api(kind), ns, name, sub);
}

}  // namespace quorv::k8s
