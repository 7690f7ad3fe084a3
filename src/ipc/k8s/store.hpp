// Saved clusters in the DevOps store: read from the entries it caches, written as records of kind
// "k8s_cluster" in "__devops__". The caller holds the vault's lock, then the cache's.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "devops/store.hpp"
#include "k8s/cluster_record.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::k8s_cmd {

inline constexpr std::string_view kClusterCategory = "k8s_cluster";

inline runtime::Mutex<devops::DevopsCache>& devops_cache(state::AppState& state) {
    return state.slot<devops::DevopsStoreSlot>().cache;
}

// The saved cluster `id` as the cache holds it; none when it is not saved or does not read.
std::optional<k8s::Cluster> saved_cluster(const devops::DevopsCache& cache, std::string_view id);
// Every saved cluster that reads.
std::vector<k8s::Cluster> saved_clusters(const devops::DevopsCache& cache);

// Writes the record, then puts the cluster into the cache.
boost::asio::awaitable<Status> save_cluster_entry(devops::DevopsCache& cache, vault::VaultManager& manager,
                                                  const k8s::Cluster& cluster);

}  // namespace quorv::ipc::k8s_cmd
