// The thirteen kinds of object the browsing and changing commands take, and where each kind's
// objects live on the API server (its collection path, in a namespace or in all of them).
#pragma once

#include <boost/describe/enum.hpp>

#include "core/result.hpp"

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

// The end of the refusal of a request that names no object.
inline constexpr std::string_view kNameRequired = "A non-empty name is required";

// The one way to the path of a single object: the collection path and `name` as one segment, then
// `sub` ("log", "exec") when given. The name and the namespace must pass check_object_name and
// check_namespace (object_names.hpp), and a namespaced kind needs a namespace; otherwise nothing
// is sent: the server would read such a path as another object or a whole collection.
Result<std::string> object_path(const KindApi& api, const std::optional<std::string>& ns,
                                std::string_view name, std::string_view sub = {});
Result<std::string> object_path(Kind kind, const std::optional<std::string>& ns, std::string_view name,
                                std::string_view sub = {});

}  // namespace quorv::k8s

namespace quorv::records {
template <>
struct record_traits<k8s::Kind> {
    static constexpr std::string_view name = "Kind";
};
}  // namespace quorv::records
