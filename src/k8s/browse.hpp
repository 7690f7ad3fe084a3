// The browsing requests of an open cluster: one plain list request per collection (no query
// parameters: the whole collection in one answer), rows in the server's order, except namespaces
// (sorted by name) and events (newest first). Failures are the client's (api_client.hpp).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "k8s/api_client.hpp"
#include "k8s/kinds.hpp"
#include "k8s/rows.hpp"

namespace quorv::k8s {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

// `ns` none: every namespace.
Task<std::vector<std::string>> list_namespaces(const ApiClient& client);
Task<std::vector<PodRow>> list_pods(const ApiClient& client, std::optional<std::string> ns);
Task<std::vector<EventRow>> list_events(const ApiClient& client, std::optional<std::string> ns);
// Deployments, then StatefulSets, then DaemonSets; the first refused list fails the whole.
Task<std::vector<WorkloadRow>> list_workloads(const ApiClient& client, std::optional<std::string> ns);
// Jobs, CronJobs, Services and Nodes whole, with their summaries; the other kinds metadata only.
Task<std::vector<ObjectRow>> list_objects(const ApiClient& client, Kind kind, std::optional<std::string> ns);

}  // namespace quorv::k8s
