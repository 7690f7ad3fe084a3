// The thirteen kinds of object the browsing and changing commands take, and where each kind's
// objects live on the API server (its collection path, in a namespace or in all of them).
#pragma once

#include <boost/describe/enum.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "records/traits.hpp"

namespace quorv::k8s {

enum class Kind {
    Pod,
    Deployment,
    StatefulSet,
    DaemonSet,
    Job,
    CronJob,
    Service,
    Ingress,
    ConfigMap,
    Secret,
    PersistentVolumeClaim,
    Node,
    Namespace
};
BOOST_DESCRIBE_ENUM(Kind, Pod, Deployment, StatefulSet, DaemonSet, Job, CronJob, Service, Ingress, ConfigMap,
                    Secret, PersistentVolumeClaim, Node, Namespace)

struct KindApi {
    std::string_view name;   // "Deployment"
    std::string_view group;  // "" for the core group
    std::string_view version;
    std::string_view plural;
    bool namespaced = true;
};

const KindApi& kind_api(Kind kind);

// The collection path: /api/v1/{plural} or /apis/{group}/{version}/{plural}, with
// "namespaces/{ns}/" before the plural when a namespace is given and the kind is namespaced. The
// namespace is put in as one path segment.
std::string collection_path(const KindApi& api, const std::optional<std::string>& ns);

}  // namespace quorv::k8s

namespace quorv::records {
template <>
struct record_traits<k8s::Kind> {
    static constexpr std::string_view name = "Kind";
};
}  // namespace quorv::records
