// The open clusters and the running pod streams, behind one lock in the application state's
// Kubernetes slot. An open cluster is found by its key (the saved cluster's id); each lookup takes
// a reference of its own, so a cluster (its client and tunnel) lives on after it leaves the map
// while a command or a stream still holds it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "container/stream_handle.hpp"
#include "k8s/api_client.hpp"
#include "runtime/async_mutex.hpp"
#include "tunnel/route_port.hpp"

namespace quorv::k8s {

// One opened cluster; never changed after it is built.
struct OpenCluster {
    std::shared_ptr<const ApiClient> client;
    std::string context;
    std::string default_namespace;
    std::string version;
    // Kept for the client: present when the route is not direct.
    std::shared_ptr<tunnel::RouteTunnel> tunnel;
    bool read_only = false;
};

inline constexpr std::string_view kNotConnected = "Not connected to that cluster; open it again.";
inline constexpr std::string_view kReadOnly =
    "This cluster is read-only. Turn that off in its settings to make changes.";
inline constexpr std::string_view kClusterGone = "That cluster is no longer saved";

struct KubeRegistry {
    std::unordered_map<std::string, std::shared_ptr<const OpenCluster>> open_clusters;
    container::StreamTable pod_streams;
};

// Takes `key` out of the map and hands back the map's reference (null when it is not there), to be
// dropped once the lock is let go.
std::shared_ptr<const OpenCluster> take_cluster(KubeRegistry& registry, std::string_view key);

// Empties both tables, aborting every stream and ending the calls of every open cluster (the
// Kubernetes switch turned off). What was taken is
// handed back, to be dropped once the lock is let go.
KubeRegistry clear_kube_registry(KubeRegistry& registry);

// The application state's slot (`state.slot<KubeSlot>()`).
struct KubeSlot {
    runtime::Mutex<KubeRegistry> registry;
};

}  // namespace quorv::k8s
